/*
 * Decides what a click in the settings centre leads to and carries out the change of the bound
 * mobile. Tree nodes, page captions and dialog nodes are tied together by their text alone:
 * NodeClicked looks a text up in DialogNodes first and runs the opener registered for it,
 * otherwise it returns the page's position in Pages. The openers sit in one map for the whole
 * process, filled through RegisterDialog. The account lines and the mobile change go through
 * TVlmHelper's current instance.
 */
#include "settings/setup_center_controller.h"

#include "accounts/security_verify.h"
#include "server/vlm_helper.h"

#include <map>

namespace {

// A local static is created on first use, so a registration made during the static initialisation
// of another source file finds the map already built.
std::map<QString, TSetupCenterController::TDialogOpener> &Dialogs()
{
    static std::map<QString, TSetupCenterController::TDialogOpener> dialogs;
    return dialogs;
}

} // namespace

// The position in this list is the page index that NodeClicked returns, and the window builds its
// pages in the same order, so an entry moved here must move there too.
const QList<QPair<QString, QString>> &TSetupCenterController::Pages()
{
    static const QList<QPair<QString, QString>> pages{
        {QStringLiteral("欢迎界面"), QStringLiteral("TabSheet1")},       {QStringLiteral("订单打印设置"), QStringLiteral("TabSheet2")},
        {QStringLiteral("订单发货设置"), QStringLiteral("TabSheet4")},   {QStringLiteral("快递单模板"), QStringLiteral("TabSheet6")},
        {QStringLiteral("快递自动识别"), QStringLiteral("TabSheet8")},   {QStringLiteral("发货单模板"), QStringLiteral("TabSheet10")},
        {QStringLiteral("拿货单模板"), QStringLiteral("TabSheet24")},    {QStringLiteral("自动出库"), QStringLiteral("TabSheet11")},
        {QStringLiteral("销售单模板"), QStringLiteral("TabSheet18")},    {QStringLiteral("数据库备份"), QStringLiteral("TabSheet19")},
        {QStringLiteral("订单采集设置"), QStringLiteral("TabSheet14")},  {QStringLiteral("用户信息"), QStringLiteral("tsUserInfo")},
    };
    return pages;
}

const QList<TSetupTree> &TSetupCenterController::Trees()
{
    static const QList<TSetupTree> trees{
        {QStringLiteral("数据管理"), QStringLiteral("DataTree"), {QStringLiteral("数据库连接"), QStringLiteral("数据库备份")}},
        {QStringLiteral("用户权限"), QStringLiteral("UserTree"), {QStringLiteral("员工权限"), QStringLiteral("用户信息")}},
        {QStringLiteral("库存管理"), QStringLiteral("ItemTree"),
         {QStringLiteral("商品类目"), QStringLiteral("商品仓库"), QStringLiteral("供应商家"), QStringLiteral("自动出库")}},
        {QStringLiteral("订单处理"), QStringLiteral("TradeTree"),
         {QStringLiteral("快递自动识别"), QStringLiteral("订单打印设置"), QStringLiteral("订单发货设置")}},
        {QStringLiteral("打印模板"), QStringLiteral("TemplateTree"),
         {QStringLiteral("快递单模板"), QStringLiteral("发货单模板"), QStringLiteral("拿货单模板"), QStringLiteral("销售单模板")}},
        {QStringLiteral("订单采集"), QStringLiteral("ShopTree"), {QStringLiteral("店铺接口授权"), QStringLiteral("订单采集设置")}},
    };
    return trees;
}

const QStringList &TSetupCenterController::DialogNodes()
{
    static const QStringList nodes{QStringLiteral("数据库连接"), QStringLiteral("员工权限"), QStringLiteral("商品类目"),
                                   QStringLiteral("商品仓库"),   QStringLiteral("供应商家"), QStringLiteral("店铺接口授权")};
    return nodes;
}

// A second registration for the same node replaces the first.
void TSetupCenterController::RegisterDialog(const QString &node, TDialogOpener opener)
{
    Dialogs()[node] = std::move(opener);
}

