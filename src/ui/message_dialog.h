// message_dialog.h — the system's message dialog: a caption, a heading, a text and one button. Where
// there is no screen to show it on (the offscreen and minimal platforms of scripts and tests) the dialog
// is left out; the caller logs the same texts. There a scripted run (the program driver) may answer the
// questions, input boxes, save dialogs and printer choices that would have been asked.
#pragma once

#include <QString>

class QPrinter;
class QWidget;

// True when dialogs can be shown to somebody (never in a driven run: its steps answer them).
bool CanShowDialogs();
// The program is driven by a script of a seller's steps ("--drive"): a window the script can operate
// (named buttons, no question box) is shown even where CanShowDialogs says no, on any screen.
void SetDrivenWindows(bool driven);
bool CanShowDrivenWindows();
void ShowMessageDialog(QWidget *parent, const QString &caption, const QString &heading, const QString &text,
                       const QString &button = QStringLiteral("确定"));

// The next question or input box whose caption or text contains match is answered with answer ("是" or
// "否" for a question, the entry for an input box), once.
void AddScriptedAnswer(const QString &match, const QString &answer);
// The scripted answer waiting for a dialog with this caption and text (taken); false when none waits,
// and the dialog counts as declined.
bool TakeScriptedAnswer(const QString &caption, const QString &text, QString &answer);

// The caption the printer choice is asked under (and a scripted answer matched by).
inline constexpr const char16_t *PrinterChoiceCaption = u"选择打印机";
// The file name the save dialog gives; empty when cancelled. Where no dialog can be shown, the scripted
// answer for the caption gives the name, and none waiting counts as cancelled.
QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &filter);
// The file the open dialog gives; the same scripted answer where no dialog can be shown.
QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &filter);
// The print dialog's choice, set on printer; false when it was closed. Where no dialog can be shown, the
// scripted answer for PrinterChoiceCaption names the printer, and none waiting counts as closed.
bool ChoosePrinter(QWidget *parent, QPrinter &printer);
