/*
 * Turns stored order rows into order objects and queues them for waybill printing.
 * TPrintOrderLoader::Load builds the orders first, merges neighbouring rows of one group into a
 * parcel, and then attaches attributes and goods lines by order id. TWaybillPrintQueue uses it for
 * a single id or for the rows locked by the current user. The locked ones pass through CheckOrder,
 * which may prompt and records the outcome in one TCheckState for the whole run; AddOrder then
 * queues each survivor with the shared settings. A change of template must drop the cached courier
 * and reach the settings, as both depend on it.
 */
#include "print_engine/fast_print/waybill_print_queue.h"

#include "data/table_api.h"
#include "data/connection/sql_dialect.h"
#include "data/query/database_provider.h"
#include "data/trades/trade_order_api.h"
#include "platform/couriers/logistics_company.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/model/item_ext_attr.h"
#include "platform/areas/contact_data.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "print_engine/fast_print/print_engine_prompts.h"
#include "runtime/crypto.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_templates.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"

#include <QHash>

namespace {

// A data set taken from the provider goes back on every path.
struct TDataSetLease {
    IDBProvider &db;
    // The set stays valid until the lease leaves its scope, so references taken from it, like rows
    // in Load, must not outlive the lease. A copied lease would release the same set twice.
    TDataSetPtr set;
    ~TDataSetLease()
    {
        if (set)
            db.ReleaseDataSet(set);
    }
};

// Column positions of a data set, looked up once per statement.
struct TColumnIndex {
    explicit TColumnIndex(const TDataSet &set)
    {
        // Keys are lower case, so lookups must use lower-case names. When two columns share a name
        // the later one wins, because insert replaces the earlier value.
        for (int c = 0; c < set.FieldCount(); ++c)
            byName.insert(set.FieldNames()[c].toLower(), c);
    }
    // Gives -1 for an absent column, which Text reads as an empty string. That is how optional
    // columns such as top_package may be missing without failing the load.
    int operator()(const char *name) const { return byName.value(QString::fromLatin1(name), -1); }
    QHash<QString, int> byName;
};

QString Text(const TDataSet &set, int row, int column)
{
    return column < 0 ? QString() : set.Value(row, column).toString();
}

// Called once per goods line, it folds the lines' refund texts into one order state. The first
// line that leaves a status other than rsNone decides: SUCCESS followed by WAIT_SELLER_AGREE stays
// rsDone. CLOSED leaves rsNone, so a later SUCCESS can still set rsDone.
void ApplyRefund(TBaseOrderItem &order, const QString &status)
{
    // A line without any refund text (orders made or imported here) has no refund either.
    if (order.GetRefundStatus() != TRefundStatus::rsNone || status.isEmpty() || status == QLatin1String("NO_REFUND"))
        return;
    struct TRule {
        const char *text;
        TRefundStatus status;
        TRefundStep step;
        bool setsStep;
    };
    static const TRule rules[] = {
        {"SUCCESS", TRefundStatus::rsDone, TRefundStep::rsSuccess, true},
        // Taobao stores a withdrawn refund as "CLOSED": the order is an ordinary one again.
        {"CLOSE", TRefundStatus::rsNone, TRefundStep::rsCancel, true},
        {"CLOSED", TRefundStatus::rsNone, TRefundStep::rsCancel, true},
        {"WAIT_SELLER_AGREE", TRefundStatus::rsInServicing, TRefundStep::rsRequire, true},
        {"WAIT_BUYER_RETURN_GOODS", TRefundStatus::rsInRefunding, TRefundStep::rsAccept, true},
        {"WAIT_SELLER_CONFIRM_GOODS", TRefundStatus::rsInRefunding, TRefundStep::rsInReturn, true},
        {"SELLER_REFUSE_BUYER", TRefundStatus::rsInRefunding, TRefundStep::rsReject, true},
    };
    for (const TRule &rule : rules) {
        if (status == QLatin1String(rule.text)) {
            order.SetRefundStatus(rule.status);
            order.SetRefundStep(rule.step);
            return;
        }
    }
    // Any other non-empty text counts as a refund under way and leaves the refund step untouched,
    // so an unlisted status still meets the refund check in CheckOrder.
    order.SetRefundStatus(TRefundStatus::rsInRefunding);
}
}  // namespace

