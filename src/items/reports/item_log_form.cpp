/*
 * Builds the tree and the five pages, and passes what the user does to the controller, which holds
 * one date range and one keyword for all of them. Data moves in two directions: before a run the
 * page's boxes are copied into the controller, and when a record or summary page is shown the
 * controller's values are copied back into its boxes. The tab index doubles as the page enum, so
 * tree clicks, tab changes and reopening the window all end in the same page-shown step. In and
 * Out pages share their builders, with their widgets kept in two-element arrays.
 */
#include "items/reports/item_log_form.h"

#include "data/grids/grid_model.h"
#include "items/item_display_proxy.h"
#include "platform/shops/shop_platform_services.h"
#include "ui/db_grid.h"
#include "ui/db_grid_layout.h"
#include "ui/grid_print.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The parent owns the button; the object name lets it be looked up from outside the builder, since
// most of these buttons are kept in no member.
QPushButton *LogButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// The display format affects only what is shown; ReadRange takes the value through date(), so no
// text is parsed.
QDateEdit *LogDate(QWidget *parent, const QString &name)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(name);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

// Slot of a log in the two-element widget arrays: 0 for In, 1 for Out.
int LogIndex(TStockLog log)
{
    return log == TStockLog::In ? 0 : 1;
}

} // namespace

// FController keeps to the prompts it is given here, so FPrompts has to stay declared before it in
// the class: members are initialised in declaration order, not in the order of this list.
TfrmItemLog::TfrmItemLog(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FPrompts(this), FController(dm, FPrompts)
{
    setObjectName(QStringLiteral("TfrmItemLog"));
    setWindowTitle(TItemLogController::Caption);
    resize(1200, 700);
    auto *layout = new QHBoxLayout(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    FTree = new QTreeWidget(split);
    FTree->setObjectName(QStringLiteral("ItemLog_tv"));
    FTree->setHeaderHidden(true);
    using P = TItemLogController::TPage;
    // The leaves take their text from PageCaption, as the tabs below do, and that shared text is
    // the only link between a node and its page. A clicked node whose text matches no tab changes
    // nothing.
    const QList<QPair<QString, QList<P>>> groups{{QStringLiteral("入库/出库 记录"), {P::InLogs, P::OutLogs}},
                                                 {QStringLiteral("入库/出库 汇总"), {P::InSummary, P::OutSummary}},
                                                 {QStringLiteral("当前库存 盘点"), {P::StockTaking}}};
    for (const auto &[caption, pages] : groups) {
        auto *group = new QTreeWidgetItem(QStringList{caption});
        for (P page : pages)
            group->addChild(new QTreeWidgetItem(QStringList{TItemLogController::PageCaption(page)}));
        FTree->addTopLevelItem(group);
    }
    FTree->expandAll();
    FPages = new QTabWidget(split);
    FPages->setObjectName(QStringLiteral("Right_pgc"));
    // The tabs must be added in the order of TPage, because PageShown casts the tab index to it:
    // InLogs is 0, OutLogs 1, InSummary 2, OutSummary 3 and StockTaking 4. A page inserted in the
    // middle needs the same place in the enum.
    FPages->addTab(BuildLogPage(TStockLog::In), TItemLogController::PageCaption(P::InLogs));
    FPages->addTab(BuildLogPage(TStockLog::Out), TItemLogController::PageCaption(P::OutLogs));
    FPages->addTab(BuildSummaryPage(TStockLog::In), TItemLogController::PageCaption(P::InSummary));
    FPages->addTab(BuildSummaryPage(TStockLog::Out), TItemLogController::PageCaption(P::OutSummary));
    FPages->addTab(BuildStockTakingPage(), TItemLogController::PageCaption(P::StockTaking));
    // The tree chooses the page; the tab row is hidden.
    FPages->tabBar()->hide();
    split->addWidget(FTree);
    split->addWidget(FPages);
    split->setSizes({200, 1000});
    layout->addWidget(split);
    connect(FTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { ShowPage(item->text(0)); });
    // Connected only after the tabs are in place. Adding the first tab moves the current index
    // from -1 to 0, and with the connection already made that would load the stock-in records
    // while the window is still being built.
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) { PageShown(index); });
    NoDefaultButtons(*this);
}

