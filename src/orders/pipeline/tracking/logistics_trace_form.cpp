/*
 * Builds the shipment-tracking window and carries news both ways between its widgets and a
 * TLogisticsTraceController, which holds the rows, filters and settings. User actions become
 * controller calls; controller signals refresh the log, count, tags, dates and step details. The
 * grid's selection is copied into the controller by SyncSelection, so commands that work on
 * selected rows rely on that copy being fresh. Questions and file dialogs raised by the controller
 * go through TTraceWidgetPrompts, which several of its methods skip when dialogs can't be shown.
 * Tree, tag and star lists are plain views: a stored node number or a row index is what travels
 * back to the controller.
 */
#include "orders/pipeline/tracking/logistics_trace_form.h"

#include "orders/pipeline/tracking/logistics_trace_model.h"
#include "orders/pipeline/spreadsheets/xls_importer_form.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString FormLogTag = QStringLiteral("物流跟踪");
// The window now open, or null. The constructor sets it and the destructor clears it; being a
// QPointer, it also turns null by itself if the window is destroyed.
QPointer<TfrmLogisticsTrace> CurrentTraceWindow;

// A question with the caller's buttons, each named "btnChoice" + its index.
int ChooseInDialog(QWidget *parent, const QString &title, const QString &text, const QString &detail,
                   const QStringList &buttons)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmTraceQuestion"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *heading = new QLabel(text, &dialog);
    heading->setObjectName(QStringLiteral("lblQuestion"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    if (!detail.isEmpty()) {
        auto *more = new QLabel(detail, &dialog);
        more->setObjectName(QStringLiteral("lblQuestionDetail"));
        more->setWordWrap(true);
        layout->addWidget(more);
    }
    auto *row = new QHBoxLayout;
    row->addStretch();
    // Stays -1 when the dialog is closed by Escape or its title bar, so callers can tell "no
    // answer" from button 0.
    int chosen = -1;
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(buttons[i], &dialog);
        button->setObjectName(QStringLiteral("btnChoice%1").arg(i));
        // chosen and dialog are captured by reference, which holds because exec() below blocks
        // until the dialog ends. The index is captured by value, since i changes with each pass of
        // the loop.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &chosen, i] {
            chosen = i;
            dialog.accept();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    dialog.exec();
    return chosen;
}

// Creates a child node and stores its TWaybillNode as an int under Qt::UserRole. NodeChosen and
// Import read that number back, so the caption can change freely without affecting the filter.
QTreeWidgetItem *NodeItem(QTreeWidgetItem *parent, const QString &caption, TWaybillNode node)
{
    auto *item = new QTreeWidgetItem(parent, {caption});
    item->setData(0, Qt::UserRole, int(node));
    return item;
}

} // namespace

// ---- prompts -----------------------------------------------------------------------------------------------

QString TTraceWidgetPrompts::QtFilter(const QString &filter)
{
    // Turns a "caption|pattern" list into Qt's form: "Excel|*.xls;*.xlsx|All|*.*" becomes "Excel
    // (*.xls *.xlsx);;All (*.*)".
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Steps over caption and pattern together. The i + 1 bound drops a last caption that has no
    // pattern, and an empty filter gives an empty result.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return filters.join(QStringLiteral(";;"));
}

void TTraceWidgetPrompts::Message(const QString &title, const QString &text, const QString &detail)
{
    // Without dialogs the message goes to the log instead, so nothing blocks waiting for a click
    // and the text is still recorded.
    if (!CanShowDialogs()) {
        TLog::Info(FormLogTag, title + QStringLiteral("：") + text + (detail.isEmpty() ? QString() : u' ' + detail));
        return;
    }
    ShowMessageDialog(FParent, title, text, detail);
}

int TTraceWidgetPrompts::Choose(const QString &title, const QString &text, const QString &detail, const QStringList &buttons)
{
    // The question is logged before the modal dialog opens, so the log shows what was being asked
    // even while it waits.
    TLog::Info(FormLogTag, QStringLiteral("询问：%1 %2").arg(title, text));
    return ChooseInDialog(FParent, title, text, detail, buttons);
}

bool TTraceWidgetPrompts::Ask(const QString &caption, const QString &text)
{
    // "Yes" is button 0. "No" gives 1 and closing the dialog gives -1, so both count as a refusal.
    return Choose(caption, text, QString(), {QStringLiteral("是"), QStringLiteral("否")}) == 0;
}

