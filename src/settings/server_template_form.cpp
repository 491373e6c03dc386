/*
 * Shows the server's templates of one page in a grid and downloads the selected one into the local
 * library. Showing the dialog starts a listing, the controller hands over the entries after each
 * page, and the download button passes the grid's current row back to it. Grid rows and controller
 * entries therefore have to stay in the same order. The three subclasses differ only in the page
 * they pass to the common constructor.
 */
#include "settings/server_template_form.h"

#include "orders/pipeline/pipeline_prompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// The controller keeps a reference to *FPrompts, so FPrompts has to be constructed before it and
// destroyed after it. The page is held by reference as well.
TfrmServerTemplate::TfrmServerTemplate(const TReportTemplatePage &page, QWidget *parent)
    : QDialog(parent), FPage(page), FPrompts(std::make_unique<TWidgetPipelinePrompts>(this)),
      FController(std::make_unique<TServerTemplateController>(page, *FPrompts))
{
    setObjectName(QStringLiteral("frmServerTemplate"));
    setWindowTitle(page.LibraryCaption);
    resize(520, 560);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *search = new QPushButton(QStringLiteral("显示所有模板"));
    search->setObjectName(QStringLiteral("SearchMuban_btn"));
    FDownload = new QPushButton(QStringLiteral("下载到本地"));
    FDownload->setObjectName(QStringLiteral("DownloadMuban_btn"));
    top->addWidget(search);
    top->addWidget(FDownload);
    top->addStretch();
    layout->addLayout(top);
    FGrid = new QTableWidget(0, 3);
    FGrid->setObjectName(&page == &TReportTemplatePage::Purchase() ? QStringLiteral("TopPurchaseOrderShow_stg") : QStringLiteral("TempShow_stg"));
    FGrid->horizontalHeader()->hide();
    FGrid->verticalHeader()->hide();
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setColumnWidth(0, 50);
    FGrid->setColumnWidth(1, 180);
    FGrid->setColumnWidth(2, 240);
    layout->addWidget(FGrid);
    connect(search, &QPushButton::clicked, this, [this] { List(); });
    connect(FDownload, &QPushButton::clicked, this, [this] {
        // Disabled during the download so that a second click cannot start another one. With no
        // row selected currentRow() is -1, which Download turns down.
        FDownload->setEnabled(false);
        setCursor(Qt::BusyCursor);
        FController->Download(FGrid->currentRow());
        unsetCursor();
        FDownload->setEnabled(true);
    });
}

TfrmServerTemplate::~TfrmServerTemplate() = default;

// Chooses the class by the page's address; a page that is neither of the first two instances opens
// the sales library. Without a parent the caller has to delete the dialog.
TfrmServerTemplate *TfrmServerTemplate::Create(const TReportTemplatePage &page, QWidget *parent)
{
    if (&page == &TReportTemplatePage::Invoice())
        return new TfrmServerInvoiceTemplate(parent);
    if (&page == &TReportTemplatePage::Purchase())
        return new TfrmServerPurchaseTemplate(parent);
    return new TfrmDownSaleTep(parent);
}

TfrmServerInvoiceTemplate::TfrmServerInvoiceTemplate(QWidget *parent) : TfrmServerTemplate(TReportTemplatePage::Invoice(), parent) {}

TfrmServerPurchaseTemplate::TfrmServerPurchaseTemplate(QWidget *parent)
    : TfrmServerTemplate(TReportTemplatePage::Purchase(), parent)
{
}

TfrmDownSaleTep::TfrmDownSaleTep(QWidget *parent) : TfrmServerTemplate(TReportTemplatePage::Sale(), parent) {}

// Lists again on each show event, so reopening the dialog fetches the current server list.
void TfrmServerTemplate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    List();
}

void TfrmServerTemplate::keyPressEvent(QKeyEvent *event)
{
    // Esc is handled here in full, since QDialog's own handling would reject the dialog; where it
    // closes, it ends as accepted.
    if (event->key() == Qt::Key_Escape) {
        // The packing-list library leaves Esc to nobody; the other two close with it.
        if (&FPage != &TReportTemplatePage::Invoice())
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Each call of the callback brings the rows gathered so far, so the grid is resized and filled
// from the top again. setItem takes ownership of the new item and deletes the one it replaces.
void TfrmServerTemplate::List()
{
    FController->List([this](const QList<TServerTemplateEntry> &entries) {
        FGrid->setRowCount(int(entries.size()));
        for (int i = 0; i < entries.size(); ++i) {
            FGrid->setItem(i, 0, new QTableWidgetItem(QString::number(entries[i].Number)));
            FGrid->setItem(i, 1, new QTableWidgetItem(entries[i].Name));
            FGrid->setItem(i, 2, new QTableWidgetItem(entries[i].Code));
        }
    });
    // Selects the first row only when none is current, so a choice the user has made survives a
    // new listing.
    if (FGrid->rowCount() > 0 && FGrid->currentRow() < 0)
        FGrid->selectRow(0);
}
