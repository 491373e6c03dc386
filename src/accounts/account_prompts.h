// account_prompts.h — what the account windows (registration, password change and recovery) show
// outside their own fields: message boxes and a flashing field with a hint.
#pragma once

#include <QString>

class IAccountPrompts {
public:
    virtual ~IAccountPrompts() = default;
    // An information box; with error, an error box titled title.
    virtual void Message(const QString &text, const QString &title = QString(), bool error = false) = 0;
    // The field (by its control name) flashes 5 times with the hint.
    virtual void Flash(const QString &field, const QString &hint) = 0;
};