QString TTraceWidgetPrompts::SaveFileName(const QString &filter)
{
    // An empty name means either that the user cancelled or that dialogs can't be shown; callers
    // get the same result for both.
    return CanShowDialogs() ? QFileDialog::getSaveFileName(FParent, QStringLiteral("导出数据"), QString(), QtFilter(filter))
                            : QString();
}

void TTraceWidgetPrompts::OpenFile(const QString &fileName)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

void TTraceWidgetPrompts::OpenFolder(const QString &fileName)
{
    // absolutePath() drops the file name, so the folder holding the file is opened rather than the
    // file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absolutePath()));
}

bool TTraceWidgetPrompts::Input(const QString &title, const QString &prompt, QString &text)
{
    if (!CanShowDialogs())
        return false;
    bool ok = false;
    const QString typed = QInputDialog::getText(FParent, title, prompt, QLineEdit::Normal, text, &ok);
    // text supplies the initial value and is overwritten only after OK. On cancel the caller's
    // string is untouched, while an accepted empty entry does replace it and returns true.
    if (ok)
        text = typed;
    return ok;
}

// ---- the window --------------------------------------------------------------------------------------------

TfrmLogisticsTrace *TfrmLogisticsTrace::Current()
{
    return CurrentTraceWindow;
}

void TfrmLogisticsTrace::ShowTraceView(QWidget *parent)
{
    // One window at a time: a second request brings the open one to the front and returns at once,
    // ignoring the new parent.
    if (CurrentTraceWindow) {
        CurrentTraceWindow->raise();
        CurrentTraceWindow->activateWindow();
        return;
    }
    // The window lives on the stack and exec() blocks, so ShowTraceView returns only after it
    // closes, and the destructor then resets CurrentTraceWindow.
    TfrmLogisticsTrace window(parent);
    window.exec();
}

