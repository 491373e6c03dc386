/*
 * Turns a Taobao shop's waybill subscription into the text block a courier branch needs. Generate
 * checks the chosen shop and courier, fetches the shop's key, queries the subscription and writes
 * one block per shipping address. Problems with the choice or the query go to the inform callback
 * and leave the text empty.
 */
#include "print_windows/relay/cn_zto_seller_json_controller.h"

#include "adapters/taobao/top_cai_niao_api.h"
#include "data/client_dm.h"
#include "data/shops/shop_api.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "server/global_api.h"

TCnZtoSellerJsonController::TCnZtoSellerJsonController(TDbConnection *db, std::function<void(const QString &)> inform)
    : FDb(db), FInform(std::move(inform))
{
}

QStringList TCnZtoSellerJsonController::Shops() const
{
    // Without a connection of its own the controller uses the main one. Empty parts are skipped,
    // so an empty answer gives an empty list instead of one blank shop.
    return TShopApi(FDb ? FDb : &TfrmClientDm::Instance().MainConnection())
        .GetSellerNickListByShopKind(QStringLiteral("Top"))
        .split(u',', Qt::SkipEmptyParts);
}

void TCnZtoSellerJsonController::Generate()
{
    FButtonEnabled = false;
    // The destructor sets the flag again on the early returns below and when an exception leaves
    // the method.
    struct TEnable {
        bool &enabled;
        ~TEnable() { enabled = true; }
    } enable{FButtonEnabled};
    FText.clear();
    const auto say = [this](const QString &text) {
        if (FInform)
            FInform(text);
    };
    const QString nick = Nick.trimmed();
    if (nick.isEmpty()) {
        say(QStringLiteral("请先选择一个开通菜鸟面单服务的淘宝或天猫店铺！"));
        return;
    }
    // These names must match those in Couriers(); another name gives an empty code and ends with
    // the message below. A new courier needs an entry in both places.
    const QString code = CourierName == QStringLiteral("中通速递") ? QStringLiteral("ZTO")
                         : CourierName == QStringLiteral("百世汇通") ? QStringLiteral("HTKY")
                                                                     : QString();
    if (code.isEmpty()) {
        say(QStringLiteral("请选择快递类型"));
        return;
    }
    const QString key = TGlobalApi::GetShopKey(nick, QStringLiteral("Top"));
    QString reply;
    try {
        TTopCaiNiaoApi::TaoBaoWlbWayBillISearch(nick, key, reply, code);
    } catch (const std::exception &e) {
        say(QStringLiteral("获取网点信息失败,淘宝返回：") + ExceptionMessage(e));
        return;
    }
    const TJson json = TJson::Parse(reply);
    // The path takes the first subscription entry of the reply. A path that is not found gives a
    // null pointer, which the loop conditions test before use.
    const TJson *accounts = json.ItemByPath(QStringLiteral(
        "wlb_waybill_i_search_response.subscribtions.waybill_apply_subscription_info[0].branch_account_cols.waybill_branch_account"));
    QStringList lines;
    for (int a = 0; accounts && a < accounts->Count(); ++a) {
        const TJson &account = (*accounts)[a];
        const TJson *addresses = account.ItemByPath(QStringLiteral("shipp_address_cols.waybill_address"));
        // Two accounts with one and three addresses give four blocks; an account without addresses
        // adds none. The seller id comes from the account, while nick and key are the same in all
        // blocks.
        for (int i = 0; addresses && i < addresses->Count(); ++i) {
            const TJson &address = (*addresses)[i];
            lines << QStringLiteral("\r\n===============================\r\n")
                  << QStringLiteral("top_jiekou_uid: ") + account.ValueByName(QStringLiteral("seller_id"))
                  << QStringLiteral("top_jiekou_nick: ") + nick << QStringLiteral("top_jiekou_key: ") + key
                  << QStringLiteral("top_jiekou_state: ") + address.ValueByName(QStringLiteral("province"))
                  << QStringLiteral("top_jiekou_city: ") + address.ValueByName(QStringLiteral("city"))
                  << QStringLiteral("top_jiekou_district: ") + address.ValueByName(QStringLiteral("area"))
                  << QStringLiteral("top_jiekou_town: ") + address.ValueByName(QStringLiteral("town"))
                  << QStringLiteral("top_jiekou_address: ") + address.ValueByName(QStringLiteral("address_detail"));
        }
    }
    // The separator carries its own line breaks, so the join leaves an empty line after it and,
    // between blocks, one before it.
    FText = lines.join(QStringLiteral("\r\n"));
}