bool TSetupCenterController::HasDialog(const QString &node)
{
    const auto found = Dialogs().find(node);
    return found != Dialogs().end() && bool(found->second);
}

int TSetupCenterController::PageIndex(const QString &caption)
{
    for (int i = 0; i < Pages().size(); ++i)
        if (Pages()[i].first == caption)
            return i;
    return -1;
}

int TSetupCenterController::NodeClicked(const QString &text, QWidget *parent) const
{
    // A dialog node gives -1 even when no opener is registered for it; it is not looked up among
    // the pages then.
    if (DialogNodes().contains(text)) {
        const auto found = Dialogs().find(text);
        if (found != Dialogs().end() && found->second)
            found->second(parent);
        return -1;
    }
    return PageIndex(text);
}

QString TSetupCenterController::VersionLine()
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    return QStringLiteral("登录账号:") + helper.GetUserName() + QStringLiteral(" 软件版本:") + TVlmHelper::BuildTime() +
           QStringLiteral(" 接口版本:") + InterfaceVersion + QStringLiteral(" 系统版本:") + helper.GetOSName() + u' ' +
           helper.GetOSVersion();
}

QString TSetupCenterController::UserNameLine()
{
    return QStringLiteral("当前登录账号:") + TVlmHelper::GetCurrent().GetUserName();
}

QString TSetupCenterController::MobileLine()
{
    return QStringLiteral("当前绑定手机号:") + TVlmHelper::GetCurrent().GetCurrentUserMobile();
}

QString TSetupCenterController::MaskMobile(const QString &mobile)
{
    if (mobile.isEmpty())
        return QString();
    if (mobile.size() <= 7) {
        // A number of 5 characters keeps 3 and gets 2 stars, one of 2 keeps 1 and gets 1 star.
        // Empty input has returned before this, as kept would be -1 for it.
        const int kept = mobile.size() < 3 ? int(mobile.size()) - 1 : 3;
        return mobile.left(kept) + QString(mobile.size() - kept, u'*');
    }
    return mobile.left(3) + QString(mobile.size() - 7, u'*') + mobile.right(4);
}

// An empty code from either step ends the change before anything is sent. The user name and the
// old mobile are read once at the start, so both steps and the final call work with the same
// values. What the calls throw goes to the caller.
QString TSetupCenterController::ChangeMobile(const TMobileSteps &steps)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QString oldMobile = helper.GetCurrentUserMobile();
    const QString user = helper.GetUserName();
    const QString oldCode =
        steps.VerifyOld(user, oldMobile, QStringLiteral("步骤1：为安全起见，变更绑定手机需要验证您是老手机用户。"));
    if (oldCode.isEmpty())
        return QString();
    QString newMobile;
    const QString newCode = steps.VerifyNew(user, QStringLiteral("步骤2：请输入新手机号并获取验证码验证"), newMobile);
    if (newCode.isEmpty())
        return QString();
    helper.EditUserMobile(oldMobile, oldCode, newMobile, newCode);
    return QStringLiteral("当前绑定手机号:") + MaskMobile(newMobile);
}

TSetupCenterController::TMobileSteps TSetupCenterController::DialogSteps()
{
    TMobileSteps steps;
    steps.VerifyOld = [](const QString &user, const QString &mobile, const QString &hint) {
        QString code;
        SmsCaptchaVerify(user, mobile, hint, code, TCaptchaUsage::cuMasterMobileVerify);
        return code;
    };
    steps.VerifyNew = [](const QString &user, const QString &hint, QString &newMobile) {
        // The dialog starts without a number, since the user enters the new one there; GetMobile
        // is therefore read after Execute.
        const ISmsCaptchaVerifyPtr verify = CreateSmsCaptcha(user, QString(), hint, TCaptchaUsage::cuEditMobile);
        QString code;
        verify->Execute(code);
        newMobile = verify->GetMobile();
        return code;
    };
    return steps;
}