TfrmLogisticsTrace::TfrmLogisticsTrace(QWidget *parent, TLogisticsTraceController::TOptions options) : QDialog(parent)
{
    CurrentTraceWindow = this;
    setObjectName(QStringLiteral("frmLogisticsTrace"));
    setWindowTitle(QStringLiteral("物流跟踪"));
    FController = std::make_unique<TLogisticsTraceController>(FPrompts, std::move(options));
    // The lambdas below capture this reference, so FController must keep pointing to the same
    // object for as long as the widgets can send signals.
    TLogisticsTraceController &c = *FController;

    auto *layout = new QVBoxLayout(this);
    // Top bar.
    auto *top = new QHBoxLayout;
    // Creates a button, names it and appends it to the given bar. The returned pointer is kept by
    // the caller to connect the click later, once all widgets exist.
    const auto button = [this](QBoxLayout *box, const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        box->addWidget(b);
        return b;
    };
    QPushButton *subscribe = button(top, "btnStartSubscribe", QStringLiteral("订阅查询"));
    QPushButton *query = button(top, "btnStartQuery", QStringLiteral("即时查询"));
    QPushButton *import = button(top, "btnImport", QStringLiteral("导入数据"));
    QPushButton *exportButton = button(top, "btnExport", QStringLiteral("导出数据"));
    QPushButton *setup = button(top, "btnSetup", QStringLiteral("配置选项"));
    // keyPressEvent finds this button by its object name, so renaming it here alone would disable
    // Ctrl+Delete.
    QPushButton *remove = button(top, "pbDelete", QStringLiteral("删除记录"));
    top->addStretch();
    layout->addLayout(top);
    // Filter bar.
    auto *filter = new QHBoxLayout;
    FKeyword = new QLineEdit(this);
    FKeyword->setObjectName(QStringLiteral("edtKeyword"));
    FKeyword->setPlaceholderText(QStringLiteral("多个关键字用英文逗号分隔"));
    filter->addWidget(FKeyword);
    QPushButton *search = button(filter, "pbQuery", QStringLiteral("查询"));
    QPushButton *reset = button(filter, "pbReset", QStringLiteral("重置"));
    FDateField = new QComboBox(this);
    FDateField->setObjectName(QStringLiteral("cbbDateField"));
    FDateField->addItems(TLogisticsTraceController::DateFields);
    filter->addWidget(FDateField);
    FStart = new QDateEdit(this);
    FStart->setObjectName(QStringLiteral("dtpStart"));
    FStart->setCalendarPopup(true);
    FStart->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    FStop = new QDateEdit(this);
    FStop->setObjectName(QStringLiteral("dtpStop"));
    FStop->setCalendarPopup(true);
    FStop->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    filter->addWidget(FStart);
    filter->addWidget(new QLabel(QStringLiteral("至"), this));
    filter->addWidget(FStop);
    auto *period = new QToolButton(this);
    period->setObjectName(QStringLiteral("btnPeriod"));
    period->setText(QStringLiteral("时段"));
    period->setPopupMode(QToolButton::InstantPopup);
    auto *periods = new QMenu(period);
    periods->addAction(QStringLiteral("← 前一时段"), this, [&c] { c.PriorPeriod(); });
    periods->addAction(QStringLiteral("→ 下一时段"), this, [&c] { c.NextPeriod(); });
    period->setMenu(periods);
    filter->addWidget(period);
    filter->addStretch();
    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("lblCount"));
    filter->addWidget(FCount);
    layout->addLayout(filter);

    // Left panel, grid, dock.
    auto *split = new QSplitter(Qt::Horizontal, this);
    // Giving a widget the splitter as its parent is enough to insert it as a pane, so the order of
    // creation sets the order: left panel first, then the vertical splitter.
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("包裹状态"), left));
    FTree = new QTreeWidget(left);
    FTree->setObjectName(QStringLiteral("tvState"));
    FTree->setHeaderHidden(true);
    leftLayout->addWidget(FTree, 2);
    leftLayout->addWidget(new QLabel(QStringLiteral("标签与星标"), left));
    leftLayout->addWidget(new QLabel(QStringLiteral("按标签筛选"), left));
    FTags = new QListWidget(left);
    FTags->setObjectName(QStringLiteral("lvTags"));
    leftLayout->addWidget(FTags, 1);
    leftLayout->addWidget(new QLabel(QStringLiteral("按星标筛选"), left));
    FStars = new QListWidget(left);
    FStars->setObjectName(QStringLiteral("lvStars"));
    leftLayout->addWidget(FStars, 1);
    auto *right = new QSplitter(Qt::Vertical, split);
    FGrid = new QTableView(right);
    FGrid->setObjectName(QStringLiteral("dbgTrace"));
    FModel = new TLogisticsTraceModel(c, FGrid);
    FGrid->setModel(FModel);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FGrid->horizontalHeader()->setSectionsClickable(true);
    FGrid->verticalHeader()->setDefaultSectionSize(22);
    // Grid column numbers and TTraceColumn values are the same thing here. Hiding leaves the
    // numbers unchanged, so the casts in the sort and copy code stay correct.
    for (int col = 0; col < TraceColumnCount; ++col)
        FGrid->setColumnHidden(col, !TraceColumnDef(TTraceColumn(col)).Visible);
    FDock = new QTabWidget(right);
    FDock->setObjectName(QStringLiteral("pcLog"));
    FLog = new QPlainTextEdit(FDock);
    FLog->setObjectName(QStringLiteral("memLog"));
    FLog->setReadOnly(true);
    FSteps = new QPlainTextEdit(FDock);
    FSteps->setObjectName(QStringLiteral("memSteps"));
    FSteps->setReadOnly(true);
    FDock->addTab(FLog, QStringLiteral("日志"));
    FDock->addTab(FSteps, QStringLiteral("物流详情"));
    auto *closeDock = new QToolButton(FDock);
    closeDock->setObjectName(QStringLiteral("btnCloseDock"));
    closeDock->setText(QStringLiteral("×"));
    FDock->setCornerWidget(closeDock);
    // The cross hides the dock without destroying it; both text boxes keep filling, and LogShown
    // brings it back.
    connect(closeDock, &QToolButton::clicked, FDock, &QWidget::hide);
    right->setStretchFactor(0, 4);
    right->setStretchFactor(1, 1);
    split->setStretchFactor(1, 5);
    layout->addWidget(split, 1);

    // The controller's news.
    connect(&c, &TLogisticsTraceController::LogAdded, FLog, [this](const QString &line) { FLog->appendPlainText(line); });
    connect(&c, &TLogisticsTraceController::CountChanged, FCount, &QLabel::setText);
    connect(&c, &TLogisticsTraceController::TagsChanged, this, [this] { FillTags(); });
    // Step details are text copied from the controller, not a live view, so both kinds of row
    // change must rebuild them.
    connect(&c, &TLogisticsTraceController::RowsChanged, this, [this] { ShowSteps(); });
    connect(&c, &TLogisticsTraceController::RowsReset, this, [this] { ShowSteps(); });
    connect(&c, &TLogisticsTraceController::LogShown, this, [this] {
        FDock->show();
        FDock->setMinimumHeight(100);
        // Index 0 is the log tab because it was added first; inserting a tab before it would make
        // this show the wrong page.
        FDock->setCurrentIndex(0);
    });
    connect(&c, &TLogisticsTraceController::SelectAllRequested, FGrid, [this] {
        FGrid->selectAll();
        // Selecting rows that are all selected already emits no selectionChanged, so the explicit
        // sync makes sure the controller has the selection in that case too.
        SyncSelection();
    });
    connect(&c, &TLogisticsTraceController::SelectionCleared, FGrid, [this] { FGrid->clearSelection(); });
    connect(&c, &TLogisticsTraceController::KeywordsCleared, FKeyword, [this] { FKeyword->clear(); });
    connect(&c, &TLogisticsTraceController::DatesChanged, this, [this, &c] {
        // Without the blockers, setDate would emit dateChanged and send the controller's own dates
        // back to it as if the user had typed them, one at a time.
        const QSignalBlocker a(FStart), b(FStop);
        FStart->setDate(c.StartDate());
        FStop->setDate(c.StopDate());
    });
    // The user's.
    connect(subscribe, &QPushButton::clicked, this, [this, &c] {
        // The commands work on the controller's copy of the selection. A model reset clears the
        // grid's selection without emitting selectionChanged, so that copy is refreshed right
        // before each command.
        SyncSelection();
        // The flag tells the two tracing modes apart: false for the subscription button, true for
        // the instant query button. The popup menu uses the same values.
        c.StartTrace(false);
    });
    connect(query, &QPushButton::clicked, this, [this, &c] {
        SyncSelection();
        c.StartTrace(true);
    });
    connect(import, &QPushButton::clicked, this, [this] { Import(); });
    connect(exportButton, &QPushButton::clicked, this, [this, &c] {
        SyncSelection();
        c.Export();
    });
    connect(setup, &QPushButton::clicked, this, [this] { ShowSetup(); });
    connect(remove, &QPushButton::clicked, this, [this, &c] {
        SyncSelection();
        c.Delete();
    });
    connect(search, &QPushButton::clicked, this, [this, &c] {
        // The typed text reaches the controller here and not on every keystroke, so the keywords
        // must be set before Query() runs.
        c.SetKeywords(FKeyword->text());
        const QSignalBlocker block(FTree);
        // Moves the highlight to the root, "全部状态", for display; SelectNode isn't called from here.
        FTree->setCurrentItem(FTree->topLevelItem(0));
        c.Query();
    });
    // Enter in the keyword box clicks the search button, so both ways run the same steps.
    connect(FKeyword, &QLineEdit::returnPressed, search, &QPushButton::click);
    connect(reset, &QPushButton::clicked, this, [this, &c] {
        const QSignalBlocker block(FTree);
        FTree->setCurrentItem(FTree->topLevelItem(0));
        c.Reset();
    });
    connect(FDateField, &QComboBox::currentIndexChanged, this, [&c](int index) { c.SetDateField(index); });
    connect(FStart, &QDateEdit::dateChanged, this, [&c](const QDate &date) { c.SetStartDate(date); });
    connect(FStop, &QDateEdit::dateChanged, this, [&c](const QDate &date) { c.SetStopDate(date); });
    connect(FTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { NodeChosen(item); });
    // itemActivated covers the keyboard, such as Enter on a node. A mouse double click can raise
    // it besides itemClicked, so NodeChosen may run more than once for one gesture.
    connect(FTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { NodeChosen(item); });
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        NodeChosen(item);
        // The node is chosen first because selectAll() works on the rows the model holds at that
        // moment.
        FGrid->selectAll();
        SyncSelection();
    });
    // The list row is passed on as the button index, which works because FillTags adds the
    // captions in the order the controller gives them.
    connect(FTags, &QListWidget::itemClicked, this, [this, &c](QListWidgetItem *item) { c.ClickTagButton(FTags->row(item)); });
    connect(FStars, &QListWidget::itemClicked, this, [this, &c](QListWidgetItem *item) { c.ClickStarButton(FStars->row(item)); });
    // setModel() gives the view a new selection model, so these connections must come after it;
    // setting another model later would leave them attached to the old one.
    connect(FGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SyncSelection(); });
    // The current row can move while the selection stays the same, for example with Ctrl and an
    // arrow key. It is therefore followed separately, and the step details are redrawn for it.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        SyncSelection();
        ShowSteps();
    });
    connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, &c](int section) {
        const auto column = TTraceColumn(section);
        const auto &order = c.SortOrder();
        // Clicking the single column already sorted by flips its direction; anything else starts
        // ascending. With column 3 ascending, a click on 3 gives descending and the next ascending
        // again, while a click on 5 gives 5 ascending. A sort over several columns also falls back
        // to ascending. The value is worked out before SortBy is called because order refers to
        // the controller's present order.
        const bool descending = order.size() == 1 && order.first().first == column ? !order.first().second : false;
        FGrid->horizontalHeader()->setSortIndicator(section, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        FGrid->horizontalHeader()->setSortIndicatorShown(true);
        c.SortBy({{column, descending}});
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { ShowPopup(at); });

    // Runs after the connections so that signals sent while the controller starts up find their
    // receivers, and before the lines below that read tags, dates and the date field from it.
    c.FormCreate();
    FGrid->horizontalHeader()->setStretchLastSection(false);
    BuildTree();
    FillTags();
    {
        // These are the controller's own starting values, so the change signals are held back to
        // keep them from returning as user edits.
        const QSignalBlocker a(FStart), b(FStop);
        FStart->setDate(c.StartDate());
        FStop->setDate(c.StopDate());
    }
    {
        const QSignalBlocker block(FDateField);
        FDateField->setCurrentIndex(c.DateField());
    }
    // Comes last so that the window opens without the dock, even if LogShown was received during
    // FormCreate.
    FDock->hide();
}