// --- loading stored orders -----------------------------------------------------------------------------

std::vector<IOrderItemPtr> TPrintOrderLoader::Load(const QString &where, const TDbParams &params, const QString &orderBy)
{
    // The where text is joined in as it stands and used again below inside a subselect, so it must
    // call the table t and bind its values through params.
    TDataSetLease trades{FDatabase, FDatabase.NewDataSet(
                                        QStringLiteral("SELECT t.* FROM top_trade t WHERE ") + where + QStringLiteral(" ORDER BY ") + orderBy, params)};
    const TDataSet &rows = *trades.set;
    std::vector<IOrderItemPtr> result;
    if (rows.RecordCount() == 0)
        return result;
    const TColumnIndex col(rows);
    static const char *required[] = {
        "top_shop_kind", "top_seller_nick", "top_tid", "top_xuhao", "top_buyer_nick", "top_buyer_message",
        "top_buyer_email", "top_status", "top_type", "top_created", "top_pay_time", "top_seller_memo",
        "top_seller_flag", "top_post_fee", "top_payment", "top_invoice_info", "top_plain_recv_name",
        "top_plain_recv_phone", "top_plain_recv_mobile", "top_receiver_state", "top_receiver_city",
        "top_receiver_district", "top_receiver_town", "top_plain_recv_addr", "top_receiver_zip", "top_target_id",
        "top_out_sid", "top_weight", "top_volumn", "top_print_logistics_time", "top_express_agency_fee"};
    // Checked once up front, because the date and currency fields below hand the index straight to
    // Value, without the -1 test that Text makes. A missing column thus ends the load with an
    // error that names it.
    for (const char *name : required)
        if (col(name) < 0)
            throw EDatabaseError(QStringLiteral("字段 %1 不存在").arg(QString::fromLatin1(name)));
    // Positions of columns read outside the v lambda are looked up once, not per row. The last
    // three are not in the required list and may be -1.
    const int cKind = col("top_shop_kind"), cNick = col("top_seller_nick"), cTid = col("top_tid"),
              cGroup = col("top_xuhao"), cLastJson = col("top_last_json"), cPackage = col("top_package"),
              cGoodsName = col("top_goods_name");

    // 1. The rows' orders; the attributes and lines come after, for all of them at once.
    struct TLoaded {
        IOrderItemPtr order;
        // Points into the object that order in the same entry keeps alive.
        TBaseOrderItem *base;
        IShopItemPtr shop;
    };
    // An id maps to a list in case several rows carry the same top_tid; each of those orders then
    // receives the attributes and lines.
    QHash<QString, std::vector<TLoaded>> byTid;
    std::vector<TLoaded> loaded;
    bool anyAttrs = false;
    IOrderItemPtr previous;
    QString previousGroup;
    for (int r = 0; r < rows.RecordCount(); ++r) {
        // A row is left out without an error when its platform, its shop or the shop's order
        // service cannot be found. previous stays as it was, so if a parcel's first row drops out,
        // its next usable row becomes the top-level order.
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(Text(rows, r, cKind));
        if (!platform)
            continue;
        const IShopServicePtr shops = platform->GetShopService();
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(Text(rows, r, cNick)) : nullptr;
        if (!shop)
            continue;
        const IOrderServicePtr service = shop->GetOrderService();
        const QString tid = Text(rows, r, cTid);
        const IOrderItemPtr order = service ? service->CreateOrder(tid) : nullptr;
        auto *base = dynamic_cast<TBaseOrderItem *>(order.get());
        if (!base)
            continue;
        const QString group = Text(rows, r, cGroup);
        // Only neighbouring rows are compared, so orderBy must keep the rows of a group together.
        // Groups 7, 7, 8 give two results: the first order with one sub-order, then the order of
        // group 8.
        if (previous && previousGroup == group) {
            base->SetParent(previous);
            if (const IOrderItemsPtr subs = previous->GetSubOrders())
                subs->Add(order);
        } else {
            result.push_back(order);
            previous = order;
            previousGroup = group;
        }
        const auto v = [&](const char *name) { return Text(rows, r, col(name)); };
        base->SetGroupNo(group);
        base->SetBuyerNick(v("top_buyer_nick"));
        base->SetRemark(v("top_buyer_message"));
        base->SetReceiverEmail(v("top_buyer_email"));
        base->SetStatus(TShopPlatformServices::StrToOrderStatus(v("top_status")));
        const QString type = v("top_type");
        if (const IOrderTypesPtr types = platform->GetOrderTypes())
            base->SetOrderType(types->OrderTypeByName(type));
        base->SetPayType(type == QLatin1String("cod") ? TOrderPayType::ptCod : TOrderPayType::ptOther);
        base->SetCreateTime(TSqlDialect::DateTimeFromDb(rows.Value(r, col("top_created"))));
        base->SetPayTime(TSqlDialect::DateTimeFromDb(rows.Value(r, col("top_pay_time"))));
        // Stored values only: the order's own setters would write the memo and flag to the marketplace.
        base->LoadSellerRemarkAndFlag(v("top_seller_memo"), TOrderFlag(v("top_seller_flag").toInt()));
        base->SetPostFee(TSqlDialect::CurrencyFromDb(rows.Value(r, col("top_post_fee"))));
        base->SetPayAmount(TSqlDialect::CurrencyFromDb(rows.Value(r, col("top_payment"))));
        const QString invoice = v("top_invoice_info");
        if (!invoice.isEmpty())
            base->SetInvoice(std::make_shared<TBaseInvoice>(order, TInvoiceType::itSimple, invoice));
        base->SetReceiverName(v("top_plain_recv_name"));
        base->SetReceiverPhone(v("top_plain_recv_phone"));
        base->SetReceiverMobile(v("top_plain_recv_mobile"));
        base->SetCollectionAmount(TSqlDialect::CurrencyFromDb(rows.Value(r, col("top_express_agency_fee"))));
        base->SetProvince(v("top_receiver_state"));
        base->SetCity(v("top_receiver_city"));
        base->SetCounty(v("top_receiver_district"));
        base->SetTownship(v("top_receiver_town"));
        base->SetAddress(v("top_plain_recv_addr"));
        base->SetZipCode(v("top_receiver_zip"));
        base->SetAreaCode(v("top_target_id"));
        const ILogisticsCompanyPtr company = base->GetLogisticsCompany();
        base->SetLogisticsId(company ? QString::number(company->GetId()) : QStringLiteral("-1"));
        base->SetLogisticsNo(v("top_out_sid"));
        base->SetWeight(float(v("top_weight").toDouble()));
        base->SetPackageDescription(Text(rows, r, cPackage));
        base->SetGoodsDescription(Text(rows, r, cGoodsName));
        // The size is read, changed and written back so that only the volume is replaced and the
        // other dimensions stay.
        TSize3D size = base->GetPackageSize();
        size.FVolume = v("top_volumn").toDouble();
        base->SetPackageSize(size);
        base->SetPrintTime(TSqlDialect::DateTimeFromDb(rows.Value(r, col("top_print_logistics_time"))));
        // The sender comes from the shop's seller, not from the row. When the seller has no split
        // address, no sender address is set here.
        TContactData &seller = shop->GetSeller();
        TContactData &sender = base->GetSender();
        sender.SetName(seller.Name());
        sender.SetPhone(seller.Phone());
        sender.SetMobile(seller.Mobile());
        if (TSplitAddress *split = seller.GetAddressEx())
            sender.SetAddress(split->Province(), split->City(), split->County(), split->Detail());
        TTagList &tags = base->GetTags();
        // Each non-empty column also becomes a name=value tag, for example top_tid=123, whatever
        // the setters above made of it. top_last_json is left out and kept whole as the origin
        // text instead.
        for (int c = 0; c < rows.FieldCount(); ++c) {
            if (c == cLastJson)
                continue;
            const QString value = rows.Value(r, c).toString();
            if (!value.isEmpty())
                tags.Add(rows.FieldNames()[c] + u'=' + value);
        }
        if (cLastJson >= 0)
            base->SetOriginText(Text(rows, r, cLastJson));
        const TLoaded entry{order, base, shop};
        byTid[tid].push_back(entry);
        loaded.push_back(entry);
        // One shop that registers attributes is enough to run the attribute statement; when none
        // does, that read is saved.
        anyAttrs = anyAttrs || (service->GetExtAttrs() != nullptr);
    }
    if (loaded.empty())
        return result;
    // The same condition as a subselect, so the same params bind again. It also matches ids whose
    // rows were skipped above; these find no entry in byTid and are ignored.
    const QString ofRows = QStringLiteral("(SELECT t.top_tid FROM top_trade t WHERE ") + where + u')';

    // 2. Attributes of the orders whose shop registers them.
    if (anyAttrs) {
        TDataSetLease attrs{FDatabase, FDatabase.NewDataSet(QStringLiteral("SELECT src_key,type_id,val FROM top_attrs WHERE "
                                                                           "src_table = 'top_trade' AND src_key IN ") + ofRows, params)};
        const TDataSet &a = *attrs.set;
        // Columns are addressed by their position in the select list: 0 is the order id, 1 the
        // attribute type, 2 the value. Changing the list means changing these numbers.
        for (int r = 0; r < a.RecordCount(); ++r) {
            const QString tid = a.Value(r, 0).toString();
            for (const TLoaded &entry : byTid.value(tid)) {
                // The registry is asked per entry, because orders with one id may belong to shops
                // that register different attributes. A type the shop does not register is
                // dropped.
                const IRegisteredExtAttrsPtr registry = entry.shop->GetOrderService()->GetExtAttrs();
                const IItemAttrPtr attr = registry ? registry->ItemById(a.Value(r, 1).toInt()) : nullptr;
                if (attr)
                    entry.order->GetAttrs().Add(attr, tid, a.Value(r, 2).toString());
            }
        }
    }

    // 3. The lines, with the first catalogue SKU of each line's outer ids.
    TDataSetLease lines{FDatabase, FDatabase.NewDataSet(
                                       QStringLiteral("SELECT o.*,s.top_location_code,s.top_bar_code AS top_sku_bar_code,"
                                                      "s.top_admin_memo,s.top_item_house,s.top_supply_isd FROM top_order o "
                                                      "LEFT JOIN top_item_sku s ON s.top_item_sku_id = (SELECT MIN(k.top_item_sku_id) "
                                                      "FROM top_item_sku k WHERE k.top_outer_iid = o.top_outer_iid AND "
                                                      "k.top_outer_sid = o.top_outer_sid) WHERE o.top_tid IN ") + ofRows +
                                           QStringLiteral(" ORDER BY o.top_order_id"), params)};
    const TDataSet &l = *lines.set;
    // The catalogue barcode is selected as top_sku_bar_code to keep it apart from the line's
    // top_bar_code; under one name the later column would hide the earlier in this index. The MIN
    // subselect settles on one SKU id, so a line is not doubled when its outer ids occur twice in
    // the catalogue, and the left join keeps lines that have no SKU at all.
    const TColumnIndex lc(l);
    const int lTid = lc("top_tid");
    for (int r = 0; r < l.RecordCount(); ++r) {
        const auto v = [&](const char *name) { return Text(l, r, lc(name)); };
        for (const TLoaded &entry : byTid.value(Text(l, r, lTid))) {
            // Runs before the goods item is made, so the refund counts even when the item is
            // skipped just below. Lines come in top_order_id order, which settles whose refund is
            // seen first.
            ApplyRefund(*entry.base, v("top_refund_status"));
            const IGoodsItemPtr line = entry.order->GetGoodsList()->Add();
            auto *item = dynamic_cast<TBaseGoodsItem *>(line.get());
            if (!item)
                continue;
            item->SetName(v("top_title"));
            item->SetShortName(v("top_short_title"));
            item->SetPrice(TSqlDialect::CurrencyFromDb(l.Value(r, lc("top_price"))));
            item->SetId(v("top_num_iid"));
            // Negative and unreadable counts become 0 before the unsigned cast, which would
            // otherwise turn -1 into 4294967295.
            item->SetQuantity(quint32(qMax(0, v("top_num").toInt())));
            item->SetImage(v("top_pic_path"));
            item->SetUserId(v("top_outer_iid"));
            item->SetPayment(TSqlDialect::CurrencyFromDb(l.Value(r, lc("top_shifu"))));
            item->SetPostFee(TSqlDialect::CurrencyFromDb(l.Value(r, lc("top_part_youfei"))));
            // The line's own store code goes first, and the catalogue's top_item_house fills in
            // when it is empty. The SKU below takes over the result.
            const QString store = v("top_store_code");
            item->SetWarehouse(store.isEmpty() ? v("top_item_house") : store);
            item->SetLocationCode(v("top_location_code"));
            item->SetAdminMemo(v("top_admin_memo"));
            item->SetSupplyIsd(v("top_supply_isd"));
            item->SetBarcode(v("top_bar_code"));
            if (const IGoodsSkuListPtr skus = item->GetSkus()) {
                const IGoodsSkuPtr sku = skus->Add();
                if (auto *s = dynamic_cast<TBaseGoodsSku *>(sku.get())) {
                    s->SetName(v("top_sku_properties_name"));
                    s->SetOuterId(v("top_outer_sid"));
                    s->SetId(v("top_sku_id"));
                    s->SetBarcode(v("top_sku_bar_code"));
                    s->SetStoreCode(item->GetWarehouse());
                    // The SKU weight is kept as whole thousandths of the stored unit: 0.5 becomes
                    // 500, and any remaining fraction is cut off.
                    s->SetWeight(qint32(v("top_weight").toDouble() * 1000));
                }
            }
            // These tags hold the joined catalogue columns as well as the line's own.
            TTagList &tags = item->GetTags();
            for (int c = 0; c < l.FieldCount(); ++c) {
                const QString value = l.Value(r, c).toString();
                if (!value.isEmpty())
                    tags.Add(l.FieldNames()[c] + u'=' + value);
            }
        }
    }
    return result;
}

