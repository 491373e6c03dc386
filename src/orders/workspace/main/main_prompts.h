// main_prompts.h — the messages and questions the main window's controllers show, as they ask for them;
// the window shows message boxes, tests record what was asked.
#pragma once

#include <QString>

class IMainPrompts {
public:
    virtual ~IMainPrompts() = default;
    virtual void Inform(const QString &title, const QString &text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Ask(const QString &title, const QString &text) = 0;
    virtual void Error(const QString &title, const QString &text) = 0;
    // Puts text on the clipboard (a web address the browser could not open).
    virtual void CopyToClipboard(const QString &text) = 0;
    // An input box; false when cancelled (text untouched). Without a screen nobody types: cancelled.
    virtual bool Input(const QString &title, const QString &prompt, QString &text)
    {
        (void)title, (void)prompt, (void)text;
        return false;
    }
    // The same with the entry masked (a password); what is typed is never logged or shown.
    virtual bool InputSecret(const QString &title, const QString &prompt, QString &text)
    {
        (void)title, (void)prompt, (void)text;
        return false;
    }
};

// Answers No and shows nothing: the prompts of a controller no window looks at.
class TSilentPrompts : public IMainPrompts {
public:
    void Inform(const QString &, const QString &) override {}
    bool Ask(const QString &, const QString &) override { return false; }
    void Error(const QString &, const QString &) override {}
    void CopyToClipboard(const QString &) override {}
};
