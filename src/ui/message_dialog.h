// message_dialog.h — the system's message dialog: a caption, a heading, a text and one button. Where
// there is no screen to show it on (the offscreen and minimal platforms of scripts and tests) the dialog
// is left out; the caller logs the same texts.
#pragma once

#include <QString>

class QWidget;

// True when dialogs can be shown to somebody.
bool CanShowDialogs();
void ShowMessageDialog(QWidget *parent, const QString &caption, const QString &heading, const QString &text,
                       const QString &button = QStringLiteral("确定"));
