// print_engine_prompts.h — the questions the fast-print engine puts to the seller while a queue fills
// (already printed, shipped or refunding orders, the reprint password, a parcel count), answered on the
// user-interface thread; behind an interface so that tests answer them without a screen.
#pragma once

#include <QString>

#include <memory>

enum class TPromptAnswer : quint8 { paYes, paNo, paClosed };

class IPrintEnginePrompts {
public:
    virtual ~IPrintEnginePrompts() = default;
    // Buttons "是" and "否"; paClosed when the dialog was closed without either.
    virtual TPromptAnswer Ask(const QString &caption, const QString &text) = 0;
    // A text entry; false when cancelled. masked: the entry is not shown.
    virtual bool Input(const QString &caption, const QString &prompt, QString &value, bool masked) = 0;
    virtual void Inform(const QString &text) = 0;
};
using IPrintEnginePromptsPtr = std::shared_ptr<IPrintEnginePrompts>;

// Dialogs on the user-interface thread (a caller on another thread waits for the answer); where no
// dialog can be shown the questions count as closed and the entries as cancelled.
class TPrintEngineDialogs : public IPrintEnginePrompts {
public:
    TPromptAnswer Ask(const QString &caption, const QString &text) override;
    bool Input(const QString &caption, const QString &prompt, QString &value, bool masked) override;
    void Inform(const QString &text) override;
};

// The engine's prompts: the dialogs unless a test or a scripted run set others.
IPrintEnginePrompts &PrintEnginePrompts();
void SetPrintEnginePrompts(IPrintEnginePromptsPtr prompts);

