/*
 * Builds the audit dialog and the object that runs it for the console and the main window. A
 * toggled box or a chosen shop goes into FController, and the controller's Changed callback leads
 * to Refresh, which copies boxes, pictures, labels and button states back. FRefreshing separates
 * the two directions, so that a value written by the code is not sent back as the user's.
 * TOrderCheckUp makes the dialog on first use and either shows it or calls FormShow and then
 * StartClick itself.
 */
#include "orders/pipeline/audit/do_exception_tid_form.h"

#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/audit/physical_key_show_form.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/message_dialog.h"
#include "ui/picture_ex.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString DoExceptionTidFormAuditTag = QStringLiteral("订单体检");
// How often a run lets the window handle its events.
constexpr qint64 YieldEveryMs = 50;

} // namespace

TfrmDoExceptionTid::TfrmDoExceptionTid(QWidget *parent) : QDialog(parent), FPrompts(this)
{
    setWindowTitle(QStringLiteral("订单体检"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (const TAuditRuleSwitch &rule : TDoExceptionTidController::Switches()) {
        // Rule numbers start at 1, array slots and grid rows at 0, so rule 12 uses slot 11 and row
        // 11. The shop list at row 11 and the keyword link at row 14 rely on this to stand beside
        // rules 12 and 15.
        const int i = rule.Number - 1;
        Boxes[size_t(i)] = new QCheckBox(rule.Caption, this);
        FPictures[size_t(i)] = new TImagePlus(this);
        FPictures[size_t(i)]->setFixedSize(16, 16);
        FLabels[size_t(i)] = new QLabel(this);
        grid->addWidget(FPictures[size_t(i)], i, 0);
        grid->addWidget(Boxes[size_t(i)], i, 1);
        grid->addWidget(FLabels[size_t(i)], i, 3);
        connect(Boxes[size_t(i)], &QCheckBox::toggled, this, [this, number = rule.Number](bool on) {
            // setChecked in Refresh also emits toggled when it changes a box; without this test a
            // refresh would write the boxes back into the controller.
            if (!FRefreshing)
                FController.SetChecked(number, on);
        });
    }
    TopSellerNick_cbb = new QComboBox(this);
    grid->addWidget(TopSellerNick_cbb, 11, 2);
    connect(TopSellerNick_cbb, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!FRefreshing)
            FController.SetSellerNick(text);
    });
    auto *keywords = new QLabel(QStringLiteral("<a href=\"#\">点此设置关键词</a>"), this);
    grid->addWidget(keywords, 14, 2);
    connect(keywords, &QLabel::linkActivated, this, [this] { ShowKeywordRules(); });
    layout->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("开 始 检 测"), this);
    btnClose = new QPushButton(QStringLiteral("退 出"), this);
    buttons->addStretch(1);
    buttons->addWidget(btnStart);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnStart, &QPushButton::clicked, this, [this] {
        try {
            StartClick();
        } catch (const std::exception &e) {
            // The run ends at the failing rule; its message is the user's.
            TLog::Error(DoExceptionTidFormAuditTag, QStringLiteral("订单体检失败：%1").arg(ExceptionMessage(e)));
            FPrompts.Inform(ExceptionMessage(e));
        }
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    FController.ProcessMessages = [timer] {
        if (timer->elapsed() < YieldEveryMs)
            return;
        // Restarted before the events are handled, so a nested call from one of them within 50 ms
        // returns at once instead of handling events again.
        timer->restart();
        QCoreApplication::processEvents();
    };
    FController.Changed = [this] { Refresh(); };
    // The main window's pending-audit tab and order lists follow the audit.
    FController.RefreshOrders = [] { Workers().Signal(QStringLiteral("Orders.Changed")); };
}

TfrmDoExceptionTid::~TfrmDoExceptionTid()
{
    // The callback holds this, and FController is destroyed only after this body, so the link is
    // cut before the members go.
    FController.Changed = nullptr;
}

void TfrmDoExceptionTid::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmDoExceptionTid::FormShow()
{
    FController.FormShow();
    // Set after the controller's FormShow, since a Refresh called from there would leave the flag
    // false. The nick is copied before clear(), which changes the current text.
    FRefreshing = true;
    const QString nick = FController.SellerNick();
    TopSellerNick_cbb->clear();
    TopSellerNick_cbb->addItem(QString());
    TopSellerNick_cbb->addItems(FController.SellerNicks());
    TopSellerNick_cbb->setCurrentText(nick);
    FRefreshing = false;
}

