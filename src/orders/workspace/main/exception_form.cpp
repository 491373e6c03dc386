/*
 * Shows a program error, reports it in the background and adds the solutions that come back.
 * SetError stores the text and posts a job; the job reports the error, asks for solutions by the
 * report's id and hands the answer to ShowSolutions on the main thread. Each step emits Changed,
 * on which the window reads the controller again. Calls to the outside go through THooks, so they
 * can be replaced. ShowApplicationError chooses between a plain notice and this window, once
 * InstallApplicationErrorWindow has registered it.
 */
#include "orders/workspace/main/exception_form.h"

#include "platform/model/shop_exception.h"
#include "runtime/exception_trace.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/quit_signals.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"
#include "ui/application_errors.h"
#include "ui/message_dialog.h"
#include "ui/web_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString ExceptionLogTag = QStringLiteral("程序异常");

} // namespace

// ---- the controller

TExceptionController::THooks TExceptionController::DefaultHooks()
{
    THooks hooks;
    hooks.Report = [](const std::exception &error) { return TVlmHelper::GetCurrent().ReportException(error); };
    hooks.Solutions = [](const QString &reportId, std::function<void(bool, const TJson &)> answer) {
        TVlmHelper::GetCurrent().GetExceptionSolutions(reportId, [answer](const IVlmResponsePtr &reply) {
            // A null reply is passed on as a failure with empty data, which ends in the unsolved
            // header.
            answer(reply && reply->GetSuccess(), reply ? reply->GetData() : TJson());
        });
    };
    hooks.Raise = [](const QString &signal) { Workers().Signal(signal); };
    hooks.OpenHelp = [](const QString &caption, const QString &url) {
        // Only the vendor's pages open inside the program; any other web page goes to the browser.
        if (!ShowWebBrowser(caption, url, true))
            PostOpenUrl(url);
    };
    hooks.Ask = [](const QString &title, const QString &question) {
        // Where no dialog can be shown the answer is no, so RestartProgram stops there.
        if (!CanShowDialogs())
            return false;
        return QMessageBox::question(nullptr, title, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    hooks.Restart = [] { RestartApplication(); };
    return hooks;
}

TExceptionController::TExceptionController(THooks hooks, QObject *parent) : QObject(parent), FHooks(std::move(hooks)) {}

TExceptionController::~TExceptionController()
{
    // SetError posts its jobs with this object as owner, and the same pointer is used here to
    // clear them.
    Workers().Clear(this);
}

QString TExceptionController::ErrorText(const QString &text)
{
    return QStringLiteral("\r\n【错误信息】\r\n  ") + text;
}

void TExceptionController::SetError(const std::exception_ptr &error, const QString &text)
{
    // Setting the same exception object again is ignored, so it is not reported twice. Two alike
    // errors thrown separately are different objects and both go through. A null error is never
    // skipped, so its text always replaces the old one.
    if (error && error == FException)
        return;
    FException = error;
    FErrors = ErrorText(text);
    FHelpUrl.clear();
    // An exception_ptr reveals its type only by being thrown again. EShopException may supply a
    // help link; other types leave it empty.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EShopException &e) {
        // A gateway error's help is its raw reply, no link for the user.
        FHelpUrl = ShopErrorSolution(e.ErrorData());
    } catch (...) {
    }
    // The window gets the error text now, without waiting for the report or the answer.
    emit Changed();
    // A text without an exception has nothing to report, so no job is posted for it.
    if (!error)
        return;
    // The job works on a copy of the hooks and touches the controller only through this guarded
    // pointer, because the window may close while the job is running.
    QPointer<TExceptionController> self(this);
    const THooks hooks = FHooks;
    Workers().Post(
        [self, error, hooks](TJob &) {
            QString reportId, stack;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                // Only exceptions that also implement IExceptionTrace bring a call stack; for
                // others the log line has an empty one.
                if (const auto *trace = dynamic_cast<const IExceptionTrace *>(&e))
                    stack = trace->StackTrace().join(QStringLiteral("\r\n"));
                if (hooks.Report)
                    reportId = hooks.Report(e);
                TLog::Error(ExceptionLogTag, QStringLiteral("程序异常:%1\r\n错误ID:%2\r\n调用栈:%3")
                                                 .arg(ExceptionMessage(e), reportId, stack));
            } catch (...) {
            }
            const auto show = [self, reportId](bool success, const TJson &data) {
                // The fields and the signal behind the widgets belong to the main thread, so the
                // answer is handed over there whichever thread delivers it.
                TMainThread::Post([self, reportId, success, data] {
                    // A window closed before the answer came drops it.
                    if (!self)
                        return;
                    self->FReportId = reportId;
                    self->ShowSolutions(success, data);
                });
            };
            // Without an id there is nothing to ask about. The answer is still given, as a
            // failure, so that the header changes from its waiting state.
            if (reportId.isEmpty() || !hooks.Solutions)
                show(false, TJson());
            else
                hooks.Solutions(reportId, show);
        },
        this);
}