TfrmLogisticsTrace::~TfrmLogisticsTrace()
{
    // Windows can also be constructed directly, and a later one takes over the pointer. The check
    // keeps an older window's destruction from clearing the newer one's entry.
    if (CurrentTraceWindow == this)
        CurrentTraceWindow = nullptr;
}

void TfrmLogisticsTrace::BuildTree()
{
    // This must stay the first top-level item: search and reset find it as topLevelItem(0).
    auto *root = new QTreeWidgetItem(FTree, {QStringLiteral("全部状态")});
    root->setData(0, Qt::UserRole, int(TWaybillNode::All));
    NodeItem(root, QStringLiteral("暂无信息"), TWaybillNode::NoInfo);
    QTreeWidgetItem *unsignedNode = NodeItem(root, QStringLiteral("未签收"), TWaybillNode::Unsigned);
    NodeItem(root, QStringLiteral("已签收"), TWaybillNode::Signed);
    QTreeWidgetItem *problem = NodeItem(root, QStringLiteral("异常件"), TWaybillNode::Problem);
    NodeItem(problem, QStringLiteral("揽收超时"), TWaybillNode::AcceptTimeout);
    NodeItem(problem, QStringLiteral("中转超时"), TWaybillNode::TransitTimeout);
    NodeItem(problem, QStringLiteral("派签超时"), TWaybillNode::SignTimeout);
    NodeItem(problem, QStringLiteral("未签退回"), TWaybillNode::Returned);
    FTree->expandAll();
    // Highlights "未签收" as the starting node without sending signals. This only sets what the tree
    // shows; the controller isn't told.
    const QSignalBlocker block(FTree);
    FTree->setCurrentItem(unsignedNode);
}

