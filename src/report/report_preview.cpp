/*
 * Shows the pages an engine has prepared in a modal window and prints them on request. The
 * window's preview widget asks for its pages through a signal that is answered by the engine,
 * while the print button goes through the controller, which sets up a printer, lets the user
 * choose and counts the successful prints. Both share the one engine, held by reference, so it
 * must outlive them. The count is handed back once the window closes.
 */
#include "report/report_preview.h"

#include "report/report_engine.h"

#include "platform/model/shop_exception.h"
#include "ui/message_dialog.h"

#include <QMessageBox>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

TReportPreviewController::TReportPreviewController(TReportEngine &engine) : FEngine(engine)
{
    FChoose = [](QPrinter &printer) { return ChoosePrinter(nullptr, printer); };
}

int TReportPreviewController::PageCount() const { return FEngine.PreparedPageCount(); }

QImage TReportPreviewController::PageImage(int index, double zoom) const { return FEngine.RenderPage(index, 96.0 * zoom); }

bool TReportPreviewController::PrintPages()
{
    if (PageCount() == 0)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // Preset before the choice below, so the dialog receives the report's printer and the user can
    // still change it.
    if (!FEngine.PrinterName().isEmpty())
        printer.setPrinterName(FEngine.PrinterName());
    // An empty chooser skips the question and prints on the preset printer.
    if (FChoose && !FChoose(printer))
        return false;
    if (!FEngine.PrintOn(printer))
        return false;
    // Reached only after PrintOn succeeded; a refusal, a cancelled choice or an exception leaves
    // the count alone.
    ++FPrintCount;
    return true;
}

TfrmReportPreview::TfrmReportPreview(TReportEngine &engine, QWidget *parent) : QDialog(parent), FController(engine)
{
    setWindowTitle(QStringLiteral("打印预览"));
    resize(900, 700);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *tools = new QToolBar(this);
    layout->addWidget(tools);
    FView = new QPrintPreviewWidget(this);
    layout->addWidget(FView, 1);
    // Rendering for the view bypasses PrintPages, so looking at pages does not raise the print
    // count.
    connect(FView, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        FController.Engine().RenderToPrinter(*printer);
    });
    // A printer that did not take the pages is said here; the report's after-print step has not run.
    QAction *print = tools->addAction(QStringLiteral("打印"), this, [this] {
        try {
            // The result is ignored because a cancelled choice needs no message; failures that
            // need one arrive as exceptions, which must not escape into Qt's event loop.
            FController.PrintPages();
        } catch (const EShopException &e) {
            QMessageBox::warning(this, windowTitle(), e.Message());
        }
    });
    // The name goes on the tool bar's button, not on the action, so a widget search by object name
    // finds it.
    tools->widgetForAction(print)->setObjectName(QStringLiteral("PreviewPrint_btn"));
    tools->addSeparator();
    tools->addAction(QStringLiteral("上一页"), this, [this] { FView->setCurrentPage(FView->currentPage() - 1); });
    tools->addAction(QStringLiteral("下一页"), this, [this] { FView->setCurrentPage(FView->currentPage() + 1); });
    tools->addAction(QStringLiteral("放大"), this, [this] { FView->zoomIn(); });
    tools->addAction(QStringLiteral("缩小"), this, [this] { FView->zoomOut(); });
    tools->addAction(QStringLiteral("整页"), this, [this] { FView->fitInView(); });
    tools->addSeparator();
    QAction *close = tools->addAction(QStringLiteral("关闭"), this, &QDialog::accept);
    tools->widgetForAction(close)->setObjectName(QStringLiteral("PreviewClose_btn"));
}

int ShowReportPreview(TReportEngine &engine, QWidget *parent)
{
    TfrmReportPreview preview(engine, parent);
    preview.exec();
    return preview.Controller().PrintCount();
}
