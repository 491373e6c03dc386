// physical_key_show_form.h — the windows of the seller's keyword audit rules: "自定义关键词检测" (the rules
// grid with its buttons and menu), "增加修改关键词" and "批量设置检测关键词". Thin views over the controllers
// of physical_key_show_controller.
#pragma once

#include "orders/pipeline/audit/physical_key_show_controller.h"
#include "orders/pipeline/pipeline_prompts.h"

#include <QDialog>
#include <QMetaObject>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDBGrid;

class TfrmPhysicalAddEditKey : public QDialog {
    Q_OBJECT
public:
    TfrmPhysicalAddEditKey(TPhysicalKeyApi &api, QWidget *parent = nullptr);
    TPhysicalAddEditKeyController &Controller() { return FController; }
    // Shows the controller's mode (StartAdd or StartEdit first) modally; true after a stored rule.
    bool Run();

private:
    TWidgetPipelinePrompts FPrompts;
    TPhysicalAddEditKeyController FController;
    QComboBox *FField = nullptr;
    QLineEdit *FKeyword = nullptr;
    QComboBox *FReason = nullptr;
    QLabel *FColours = nullptr;
};

class TfrmPhysicalKeyBatchEdit : public QDialog {
    Q_OBJECT
public:
    TfrmPhysicalKeyBatchEdit(TPhysicalKeyApi &api, QWidget *parent = nullptr);
    TPhysicalKeyBatchEditController &Controller() { return FController; }

private:
    TWidgetPipelinePrompts FPrompts;
    TPhysicalKeyBatchEditController FController;
};

class TfrmPhysicalKeyShow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPhysicalKeyShow(QWidget *parent = nullptr);
    ~TfrmPhysicalKeyShow() override;
    TPhysicalKeyShowController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void UpdateMoves();
    void Edit(bool add);

    TWidgetPipelinePrompts FPrompts;
    TPhysicalKeyShowController FController;
    TDBGrid *FGrid = nullptr;
    QLineEdit *FSearch = nullptr;
    QPushButton *FUp = nullptr;
    QPushButton *FDown = nullptr;
    QMetaObject::Connection FScroll;
};
