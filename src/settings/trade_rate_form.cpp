/*
 * Builds and drives two modal dialogs, one that rates a shop's orders in bulk and one that
 * downloads the ratings buyers gave. Each dialog owns a controller that does the work; the code
 * here lays out widgets, reads the choices and paints what comes back. A start click copies the
 * inputs on the window's thread and posts the controller's Start as a worker job, while log lines,
 * progress and messages return through the OnWindowThread hook. FRunning spans a run from that
 * click until the closing step on the window's thread, and it blocks a second start and turns
 * closing into a stop request.
 */
#include "settings/trade_rate_form.h"

#include "data/client_dm.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "settings/settings_guard.h"
#include "ui/date_time_picker.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

namespace {

// Gives the window actions and the failures carried over from a worker one shared guard, so both
// are reported under the same title.
void RateGuarded(QWidget *parent, const std::function<void()> &work)
{
    RunSettingsGuarded(parent, QStringLiteral("评价工具"), work);
}

// The rating runs hand their window work to the window's thread and wait for it there.
void RunOnWindowThread(const std::function<void()> &call)
{
    // The wait matters because call is a reference and may itself refer to locals of the run,
    // which must still be alive while it executes.
    RunInMainThreadAndWait(call);
}

// A run on a worker: what it raised is shown by the window, on the window's thread.
void RunRateOnWorker(const QPointer<QWidget> &window, const std::function<void()> &work)
{
    // The exception is kept as a pointer because it has to cross threads: it is caught here on the
    // worker and rethrown inside RateGuarded on the window's thread. The lambdas there capture by
    // reference, which holds only because this function waits for them. As nothing thrown by work
    // leaves the try block, the caller goes on to the step that resets its buttons.
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        RunInMainThreadAndWait([&] { RateGuarded(window, [&] { std::rethrow_exception(failure); }); });
}

// The three results of a rating, one choice of them at a time.
void AddResultChoices(QWidget *owner, QHBoxLayout *row, QRadioButton *&good, QRadioButton *&neutral, QRadioButton *&bad)
{
    // The group belongs to the window and is exclusive by default, so checking one result clears
    // the other two.
    auto *results = new QButtonGroup(owner);
    // Each entry holds a reference to the caller's pointer, so the assignment in the loop fills
    // the form's own FGood, FNeutral and FBad. The array being const does not prevent that, since
    // only the reference is fixed, not the pointer it refers to.
    const struct {
        QRadioButton *&button;
        const char *text, *name;
    } choices[] = {{good, "好评", "Good_rb"}, {neutral, "中评", "Neutral_rb"}, {bad, "差评", "Bad_rb"}};
    for (const auto &choice : choices) {
        choice.button = new QRadioButton(QString::fromUtf8(choice.text));
        choice.button->setObjectName(QString::fromLatin1(choice.name));
        results->addButton(choice.button);
        row->addWidget(choice.button);
    }
}

// A flat push button styled as a link keeps the clicked signal and keyboard use of a normal
// button. It is made without a parent; the layout it is added to gives it one.
QPushButton *LinkButton(const QString &text, const QString &name)
{
    auto *link = new QPushButton(text);
    link->setObjectName(name);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("color: #1a5fb4; text-decoration: underline;"));
    return link;
}

// Turns the checked button into the word the controllers' Start takes. Bad is the fallback and is
// not tested itself, which is right as long as one button is always checked; both constructors
// check one, and the exclusive group keeps it so.
QString ChosenResult(const QRadioButton *good, const QRadioButton *neutral)
{
    return good->isChecked() ? QStringLiteral("good") : neutral->isChecked() ? QStringLiteral("neutral") : QStringLiteral("bad");
}

}  // namespace

// ---- batch rating