// --- the queue -----------------------------------------------------------------------------------------

TWaybillPrintQueue::TWaybillPrintQueue(const IPrintProviderInternalPtr &provider)
    : TBasePrintQueue(provider), FSettings(std::make_shared<TWaybillPrintSettings>(nullptr, provider.get()))
{
}

// Prefers the queue's own provider and falls back to the global one, so a queue without a provider
// can still read orders and report errors.
std::shared_ptr<IPrintProvider> TWaybillPrintQueue::Engine()
{
    if (const IPrintProviderInternalPtr provider = Provider())
        return provider;
    return GetPrintProvider();
}

IDBProvider &TWaybillPrintQueue::Database()
{
    // The provider outlives the calls made on it here: the caller holds the queue, the engine its provider.
    return *Engine();
}

// The constructor already makes the object, so creating it here is only a fallback. The queue's
// orders all share this one instance.
IWaybillPrintSettingsPtr TWaybillPrintQueue::GetSettings()
{
    if (!FSettings)
        FSettings = std::make_shared<TWaybillPrintSettings>(std::dynamic_pointer_cast<IWaybillTemplate>(GetTemplate()), &Database());
    return FSettings;
}

IPrintTemplatePtr TWaybillPrintQueue::FindTemplate(const QString &code)
{
    return GetWaybillPrintTemplates(Engine())->ByCode(code);
}

