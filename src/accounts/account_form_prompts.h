// account_form_prompts.h — the account windows' message boxes and the flashing field with its hint (the
// shared flashing of ui/flash_controler.h).
#pragma once

#include "accounts/account_prompts.h"

#include <QColor>

class QLabel;
class QWidget;

class TAccountFormPrompts : public IAccountPrompts {
public:
    explicit TAccountFormPrompts(QWidget *window) : FWindow(window) {}
    void Message(const QString &text, const QString &title, bool error) override;
    void Flash(const QString &field, const QString &hint) override;

private:
    QWidget *FWindow;
};

// The strength label's text and colours and the match mark, as the three windows draw them.
void ShowStrength(QLabel *label, const QString &text, const QColor &background, const QColor &font);
