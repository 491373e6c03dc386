// server_template_form.h — the template library windows "云端在线发货单模板库" (TfrmServerInvoiceTemplate),
// "云端在线拿货单模板库" (TfrmServerPurchaseTemplate) and "云端在线销售统计模板库" (TfrmDownSaleTep): the
// vendor's templates of one kind listed (every time the window is activated) and the chosen one downloaded
// into the local library. The three behave alike over TfrmServerTemplate; their page tells them apart.
#pragma once

#include "settings/report_template_list.h"

#include <QDialog>

#include <memory>

class QPushButton;
class QTableWidget;
class TWidgetPipelinePrompts;

class TfrmServerTemplate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmServerTemplate(const TReportTemplatePage &page, QWidget *parent = nullptr);
    ~TfrmServerTemplate() override;
    // The library window of the page's kind.
    static TfrmServerTemplate *Create(const TReportTemplatePage &page, QWidget *parent);
    TServerTemplateController &Controller() { return *FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void List();

    const TReportTemplatePage &FPage;
    std::unique_ptr<TWidgetPipelinePrompts> FPrompts;
    std::unique_ptr<TServerTemplateController> FController;
    QTableWidget *FGrid = nullptr;
    QPushButton *FDownload = nullptr;
};

class TfrmServerInvoiceTemplate : public TfrmServerTemplate {
    Q_OBJECT
public:
    explicit TfrmServerInvoiceTemplate(QWidget *parent = nullptr);
};

class TfrmServerPurchaseTemplate : public TfrmServerTemplate {
    Q_OBJECT
public:
    explicit TfrmServerPurchaseTemplate(QWidget *parent = nullptr);
};

class TfrmDownSaleTep : public TfrmServerTemplate {
    Q_OBJECT
public:
    explicit TfrmDownSaleTep(QWidget *parent = nullptr);
};