// The cached courier belongs to the old template and has to go. GetSettings runs first to make
// sure FSettings exists before it is used directly. Setting the template can load stored values
// and, on a worker thread, wait for the user-interface thread. A template of another kind casts to
// null and leaves the settings without one.
void TWaybillPrintQueue::TemplateChanged()
{
    FLogisticsCompany.reset();
    GetSettings();
    FSettings->SetWaybillTemplate(std::dynamic_pointer_cast<IWaybillTemplate>(GetTemplate()));
}

// An empty result is not remembered: without a waybill template, or with one that yields no
// company, the next call looks again.
ILogisticsCompanyPtr TWaybillPrintQueue::GetLogisticsCompany()
{
    if (!FLogisticsCompany)
        if (const IWaybillTemplatePtr tpl = std::dynamic_pointer_cast<IWaybillTemplate>(GetTemplate()))
            FLogisticsCompany = tpl->GetCompany();
    return FLogisticsCompany;
}

// Queues the order without any of CheckOrder's tests; AddSelected runs them beforehand. The order
// itself is changed: it receives the settings as an extension, and empty package or goods
// descriptions are filled from them, while texts that came with the order stay.
int TWaybillPrintQueue::AddOrder(const IOrderItemPtr &order)
{
    auto item = TWaybillPrintItem::New(SharedAs<IPrintQueue>(*this), order);
    const IWaybillPrintSettingsPtr settings = GetSettings();
    // The processors group the queued orders by this extension.
    order->GetExts()->Add(settings);
    if (order->GetPackageDescription().isEmpty())
        order->SetPackageDescription(settings->GetPackageDescription());
    if (order->GetGoodsDescription().isEmpty())
        order->SetGoodsDescription(settings->GetGoodsName());
    return Add(item);
}