// Builds one record page for either log. The prefix keeps the object names of the two pages apart,
// for example RuKuStart_dtp and ChuKuStart_dtp, and the widgets needed later go into slot i of the
// member arrays.
QWidget *TfrmItemLog::BuildLogPage(TStockLog log)
{
    const int i = LogIndex(log);
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    const QString prefix = log == TStockLog::In ? QStringLiteral("RuKu") : QStringLiteral("ChuKu");
    // A reference to the member slot, not a copy: the query handler and PageShown reach the same
    // boxes through FLogBoxes later.
    TRangeBoxes &boxes = FLogBoxes[i];
    boxes.Start = LogDate(page, prefix + QStringLiteral("Start_dtp"));
    boxes.End = LogDate(page, prefix + QStringLiteral("End_dtp"));
    boxes.Keyword = new QLineEdit(page);
    boxes.Keyword->setObjectName(prefix + QStringLiteral("Keyword_edt"));
    bar->addWidget(new QLabel(QStringLiteral("日期"), page));
    bar->addWidget(boxes.Start);
    bar->addWidget(new QLabel(QStringLiteral("至"), page));
    bar->addWidget(boxes.End);
    bar->addWidget(new QLabel(QStringLiteral("关键词"), page));
    bar->addWidget(boxes.Keyword, 1);
    QPushButton *query = LogButton(page, prefix + QStringLiteral("Query_btn"), QStringLiteral("查询"));
    QPushButton *refresh = LogButton(page, prefix + QStringLiteral("Refresh_btn"), QStringLiteral("刷新"));
    QPushButton *exportButton = LogButton(page, prefix + QStringLiteral("Export_btn"), QStringLiteral("导出Excel"));
    bar->addWidget(query);
    bar->addWidget(refresh);
    bar->addWidget(exportButton);
    layout->addLayout(bar);
    TDBGrid *grid = new TDBGrid(page);
    grid->setObjectName(log == TStockLog::In ? QStringLiteral("ItemInlogShowDbg") : QStringLiteral("ItemOutlogShowDbg"));
    grid->SetColumns(TItemLogController::LogColumns(log));
    grid->SetRightChecker([this](const QString &right) { return FController.HasRightNamed(right); });
    // The stock-out grid shows its model through a proxy, where the handlers below set or clear a
    // transform on the receiver's name. The stock-in grid has no such column to treat and reads
    // its model directly, so FOutDisplay may be used only for the Out log.
    if (log == TStockLog::Out) {
        FOutDisplay = new TItemDisplayProxy(grid);
        FOutDisplay->setSourceModel(&FController.Logs(log));
        grid->SetDataModel(&FController.Logs(log), FOutDisplay);
    } else {
        grid->SetDataModel(&FController.Logs(log));
    }
    grid->SetReadOnly(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(grid, 1);
    FLogGrids[i] = grid;
    connect(query, &QPushButton::clicked, this, [this, log, i] {
        // The boxes must reach the controller before the query, which takes only the log and finds
        // its range and keyword in the controller.
        ReadRange(FLogBoxes[i]);
        FController.QueryLogs(log);
        // Asked after the query, so the flag belongs to the rows now shown. An empty transform
        // takes off a mask left by an earlier query.
        if (log == TStockLog::Out)
            FOutDisplay->SetTransform(QStringLiteral("top_receiver_name"),
                                      FController.ReceiverMasked() ? TItemDisplayProxy::TTransform(&TShopPlatformServices::PrivacyMaskName)
                                                                   : TItemDisplayProxy::TTransform());
        FLogGrids[i]->WordWrapOff();
    });
    // Unlike the query, this does not read the boxes, so dates or a keyword typed since then are
    // not passed on. The receiver column goes back to an empty transform.
    connect(refresh, &QPushButton::clicked, this, [this, log, i] {
        FController.RefreshLogs(log);
        if (log == TStockLog::Out)
            FOutDisplay->SetTransform(QStringLiteral("top_receiver_name"), {});
        FLogGrids[i]->WordWrapOff();
    });
    connect(exportButton, &QPushButton::clicked, this, [this, grid] { Export(grid); });
    // DeleteCurrent takes no row and works on the model's current one, so a click has to move it.
    // The clicked row is a position in the view and is mapped back with SourceRow, as the two need
    // not agree.
    connect(grid->View(), &QAbstractItemView::clicked, this,
            [this, log, grid](const QModelIndex &at) { FController.Logs(log).SetCurrentRow(grid->SourceRow(at.row())); });
    // The position arrives in the grid's own coordinates and the menu wants global ones. exec
    // waits for the choice, so the menu can live on the stack and a deletion runs before exec
    // returns.
    connect(grid, &QWidget::customContextMenuRequested, this, [this, log, grid](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(log == TStockLog::In ? QStringLiteral("删除此入库记录") : QStringLiteral("删除此出库记录"), this,
                       [this, log] { FController.DeleteCurrent(log); });
        menu.exec(grid->mapToGlobal(at));
    });
    return page;
}

// Builds one summary page for either log. The tick boxes are made from SummaryOptions, so a new
// option there gets its box, its saving and its restoring without a change here.
QWidget *TfrmItemLog::BuildSummaryPage(TStockLog log)
{
    const int i = LogIndex(log);
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *options = new QHBoxLayout;
    for (const TStockSummaryOption &option : TStockReports::SummaryOptions(log)) {
        auto *box = new QCheckBox(option.Alias, page);
        box->setObjectName(option.Box);
        options->addWidget(box);
        // Both summary pages put their boxes into this one hash, so a Box name has to be unique
        // across the two logs: a second insert under the same name would replace the first.
        FOptions.insert(option.Box, box);
        // clicked is used rather than toggled because it comes from the user's click and not from
        // setChecked; PageShown can therefore restore the ticks without saving them again. The
        // name is copied into the handler since option lives only for this pass of the loop.
        connect(box, &QCheckBox::clicked, this, [this, name = option.Box](bool on) { FController.SetOption(name, on); });
    }
    options->addStretch(1);
    layout->addLayout(options);
    auto *bar = new QHBoxLayout;
    const QString prefix = log == TStockLog::In ? QStringLiteral("RuKuHuiZong") : QStringLiteral("ChuKuHuiZong");
    TRangeBoxes &boxes = FSummaryBoxes[i];
    boxes.Start = LogDate(page, prefix + QStringLiteral("Start_dtp"));
    boxes.End = LogDate(page, prefix + QStringLiteral("End_dtp"));
    boxes.Keyword = new QLineEdit(page);
    boxes.Keyword->setObjectName(log == TStockLog::In ? QStringLiteral("edtKeywords") : QStringLiteral("edtOutKeywords"));
    bar->addWidget(boxes.Start);
    bar->addWidget(new QLabel(QStringLiteral("至"), page));
    bar->addWidget(boxes.End);
    bar->addWidget(new QLabel(QStringLiteral("关键词"), page));
    bar->addWidget(boxes.Keyword, 1);
    QPushButton *run = LogButton(page, prefix + QStringLiteral("Run_btn"), QStringLiteral("开始统计"));
    QPushButton *print = LogButton(page, prefix + QStringLiteral("Print_btn"), QStringLiteral("打印报表"));
    QPushButton *exportButton = LogButton(page, prefix + QStringLiteral("Export_btn"), QStringLiteral("导出Excel"));
    bar->addWidget(run);
    bar->addWidget(print);
    bar->addWidget(exportButton);
    layout->addLayout(bar);
    TDBGrid *grid = new TDBGrid(page);
    grid->setObjectName(prefix + QStringLiteral("ShowDbg"));
    grid->SetDataModel(&FController.Summary(log));
    grid->SetReadOnly(true);
    // The columns are the ticked groups of the first run: until then there is no header to show.
    grid->View()->horizontalHeader()->hide();
    layout->addWidget(grid, 1);
    FSummaryGrids[i] = grid;
    connect(run, &QPushButton::clicked, this, [this, log, i] {
        ReadRange(FSummaryBoxes[i]);
        // The columns depend on the options of the run just made, so they are set only after it
        // succeeds. When RunSummary returns false the grid keeps its earlier columns, and a header
        // still hidden stays hidden.
        if (FController.RunSummary(log)) {
            FSummaryGrids[i]->SetColumns(FController.SummaryColumns(log));
            FSummaryGrids[i]->View()->horizontalHeader()->show();
            FSummaryGrids[i]->WordWrapOff();
        }
    });
    connect(print, &QPushButton::clicked, this, [this, grid, log] {
        Print(grid, TItemLogController::PageCaption(log == TStockLog::In ? TItemLogController::TPage::InSummary : TItemLogController::TPage::OutSummary));
    });
    connect(exportButton, &QPushButton::clicked, this, [this, grid] { Export(grid); });
    return page;
}

// This page has no date boxes; a keyword is its only input, and its grid has fixed columns that
// can be set up front.
QWidget *TfrmItemLog::BuildStockTakingPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    FTakingKeyword = new QLineEdit(page);
    FTakingKeyword->setObjectName(QStringLiteral("edtPdKeyworkds"));
    bar->addWidget(new QLabel(QStringLiteral("关键词"), page));
    bar->addWidget(FTakingKeyword, 1);
    QPushButton *run = LogButton(page, QStringLiteral("PanDian_btn"), QStringLiteral("开始盘点"));
    QPushButton *print = LogButton(page, QStringLiteral("PanDianPrint_btn"), QStringLiteral("打印报表"));
    QPushButton *exportButton = LogButton(page, QStringLiteral("PanDianExport_btn"), QStringLiteral("导出Excel"));
    bar->addWidget(run);
    bar->addWidget(print);
    bar->addWidget(exportButton);
    layout->addLayout(bar);
    FTakingGrid = new TDBGrid(page);
    FTakingGrid->setObjectName(QStringLiteral("PanDianShowDbg"));
    FTakingGrid->SetColumns(TItemLogController::StockTakingColumns());
    FTakingGrid->SetRightChecker([this](const QString &right) { return FController.HasRightNamed(right); });
    FTakingGrid->SetDataModel(&FController.StockTaking());
    FTakingGrid->SetReadOnly(true);
    layout->addWidget(FTakingGrid, 1);
    connect(run, &QPushButton::clicked, this, [this] {
        // Only the keyword is handed over. Start and End keep whatever the last record or summary
        // page left in the controller.
        FController.Keyword = FTakingKeyword->text();
        FController.RunStockTaking();
        FTakingGrid->WordWrapOff();
    });
    connect(print, &QPushButton::clicked, this, [this] { Print(FTakingGrid, TItemLogController::PageCaption(TItemLogController::TPage::StockTaking)); });
    connect(exportButton, &QPushButton::clicked, this, [this] { Export(FTakingGrid); });
    return page;
}

