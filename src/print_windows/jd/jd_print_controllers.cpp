/*
 * Holds the logic of two small JD windows apart from their widgets. The contract controller reads
 * the JD shops into rows, and a changed number goes to the table, the row and the loaded shop in
 * turn. The usage controller turns a shop and a courier into a text log by asking JD first for the
 * vendor id and then for the branches signed under it. Messages to the seller go through the
 * prompts object given at construction, which must outlive the controller.
 */
#include "print_windows/jd/jd_print_controllers.h"

#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "print_windows/jd/jop_remin_api.h"
#include "runtime/json.h"
#include "server/global_api.h"

void TJopCodShopController::Show()
{
    FRows.clear();
    TAqApi q;
    q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_name,top_jcod_uid FROM top_shop WHERE top_shop_kind = :kind"))
        .Bind(":kind", QStringLiteral("Jop"))
        .Open();
    for (; !q.Eof(); q.Next())
        FRows.append({q.FieldByName(QStringLiteral("top_seller_nick")).AsString(), q.FieldByName(QStringLiteral("top_shop_name")).AsString(),
                      q.FieldByName(QStringLiteral("top_jcod_uid")).AsString()});
}

// The row is an index into Rows() as the last Show() left it; -1, which a grid without a current
// row gives, is refused like any other index out of range.
bool TJopCodShopController::SetCode(int row)
{
    if (row < 0 || row >= FRows.size() || !FInput)
        return false;
    // The input edits a copy, so cancelling leaves the row as it was.
    QString code = FRows[row].Code;
    if (!FInput(Caption, QStringLiteral("输入签约编号:"), code))
        return false;
    code = code.trimmed();
    TShopApi().MarkJcodUidBySellerNickShopKind(FRows[row].Nick, QStringLiteral("Jop"), code);
    FRows[row].Code = code;
    // The JD Express window reads the number from the loaded shop.
    if (const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Jop")))
        if (const IShopItemPtr shop = platform->GetShopService()->ByPlatformAccount(FRows[row].Nick))
            shop->GetTags().SetValue(QStringLiteral("CustomerCode"), code);
    FPrompts.Inform(QStringLiteral("操作成功"));
    return true;
}

// Clears the previous look-up first, because the same controller serves repeated openings. In
// automatic mode the query has already run when this returns.
void TWlbJingDongSearchController::Show()
{
    Shop.clear();
    Company.clear();
    FLog.clear();
    if (!FIsAutoRun)
        return;
    Shop = FSearchJieKouNick;
    Company = FSearchCompanyName;
    Query();
}

QStringList TWlbJingDongSearchController::ShopNicks() const
{
    // Skipping empty parts gives an empty list for an empty answer, not a list with one blank
    // nick.
    return TShopApi().GetSellerNickListByShopKind(QStringLiteral("Jop")).split(u',', Qt::SkipEmptyParts);
}

QStringList TWlbJingDongSearchController::CompanyNames() const
{
    QStringList names;
    TAqApi q;
    // DISTINCT lists a courier once even when several of its templates match the prefix.
    q.SetSql(QStringLiteral("SELECT DISTINCT top_company_name FROM top_logistics_company WHERE top_template_code LIKE :code"))
        .Bind(":code", QStringLiteral("Jd%"))
        .Open();
    for (; !q.Eof(); q.Next())
        names << q.FieldByName(QStringLiteral("top_company_name")).AsString();
    return names;
}

// The three checks return before the log is cleared, so a refused query leaves the earlier log
// standing. Shop is trimmed for the key look-up, while Company is passed on as it is.
void TWlbJingDongSearchController::Query()
{
    if (Shop.trimmed().isEmpty()) {
        FPrompts.Inform(QStringLiteral("请先选择一个开通电子面单服务的店铺！"));
        return;
    }
    if (Company.trimmed().isEmpty()) {
        FPrompts.Inform(QStringLiteral("请选择一个合作快递！"));
        return;
    }
    const QString key = TGlobalApi::GetShopKey(Shop.trimmed(), QStringLiteral("Jop"));
    if (key.isEmpty()) {
        FPrompts.Inform(QStringLiteral("店铺授权不存在，请核查！"));
        return;
    }
    FLog.clear();
    const QString provider = TJopApi::GetJopProviderCodeByCompanyName(Company);
    TJson list;
    // Stays false when either answer lacks the expected part; that case and an empty list end in
    // the same log line.
    bool listed = false;
    try {
        const TJopReminApi api;
        const TJson vender = TJson::Parse(api.JingdongSellerVenderInfoGet(key));
        if (const TJson *info = vender.Find(QStringLiteral("venderInfoResult"))) {
            const TJson sign = TJson::Parse(api.JingdongLdopAlphaProviderSignSuccess(key, info->ValueByName(QStringLiteral("venderId"))));
            if (const TJson *data = sign.ItemByPath(QStringLiteral("resultInfo.data"))) {
                list = *data;
                listed = true;
            }
        }
    } catch (const EShopException &e) {
        // The vendor no longer relays JD's alpha methods: the seller reads why the query gave nothing.
        const QString text = QStringLiteral("获取网点信息失败，京东返回：") + e.Message();
        Log(text);
        FPrompts.Inform(text);
        return;
    }
    Log(QStringLiteral("==========") + Company + QStringLiteral("=========="));
    if (!listed || list.Count() == 0) {
        Log(QStringLiteral("获取网点信息失败，您可能没有开通这个快递."));
    } else {
        for (int i = 0; i < list.Count(); ++i) {
            const TJson &entry = list[i];
            // The list can hold branches of other couriers, so only entries with the chosen
            // courier's provider code are logged.
            if (entry.ValueByName(QStringLiteral("providerCode")) != provider)
                continue;
            Log(QStringLiteral("\n----------\n"));
            Log(QStringLiteral("网点代码：") + entry.ValueByName(QStringLiteral("branchCode")));
            Log(QStringLiteral("网点名称：") + entry.ValueByName(QStringLiteral("branchName")));
            // Operation type 1 is logged as having no limit and its amount is not read. With
            // another type and an amount of 350 the line reads "可用单数：350".
            Log(entry.IntByName(QStringLiteral("operationType")) == 1
                    ? QStringLiteral("可用单数：直营类型，单号无限。")
                    : QStringLiteral("可用单数：") + entry.ValueByName(QStringLiteral("amount"), QStringLiteral("0")));
        }
    }
    Log(QStringLiteral("\n==========对接查询完成=========="));
}
