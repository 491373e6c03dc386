/*
 * Shows how many waybill numbers a shop has used, cancelled and left with a courier, listed per
 * branch as plain text. One controller asks the Taobao interface directly and picts the figures
 * out of its JSON reply; the other works with any platform through its waybill service, offering
 * the couriers whose template provider belongs to that platform. Both build their answer in
 * FResult, put error messages there as well, and hold FButtonEnabled false while a query runs. The
 * shop and courier must be chosen before Query.
 */
#include "print_windows/numbers/waybill_query_controller.h"

#include "adapters/taobao/top_cai_niao_api.h"
#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_subscribes.h"
#include "runtime/json.h"
#include "server/global_api.h"

namespace {

TDbConnection &QueryDb(TDbConnection *db)
{
    return db ? *db : TfrmClientDm::Instance().MainConnection();
}

// Whether a template's provider names the platform: its own code, or the waybill network's name that
// Taobao's and JD's templates carry.
bool QueryProviderIsPlatform(const QString &provider, const QString &platform)
{
    // The comparison is case-sensitive, which is why JD appears in two spellings below. A
    // "CaiNiao" template matches platform "Top" and no other, unless the platform's code is itself
    // "CaiNiao".
    if (provider == platform)
        return true;
    return (platform == QLatin1String("Top") && provider == QLatin1String("CaiNiao"))
           || (platform == QLatin1String("Jop") && (provider == QLatin1String("JD") || provider == QLatin1String("Jd")));
}

} // namespace

TWlbCaiNiaoSearchController::TWlbCaiNiaoSearchController(TDbConnection *db, std::function<void(const QString &)> inform)
    : FDb(db), FInform(std::move(inform))
{
}

// Loads both lists and clears the previous choice and result, so each showing starts blank unless
// an automatic run is set.
void TWlbCaiNiaoSearchController::Show()
{
    FResult.clear();
    FShops = TShopApi(&QueryDb(FDb)).GetSellerNickListByShopKind(QStringLiteral("Top")).split(u',', Qt::SkipEmptyParts);
    FCouriers = TLogisticsCompanyApi(&QueryDb(FDb)).GetCompanyNameListStr().split(u',', Qt::SkipEmptyParts);
    FNick.clear();
    FCompanyName.clear();
    // In an automatic run the preset shop and courier take the place of the user's choice and are
    // queried at once, through the same checks.
    if (FIsAutoRun) {
        FNick = FSearchJieKouNick;
        FCompanyName = FSearchCompanyName;
        Query();
    }
}

// Checks the input from cheap to costly: shop name, courier name, authorisation, then the request
// itself. Each failure is reported through say and ends the query.
void TWlbCaiNiaoSearchController::Query()
{
    FResult.clear();
    FButtonEnabled = false;
    // Sets the flag back on every return and on exceptions, so no error path can leave the button
    // disabled.
    struct TEnable {
        bool &enabled;
        ~TEnable() { enabled = true; }
    } enable{FButtonEnabled};
    // Used for failures: the text is kept in the result and also passed to the inform callback if
    // there is one. The figures of a successful query go to FResult alone.
    const auto say = [this](const QString &text) {
        FResult += text;
        if (FInform)
            FInform(text);
    };
    const QString nick = FNick.trimmed();
    if (nick.isEmpty()) {
        say(QStringLiteral("请先选择一个开通菜鸟面单服务的淘宝或天猫店铺！"));
        return;
    }
    if (FCompanyName.trimmed().isEmpty()) {
        say(QStringLiteral("请选择一个菜鸟合作快递！"));
        return;
    }
    // Only a shop the signed-in seller holds is asked about.
    const QString key = TGlobalApi::GetShopKey(nick, QStringLiteral("Top"));
    const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    const IShopServicePtr shops = taobao ? taobao->GetShopService() : nullptr;
    // Both are required: a stored key for the account and the shop's presence in the loaded shop
    // service.
    if (key.isEmpty() || !shops || !shops->ByPlatformAccount(nick)) {
        say(QStringLiteral("店铺授权不存在，请核查！"));
        return;
    }
    const QString code = TLogisticsCompanyApi(&QueryDb(FDb)).GetCompanyCodeByCompanyName(FCompanyName.trimmed());
    QString reply;
    try {
        TTopCaiNiaoApi::CainiaoWaybillIiSearch(nick, key, reply, code);
    } catch (const std::exception &e) {
        say(QStringLiteral("获取网点信息失败,淘宝返回：") + ExceptionMessage(e));
        return;
    }
    const TJson json = TJson::Parse(reply);
    const TJson *subscriptions = json.ItemByPath(QStringLiteral("waybillApplySubscriptionCols.waybillApplySubscriptionInfoList"));
    // A reply without the subscription list is shown to the user as received, since it may carry
    // the reason.
    if (!subscriptions) {
        say(QStringLiteral("获取网点信息失败，您可能没有开通这个快递，淘宝返回：") + reply);
        return;
    }
    FResult += QStringLiteral("==========") + FCompanyName.trimmed() + QStringLiteral("==========");
    for (int i = 0; i < subscriptions->Count(); ++i) {
        const TJson *branches = (*subscriptions)[i].ItemByPath(QStringLiteral("branchAccountCols.waybillBranchAccountList"));
        // A subscription without a branch list is skipped, and the following ones are still shown.
        for (int b = 0; branches && b < branches->Count(); ++b) {
            const TJson &branch = (*branches)[b];
            // Field names are written in snake case here and converted, because the reply uses
            // camel case keys, as the paths above show.
            const auto value = [&branch](const char *name) { return branch.ValueByName(SnakeToCamelCase(QString::fromLatin1(name))); };
            FResult += QStringLiteral("\r\n----------\r\n");
            FResult += QStringLiteral("网点代码：") + value("branch_code") + QStringLiteral("\r\n");
            FResult += QStringLiteral("网点名称：") + value("branch_name") + QStringLiteral("\r\n");
            FResult += QStringLiteral("可用单数：") + value("quantity") + QStringLiteral("\r\n");
            FResult += QStringLiteral("已用单数：") + value("allocated_quantity") + QStringLiteral("\r\n");
            FResult += QStringLiteral("已打印的面单总数：") + value("print_quantity") + QStringLiteral("\r\n");
            FResult += QStringLiteral("已取消的面单总数：") + value("cancel_quantity");
        }
    }
    FResult += QStringLiteral("\r\n==========对接查询完成==========");
}

