// show_mark_company_names_form.h — the area courier windows: "省市区默认快递" (TfrmShowMarkCompanyNames)
// and "【乡、镇、村、自治区】订单,指定快递" (TfrmShowMarkRuralCompany), a grid over top_area with the search
// edit, the 选中 column, the popup commands and their dialogs, export and import. Thin views over
// TAreaCompanyRulesController; "软件自动识别设置" (TfrmSetupCompanyEnabledPrecedence) over the templates.
#pragma once

#include "orders/pipeline/couriers/area_company_rules_controller.h"
#include "orders/pipeline/pipeline_prompts.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QVBoxLayout;
class QTableWidget;

class TfrmShowMarkCompanyNames : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShowMarkCompanyNames(QWidget *parent = nullptr,
                                      TAreaRulesWindow window = TAreaRulesWindow::DefaultCouriers);

    TAreaCompanyRulesController &Controller() { return FController; }
    QTableWidget *Grid() const { return FGrid; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void Fill();
    void Command(const QString &name);
    // The names dialogs: the names typed (with the list of the templates to copy from); false on cancel.
    bool AskNames(const QString &title, QString &names);
    bool AskMode(QString &mode, bool withFixed);
    bool AskProvinces(QStringList &provinces);
    // The province list with its four buttons ("江浙沪", "全选", "全不选", "反选") into a layout.
    QListWidget *ProvinceList(QDialog &dialog, QVBoxLayout *layout);
    // "乡镇村订单—按省份指定快递": stays open after each 确定, for the next provinces, until closed.
    void RuralByProvinces();

    TWidgetPipelinePrompts FPrompts;
    TAreaCompanyRulesController FController;
    QLineEdit *FSearch = nullptr;
    QTableWidget *FGrid = nullptr;
};

class TfrmShowMarkRuralCompany : public TfrmShowMarkCompanyNames {
    Q_OBJECT
public:
    explicit TfrmShowMarkRuralCompany(QWidget *parent = nullptr)
        : TfrmShowMarkCompanyNames(parent, TAreaRulesWindow::RuralCouriers)
    {
    }
};

class TfrmSetupCompanyEnabledPrecedence : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetupCompanyEnabledPrecedence(QWidget *parent = nullptr);
    TCompanyEnabledPrecedenceController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Fill();

    TCompanyEnabledPrecedenceController FController;
    QTableWidget *FGrid = nullptr;
    bool FFilling = false;
};