TfrmTraderateAddMain::TfrmTraderateAddMain(QWidget *parent)
    : QDialog(parent), FPrompts(std::make_unique<TWidgetPipelinePrompts>(this))
{
    setObjectName(QStringLiteral("frmTraderateAddMain"));
    setWindowTitle(TTradeRateAddController::Caption);
    resize(760, 620);
    // The controller keeps a reference to the prompts, so FPrompts has to exist before it and
    // outlive it.
    FController = std::make_unique<TTradeRateAddController>(TfrmClientDm::Instance().MainConnection(), *FPrompts);
    // Without this the default hook would run the window work directly on the worker, where
    // widgets must not be touched.
    FController->Hooks().OnWindowThread = RunOnWindowThread;
    // FLog is created further down; the lambda reads the member when a line arrives, not now, so
    // the order is fine once the constructor has finished.
    FController->Log = [this](const QString &line) { FLog->appendPlainText(line); };

    auto *layout = new QVBoxLayout(this);
    auto *shopRow = new QHBoxLayout;
    shopRow->addWidget(new QLabel(QStringLiteral("卖出店铺：")));
    FShops = new QComboBox;
    FShops->setObjectName(QStringLiteral("SellerNick_cbb"));
    FShops->setToolTip(QStringLiteral("选择卖出店铺"));
    FShops->setMinimumWidth(260);
    shopRow->addWidget(FShops);
    shopRow->addWidget(new QLabel(QStringLiteral("订单范围：")));
    FRateStatus = new QComboBox;
    FRateStatus->setObjectName(QStringLiteral("TopRateStatus_cbb"));
    FRateStatus->addItems({TTradeRateAddController::BuyerRatedLabel, TTradeRateAddController::AllUnratedLabel});
    shopRow->addWidget(FRateStatus);
    shopRow->addStretch(1);
    layout->addLayout(shopRow);

    auto *textRow = new QHBoxLayout;
    textRow->addWidget(new QLabel(QStringLiteral("评价内容(500汉字以内)：")));
    textRow->addStretch(1);
    FCounter = new QLabel;
    FCounter->setObjectName(QStringLiteral("Counter_lbl"));
    textRow->addWidget(FCounter);
    layout->addLayout(textRow);
    FText = new QPlainTextEdit;
    FText->setObjectName(QStringLiteral("Content_mmo"));
    FText->setFixedHeight(110);
    layout->addWidget(FText);

    auto *choiceRow = new QHBoxLayout;
    AddResultChoices(this, choiceRow, FGood, FNeutral, FBad);
    FGood->setChecked(true);
    choiceRow->addStretch(1);
    FStart = new QPushButton(QStringLiteral(" 一键批量评价"));
    FStart->setObjectName(QStringLiteral("Start_btn"));
    choiceRow->addWidget(FStart);
    FStop = LinkButton(QStringLiteral("停止评价"), QStringLiteral("Stop_lbl"));
    // An explicit hide persists when the dialog itself is shown, so the link stays out of sight
    // until a run starts.
    FStop->hide();
    choiceRow->addWidget(FStop);
    layout->addLayout(choiceRow);

    layout->addWidget(new QLabel(QStringLiteral("评价日志：")));
    FLog = new QPlainTextEdit;
    FLog->setObjectName(QStringLiteral("Log_mmo"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);

    connect(FText, &QPlainTextEdit::textChanged, this,
            [this] { FCounter->setText(TTradeRateAddController::Counter(FText->toPlainText())); });
    connect(FStart, &QPushButton::clicked, this, [this] { StartRating(); });
    connect(FStop, &QPushButton::clicked, this, [this] { FController->Stop(); });
}

// The stop request comes first so that a run still going ends before its next order; then the jobs
// posted under this window are cleared. Both must happen while FController still exists, since the
// job calls into it.
TfrmTraderateAddMain::~TfrmTraderateAddMain()
{
    FController->Stop();
    Workers().Clear(this, true);
}

// Runs on every opening, because ShowRating reuses one window: the saved phrase replaces whatever
// was typed, the log is emptied and the shop list is read again.
void TfrmTraderateAddMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FText->setPlainText(FController->LoadPhrase());
    FCounter->setText(TTradeRateAddController::Counter(FText->toPlainText()));
    FStop->hide();
    FLog->clear();
    // The guard keeps an exception from the shop query inside this handler, as Qt does not support
    // exceptions passing through its event delivery.
    RateGuarded(this, [this] {
        FShops->clear();
        FShops->addItems(FController->ShopEntries());
    });
}

// Esc and the title bar's close button both arrive here. During a run they only request a stop and
// the window stays open, so the user has to close it again once the run has ended.
void TfrmTraderateAddMain::reject()
{
    // A run ends before the window closes.
    if (FRunning) {
        FController->Stop();
        return;
    }
    QDialog::reject();
}