TWaybillQueryController::TWaybillQueryController(TDbConnection *db) : FDb(db)
{
}

// Rebuilds the shop and courier choices for a platform and selects the first of each, or -1 where
// a list is empty. The same service again returns early and keeps the user's selection.
void TWaybillQueryController::SetShopService(const IShopServicePtr &shops)
{
    if (shops == FShopService)
        return;
    FShopService = shops;
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    FCaption = QStringLiteral("查询") + (platform ? platform->GetName() : QString()) + QStringLiteral("电子面单使用情况");
    FShops.clear();
    for (int i = 0; shops && i < shops->GetCount(); ++i)
        if (const IShopItemPtr shop = shops->GetItems(i); shop && !shop->GetName().isEmpty())
            FShops << shop;
    ShopIndex = FShops.isEmpty() ? -1 : 0;
    FCouriers.clear();
    const QString code = platform ? platform->GetCode() : QString();
    TAqApi q(QueryDb(FDb));
    q.SetSql(QStringLiteral("select top_company_code,top_company_name,top_exts from top_logistics_company order by top_logistics_company_id")).Open();
    for (; !q.Eof(); q.Next()) {
        TJsonParseError error;
        const TJson exts = TJson::Parse(q.FieldByName(QStringLiteral("top_exts")).AsString(), &error);
        // A row is offered only if its extras parse to an object whose Provider matches the
        // platform. Rows with empty or broken extras drop out.
        if (!error.ok || !exts.IsObject() || !QueryProviderIsPlatform(exts.ValueByName(QStringLiteral("Provider")), code))
            continue;
        // The form is "code|name". Query cuts the code off at the first bar, so the order of the
        // two parts must not change.
        const QString entry = q.FieldByName(QStringLiteral("top_company_code")).AsString() + u'|'
                              + q.FieldByName(QStringLiteral("top_company_name")).AsString();
        // Several templates of one courier produce the same entry, which is listed once.
        if (!FCouriers.contains(entry))
            FCouriers << entry;
    }
    CourierIndex = FCouriers.isEmpty() ? -1 : 0;
}

// Keeps the order of FShops, so the position of a text is a valid ShopIndex.
QStringList TWaybillQueryController::ShopTexts() const
{
    QStringList texts;
    for (const IShopItemPtr &shop : FShops)
        texts << shop->GetPlatformAccount() + u'|' + shop->GetName();
    return texts;
}

void TWaybillQueryController::Query()
{
    FButtonEnabled = false;
    struct TEnable {
        bool &enabled;
        ~TEnable() { enabled = true; }
    } enable{FButtonEnabled};
    FResult.clear();
    // With no valid shop or courier the query ends quietly, leaving an empty result.
    if (ShopIndex < 0 || ShopIndex >= FShops.size() || CourierIndex < 0 || CourierIndex >= FCouriers.size())
        return;
    const IWaybillShopServicePtr service = FShops[ShopIndex]->GetWaybillService();
    IWaybillSubscribesPtr subscribes;
    try {
        // A shop without a waybill service yields null and is reported below in the same way as
        // one with no contract for this courier.
        subscribes = service ? service->GetSubscribes(FCouriers[CourierIndex].section(u'|', 0, 0)) : nullptr;
    } catch (const std::exception &e) {
        FResult = ExceptionMessage(e);
        return;
    }
    if (!subscribes || subscribes->GetCount() == 0) {
        FResult = QStringLiteral("当前店铺没有和指定的快递签约.");
        return;
    }
    for (int i = 0; i < subscribes->GetCount(); ++i) {
        const IWaybillSubscribeItemPtr item = subscribes->GetSubscribeItems(i);
        if (!item)
            continue;
        FResult += QStringLiteral("网点名称:") + item->GetDisplayName() + QStringLiteral("\r\n");
        FResult += QStringLiteral("网点代码:") + item->GetIdent() + QStringLiteral("\r\n");
        FResult += QStringLiteral("已用面单:") + QString::number(item->GetUsed()) + QStringLiteral("\r\n");
        FResult += QStringLiteral("已取消面单:") + QString::number(item->GetCanceled()) + QStringLiteral("\r\n");
        // The doubled line break leaves a blank line between branches.
        FResult += QStringLiteral("剩余面单:") + QString::number(item->GetRemain()) + QStringLiteral("\r\n\r\n");
    }
}
