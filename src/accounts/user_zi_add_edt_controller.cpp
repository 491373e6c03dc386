/*
 * Loads, checks and saves one staff account for the editor window. Prepare sets the mode, the main
 * id and the fields; the window lets the user change them; Save cleans and checks them and then
 * sends an add or an update. Save relies on Prepare, since mode and main id come from there. A
 * server refusal arrives as an EShopException and ends as an error box and a false result.
 */
#include "accounts/user_zi_add_edt_controller.h"

#include "accounts/account_text.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/cipher_settings.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

TUserZiAddEdtController::TUserZiAddEdtController(IStaffPrompts &prompts) : FPrompts(prompts) {}

QString TUserZiAddEdtController::PasswordPlaceholder()
{
    return TCipherSettings::Value(QStringLiteral("StaffPasswordPlaceholder"));
}

bool TUserZiAddEdtController::Prepare(const QString &mode, const QString &staffUid)
{
    FDone = false;
    // Anything but the exact text "Edit" means add.
    FAdd = mode != QStringLiteral("Edit");
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    mainId = helper.GetUserName();
    staffName.clear();
    mobile.clear();
    memo.clear();
    password = FAdd ? QString() : PasswordPlaceholder();
    if (FAdd)
        return true;
    try {
        const TJson info = helper.GetChildUser(staffUid)->CheckSuccess()->GetData();
        const QString userName = info.ValueByName(QStringLiteral("userName"), staffUid);
        // "shop:anna" gives "anna": the section runs from the first colon to the end. A user name
        // without a colon leaves the name to subName.
        staffName = userName.contains(u':') ? userName.section(u':', 1) : info.ValueByName(QStringLiteral("subName"));
        memo = info.ValueByName(QStringLiteral("customMemo"));
        mobile = info.ValueByName(QStringLiteral("bindMobile"));
    } catch (const EShopException &e) {
        FPrompts.Error(e.Message());
        return false;
    }
    return true;
}

bool TUserZiAddEdtController::Check(const QString &name, const QString &pass, const QString &phone)
{
    // One chain, so the first broken rule picks the message. On edit the unchanged placeholder
    // skips the strength test, but not the length test. The full id counts its colon: a main id of
    // 10 characters leaves 14 for the name, as 10 + 1 + 14 = 25.
    QString message;
    if (name.isEmpty() || pass.isEmpty() || phone.isEmpty())
        message = QStringLiteral("员工账号、登录密码、员工手机不能为空，请核查！");
    else if (name.contains(u':') || name.contains(u'：'))
        message = QStringLiteral("员工账号里不能包含【:】符号，请重新输入！");
    else if (pass.size() < 6)
        message = QStringLiteral("登录密码的长度必须大于或等于6位，请重新输入！");
    else if (!(pass == PasswordPlaceholder() && !FAdd) && TAccountText::PasswordLevel(pass) < TAccountText::AcceptedLevel)
        message = QStringLiteral("新密码强度太低，请包含至少6位大小写字母、数字或特殊符号中的两种。");
    else if (mainId.size() + 1 + name.size() > MaxUserIdLength)
        message = QStringLiteral("用户账号的字符长度必须小于或等于25位，请重新输入！");
    if (message.isEmpty())
        return true;
    FPrompts.Inform(message);
    return false;
}

bool TUserZiAddEdtController::Save()
{
    const QString name = staffName.trimmed();
    // The password is the account's secret as typed: blanks at its ends are part of it.
    const QString pass = password;
    const QString phone = TAccountText::ToAsciiForm(mobile).trimmed();
    const QString note = memo.trimmed();
    if (!Check(name, pass, phone))
        return false;
    const QString fullId = mainId + u':' + name;
    try {
        TVlmHelper &helper = TVlmHelper::GetCurrent();
        if (FAdd) {
            helper.AddChildUser(fullId, pass, note, phone)->CheckSuccess();
        } else {
            // An empty password tells the update to leave it alone, so the placeholder is not sent
            // as a new one.
            const QString changed = pass == PasswordPlaceholder() ? QString() : pass;
            helper.UpdateChildUser(fullId, changed, note, phone)->CheckSuccess();
        }
    } catch (const EShopException &e) {
        TLog::Error(QStringLiteral("员工权限"), e.Message());
        FPrompts.Error(e.Message());
        return false;
    }
    FPrompts.Inform(FAdd ? QStringLiteral("增加成功") : QStringLiteral("修改成功"));
    FDone = true;
    return true;
}
