/*
 * Runs courier recognition over the orders a user has locked and reports each outcome as text.
 * Each database row is turned into a marketplace order object by going from platform to shop to
 * order service, then filled with the row's fields and its registered attributes. That object goes
 * alone into a judgement batch, and the batch's first result becomes the log line. Settings are
 * loaded once before the loop, and a single connection serves the order query, the attribute query
 * and the batches.
 */
#include "orders/pipeline/couriers/company_judgement_controller.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "platform/model/item_ext_attr.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "tasks/logistics_company_judgement.h"

namespace {

// Joins the parts of a log line: the third order of shop "abc" with id 77 starts as
// "3-----abc-----77-----", followed by the courier and reason or by a failure text.
const QString JudgementSeparator = QStringLiteral("-----");

// The match is exact and case-sensitive. An empty or unlisted value ends up as stExpress, so a new
// shipping type needs its own line here to be told apart.
TShipType JudgementShipType(const QString &value)
{
    if (value == QStringLiteral("blocked"))
        return TShipType::stBlocked;
    if (value == QStringLiteral("free"))
        return TShipType::stFree;
    if (value == QStringLiteral("post"))
        return TShipType::stPost;
    if (value == QStringLiteral("ems"))
        return TShipType::stEMS;
    if (value == QStringLiteral("virtual"))
        return TShipType::stVirtual;
    if (value == QStringLiteral("25"))
        return TShipType::stNextDay;
    if (value == QStringLiteral("26"))
        return TShipType::stSchedule;
    return TShipType::stExpress;
}

} // namespace

TCompanyJudgementController::TCompanyJudgementController(TDbConnection *connection, TIniFile *ini)
    : FConnection(connection), FIni(ini)
{
}

// The fallback is looked up at each call, so constructing the controller does not touch the data
// module.
TDbConnection &TCompanyJudgementController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

QStringList TCompanyJudgementController::Run(const std::function<void(const QString &)> &line,
                                             const std::function<void()> &idle)
{
    QStringList log;
    // Adds to the log before calling out, so the returned list holds the same lines in the same
    // order whether or not a callback was given.
    auto write = [&](const QString &text) {
        log << text;
        if (line)
            line(text);
    };
    TLogisticsCompanyJudgement judgement;
    if (FIni)
        judgement.LoadSettings(*FIni);
    else
        judgement.LoadSettings();
    write(QString());
    write(QStringLiteral("  **********************开始自动识别快递派送范围****************************"));
    write(QString());

    // An id set through SetUserId wins over the session's, which lets the run work on another
    // user's locked orders.
    const QString user = FUserId.isEmpty() ? TableApiSession::CurrentUserId() : FUserId;
    TDbConnection &db = Conn();
    TAqApi orders(db);
    orders.SetSql(QStringLiteral("SELECT top_tid,top_shop_kind,top_seller_nick,top_type,top_status,top_buyer_nick,"
                                 "top_shipping_type,top_seller_memo,top_buyer_message,top_receiver_state,"
                                 "top_receiver_city,top_receiver_district,top_plain_recv_addr FROM top_trade "
                                 "WHERE top_status IN ('WAIT_BUYER_PAY','WAIT_SELLER_SEND_GOODS') AND "
                                 "top_lock_uid = :uid ORDER BY top_xuhao,top_tid"))
        .Bind(":uid", user)
        .Open();
    // One attribute query serves the whole loop: it is bound to a new order id, read to the end
    // and closed again in each pass.
    TAqApi attrs(db);
    attrs.SetSql(QStringLiteral("SELECT type_id,val FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :tid "
                                "ORDER BY top_attrs_id"));
    int n = 0;
    for (; !orders.Eof(); orders.Next()) {
        // Reads from the row the cursor stands on, so its calls belong before orders.Next().
        const auto text = [&](const char *name) { return orders.FieldByName(QString::fromLatin1(name)).AsString(); };
        const QString tid = text("top_tid");
        const QString nick = text("top_seller_nick");
        // Counted before the platform check, so a skipped row still uses up a number: if the
        // second of three orders has an unknown shop kind, the log shows 1 and 3.
        ++n;
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(text("top_shop_kind"));
        if (!platform)
            continue;
        const QString head = QString::number(n) + JudgementSeparator + nick + JudgementSeparator + tid + JudgementSeparator;
        const IShopServicePtr shops = platform->GetShopService();
        // Each step passes a null on to the next, so a missing shop, service or order is caught by
        // the one test after the cast.
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
        const IOrderServicePtr service = shop ? shop->GetOrderService() : nullptr;
        const IOrderItemPtr order = service ? service->CreateOrder(tid) : nullptr;
        // The setters below belong to TBaseOrderItem. The cast gives null both for a null order
        // and for an object of another class; base only borrows the object, which order keeps
        // alive.
        auto *base = dynamic_cast<TBaseOrderItem *>(order.get());
        if (!base) {
            write(head + QStringLiteral("识别失败：店铺授权不存在，请重新授权店铺"));
            continue;
        }
        base->SetShipType(JudgementShipType(text("top_shipping_type")));
        // The query admits just two statuses, so anything other than WAIT_BUYER_PAY here is
        // WAIT_SELLER_SEND_GOODS.
        base->SetStatus(text("top_status") == QStringLiteral("WAIT_BUYER_PAY") ? osBeforePay : osAfterPay);
        base->SetBuyerNick(text("top_buyer_nick"));
        base->SetSellerRemark(text("top_seller_memo"));
        base->SetRemark(text("top_buyer_message"));
        base->SetProvince(text("top_receiver_state"));
        base->SetCity(text("top_receiver_city"));
        base->SetCounty(text("top_receiver_district"));
        base->SetAddress(text("top_plain_recv_addr"));
        // Only the attributes the marketplace registers mean anything to its rules.
        const IRegisteredExtAttrsPtr registered = platform->GetRegisteredExtAttrs();
        attrs.Bind(":tid", tid).Open();
        // Ids without a registered attribute are passed over, and a platform without a registry
        // gets no attributes at all.
        for (; !attrs.Eof(); attrs.Next())
            if (const IItemAttrPtr attr = registered ? registered->ItemById(attrs.Data().Field(0).AsInteger()) : nullptr)
                base->GetAttrs().Add(attr, tid, attrs.Data().Field(1).AsString());
        attrs.Close();

        // A fresh batch per order ties results.front() to this order and lets its log line appear
        // before the next order starts.
        TCompanyJudgeBatch batch;
        judgement.Append(batch, order);
        const std::vector<TCompanyJudgeResult> results = batch.Run(db);
        // front() on an empty vector is undefined, so a default result stands in for it.
        const TCompanyJudgeResult result = results.empty() ? TCompanyJudgeResult() : results.front();
        if (!result.CompanyCode.isEmpty())
            write(head + result.CompanyName + JudgementSeparator + result.Reason);
        else
            write(head + QStringLiteral("无法识别"));
        if (idle)
            idle();
    }
    write(QString());
    write(QStringLiteral("  **********************完成自动识别快递派送范围****************************"));
    write(QString());
    return log;
}
