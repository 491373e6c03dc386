/*
 * Decides whether a dialog can be shown and, where it cannot, lets queued answers stand in for the
 * user. The file and printer questions all ask CanShowDialogs first and then either run the Qt
 * dialog or take an answer matched by caption. Answers must be queued before the question comes
 * up, because nothing waits for one. The queue is guarded by a mutex, while the driven flag has no
 * lock.
 */
#include "ui/message_dialog.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <mutex>

namespace {

std::mutex ScriptedAnswersLock;
QList<QPair<QString, QString>> ScriptedAnswers;  // (match, answer) in the order given

} // namespace

namespace {
bool Driven = false;  // the GUI thread only
} // namespace

bool CanShowDialogs()
{
    // A driven run takes its answers from its steps on any screen: a question box waiting for a hand
    // would stop it for good.
    if (Driven || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void SetDrivenWindows(bool driven)
{
    Driven = driven;
}

bool CanShowDrivenWindows()
{
    // Differs from CanShowDialogs only in a driven run, where it is true on any platform as long
    // as a GUI application exists.
    return CanShowDialogs() || (Driven && qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
}

void ShowMessageDialog(QWidget *parent, const QString &caption, const QString &heading, const QString &text,
                       const QString &button)
{
    // Returns without touching the scripted answers, since this dialog asks nothing.
    if (!CanShowDialogs())
        return;
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(heading);
    box.setInformativeText(text);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

void AddScriptedAnswer(const QString &match, const QString &answer)
{
    std::lock_guard lock(ScriptedAnswersLock);
    ScriptedAnswers.append({match, answer});
}

bool TakeScriptedAnswer(const QString &caption, const QString &text, QString &answer)
{
    // Held over both search and removal, so two callers cannot take the same answer.
    std::lock_guard lock(ScriptedAnswersLock);
    for (int i = 0; i < ScriptedAnswers.size(); ++i) {
        const QString &match = ScriptedAnswers[i].first;
        // The oldest match wins: with "是" and then "否" queued for the same match text, the first
        // question gets "是" and the second "否". Entries that do not match keep their place for
        // later questions.
        if (caption.contains(match) || text.contains(match)) {
            answer = ScriptedAnswers.takeAt(i).second;
            return true;
        }
    }
    return false;
}

QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    if (CanShowDialogs())
        return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    QString answer;
    // The text is passed empty, so an answer is meant to match the caption; filter is not applied
    // to the scripted name.
    return TakeScriptedAnswer(caption, QString(), answer) ? answer : QString();
}

QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    if (CanShowDialogs())
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    QString answer;
    return TakeScriptedAnswer(caption, QString(), answer) ? answer : QString();
}

bool ChoosePrinter(QWidget *parent, QPrinter &printer)
{
    if (CanShowDialogs()) {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QString::fromUtf16(PrinterChoiceCaption));
        return dialog.exec() == QDialog::Accepted;
    }
    QString answer;
    if (!TakeScriptedAnswer(QString::fromUtf16(PrinterChoiceCaption), QString(), answer))
        return false;
    printer.setPrinterName(answer);
    // Reading the name back catches a printer that did not take the requested name, and the choice
    // then counts as failed.
    return printer.isValid() && printer.printerName() == answer;
}
