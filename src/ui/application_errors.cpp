/*
 * Gathers exceptions that escape event delivery: each is counted and logged on the thread where it
 * happened, then shown on the GUI thread. TVelmoraApplication::notify catches them and calls
 * Handle, which runs ShowError directly or queues it to the application's thread. The display
 * function can be replaced at run time under a lock.
 */
#include "ui/application_errors.h"

#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

const QString LogTag = QStringLiteral("程序异常");

std::mutex ShowLock;
TApplicationErrors::TShow Show;  // guarded by ShowLock
std::atomic<int> Handled{0};
bool Showing = false;            // the GUI thread only

} // namespace

void TApplicationErrors::SetShow(TShow show)
{
    std::lock_guard lock(ShowLock);
    Show = std::move(show);
}

QString TApplicationErrors::Text(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the way to look inside an exception_ptr. A null pointer and a type outside
        // std::exception both end at the fallback text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return ExceptionMessage(e);
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

int TApplicationErrors::Count()
{
    return Handled.load();
}

void TApplicationErrors::Handle(const std::exception_ptr &error, const QString &where)
{
    ++Handled;
    const QString text = Text(error);
    TLog::Error(LogTag, QStringLiteral("%1：%2").arg(where, text));
    // Windows live on the GUI thread; an error of another thread is shown there.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda holds its own copies, and the exception_ptr keeps the exception alive until the
    // queued call runs.
    if (QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, [error, text] { ShowError(error, text); }, Qt::QueuedConnection);
    else
        ShowError(error, text);
}

void TApplicationErrors::ShowError(const std::exception_ptr &error, const QString &text)
{
    // An open error window can process further events, and one of those may throw; this test keeps
    // a second window from opening on top of the first.
    if (Showing || QCoreApplication::closingDown())
        return;
    TShow show;
    {
        // Only the copy is made under the lock. Calling show while holding it would block SetShow
        // for as long as the window is open.
        std::lock_guard lock(ShowLock);
        show = Show;
    }
    Showing = true;
    try {
        if (show)
            show(error, text);
        else
            ShowMessageDialog(nullptr, QStringLiteral("未知错误"), QStringLiteral("程序发生未处理的异常情况"), text);
    } catch (...) {
        // Swallowing the window's own failure also ensures that Showing is reset below; otherwise
        // no later error would be shown.
        TLog::Error(LogTag, QStringLiteral("错误窗口无法显示：%1").arg(Text(std::current_exception())));
    }
    Showing = false;
}

TVelmoraApplication::TVelmoraApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TVelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TApplicationErrors::Handle(std::current_exception(),
                                   receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString());
        // False tells Qt that the event was not handled.
        return false;
    }
}