void TfrmDoExceptionTid::StartClick()
{
    FController.Start();
}

void TfrmDoExceptionTid::Refresh()
{
    FRefreshing = true;
    for (int i = 0; i < TDoExceptionTidController::RuleCount; ++i) {
        const int number = i + 1;
        Boxes[size_t(i)]->setChecked(FController.Checked(number));
        const auto &result = FController.Result(number);
        switch (result.State) {
        case TDoExceptionTidController::TState::None: FPictures[size_t(i)]->ImgHide(); break;
        case TDoExceptionTidController::TState::Running: FPictures[size_t(i)]->ImgShow(TImgTypeEnum::Loading16Gif, 300); break;
        case TDoExceptionTidController::TState::Done:
            FPictures[size_t(i)]->ImgShow(result.Marked() ? TImgTypeEnum::TrueRed32Png : TImgTypeEnum::True32Png, 300);
            break;
        }
        FLabels[size_t(i)]->setText(result.Label);
    }
    // Clicks can arrive while ProcessMessages handles events, so both buttons follow the
    // controller's ButtonsEnabled.
    btnStart->setEnabled(FController.ButtonsEnabled());
    btnClose->setEnabled(FController.ButtonsEnabled());
    FRefreshing = false;
}

void TfrmDoExceptionTid::ShowKeywordRules()
{
    if (!FKeywordRules)
        FKeywordRules = new TfrmPhysicalKeyShow(this);
    FKeywordRules->exec();
}

TOrderCheckUp::TOrderCheckUp(TDownloadConsole &console, QWidget *window) : QObject(window), FConsole(console), FWindow(window)
{
}

TOrderCheckUp::~TOrderCheckUp()
{
    // The "System.CheckOrders" handler holds a bare pointer to this object and was registered
    // under it, so it has to go before the object does.
    Workers().Clear(this, true);
}

TfrmDoExceptionTid &TOrderCheckUp::Form()
{
    // FWindow owns the dialog. The QPointer turns null if the dialog is deleted, and the next call
    // makes a new one with the stored caption callback.
    if (!FForm) {
        FForm = new TfrmDoExceptionTid(FWindow);
        FForm->Controller().SetAuditTabCaption = FSetCaption;
    }
    return *FForm;
}

void TOrderCheckUp::SetAuditTabCaption(std::function<void(const QString &caption)> set)
{
    FSetCaption = std::move(set);
    if (FForm)
        FForm->Controller().SetAuditTabCaption = FSetCaption;
}

void TOrderCheckUp::ShowAudit()
{
    if (!CanShowDialogs()) {
        TLog::Info(DoExceptionTidFormAuditTag, QStringLiteral("没有可显示窗口的屏幕，订单体检窗口未打开"));
        return;
    }
    Form().exec();
}

bool TOrderCheckUp::AfterDownload(bool consoleVisible)
{
    TfrmDoExceptionTid &form = Form();
    if (!form.Controller().GetNeedCheck())
        return false;
    if (consoleVisible && CanShowDialogs()) {
        form.exec();
        return true;
    }
    FConsole.SetProgressCaption(QStringLiteral("订单体检"));
    FConsole.SetProgress(QStringLiteral("正在进行订单体检..."));
    try {
        // No show event comes without a window, so the loading that showEvent does is called here,
        // before the run.
        form.FormShow();
        form.StartClick();
    } catch (const std::exception &e) {
        // The download is over either way: the failure is told, the console's end step goes on.
        ReportOperationFailure(QStringLiteral("订单体检"), e);
        FConsole.AddErrorLog(QString(), QString(), QStringLiteral("订单体检失败：") + ExceptionMessage(e));
    }
    return false;
}

TOrderCheckUp *InstallOrderCheckUp(TDownloadConsole &console, QWidget *window)
{
    auto *checkUp = new TOrderCheckUp(console, window);
    QPointer<TOrderCheckUp> alive(checkUp);
    // The console may keep this callback longer than the object lives; the guard then answers
    // false, as if no window had been shown.
    console.SetAfterDownloadCheck([alive](bool visible) { return alive && alive->AfterDownload(visible); });
    Workers().Wait(QStringLiteral("System.CheckOrders"), [checkUp](TJob &) { checkUp->ShowAudit(); }, checkUp, true);
    return checkUp;
}
