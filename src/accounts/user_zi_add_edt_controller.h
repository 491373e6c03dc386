// user_zi_add_edt_controller.h — the staff editor "员工账号": a new staff account of the signed-in main
// account, or the listed one's memo, mobile and password. An existing password is never shown: the field
// holds a placeholder, and saving it unchanged keeps the old password.
#pragma once

#include "accounts/user_show_controller.h"

#include <QString>

class TUserZiAddEdtController {
public:
    explicit TUserZiAddEdtController(IStaffPrompts &prompts);

    // The placeholder the password field shows for an existing account (the keys file's value).
    static QString PasswordPlaceholder();
    // The longest full id ("main:staff").
    static constexpr int MaxUserIdLength = 25;

    // Fills the fields for the mode ("Add", else edit of staffUid, asked of the server); false when the
    // server refused.
    bool Prepare(const QString &mode, const QString &staffUid = QString());
    bool IsAdd() const { return FAdd; }
    QString SaveCaption() const { return FAdd ? QStringLiteral("增 加 员 工") : QStringLiteral("修 改 员 工"); }

    // The fields as the window shows them.
    QString mainId, staffName, password, mobile, memo;

    // The save button; true when saved ("修改成功" / "增加成功" shown, the done flag set).
    bool Save();
    bool Done() const { return FDone; }

private:
    // The first rule the fields break, shown; false when they keep every rule.
    bool Check(const QString &name, const QString &pass, const QString &phone);

    IStaffPrompts &FPrompts;
    bool FAdd = true;
    bool FDone = false;
};