void TfrmTraderateAddMain::StartRating()
{
    if (FRunning)
        return;
    FLog->clear();
    FStart->setEnabled(false);
    FStop->show();
    FRunning = true;
    // The choices are read here and captured by value because the job runs on a worker, which must
    // not read widgets; later edits in the window therefore do not affect the run.
    const QString entry = FShops->currentText();
    const QString result = ChosenResult(FGood, FNeutral);
    const QString text = FText->toPlainText();
    const QString status = FRateStatus->currentText();
    QPointer<TfrmTraderateAddMain> self(this);
    Workers().Post(
        [self, entry, result, text, status](TJob &) {
            if (!self)
                return;
            RunRateOnWorker(self.data(), [&] { self->FController->Start(entry, result, text, status); });
            // The closing step captures self by copy and tests it again, since the window may be
            // gone by the time it executes. It is reached after a finished, stopped or failed run
            // alike, so the start button does not stay disabled.
            RunInMainThread([self] {
                if (!self)
                    return;
                self->FRunning = false;
                self->FStart->setEnabled(true);
                self->FStop->hide();
            });
        },
        this);
}

void TfrmTraderateAddMain::ShowRating(QWidget *parent)
{
    // One window is kept and reused, so a later call's parent is ignored while it exists. If its
    // parent destroys it, the QPointer turns null and the next call builds a new one.
    static QPointer<TfrmTraderateAddMain> kept;
    if (!kept)
        kept = new TfrmTraderateAddMain(parent);
    kept->exec();
}

// ---- rating download

TfrmZhongChaPing::TfrmZhongChaPing(QWidget *parent)
    : QDialog(parent), FPrompts(std::make_unique<TWidgetPipelinePrompts>(this))
{
    setObjectName(QStringLiteral("frmZhongChaPing"));
    setWindowTitle(TZhongChaPingController::Caption);
    resize(1200, 680);
    FController = std::make_unique<TZhongChaPingController>(TfrmClientDm::Instance().MainConnection(), *FPrompts);
    FController->Hooks().OnWindowThread = RunOnWindowThread;
    // A negative maximum leaves the range as it is and moves only the value. The maximum is set
    // first because QProgressBar ignores a value outside its range: with a range of 0 to 40, a
    // call with 50 and 100 shows 50, whereas in the other order the 50 would be dropped.
    FController->Progress = [this](int value, int maximum) {
        if (maximum >= 0)
            FProgress->setMaximum(maximum);
        FProgress->setValue(value);
    };

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("店铺：")));
    FShops = new QComboBox;
    FShops->setObjectName(QStringLiteral("TopSellerNick_cbb"));
    FShops->setMinimumWidth(200);
    top->addWidget(FShops);
    top->addWidget(new QLabel(QStringLiteral("评价时间")));
    FStartDate = new TDateTimePicker(TDateTimePicker::TKind::Date);
    FStartDate->setObjectName(QStringLiteral("StartDate_dtp"));
    FStartTime = new TDateTimePicker(TDateTimePicker::TKind::Time);
    FStartTime->setObjectName(QStringLiteral("StartTime_dtp"));
    top->addWidget(FStartDate);
    top->addWidget(FStartTime);
    top->addWidget(new QLabel(QStringLiteral("结束时间")));
    FEndDate = new TDateTimePicker(TDateTimePicker::TKind::Date);
    FEndDate->setObjectName(QStringLiteral("EndDate_dtp"));
    FEndTime = new TDateTimePicker(TDateTimePicker::TKind::Time);
    FEndTime->setObjectName(QStringLiteral("EndTime_dtp"));
    top->addWidget(FEndDate);
    top->addWidget(FEndTime);
    AddResultChoices(this, top, FGood, FNeutral, FBad);
    FBad->setChecked(true);
    FStart = new QPushButton(QStringLiteral("开始下载"));
    FStart->setObjectName(QStringLiteral("Start_btn"));
    top->addWidget(FStart);
    FStop = LinkButton(QStringLiteral("停止"), QStringLiteral("Stop_lbl"));
    FStop->hide();
    top->addWidget(FStop);
    top->addStretch(1);
    layout->addLayout(top);

    auto *second = new QHBoxLayout;
    FProgress = new QProgressBar;
    FProgress->setObjectName(QStringLiteral("Progress_pb"));
    second->addWidget(FProgress, 1);
    FKeyword = new QLineEdit;
    FKeyword->setObjectName(QStringLiteral("Keyword_edt"));
    FKeyword->setPlaceholderText(QStringLiteral("输入旺旺、姓名、地区、地址或评价内容查询"));
    FKeyword->setMinimumWidth(260);
    second->addWidget(FKeyword);
    auto *search = new QPushButton(QStringLiteral("查询"));
    search->setObjectName(QStringLiteral("Search_btn"));
    second->addWidget(search);
    auto *exportButton = new QPushButton(QStringLiteral("导出 Excel"));
    exportButton->setObjectName(QStringLiteral("Export_btn"));
    auto *clear = new QPushButton(QStringLiteral("清空"));
    clear->setObjectName(QStringLiteral("Clear_btn"));
    auto *refresh = new QPushButton(QStringLiteral("刷新显示"));
    refresh->setObjectName(QStringLiteral("Refresh_btn"));
    second->addWidget(exportButton);
    second->addWidget(clear);
    second->addWidget(refresh);
    layout->addLayout(second);

    FGrid = new QTableView;
    FGrid->setObjectName(QStringLiteral("TopTradeRateShow_dbgeh"));
    // The view does not take ownership of the model; it stays with the controller, which refills
    // it.
    FGrid->setModel(&FController->Grid());
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setWordWrap(false);
    FGrid->horizontalHeader()->setDefaultSectionSize(110);
    // Widths go by zero-based column index, so inserting or moving a column in the controller's
    // grid means changing these numbers too.
    FGrid->setColumnWidth(1, 170);
    FGrid->setColumnWidth(9, 220);
    FGrid->setColumnWidth(10, 260);
    FGrid->setColumnWidth(12, 150);
    FGrid->setColumnWidth(13, 130);
    layout->addWidget(FGrid, 1);

    connect(FStart, &QPushButton::clicked, this, [this] { StartDownload(); });
    connect(FStop, &QPushButton::clicked, this, [this] { FController->Stop(); });
    // These four actions run directly on the window's thread under the guard, unlike the download,
    // whose errors are caught on the worker and brought back.
    connect(search, &QPushButton::clicked, this, [this] { RateGuarded(this, [this] { FController->Search(FKeyword->text()); }); });
    connect(exportButton, &QPushButton::clicked, this, [this] { RateGuarded(this, [this] { FController->Export(); }); });
    connect(clear, &QPushButton::clicked, this, [this] { RateGuarded(this, [this] { FController->ClearAll(); }); });
    connect(refresh, &QPushButton::clicked, this, [this] { RateGuarded(this, [this] { FController->ShowAll(); }); });
}

