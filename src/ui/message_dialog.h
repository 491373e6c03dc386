// message_dialog.h — the system's message dialog: a caption, a heading, a text and one button. Where
// there is no screen to show it on (the offscreen and minimal platforms of scripts and tests) the dialog
// is left out; the caller logs the same texts.
#pragma once

#include <QString>

class QWidget;

// True when dialogs can be shown to somebody.
bool CanShowDialogs();
// The program is driven by a script of a seller's steps ("--drive"): a window the script can operate
// (named buttons, no question box) is shown even where CanShowDialogs says no.
void SetDrivenWindows(bool driven);
bool CanShowDrivenWindows();
void ShowMessageDialog(QWidget *parent, const QString &caption, const QString &heading, const QString &text,
                       const QString &button = QStringLiteral("确定"));
