/*
 * Builds the two-tab import dialog and forwards the user's choices to the controller, which holds
 * the sheet, the mappings and the chosen shop. The widgets are a view of that state: after a
 * change the lists and grid are cleared and filled again from the controller. ResetImport prepares
 * the window for a show and picks the tabs by the account's rights, so it has to run before the
 * window appears. Opening a file or choosing a sheet then leads through ShowSheet to ShowLists,
 * and Start runs the import while the progress bar is kept painted.
 */
#include "orders/workspace/editor/import_trade_order_form.h"

#include "ui/message_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// FPrompts is declared before FController because the controller is built with a reference to it.
// Both pages are created here as children of the tab widget but not added as tabs; ResetImport
// does that, so the page pointers stay valid however often the rights change.
TfrmImportCsvExcelTradeOrder::TfrmImportCsvExcelTradeOrder(std::function<void()> openOrderEditor, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(FPrompts)
{
    setObjectName(QStringLiteral("frmImportCsvExcelTradeOrder"));
    setWindowTitle(TImportTradeOrderController::Caption);
    resize(1110, 680);
    auto *layout = new QVBoxLayout(this);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("ImportTrade_pc"));
    layout->addWidget(FTabs);

    FNewTab = new QWidget(FTabs);
    auto *newLayout = new QVBoxLayout(FNewTab);
    newLayout->addWidget(new QLabel(QStringLiteral("手工输入一个订单：收件人、商品和金额填好后保存，即可像其它订单一样打印快递单。"), FNewTab));
    auto *add = new QPushButton(QStringLiteral("新建订单..."), FNewTab);
    add->setObjectName(QStringLiteral("AddTrade_btn"));
    newLayout->addWidget(add, 0, Qt::AlignLeft);
    newLayout->addStretch();
    // The callback is captured by value, so it outlives the constructor's parameter. An empty
    // function leaves the button without effect.
    connect(add, &QPushButton::clicked, this, [openOrderEditor] {
        if (openOrderEditor)
            openOrderEditor();
    });

    FImportTab = new QWidget(FTabs);
    auto *importLayout = new QVBoxLayout(FImportTab);
    auto *head = new QGridLayout;
    auto *openFile = new QPushButton(QStringLiteral("打开Excel表格"), FImportTab);
    openFile->setObjectName(QStringLiteral("OpenExcel_btn"));
    TopExcelPath_edt = new QLineEdit(FImportTab);
    TopExcelPath_edt->setObjectName(QStringLiteral("TopExcelPath_edt"));
    head->addWidget(openFile, 0, 0);
    head->addWidget(TopExcelPath_edt, 0, 1, 1, 3);
    head->addWidget(new QLabel(QStringLiteral("表格分页工作薄（可忽略）"), FImportTab), 1, 0);
    TopExcelTableName_cbb = new QComboBox(FImportTab);
    TopExcelTableName_cbb->setObjectName(QStringLiteral("TopExcelTableName_cbb"));
    head->addWidget(TopExcelTableName_cbb, 1, 1);
    head->addWidget(new QLabel(QStringLiteral("外部订单归属软件线下店铺"), FImportTab), 1, 2);
    TopSellerNick_ccb = new QComboBox(FImportTab);
    TopSellerNick_ccb->setObjectName(QStringLiteral("TopSellerNick_ccb"));
    head->addWidget(TopSellerNick_ccb, 1, 3);
    importLayout->addLayout(head);

    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Excel表列名"), FImportTab), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("<<===匹配===>>"), FImportTab), 0, 1, Qt::AlignCenter);
    lists->addWidget(new QLabel(QStringLiteral("软件中列名"), FImportTab), 0, 2);
    TopSourceFieldName_lb = new QListWidget(FImportTab);
    TopTargetFieldName_lb = new QListWidget(FImportTab);
    TopSourceToTargetFieldName_lb = new QListWidget(FImportTab);
    TopSourceFieldName_lb->setObjectName(QStringLiteral("TopSourceFieldName_lb"));
    TopTargetFieldName_lb->setObjectName(QStringLiteral("TopTargetFieldName_lb"));
    TopSourceToTargetFieldName_lb->setObjectName(QStringLiteral("TopSourceToTargetFieldName_lb"));
    lists->addWidget(TopSourceFieldName_lb, 1, 0);
    lists->addWidget(TopSourceToTargetFieldName_lb, 1, 1);
    lists->addWidget(TopTargetFieldName_lb, 1, 2);
    auto *buttons = new QHBoxLayout;
    auto *addMapping = new QPushButton(QStringLiteral("增加匹配"), FImportTab);
    addMapping->setObjectName(QStringLiteral("AddMapping_btn"));
    auto *deleteMapping = new QPushButton(QStringLiteral("删除匹配"), FImportTab);
    deleteMapping->setObjectName(QStringLiteral("DeleteMapping_btn"));
    auto *more = new QToolButton(FImportTab);
    more->setText(QStringLiteral("其它操作"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    QAction *clear = menu->addAction(QStringLiteral("清空所有匹配关系"));
    QAction *save = menu->addAction(QStringLiteral("导出匹配关系文本"));
    QAction *load = menu->addAction(QStringLiteral("加载已有匹配关系"));
    more->setMenu(menu);
    StartImport_btn = new QPushButton(QStringLiteral("开始导入数据"), FImportTab);
    StartImport_btn->setObjectName(QStringLiteral("StartImport_btn"));
    buttons->addWidget(addMapping);
    buttons->addWidget(deleteMapping);
    buttons->addWidget(more);
    buttons->addStretch();
    buttons->addWidget(StartImport_btn);
    lists->addLayout(buttons, 2, 0, 1, 3);
    importLayout->addLayout(lists);
    FProgress = new QProgressBar(FImportTab);
    FProgress->setObjectName(QStringLiteral("Import_pb"));
    importLayout->addWidget(FProgress);
    FGrid = new QTableWidget(FImportTab);
    FGrid->setObjectName(QStringLiteral("TopExcel_dbg"));
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    importLayout->addWidget(FGrid, 1);

    // A cancelled dialog gives an empty name, and the sheet already loaded stays. The button is
    // disabled while the file loads so that it can't be pressed a second time meanwhile.
    connect(openFile, &QPushButton::clicked, this, [this, openFile] {
        if (!CanShowDialogs())
            return;
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("打开Excel表格"), QString(),
                                                          TTraceWidgetPrompts::QtFilter(TImportTradeOrderController::WorkbookFilter));
        if (file.isEmpty())
            return;
        openFile->setEnabled(false);
        OpenFile(file);
        openFile->setEnabled(true);
    });
    // A path typed or pasted opens as the dialog's choice does.
    connect(TopExcelPath_edt, &QLineEdit::returnPressed, this, [this] { OpenFile(TopExcelPath_edt->text().trimmed()); });
    // QComboBox::activated fires for the user's choice but not for addItems or setCurrentIndex, so
    // OpenFile can fill this box without loading the sheet again. Connecting currentIndexChanged
    // instead would bring that second load.
    connect(TopExcelTableName_cbb, &QComboBox::activated, this, [this](int index) {
        FController.LoadSheet(index);
        ShowSheet();
    });
    // Unlike activated, currentTextChanged also fires when code changes the box, which is why
    // ShowShops blocks signals while refilling it.
    connect(TopSellerNick_ccb, &QComboBox::currentTextChanged, this, [this](const QString &nick) { FController.SetShop(nick); });
    connect(addMapping, &QPushButton::clicked, this, [this] {
        // currentItem is null when nothing is selected in a list; an empty text then goes to the
        // controller, which decides whether to refuse. The lists are redrawn when the pair was
        // accepted.
        const QListWidgetItem *source = TopSourceFieldName_lb->currentItem();
        const QListWidgetItem *target = TopTargetFieldName_lb->currentItem();
        if (FController.AddMapping(source ? source->text() : QString(), target ? target->text() : QString()))
            ShowLists();
    });
    connect(deleteMapping, &QPushButton::clicked, this, [this] {
        // currentRow is -1 with no selection, and that value reaches the controller as it is.
        if (FController.DeleteMapping(TopSourceToTargetFieldName_lb->currentRow()))
            ShowLists();
    });
    connect(clear, &QAction::triggered, this, [this] {
        FController.ClearMappings();
        ShowLists();
    });
    connect(save, &QAction::triggered, this, [this] {
        if (!CanShowDialogs())
            return;
        QString file = QFileDialog::getSaveFileName(this, QString(), QString(), TTraceWidgetPrompts::QtFilter(TImportTradeOrderController::MappingFilter));
        // SaveMappings appends ".txt" itself, so an ending from the dialog is cut first: "map.txt"
        // becomes "map" and is saved as "map.txt", not "map.txt.txt". The comparison ignores case,
        // so "map.TXT" is cut too.
        if (file.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            file.chop(4);
        FController.SaveMappings(file);
    });
    connect(load, &QAction::triggered, this, [this] {
        if (!CanShowDialogs())
            return;
        if (FController.LoadMappings(QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                  TTraceWidgetPrompts::QtFilter(TImportTradeOrderController::MappingFilter))))
            ShowLists();
    });
    connect(StartImport_btn, &QPushButton::clicked, this, [this] { Start(); });
}

bool TfrmImportCsvExcelTradeOrder::ResetImport(bool mayImport, bool mayAdd)
{
    // The controller is reset first because ShowSheet below draws what it holds. On false no
    // widget has been touched, and the caller must not show the window.
    if (!FController.Reset(mayImport, mayAdd))
        return false;
    // QTabWidget::clear takes the pages out without deleting them, so the same two pages can be
    // added again, in this order, at each show.
    FTabs->clear();
    if (mayAdd)
        FTabs->addTab(FNewTab, QStringLiteral("新建订单"));
    if (mayImport)
        FTabs->addTab(FImportTab, QStringLiteral("导入外部 Excel"));
    // A page the account may not use stays out of sight.
    if (!mayAdd)
        FNewTab->hide();
    if (!mayImport)
        FImportTab->hide();
    TopExcelPath_edt->clear();
    TopExcelTableName_cbb->clear();
    StartImport_btn->setEnabled(true);
    FProgress->setValue(0);
    ShowSheet();
    // No offer to add a shop is made just for showing the window; that waits until a file is
    // opened.
    if (mayImport)
        ShowShops(false);
    return true;
}

bool TfrmImportCsvExcelTradeOrder::OpenFile(const QString &fileName)
{
    // Writing the path back makes a file chosen in the dialog look the same as a typed one. The
    // widgets below are refreshed even when opening fails, so they show what the importer holds
    // after the attempt, and the result goes to the caller.
    TopExcelPath_edt->setText(fileName);
    const bool opened = FController.OpenFile(fileName);
    TopExcelTableName_cbb->clear();
    TopExcelTableName_cbb->addItems(FController.Sheet().Sheets());
    // Selects the sheet the importer has already loaded; this raises no activated signal, so
    // LoadSheet isn't run again.
    TopExcelTableName_cbb->setCurrentIndex(FController.Sheet().SheetIndex());
    ShowSheet();
    ShowShops(true);
    return opened;
}

// Clearing the lists also drops their selections. After a mapping is deleted the current row is -1
// again, so a second delete needs a new choice by the user.
void TfrmImportCsvExcelTradeOrder::ShowLists()
{
    TopSourceFieldName_lb->clear();
    TopSourceFieldName_lb->addItems(FController.Sheet().Columns());
    TopTargetFieldName_lb->clear();
    TopTargetFieldName_lb->addItems(FController.Sheet().Labels());
    TopSourceToTargetFieldName_lb->clear();
    TopSourceToTargetFieldName_lb->addItems(FController.MappingLines());
}

void TfrmImportCsvExcelTradeOrder::ShowSheet()
{
    const QStringList &columns = FController.Sheet().PreviewColumns();
    const TSpreadsheetRows &rows = FController.Sheet().PreviewRows();
    FGrid->clear();
    // QTableWidget::clear removes cells and headers but keeps the old size, so both counts are set
    // anew. The column count comes before the labels because labels are applied to existing
    // columns.
    FGrid->setColumnCount(int(columns.size()));
    FGrid->setHorizontalHeaderLabels(columns);
    FGrid->setRowCount(int(rows.size()));
    // The header decides the width: with five columns, a row of three cells gets two empty ones,
    // and cells past the fifth aren't shown.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            FGrid->setItem(r, c, new QTableWidgetItem(rows[r].value(c)));
    FGrid->resizeColumnsToContents();
    ShowLists();
}

void TfrmImportCsvExcelTradeOrder::ShowShops(bool offerToAdd)
{
    const QStringList shops = FController.LoadShops(offerToAdd);
    // Without the block, clear and addItems would send their interim texts to SetShop and
    // overwrite the shop that is looked up below. With "B" chosen from "A" and "B", the refill
    // would select "A" and the choice would be lost.
    TopSellerNick_ccb->blockSignals(true);
    TopSellerNick_ccb->clear();
    TopSellerNick_ccb->addItems(shops);
    // indexOf gives -1 for a shop not in the list, which leaves the box without a selection
    // instead of quietly taking the first shop.
    TopSellerNick_ccb->setCurrentIndex(int(shops.indexOf(FController.Shop())));
    TopSellerNick_ccb->blockSignals(false);
}

// Runs the import on the GUI thread. The button stays disabled until the controller returns, so
// one run can't start another.
void TfrmImportCsvExcelTradeOrder::Start()
{
    StartImport_btn->setEnabled(false);
    FController.Start([this](int done, int total) {
        // The range is set at each call because the total changes midway: 200 rows forming 80
        // orders run the bar from 0 to 200 and then from 0 to 80.
        FProgress->setRange(0, total);
        FProgress->setValue(done);
        // Lets the bar repaint during the long call. User input is held back, so clicks and keys
        // can't alter the mapping or the shop between two rows.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    StartImport_btn->setEnabled(true);
}