void TfrmLogisticsTrace::NodeChosen(QTreeWidgetItem *item)
{
    if (!item)
        return;
    FController->SelectNode(TWaybillNode(item->data(0, Qt::UserRole).toInt()));
}

void TfrmLogisticsTrace::FillTags()
{
    // Both lists are rebuilt from scratch, so their row numbers keep matching the controller's
    // button indexes after tags are added or removed.
    FTags->clear();
    FTags->addItems(FController->TagButtons());
    FStars->clear();
    FStars->addItems(FController->StarButtons());
}

void TfrmLogisticsTrace::SyncSelection()
{
    TTraceSelection selection;
    const QModelIndexList rows = FGrid->selectionModel()->selectedRows();
    // Every row selected is reported as All, some as Rows, and none leaves Kind at its default.
    // With 10 rows in the model, 10 selected give All and 4 give Rows. The isEmpty() test keeps an
    // empty grid, where 0 equals 0, from counting as All.
    if (!rows.isEmpty() && rows.size() == FModel->rowCount())
        selection.Kind = TTraceSelection::TKind::All;
    else if (!rows.isEmpty())
        selection.Kind = TTraceSelection::TKind::Rows;
    // The row numbers are filled in for All as well. Qt doesn't promise them in grid order, so
    // don't rely on them being sorted.
    for (const QModelIndex &index : rows)
        selection.Rows << index.row();
    // The current row is independent of the selection: it can be valid with nothing selected, and
    // -1 means there is none.
    selection.Current = FGrid->currentIndex().isValid() ? FGrid->currentIndex().row() : -1;
    FController->SetSelection(selection);
}

void TfrmLogisticsTrace::ShowSteps()
{
    FSteps->setPlainText(FController->StepLines().join(u'\n'));
}

