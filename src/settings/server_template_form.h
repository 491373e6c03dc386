// server_template_form.h — the template library windows "云端在线发货单模板库", "云端在线拿货单模板库" and
// "云端在线销售统计模板库": the vendor's templates of one kind listed (every time the window is activated)
// and the chosen one downloaded into the local library.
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
