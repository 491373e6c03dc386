/*
 * Keeps a line edit to the digits 0 to 9 and asks for hidden entries. Typed keys are filtered
 * before they reach the box, and edits that still bring in other characters are cleaned
 * afterwards, both through DigitsOnly. The hidden entry comes from a hook if one is set, otherwise
 * from a password input dialog.
 */
#include "ui/masked_edit.h"

#include "ui/message_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>

#include <functional>

namespace {
std::function<bool(const QString &, QString &)> GAnswer;
} // namespace

TDigitsEdit::TDigitsEdit(QWidget *parent) : QLineEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);  // the menu's paste would pass other characters in
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString digits = DigitsOnly(text);
        if (digits != text) {
            // Moves the cursor back by the number of characters dropped: "12a3" with the cursor at
            // 3 becomes "123" with the cursor at 2. setText does not emit textEdited, so this
            // handler is not entered again.
            const int cursor = cursorPosition() - int(text.size() - digits.size());
            setText(digits);
            setCursorPosition(std::max(0, cursor));
        }
    });
}

QString TDigitsEdit::DigitsOnly(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits;
}

qint64 TDigitsEdit::Number(qint64 def) const
{
    bool ok = false;
    const qint64 value = text().toLongLong(&ok);
    return ok ? value : def;
}

void TDigitsEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        insertFromMimeData(QApplication::clipboard()->text());
        return;
    }
    const QString typed = event->text();
    // Only printable text without a digit is refused; Backspace, arrows and control shortcuts
    // carry no printable text and go on to QLineEdit.
    if (!typed.isEmpty() && typed.front().isPrint() && DigitsOnly(typed).isEmpty()) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDigitsEdit::insertFromMimeData(const QString &text) { insert(DigitsOnly(text)); }

void SetMaskedQueryAnswer(const std::function<bool(const QString &, QString &)> &answer) { GAnswer = answer; }

bool InputMaskedQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value)
{
    if (GAnswer)
        return GAnswer(caption, value);
    if (!CanShowDialogs())
        return false;
    bool ok = false;
    // An accepted empty entry still returns true; on cancel, value stays as the caller passed it.
    const QString entry = QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, QString(), &ok);
    if (ok)
        value = entry;
    return ok;
}