// Overwrites the controller's single range and keyword, so it is called right before the run that
// uses them, with the boxes of that same page.
void TfrmItemLog::ReadRange(const TRangeBoxes &boxes)
{
    FController.Start = boxes.Start->date();
    FController.End = boxes.End->date();
    FController.Keyword = boxes.Keyword->text();
}

// The opposite of ReadRange. It belongs after ShowLogs or ShowSummary, which set the range for the
// page; called earlier it would show the values of the page before.
void TfrmItemLog::ShowRange(const TRangeBoxes &boxes)
{
    boxes.Start->setDate(FController.Start);
    boxes.End->setDate(FController.End);
    boxes.Keyword->setText(FController.Keyword);
}

// Finds the page by comparing the caption with the hidden tab texts; the first match wins, and
// without one the current page stays.
void TfrmItemLog::ShowPage(const QString &caption)
{
    for (int i = 0; i < FPages->count(); ++i)
        if (FPages->tabText(i) == caption) {
            // setCurrentIndex sends no signal when the index does not change, so the page already
            // open is loaded by a direct call. With page 2 open, a click on its node ends in
            // PageShown(2) just as a change from page 0 to 2 does.
            if (FPages->currentIndex() == i)
                PageShown(i);
            else
                FPages->setCurrentIndex(i);
            return;
        }
}

