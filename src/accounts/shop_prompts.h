// shop_prompts.h — what the shop windows (the shop list, the authorisation wizard, the shop editor) ask
// and tell outside their own fields: message boxes, Yes/No questions and input boxes. TShopFormPrompts
// shows them over a window; where no dialog can be shown it logs them and takes a scripted run's answers.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class IShopPrompts {
public:
    virtual ~IShopPrompts() = default;
    virtual void Inform(const QString &title, const QString &text) = 0;
    virtual void Error(const QString &title, const QString &text) = 0;
    // Yes/No; true for Yes.
    virtual bool Ask(const QString &title, const QString &text) = 0;
    // An input box filled with value; false when it was cancelled, else value holds the entry.
    virtual bool Input(const QString &title, const QString &prompt, QString &value) = 0;
    // Puts text on the clipboard.
    virtual void CopyToClipboard(const QString &text) = 0;
};

class TShopFormPrompts : public IShopPrompts {
public:
    explicit TShopFormPrompts(QWidget *parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget *parent) { FParent = parent; }

    void Inform(const QString &title, const QString &text) override;
    void Error(const QString &title, const QString &text) override;
    bool Ask(const QString &title, const QString &text) override;
    bool Input(const QString &title, const QString &prompt, QString &value) override;
    void CopyToClipboard(const QString &text) override;

private:
    QPointer<QWidget> FParent;
};