TfrmZhongChaPing::~TfrmZhongChaPing()
{
    FController->Stop();
    Workers().Clear(this, true);
}

// Resets the time range on every opening to the last 30 days up to now. Opened on 31 May at 14:20,
// it offers 1 May 14:20 to 31 May 14:20.
void TfrmZhongChaPing::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FProgress->reset();
    const QDateTime now = QDateTime::currentDateTime();
    FStartDate->setDateTime(now.addDays(-30));
    FStartTime->setDateTime(now);
    FEndDate->setDateTime(now);
    FEndTime->setDateTime(now);
    FStop->hide();
    RateGuarded(this, [this] {
        FShops->clear();
        // The blank first entry means no shop is preselected; left untouched, the run receives an
        // empty nick.
        FShops->addItem(QString());
        FShops->addItems(FController->SellerNicks());
        FController->ShowAll();
    });
}

void TfrmZhongChaPing::reject()
{
    if (FRunning) {
        FController->Stop();
        return;
    }
    // Esc closes the window as its OK.
    accept();
}

void TfrmZhongChaPing::StartDownload()
{
    if (FRunning)
        return;
    const QString nick = FShops->currentText();
    // Each end of the range is put together from two pickers: the date of one and the time of day
    // of the other. The date part held by the time picker is ignored.
    const QDateTime start(FStartDate->date(), FStartTime->time());
    const QDateTime end(FEndDate->date(), FEndTime->time());
    const QString result = ChosenResult(FGood, FNeutral);
    FStart->setEnabled(false);
    FStop->show();
    FRunning = true;
    QPointer<TfrmZhongChaPing> self(this);
    Workers().Post(
        [self, nick, start, end, result](TJob &) {
            if (!self)
                return;
            RunRateOnWorker(self.data(), [&] { self->FController->Start(nick, start, end, result); });
            RunInMainThread([self] {
                if (!self)
                    return;
                self->FRunning = false;
                self->FStart->setEnabled(true);
                self->FStop->hide();
                // The table is reloaded after every run, including a stopped or failed one, so
                // rows stored before the end appear. This replaces a search result that was on
                // display.
                RateGuarded(self, [&] { self->FController->ShowAll(); });
            });
        },
        this);
}

// Keeps one reusable window in the same way as ShowRating; showEvent brings its shops, time range
// and rows up to date on each call.
void TfrmZhongChaPing::ShowDownload(QWidget *parent)
{
    static QPointer<TfrmZhongChaPing> kept;
    if (!kept)
        kept = new TfrmZhongChaPing(parent);
    kept->exec();
}
