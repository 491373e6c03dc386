// masked_edit.h — edit boxes that take only some text: digits only (count boxes of the filters; pasted
// text keeps its digits), and the masked input box that asks for a password-like entry without showing it.
#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

class TDigitsEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDigitsEdit(QWidget *parent = nullptr);

    // The digits of text ("1 2a3" → "123"); what a paste or a typed key leaves in the box.
    static QString DigitsOnly(const QString &text);
    // The box's number; def when it is empty or too long for one.
    qint64 Number(qint64 def = 0) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QString &text);
};

// An input box whose entry is shown as dots. False when the user cancelled; value holds the entry.
// Where no dialog can be shown (offscreen), the answer comes from the hook below.
bool InputMaskedQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value);
// Tests and scripted runs answer InputMaskedQuery here; cancelled when empty.
void SetMaskedQueryAnswer(const std::function<bool(const QString &caption, QString &value)> &answer);