void TfrmLogisticsTrace::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown again after being hidden or minimized. The flag keeps the resizing and
    // AfterShow to the first time.
    if (FShown)
        return;
    FShown = true;
    if (QScreen *s = screen())
        setGeometry(s->availableGeometry());
    // A zero timer fires once control is back in the event loop, so AfterShow runs after this show
    // event has been handled and not in the middle of it.
    QTimer::singleShot(0, this, [this] { FController->AfterShow(); });
}

void TfrmLogisticsTrace::closeEvent(QCloseEvent *event)
{
    // The controller's address identifies whose work to clear. This runs before the base handler,
    // while the controller is still alive.
    Workers().Clear(FController.get(), false);
    QDialog::closeEvent(event);
}

void TfrmLogisticsTrace::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must match exactly, so Ctrl+Shift+S isn't taken as this shortcut and goes on
    // to QDialog.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_S) {
        PromptForStars();
        return;
    }
    // The focus test limits the shortcut to the grid, so that the same keys pressed in a text box
    // don't delete records.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Delete && FGrid->hasFocus()) {
        // Going through the button reuses its handler, which syncs the selection before deleting,
        // and respects its disabled state. The key counts as handled even when the button is
        // disabled.
        if (auto *remove = findChild<QPushButton *>(QStringLiteral("pbDelete")); remove && remove->isEnabled())
            remove->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmLogisticsTrace::ShowPopup(const QPoint &at)
{
    TLogisticsTraceController &c = *FController;
    // Several entries below call the controller directly without syncing again, so the selection
    // has to be right before the menu opens.
    SyncSelection();
    QMenu menu(this);
    menu.addAction(QStringLiteral("全选"), this, [this] {
        FGrid->selectAll();
        SyncSelection();
    });
    menu.addAction(QStringLiteral("全不选"), this, [this] {
        FGrid->clearSelection();
        SyncSelection();
    });
    menu.addAction(QStringLiteral("反选"), this, [this] {
        QItemSelection all(FModel->index(0, 0), FModel->index(FModel->rowCount() - 1, FModel->columnCount() - 1));
        // Toggle over the whole grid inverts the selection: of rows 0 to 4 with 1 and 2 selected,
        // 0, 3 and 4 remain. The Rows flag keeps whole rows selected, which selectedRows() needs.
        FGrid->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        SyncSelection();
    });
    menu.addAction(QStringLiteral("复制"), this, [this, &c] {
        QStringList lines;
        // Writes one line per selected row with tabs between cells, the layout spreadsheets accept
        // on paste. Hidden columns are left out, so the text matches what the grid shows.
        for (const int row : c.SelectedRows()) {
            QStringList cells;
            for (int col = 0; col < TraceColumnCount; ++col)
                if (!FGrid->isColumnHidden(col))
                    cells << c.Row(row).Text(TTraceColumn(col));
            lines << cells.join(u'\t');
        }
        QApplication::clipboard()->setText(lines.join(u'\n'));
        FPrompts.Message(QStringLiteral("提示"), QStringLiteral("恭喜您，复制完成。"), QString());
    });
    menu.addAction(QStringLiteral("删除"), this, [&c] { c.Delete(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("管理标签"), this, [this] { PromptForTag(); });
    QMenu *stars = menu.addMenu(QStringLiteral("设置星标"));
    stars->addAction(QStringLiteral("无星标"), this, [&c] { c.SetStars(0); });
    // The caption index is also the star value passed on; 0 has its own "no star" entry above.
    for (int i = 1; i <= 5; ++i)
        stars->addAction(TLogisticsTraceController::StarCaptions[i], this, [&c, i] { c.SetStars(i); });
    menu.addAction(QStringLiteral("设置备注"), this, [this] { PromptForRemark(); });
    QMenu *couriers = menu.addMenu(QStringLiteral("修改快递类型"));
    for (const auto &[code, name] : c.CompanyMenu())
        couriers->addAction(name, this, [&c, code = code, name = name] { c.DoChangeCompany(code, name); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("订阅查询"), this, [&c] { c.StartTrace(false); });
    menu.addAction(QStringLiteral("即时查询"), this, [&c] { c.StartTrace(true); });
    menu.addAction(QStringLiteral("导入 Excel 数据"), this, [this] { Import(); });
    menu.addAction(QStringLiteral("导出选中内容到 Excel"), this, [&c] { c.Export(); });
    // For a scroll area such as the table, the requested point is relative to the viewport, so it
    // is mapped from there and not from FGrid, which would shift the menu by the headers.
    menu.exec(FGrid->viewport()->mapToGlobal(at));
}

void TfrmLogisticsTrace::PromptForTag()
{
    TLogisticsTraceController &c = *FController;
    SyncSelection();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frmTagManager"));
    dialog.setWindowTitle(QStringLiteral("标签管理"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *tag = new QComboBox(&dialog);
    tag->setObjectName(QStringLiteral("cbbTag"));
    // Must come before the lineEdit() calls below: a combo box has no line edit until it is
    // editable.
    tag->setEditable(true);
    tag->addItems(c.UserTags());
    tag->lineEdit()->setMaxLength(50);
    tag->lineEdit()->setPlaceholderText(QStringLiteral("输入要设置的标签内容"));
    const QList<int> rows = c.SelectedRows();
    // Offers the first selected row's tag. This also replaces the entry the combo box picked by
    // itself when items were added, so with no selection the box starts empty.
    tag->setCurrentText(rows.isEmpty() ? QString() : c.Row(rows.first()).Tag);
    layout->addWidget(tag);
    auto *update = new QCheckBox(QStringLiteral("删除时更新已有标签"), &dialog);
    update->setObjectName(QStringLiteral("cbUpdateTags"));
    layout->addWidget(update);
    auto *buttons = new QHBoxLayout;
    auto *set = new QPushButton(QStringLiteral("设置"), &dialog);
    set->setObjectName(QStringLiteral("btnSetTag"));
    auto *remove = new QPushButton(QStringLiteral("删除"), &dialog);
    remove->setObjectName(QStringLiteral("btnDeleteTag"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    cancel->setObjectName(QStringLiteral("btnCancelTag"));
    buttons->addWidget(set);
    buttons->addWidget(remove);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Capturing by reference is sound because the dialog is modal and these locals outlive exec().
    // The tag text is read at the click, so edits made until then count.
    connect(set, &QPushButton::clicked, &dialog, [&] {
        c.SetTag(tag->currentText());
        dialog.accept();
    });
    connect(remove, &QPushButton::clicked, &dialog, [&] {
        c.DeleteTag(tag->currentText(), update->isChecked());
        dialog.accept();
    });
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.exec();
}

void TfrmLogisticsTrace::PromptForStars()
{
    TLogisticsTraceController &c = *FController;
    SyncSelection();
    QStringList items{QStringLiteral("无星标")};
    for (int i = 1; i <= 5; ++i)
        items << TLogisticsTraceController::StarCaptions[i];
    const QList<int> rows = c.SelectedRows();
    // The star value doubles as the index into items, so it is limited to the list: 7 would
    // preselect 5 stars and -1 none.
    const int current = rows.isEmpty() ? 0 : qBound(0, c.Row(rows.first()).Star, 5);
    if (!CanShowDialogs())
        return;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, QStringLiteral("设置星标"), QStringLiteral("请选择一个星标"), items,
                                                 current, false, &ok);
    // The position of the chosen caption is the star value, 0 for none up to 5, so items must stay
    // in this order. Cancelling leaves the stars alone.
    if (ok)
        c.SetStars(int(items.indexOf(chosen)));
}

void TfrmLogisticsTrace::PromptForRemark()
{
    TLogisticsTraceController &c = *FController;
    SyncSelection();
    const QList<int> rows = c.SelectedRows();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frmRemark"));
    dialog.setWindowTitle(QStringLiteral("设置备注"));
    auto *layout = new QVBoxLayout(&dialog);
    // Starts from the first selected row's remark, even if the other selected rows have different
    // ones; accepting sends this one text for the selection.
    auto *edit = new QLineEdit(rows.isEmpty() ? QString() : c.Row(rows.first()).Remark, &dialog);
    edit->setObjectName(QStringLiteral("edtRemark"));
    edit->setMaxLength(1000);
    edit->setMinimumWidth(300);
    edit->setPlaceholderText(QStringLiteral("输入要设置的备注内容"));
    layout->addWidget(edit);
    auto *box = new QDialogButtonBox(&dialog);
    QPushButton *ok = box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnRemarkOk"));
    box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnRemarkCancel"));
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    // An emptied box is passed on as an empty remark, while cancelling makes no call at all.
    if (dialog.exec() == QDialog::Accepted)
        c.SetRemark(edit->text());
}

void TfrmLogisticsTrace::ShowSetup()
{
    TLogisticsTraceController &c = *FController;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frmTraceSetup"));
    dialog.setWindowTitle(QStringLiteral("物流跟踪设置"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *timeouts = new QGroupBox(QStringLiteral("超时设置"), &dialog);
    auto *form = new QFormLayout(timeouts);
    const auto hours = [&](const char *name, const QString &caption, const QString &hint, double value) {
        // Formats with two decimals and then cuts trailing zeros: 24.00 becomes "24", 1.50 becomes
        // "1.5" and 0.25 stays. Because the decimals are always printed, cutting stops at the
        // point and 100.00 keeps its own zeros as "100".
        auto *edit = new QLineEdit(QString::number(value, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$"))), timeouts);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setToolTip(hint);
        form->addRow(caption, edit);
        return edit;
    };
    QLineEdit *accept = hours("edtAcceptTimeout", QStringLiteral("  揽件超时(小时):"), QStringLiteral("以打印或导入订单时间为基准"),
                              c.AcceptTimeout());
    QLineEdit *transit = hours("edtTransitTimeout", QStringLiteral("  中转超时(小时):"), QStringLiteral("进站到发出时间最大间隔"),
                               c.TransitTimeout());
    QLineEdit *sign = hours("edtSignTimeout", QStringLiteral("  派送超时(小时):"), QStringLiteral("开始派送到派送完成间隔"),
                            c.SignTimeout());
    layout->addWidget(timeouts);
    auto *platforms = new QGroupBox(QStringLiteral("以下平台发货前检查是否有物流信息"), &dialog);
    auto *platformLayout = new QVBoxLayout(platforms);
    auto *list = new QListWidget(platforms);
    list->setObjectName(QStringLiteral("lvCheckPlatforms"));
    // The setting is a comma-separated list of platform codes. Skipping empty parts makes an empty
    // setting an empty list instead of one blank code.
    const QStringList checked = c.CheckPlatforms().split(u',', Qt::SkipEmptyParts);
    TShopPlatformServices &services = ShopPlatformServices();
    for (int i = 0; i < services.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = services.GetItems(i);
        // The "NoShop" entry is left out, so it can't be ticked and its code is never added to the
        // saved list here.
        if (platform->GetCode() == QLatin1String("NoShop"))
            continue;
        auto *item = new QListWidgetItem(platform->GetName(), list);
        // The name is for display; the code kept in UserRole is what gets compared with the
        // setting and saved.
        item->setData(Qt::UserRole, platform->GetCode());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(platform->GetCode()) ? Qt::Checked : Qt::Unchecked);
    }
    platformLayout->addWidget(list);
    layout->addWidget(platforms);
    auto *grid = new QGroupBox(QStringLiteral("表格设置"), &dialog);
    auto *gridForm = new QFormLayout(grid);
    auto *frozen = new QLineEdit(QString::number(c.FrozenCols()), grid);
    frozen->setObjectName(QStringLiteral("edtFrozenCols"));
    frozen->setToolTip(QStringLiteral("冻结列不会随内容滚动"));
    gridForm->addRow(QStringLiteral("  左侧冻结列数:"), frozen);
    layout->addWidget(grid);
    auto *box = new QDialogButtonBox(&dialog);
    QPushButton *ok = box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnSetupOk"));
    box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnSetupCancel"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK runs this check instead of closing the dialog directly. A non-empty result from
    // SaveSettings is the reason for refusal: it is shown and the dialog stays open with the input
    // kept.
    connect(box, &QDialogButtonBox::accepted, &dialog, [&] {
        // The values are matched to the struct's fields by position, so their order counts; the
        // empty braces hold the place of the platform list filled below. Numbers are passed as
        // typed text, leaving their checking to SaveSettings.
        TTraceSettingsInput input{accept->text(), transit->text(), sign->text(), {}, frozen->text()};
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                input.CheckPlatforms << list->item(i)->data(Qt::UserRole).toString();
        const QString refused = c.SaveSettings(input);
        if (!refused.isEmpty()) {
            FPrompts.Message(QStringLiteral("物流跟踪设置"), refused, QString());
            return;
        }
        dialog.accept();
    });
    dialog.exec();
}

void TfrmLogisticsTrace::Import()
{
    TfrmXLSImporter importer(FController->ImportSetup(), FPrompts, this);
    importer.exec();
    // Called however the importer was closed, with what its controller reports as imported. The
    // importer must therefore still be in scope here.
    FController->AfterImport(importer.Controller().Imported());
    // The tree shows the node the rows were loaded by ("暂无信息" after an import).
    const QSignalBlocker block(FTree);
    // Node() is read after AfterImport because that call may have changed it. Searching by stored
    // number reaches nested nodes as well, and with the tree's signals blocked just the highlight
    // moves.
    for (QTreeWidgetItemIterator it(FTree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == int(FController->Node()))
            FTree->setCurrentItem(*it);
}