QString TExceptionController::SolutionText(const TJson &solution)
{
    const QString status = solution.ValueByName(QStringLiteral("status"));
    const QString text = solution.ValueByName(QStringLiteral("solution"));
    // The status is compared without regard to case. For "fixed", the version and the further
    // notes are added only when the reply has them.
    if (status.compare(QLatin1String("fixed"), Qt::CaseInsensitive) == 0) {
        QString line = QStringLiteral("  该问题已经于 ") + solution.ValueByName(QStringLiteral("fixedTime")) + QStringLiteral(" 修复");
        const QString version = solution.ValueByName(QStringLiteral("fixedVer"));
        if (!version.isEmpty())
            line += QStringLiteral("，请更新程序到 ") + version + QStringLiteral(" 以后的版本解决此问题。");
        if (!text.isEmpty())
            line += QStringLiteral("\r\n更多说明：") + text;
        return line;
    }
    // A "wontfix" without a text of its own gets a standard sentence that sends the user to
    // support.
    if (status.compare(QLatin1String("wontfix"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("  ") + (text.isEmpty() ? QStringLiteral("该问题暂不修复，请联系客服解决此问题。") : text);
    // Other statuses give the text as it came; when that is empty, ShowSolutions leaves the line
    // out.
    return text;
}

void TExceptionController::ShowSolutions(bool success, const TJson &data)
{
    // Set after a failure too: it tells that the answer has arrived, not that a solution was
    // found.
    FAnswered = true;
    // A successful reply with an empty array counts as unsolved.
    if (success && data.IsArray() && data.Count() > 0) {
        // Appended, so the error text stays above the solutions; SetError starts the text anew for
        // the next error.
        FErrors += QStringLiteral("\r\n【解决方案】\r\n");
        FHeader = SolvedText;
        for (int i = 0; i < data.Count(); ++i) {
            const QString line = SolutionText(data[i]);
            if (!line.isEmpty())
                FErrors += line + QStringLiteral("\r\n");
        }
    } else {
        FHeader = UnsolvedText;
    }
    emit Changed();
}

void TExceptionController::CheckUpdate()
{
    if (FHooks.Raise)
        FHooks.Raise(QStringLiteral("System.Upgrade"));
    emit CloseRequested();
}

void TExceptionController::ContactUs()
{
    if (FHooks.Raise)
        FHooks.Raise(QStringLiteral("System.ContactUs"));
    emit CloseRequested();
}

void TExceptionController::OpenHelpUrl()
{
    if (HasHelpLink() && FHooks.OpenHelp)
        FHooks.OpenHelp(QStringLiteral("打开链接"), FHelpUrl);
}

void TExceptionController::RestartProgram()
{
    // A missing Ask hook counts as a refusal, so the program does not restart unasked.
    if (!FHooks.Ask || !FHooks.Ask(QStringLiteral("重启程序"), RestartQuestion))
        return;
    TLog::Info(ExceptionLogTag, QStringLiteral("用户要求重启程序"));
    // The window is connected to this signal and accepts at once, so the dialog is already closing
    // when Restart runs.
    emit CloseRequested();
    if (FHooks.Restart)
        FHooks.Restart();
}

// ---- the window

TfrmException::TfrmException(TExceptionController::THooks hooks, QWidget *parent)
    : QDialog(parent), FController(std::move(hooks))
{
    setObjectName(QStringLiteral("frmException"));
    setWindowTitle(TExceptionController::Title);
    auto *layout = new QVBoxLayout(this);
    lblHeader = new QLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblHeader->setWordWrap(true);
    mmErrors = new QPlainTextEdit(this);
    mmErrors->setObjectName(QStringLiteral("mmErrors"));
    mmErrors->setReadOnly(true);
    pbOk = new QPushButton(QStringLiteral("确定"), this);
    pbOk->setObjectName(QStringLiteral("pbOk"));
    pbOk->setDefault(true);
    pbMore = new QPushButton(QStringLiteral("更多"), this);
    pbMore->setObjectName(QStringLiteral("pbMore"));
    pmMore = new QMenu(pbMore);
    pmMore->setObjectName(QStringLiteral("pmMore"));
    miOpenHelpUrl = pmMore->addAction(QStringLiteral("打开链接"));
    miOpenHelpUrl->setObjectName(QStringLiteral("miOpenHelpUrl"));
    QAction *update = pmMore->addAction(QStringLiteral("检查更新"));
    update->setObjectName(QStringLiteral("miCheckUpate"));
    QAction *contact = pmMore->addAction(QStringLiteral("联系客服"));
    contact->setObjectName(QStringLiteral("miContactUs"));
    pmMore->addSeparator();
    QAction *restart = pmMore->addAction(QStringLiteral("重启程序"));
    restart->setObjectName(QStringLiteral("miRestartApp"));
    // With a menu set, a click on the button opens the menu.
    pbMore->setMenu(pmMore);
    connect(pbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(miOpenHelpUrl, &QAction::triggered, &FController, &TExceptionController::OpenHelpUrl);
    connect(update, &QAction::triggered, &FController, &TExceptionController::CheckUpdate);
    connect(contact, &QAction::triggered, &FController, &TExceptionController::ContactUs);
    connect(restart, &QAction::triggered, &FController, &TExceptionController::RestartProgram);
    // SetError and ShowSolutions both end up here, so the window shows the bare error first and
    // the solutions later.
    connect(&FController, &TExceptionController::Changed, this, &TfrmException::Show);
    connect(&FController, &TExceptionController::CloseRequested, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pbMore);
    buttons->addWidget(pbOk);
    layout->addWidget(lblHeader);
    layout->addWidget(mmErrors, 1);
    layout->addLayout(buttons);
    resize(560, 360);
    // Called last because Show writes to the label, the memo and the menu action, which must exist
    // by then.
    Show();
}

void TfrmException::Show()
{
    lblHeader->setText(FController.Header());
    mmErrors->setPlainText(FController.Errors());
    // Follows the current error, as a later one may have no link where the earlier one had.
    miOpenHelpUrl->setVisible(FController.HasHelpLink());
}

void ShowApplicationError(const std::exception_ptr &error, const QString &text)
{
    // The type is found by throwing the error again, but the dialog opens after the handler has
    // ended, not inside it.
    bool noticeOnly = false;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ENoticeOnlyError &) {
        noticeOnly = true;
    } catch (...) {
    }
    if (noticeOnly) {
        ShowMessageDialog(nullptr, QStringLiteral("提示"), QString(), text);
        return;
    }
    // Tested after the notice branch, so it governs the error window alone. Reporting starts in
    // SetError, so returning here also skips the report.
    if (!CanShowDrivenWindows())
        return;
    // The window lives only as long as exec. An answer that arrives later finds the guarded
    // pointer null and is dropped.
    TfrmException window;
    window.SetError(error, text);
    window.exec();
}

void InstallApplicationErrorWindow()
{
    TApplicationErrors::SetShow(&ShowApplicationError);
}