// Loads a page each time it comes up. For index 3 the cast gives OutSummary, so log is Out and the
// boxes come from slot 1.
void TfrmItemLog::PageShown(int index)
{
    using P = TItemLogController::TPage;
    switch (P(index)) {
    case P::InLogs:
    case P::OutLogs: {
        const TStockLog log = P(index) == P::InLogs ? TStockLog::In : TStockLog::Out;
        // ShowLogs goes first because it decides the range that ShowRange then writes into the
        // boxes. The mask is cleared as the keyword query it belonged to is no longer the one
        // shown.
        FController.ShowLogs(log);
        if (log == TStockLog::Out)
            FOutDisplay->SetTransform(QStringLiteral("top_receiver_name"), {});
        ShowRange(FLogBoxes[LogIndex(log)]);
        FLogGrids[LogIndex(log)]->WordWrapOff();
        break;
    }
    case P::InSummary:
    case P::OutSummary: {
        const TStockLog log = P(index) == P::InSummary ? TStockLog::In : TStockLog::Out;
        FController.ShowSummary(log);
        ShowRange(FSummaryBoxes[LogIndex(log)]);
        // The same list built the boxes, so each lookup in FOptions finds one and the pointer is
        // not null.
        for (const TStockSummaryOption &option : TStockReports::SummaryOptions(log))
            FOptions.value(option.Box)->setChecked(FController.Option(option.Box));
        break;
    }
    case P::StockTaking:
        // Here the box leads and the controller follows: the keyword left in the box is used
        // again, so coming back repeats the stock-taking with it.
        FController.Keyword = FTakingKeyword->text();
        FController.RunStockTaking();
        FTakingGrid->WordWrapOff();
        break;
    }
}

// Each showing starts on the first page. The constructor already leaves index 0 current, so on the
// first showing setCurrentIndex would send no signal and the page has to be loaded directly.
void TfrmItemLog::showEvent(QShowEvent *event)
{
    if (FPages->currentIndex() == 0)
        PageShown(0);
    else
        FPages->setCurrentIndex(0);
    QDialog::showEvent(event);
}

// Accepting, rejecting and the close button of a QDialog all come through here, so the
// controller's closing step needs only this one place. It runs before the dialog is hidden.
void TfrmItemLog::done(int result)
{
    FController.Close();
    QDialog::done(result);
}

void TfrmItemLog::Export(TDBGrid *grid)
{
    ExportDBGridWithDialog(this, *grid);
}

// The preview works on the table view inside the grid, not on the grid widget, and the title is
// the page's caption.
void TfrmItemLog::Print(TDBGrid *grid, const QString &title)
{
    ShowGridPrintPreview(this, *grid->View(), title);
}