// The inner select turns the id into its group, so the whole parcel is loaded even though one
// order is named. The top-level order is the one whose top_tid sorts first: asking for B in a
// parcel of A and B returns A, with B as its sub-order.
IOrderItemPtr TWaybillPrintQueue::FindOrder(const QString &orderId)
{
    const std::vector<IOrderItemPtr> orders = TPrintOrderLoader(Database()).Load(
        QStringLiteral("t.top_xuhao IN (SELECT g.top_xuhao FROM top_trade g WHERE g.top_tid = :tid)"),
        {{QStringLiteral(":tid"), orderId}}, QStringLiteral("t.top_tid"));
    return orders.empty() ? nullptr : orders.front();
}

// Skips CheckOrder, as AddOrder does: a printed or refunded order is queued without a question.
int TWaybillPrintQueue::AddOrderId(const QString &orderId)
{
    const IOrderItemPtr order = FindOrder(orderId);
    return order ? AddOrder(order) : -1;
}

int TWaybillPrintQueue::AddSelected(TOrderPushOptions options)
{
    // Selects by group, like FindOrder: one locked row brings in its whole parcel, including rows
    // that are not locked. Sorting by top_xuhao first is what keeps a parcel's rows next to each
    // other for Load.
    const std::vector<IOrderItemPtr> orders = TPrintOrderLoader(Database()).Load(
        QStringLiteral("t.top_xuhao IN (SELECT g.top_xuhao FROM top_trade g WHERE g.top_lock_uid = :uid)"),
        {{QStringLiteral(":uid"), TableApiSession::CurrentUserId()}},
        QStringLiteral("t.top_xuhao,t.top_shop_kind,t.top_seller_nick,t.top_tid"));
    // One state serves the whole run: an asked flag or a dropped option recorded for one order
    // holds for the orders after it, but does not reach back to those already kept.
    TCheckState state;
    state.options = options;
    std::vector<IOrderItemPtr> kept;
    for (const IOrderItemPtr &order : orders)
        if (CheckOrder(order, state))
            kept.push_back(order);
    BeginUpdate();
    // Numbering waits until the checks are over, so the pages have no gaps: of three orders with
    // the second refused, the kept ones get page_no 1 and 2 and a total_page_count of 2.
    for (size_t i = 0; i < kept.size(); ++i) {
        kept[i]->GetTags().SetValue(QStringLiteral("total_page_count"), QString::number(kept.size()));
        kept[i]->GetTags().SetValue(QStringLiteral("page_no"), QString::number(i + 1));
        AddOrder(kept[i]);
    }
    EndUpdate();
    // Deleting has changed the stored orders even if nothing was queued, so the signal does not
    // depend on kept.
    if (state.deleted > 0)
        Workers().Signal(QStringLiteral("Orders.Changed"));
    return int(kept.size());
}

