/*
 * Puts questions, text entries and notices to the user from whatever thread the engine runs on.
 * Each dialog is wrapped in a lambda that OnGuiThread runs on the application's thread while the
 * caller waits, so results come back through captured locals. The object that answers is shared by
 * the process and can be replaced.
 */
#include "print_engine/fast_print/print_engine_prompts.h"

#include "runtime/log.h"
#include "ui/masked_edit.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <mutex>

namespace {
std::mutex GPromptsLock;
IPrintEnginePromptsPtr GPrompts;

// Runs work on the user-interface thread and waits for it there.
template <class F>
void OnGuiThread(F &&work)
{
    QCoreApplication *app = QCoreApplication::instance();
    // On the application's own thread a blocking queued call would wait for itself forever, so the
    // work runs directly.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<F>(work), Qt::BlockingQueuedConnection);
}
}  // namespace

TPromptAnswer TPrintEngineDialogs::Ask(const QString &caption, const QString &text)
{
    // Stays the answer when no dialog can be shown or the box is closed without a button.
    TPromptAnswer answer = TPromptAnswer::paClosed;
    OnGuiThread([&] {
        if (!CanShowDialogs()) {
            TLog::Info(QStringLiteral("快捷打印"), caption + u':' + text);
            return;
        }
        QMessageBox box(QMessageBox::Question, caption, text);
        QPushButton *yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
        box.exec();
        if (box.clickedButton() == yes)
            answer = TPromptAnswer::paYes;
        else if (box.clickedButton() == no)
            answer = TPromptAnswer::paNo;
    });
    return answer;
}

bool TPrintEngineDialogs::Input(const QString &caption, const QString &prompt, QString &value, bool masked)
{
    bool ok = false;
    OnGuiThread([&] {
        if (masked) {
            ok = InputMaskedQuery(nullptr, caption, prompt, value);
            return;
        }
        if (!CanShowDialogs())
            return;
        // The current value is offered as the initial text and is overwritten only on OK, so
        // cancelling leaves the caller's string alone.
        const QString entry = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok)
            value = entry;
    });
    return ok;
}

void TPrintEngineDialogs::Inform(const QString &text)
{
    OnGuiThread([&] {
        if (!CanShowDialogs()) {
            TLog::Info(QStringLiteral("快捷打印"), text);
            return;
        }
        QMessageBox::information(nullptr, QStringLiteral("提示"), text);
    });
}

IPrintEnginePrompts &PrintEnginePrompts()
{
    std::lock_guard lock(GPromptsLock);
    // The dialogs are made on first use, under the lock, so that two threads do not both create
    // them.
    if (!GPrompts)
        GPrompts = std::make_shared<TPrintEngineDialogs>();
    return *GPrompts;
}

void SetPrintEnginePrompts(IPrintEnginePromptsPtr prompts)
{
    std::lock_guard lock(GPromptsLock);
    // Setting a null pointer brings the dialogs back at the next PrintEnginePrompts call.
    GPrompts = std::move(prompts);
}