// Cancelling the input refuses silently, while a wrong entry refuses with a message. CheckOrder
// calls this only when a reprint key is set.
bool TWaybillPrintQueue::CanReprint()
{
    QString entry;
    if (!PrintEnginePrompts().Input(QStringLiteral("重复打印权限"), QStringLiteral("输入重复打印密码: "), entry, true))
        return false;
    // Compared here as the account's rights come down with the sign-in; the entry is wiped at once.
    if (!SecretMatches(entry, TGlobalApi::ReprintKey())) {
        PrintEnginePrompts().Inform(QStringLiteral("重复打印密码错误，不允许操作！"));
        return false;
    }
    return true;
}

// Decides whether an order may be queued. The first refusal ends the tests, so later questions are
// not asked for an order that is out anyway. The option bits act as permissions, and a user's
// refusal is recorded by dropping one. This is more than a test: it can show prompts and delete
// the order from the database.
bool TWaybillPrintQueue::CheckOrder(const IOrderItemPtr &order, TCheckState &state)
{
    const auto has = [&state](TOrderPushOption option) { return (state.options & OrderPushOption(option)) != 0; };
    const auto drop = [&state](TOrderPushOption option) { state.options &= TOrderPushOptions(~OrderPushOption(option)); };

    // 1. A waybill needs a phone or a mobile.
    if (order->GetReceiverMobile().isEmpty() && order->GetReceiverPhone().isEmpty()) {
        // This item only carries the error to the engine's listener; it is not added to the queue.
        auto item = TWaybillPrintItem::New(SharedAs<IPrintQueue>(*this), order);
        item->SetError(-2, QStringLiteral("收件人手机或联系电话至少有一个不能为空"));
        Engine()->Castor()->ReportEvent(item);
        return false;
    }
    // 2. Printed before.
    if (order->GetPrintTime().Value() > 43000.0) {
        // The question needs both opoPrinted and opoPrompt. Without opoPrompt the opoPrinted bit
        // alone decides, and without opoPrinted the order is left out silently.
        if (!state.askedPrinted && has(TOrderPushOption::opoPrinted) && has(TOrderPushOption::opoPrompt)) {
            const TPromptAnswer answer = PrintEnginePrompts().Ask(QStringLiteral("订单已打印"),
                                                                  QStringLiteral("勾选订单中含有已打印快递单的订单，是否再次进行打印？"));
            if (answer == TPromptAnswer::paYes) {
                if (!TGlobalApi::ReprintKey().isEmpty()) {
                    if (!CanReprint()) {
                        // Dropping the option turns away later printed orders as well, without
                        // asking for the password again.
                        drop(TOrderPushOption::opoPrinted);
                        return false;
                    }
                } else {
                    state.askedPrinted = true;
                }
            } else if (answer == TPromptAnswer::paNo) {
                state.askedPrinted = true;
                drop(TOrderPushOption::opoPrinted);
            }
        }
        if (!has(TOrderPushOption::opoPrinted))
            return false;
    }
    // 3. The order's status.
    switch (order->GetStatus()) {
    // No question is asked for these statuses; opoUnprint alone decides.
    case osBeforePay:
    case osAfterPay:
    case osPartSent:
        if (!has(TOrderPushOption::opoUnprint))
            return false;
        break;
    case osAfterSent:
    case osAfterSign:
    case osLocked:
        // Works like the question about printed orders, with its own flag and option, but a yes
        // needs no password.
        if (!state.askedSent && has(TOrderPushOption::opoSent) && has(TOrderPushOption::opoPrompt)) {
            const TPromptAnswer answer = PrintEnginePrompts().Ask(QStringLiteral("订单不需要打印"),
                                                                  QStringLiteral("勾选订单中含有已发货或已锁定的订单，是否重新打印？"));
            if (answer == TPromptAnswer::paYes) {
                state.askedSent = true;
            } else if (answer == TPromptAnswer::paNo) {
                state.askedSent = true;
                drop(TOrderPushOption::opoSent);
            }
        }
        if (!has(TOrderPushOption::opoSent))
            return false;
        break;
    // Statuses not named above pass without any option.
    default:
        break;
    }
    // 4. Refunds.
    if (order->GetRefundStatus() != TRefundStatus::rsNone) {
        // Here the answers work the other way round: yes means clean up and drops opoRefund, while
        // no keeps the option and lets refunded orders print.
        if (!state.askedRefund && has(TOrderPushOption::opoRefund) && has(TOrderPushOption::opoPrompt)) {
            const TPromptAnswer answer = PrintEnginePrompts().Ask(
                QStringLiteral("订单退款中"),
                QStringLiteral("选中的订单中含有退款或关闭的订单，点“是”系统自动\r\n清理退款或关闭的不打印该部分订单，点“否“继续打印？"));
            if (answer == TPromptAnswer::paYes) {
                state.askedRefund = true;
                drop(TOrderPushOption::opoRefund);
            } else if (answer == TPromptAnswer::paNo) {
                state.askedRefund = true;
            }
        }
        if (!has(TOrderPushOption::opoRefund)) {
            // askedRefund tells the user's yes apart from a caller that passed no opoRefund.
            // Orders are deleted only after that yes; with the option missing from the start they
            // are just left out.
            if (state.askedRefund) {
                // Deleting orders takes the delete right; without it they are only left out.
                if (!TGlobalApi::HasRight(TRight::tradeDel)) {
                    // The message appears once per run, however many orders it concerns.
                    if (!state.refusedDelete)
                        PrintEnginePrompts().Inform(QStringLiteral("您没有权限操作此功能，请联系店主开通权限！"));
                    state.refusedDelete = true;
                } else {
                    const QString tid = order->GetSerialNo();
                    // The row, its lines and its attributes go together or not at all.
                    Engine()->RunOnConnection([tid](TDbConnection &connection) {
                        TTradeOrderApi(&connection).DeleteTradeOrderTidByTid(tid);
                    });
                    // Reached only when the deletion did not throw; AddSelected uses the count to
                    // decide whether to announce a change.
                    ++state.deleted;
                }
            }
            return false;
        }
    }
    // 5. A parcel is as good as its worst sub-order.
    if (order->HasSubOrders()) {
        // Sub-orders share the state, so options dropped for the parent hold for them too. One
        // refusal leaves out the whole parcel, even if its other orders would pass.
        const IOrderItemsPtr subs = order->GetSubOrders();
        for (int i = 0; subs && i < subs->GetCount(); ++i)
            if (!CheckOrder(subs->GetItems(i), state))
                return false;
    }
    return true;
}
