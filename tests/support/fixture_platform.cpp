/*
 * Plays a marketplace from a JSON fixture held in memory. LoadOrders fills the platform with
 * orders, registered attributes and a table from cipher to plain text; the order service filters
 * and pages those orders for its shop and turns each chosen one into an order item through
 * FromJson. Items, services and shops keep no copy of the fixture but look up the platform through
 * their shop, so they also share its call counters and last arguments, which tests can read. A
 * lookup that finds no fixture platform yields empty or null results. Load the fixture before
 * asking for orders, since attributes are matched while an order is parsed.
 */
#include "support/fixture_platform.h"

#include "platform/couriers/logistics_service.h"
#include "platform/model/shop_ident.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/invoice.h"
#include "platform/orders/promotion_item.h"
#include "platform/shops/shop_platform_services.h"
#include "support/test_env.h"

#include <algorithm>

namespace {

Currency Money(const TJson &json, const char *name)
{
    return Currency::Parse(json.ValueByName(QString::fromLatin1(name)));
}

TDateTime Time(const TJson &json, const char *name)
{
    return TDateTime::Parse(json.ValueByName(QString::fromLatin1(name)));
}

TPrivacyValues Forms(const TJson &json)
{
    TPrivacyValues values = TPrivacyValues::Create(json.ValueByName("name"), json.ValueByName("mobile"),
                                                   json.ValueByName("phone"), json.ValueByName("address"));
    values.Invoked = true;
    return values;
}

// The class depends on the type and on whether "tax_id" is present. "simple" gives a
// TSimpleInvoice even with a tax_id; "normal" with a tax_id gives a TBaseTaxInvoice of type
// itNormal; "tax" without one gives a TBaseInvoice of type itTax. A name not in the table leaves
// the type itNone.
IInvoicePtr InvoiceFrom(const IOrderItemPtr &order, const TJson &json)
{
    static const std::pair<const char *, TInvoiceType> types[] = {
        {"simple", TInvoiceType::itSimple}, {"normal", TInvoiceType::itNormal},
        {"tax", TInvoiceType::itTax}, {"electronic", TInvoiceType::itElectronic}};
    TInvoiceType type = TInvoiceType::itNone;
    for (const auto &[name, value] : types)
        if (json.ValueByName("type") == QLatin1String(name))
            type = value;
    const QString title = json.ValueByName("title");
    if (type == TInvoiceType::itSimple)
        return std::make_shared<TSimpleInvoice>(order, type, title);
    if (!json.Contains("tax_id"))
        return std::make_shared<TBaseInvoice>(order, type, title);
    auto tax = std::make_shared<TBaseTaxInvoice>(order, type, title);
    tax->SetIdent(json.ValueByName("tax_id"));
    tax->SetBank(json.ValueByName("bank"));
    tax->SetBankAccount(json.ValueByName("account"));
    return tax;
}

} // namespace

// --- orders -------------------------------------------------------------------------------------------

std::shared_ptr<TFixturePlatform> TFixtureOrderItem::Platform() const
{
    // Null when the shop belongs to a platform of another class, so callers test the result.
    return std::dynamic_pointer_cast<TFixturePlatform>(PlatformOfShop(GetShop()));
}

// Runs for a new order from OrderFrom and again on the same object from Refresh, so it must cope
// with fields that are already filled.
void TFixtureOrderItem::FromJson(const TJson &source)
{
    TBaseOrderItem::FromJson(source);
    // The present number is the fallback: an order without "tid" keeps the one it was created
    // with.
    FSerialNo = source.ValueByName("tid", FSerialNo);
    FStatus = TShopPlatformServices::StrToOrderStatus(source.ValueByName("status"));
    FSource = TOrderSource::osOther;
    FCreateTime = Time(source, "created");
    FModifiedTime = Time(source, "modified");
    FPayTime = Time(source, "pay_time");
    FPushedTime = Time(source, "pushed");
    FBuyerNick = source.ValueByName("buyer_nick");
    FRemark = source.ValueByName("buyer_message");
    FSellerRemark = source.ValueByName("seller_memo");
    FFlag = TOrderFlag(source.IntByName("flag"));
    FPayAmount = Money(source, "payment");
    FGoodsAmount = Money(source, "total_fee");
    FDiscountAmount = Money(source, "discount_fee");
    FPlatformDiscount = Money(source, "platform_discount");
    FSellerDiscount = Money(source, "seller_discount");
    FPostFee = Money(source, "post_fee");
    FPrivacyKey = source.ValueByName("privacy_key");
    // "type": the order type's machine name (no type: the marketplace's type is not one we know).
    const QString type = source.ValueByName("type");
    if (!type.isEmpty())
        SetOrderType(std::make_shared<TBaseOrderType>(type, type, type, TFixedOrderTypes()));
    FSendByPlatform = source.BoolByName("send_by_platform");
    // There is no Clear here, unlike for the goods lines and attributes: OrderFrom puts the
    // caller's tags on the order before parsing, and the names listed in the JSON are then set on
    // top.
    const TJson &orderTags = source["order_tags"];
    for (int i = 0; i < orderTags.Count(); ++i)
        GetTags().SetValue(orderTags.NameAt(i), orderTags.ValueByName(orderTags.NameAt(i)));

    const TJson &receiver = source["receiver"];
    FReceiverName = receiver.ValueByName("name");
    FReceiverMobile = receiver.ValueByName("mobile");
    FReceiverPhone = receiver.ValueByName("phone");
    FReceiverEmail = receiver.ValueByName("email");
    FCountry = receiver.ValueByName("country");
    FProvince = receiver.ValueByName("state");
    FCity = receiver.ValueByName("city");
    FCounty = receiver.ValueByName("district");
    FTownship = receiver.ValueByName("town");
    FAddress = receiver.ValueByName("address");
    FZipCode = receiver.ValueByName("zip");

    // These are the marketplace's own forms of the buyer's data. DecryptParts does not use the
    // fields filled here; it reads "origin" again from the platform's copy of the order.
    const TJson &origin = source["origin"];
    FOriginBuyerNick = origin.ValueByName("nick");
    FOriginReceiverName = origin.ValueByName("name");
    FOriginReceiverMobile = origin.ValueByName("mobile");
    FOriginReceiverPhone = origin.ValueByName("phone");
    FOriginReceiverDetailAddr = origin.ValueByName("address");
    FOriginReceiverEmail = origin.ValueByName("email");
    // Only a key that is present replaces the masked or search forms; otherwise the item keeps
    // those it had.
    if (source.Contains("masked"))
        FMaskedValues = Forms(source["masked"]);
    if (source.Contains("search"))
        FSearchValues = Forms(source["search"]);

    const TJson &logistics = source["logistics"];
    SetLogisticsId(logistics.ValueByName("id"));
    FLogisticsCompanyCode = logistics.ValueByName("code");
    FLogisticsNo = logistics.ValueByName("no");
    FLogisticsServices = logistics.ValueByName("services");

    const IGoodsListPtr lines = GetGoodsList();
    // Emptied first, so that a Refresh replaces the lines instead of appending them a second time.
    lines->Clear();
    const TJson &items = source["lines"];
    for (int i = 0; i < items.Count(); ++i) {
        const TJson &line = items[i];
        // Relies on the order's goods list making items derived from TBaseGoodsItem.
        auto goods = std::dynamic_pointer_cast<TBaseGoodsItem>(lines->Add());
        goods->SetSerialNo(line.ValueByName("oid"));
        goods->SetId(line.ValueByName("num_iid"));
        goods->SetSkuId(line.ValueByName("sku_id"));
        goods->SetName(line.ValueByName("title"));
        goods->SetSn(line.ValueByName("outer_id"));
        goods->SetPrice(Money(line, "price"));
        goods->SetQuantity(quint32(line.IntByName("num")));
        goods->SetPayment(Money(line, "payment"));
        // Lines carry no status of their own and take the order's, so FStatus has to be set before
        // this loop.
        goods->SetStatus(FStatus);
        goods->GetSpec()->Parse(line.ValueByName("sku_properties"));
    }

    if (source.Contains("invoice"))
        SetInvoice(InvoiceFrom(Self(), source["invoice"]));
    const TJson &promotions = source["promotions"];
    for (int i = 0; i < promotions.Count(); ++i) {
        auto promotion = std::make_shared<TBasePromotionItem>(Self());
        promotion->SetCode(promotions[i].ValueByName("id"));
        promotion->SetName(promotions[i].ValueByName("name"));
        promotion->SetDescription(promotions[i].ValueByName("desc"));
        promotion->SetDiscount(Money(promotions[i], "discount"));
        GetPromotions()->Add(promotion);
    }
    // Kept as JSON; LogisticsTrace builds its events from it on each call.
    FTrace = source["trace"];

    // Every attribute the marketplace registered, found at its path in the order JSON.
    GetAttrs().Clear();
    // Without a fixture platform attrs is null and the loop does not run, which leaves the order
    // with no attributes.
    const std::shared_ptr<TFixturePlatform> platform = Platform();
    const IRegisteredExtAttrsPtr attrs = platform ? platform->GetRegisteredExtAttrs() : nullptr;
    for (int i = 0; attrs && i < attrs->GetCount(); ++i) {
        const IItemAttrPtr attr = attrs->GetItems(i);
        // A path that is missing in the order adds no entry, so the attribute's default is not
        // filled in here.
        if (const TJson *value = source.ItemByPath(attr->GetFieldName()))
            GetAttrs().Add(attr, FSerialNo, value->AsString());
    }
}

// Nothing is sent: the arguments are kept for the test to compare, and a second call overwrites
// them. The order's own status and logistics number do not change.
bool TFixtureOrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    SentCompanyId = companyId;
    SentLogisticsNo = logisticsNo;
    return true;
}

// Parses the platform's current JSON for this number into the same object, so a test can change
// the platform's order and see the item follow. With no match the item stays as it is; with
// several, the last one wins.
void TFixtureOrderItem::Refresh()
{
    const std::shared_ptr<TFixturePlatform> platform = Platform();
    if (!platform)
        return;
    for (const TJson &order : platform->Orders())
        if (order.ValueByName("tid") == FSerialNo)
            FromJson(order);
}

// Makes a new trace on each call, so changes to a returned one do not reach the next. An order
// without "trace" events gives an empty trace, not null.
ILogisticsTracePtr TFixtureOrderItem::LogisticsTrace()
{
    auto trace = std::make_shared<TBaseLogisticsTrace>(Self());
    for (int i = 0; i < FTrace.Count(); ++i) {
        const auto event = trace->Add();
        event->SetTime(Time(FTrace[i], "time"));
        event->SetStatus(FTrace[i].ValueByName("status"));
        event->SetAction(TLogisticsAction(FTrace[i].IntByName("action")));
    }
    return trace;
}

// Only counts the call; the arguments are dropped and the order's remark and flag stay as they
// were.
void TFixtureOrderItem::SetSellerRemarkAndFlag(const QString &, TOrderFlag)
{
    ++RemarkWrites;
}

// parts goes both ways: on entry it holds what the caller wants, and it comes back as 0 when
// nothing was decrypted, either for lack of a fixture platform or because the order is not in the
// fixture. On success it is left as it came.
void TFixtureOrderItem::DecryptParts(TOrderEncryptParts &parts)
{
    const std::shared_ptr<TFixturePlatform> platform = Platform();
    if (!platform) {
        parts = 0;
        return;
    }
    // Counted before the order is searched, so a call for an unknown order shows up too.
    ++platform->DecryptPartsCalls;
    platform->LastParts = parts;
    for (const TJson &order : platform->Orders()) {
        if (order.ValueByName("tid") != FSerialNo)
            continue;
        const TJson &origin = order["origin"];
        // The source is the fixture's cipher, not the receiver field, so a second call gives the
        // same result. All four fields are replaced whatever parts asked for.
        FReceiverName = platform->Decrypt(origin.ValueByName("name"));
        FReceiverMobile = platform->Decrypt(origin.ValueByName("mobile"));
        FReceiverPhone = platform->Decrypt(origin.ValueByName("phone"));
        FAddress = platform->Decrypt(origin.ValueByName("address"));
        return;
    }
    parts = 0;
}

IOrderItemPtr TFixtureOrderList::CreateOrder()
{
    // The number starts out empty; FromJson fills it from "tid".
    return std::make_shared<TFixtureOrderItem>(GetShop(), QString());
}

// --- order service ------------------------------------------------------------------------------------

std::shared_ptr<TFixturePlatform> TFixtureOrderService::Platform() const
{
    return std::dynamic_pointer_cast<TFixturePlatform>(PlatformOfShop(Shop()));
}

// The one filter behind the listing and fetching methods: it picks the orders of this shop that
// match the status and the time window and returns copies, oldest change first. Since every page
// is cut from this same order, consecutive pages neither overlap nor skip while the fixture stays
// unchanged.
std::vector<TJson> TFixtureOrderService::ShopOrders(TOrderStatus status, const TDateTime &start,
                                                    const TDateTime &end) const
{
    std::vector<TJson> found;
    const std::shared_ptr<TFixturePlatform> platform = Platform();
    const IShopItemPtr shop = Shop();
    if (!platform || !shop)
        return found;
    for (const TJson &order : platform->Orders()) {
        // An order that names no seller belongs to every shop; otherwise the seller must equal the
        // shop's platform account.
        const QString seller = order.ValueByName("seller");
        if (!seller.isEmpty() && seller != shop->GetPlatformAccount())
            continue;
        const TDateTime modified = Time(order, "modified");
        // Both ends are included and an unset end is open: with a window from 10:00 to 11:00,
        // orders changed at exactly 10:00 or 11:00 are kept.
        if ((start.IsSet() && modified < start) || (end.IsSet() && modified > end))
            continue;
        if (status != osAny && TShopPlatformServices::StrToOrderStatus(order.ValueByName("status")) != status)
            continue;
        found.push_back(order);
    }
    // The stable sort leaves orders with equal times in fixture order, which keeps paging
    // repeatable.
    std::stable_sort(found.begin(), found.end(),
                     [](const TJson &a, const TJson &b) { return Time(a, "modified") < Time(b, "modified"); });
    return found;
}

IOrderItemPtr TFixtureOrderService::OrderFrom(const TJson &json, TTagList *options)
{
    IOrderItemPtr order = CreateOrder(json.ValueByName("tid"));
    // Must come before FromJson: Assign after it could wipe out the tags read from "order_tags".
    if (options)
        order->GetTags().Assign(*options);
    order->FromJson(json);
    return order;
}

// Searches only what ShopOrders lets through, so an order of another seller gives null even though
// the platform holds it.
IOrderItemPtr TFixtureOrderService::GetOrder(const QString &orderId)
{
    for (const TJson &order : ShopOrders(osAny, TDateTime(), TDateTime()))
        if (order.ValueByName("tid") == orderId)
            return OrderFrom(order, nullptr);
    return nullptr;
}

IOrderItemsPtr TFixtureOrderService::ListOrderNumbers(TOrderStatus status, int page, int pageSize,
                                                      const std::vector<IOrderTypePtr> &orderTypes,
                                                      TRefundStatus refundStatus)
{
    // The types are recorded for the test but do not narrow the result. What comes back are fully
    // parsed orders, and the call counts in FetchCalls.
    LastOrderTypes = orderTypes;
    return FetchOrders(status, page, TDateTime(), TDateTime(), pageSize, refundStatus);
}

// total is the number of matches before paging, not the size of the returned page. The first
// argument and the refund status have no influence.
IOrderItemsPtr TFixtureOrderService::FetchOrders(quint8, TOrderStatus status, const TDateTime &start,
                                                 const TDateTime &end, int page, int pageSize, TRefundStatus,
                                                 int &total)
{
    ++FetchCalls;
    const std::vector<TJson> orders = ShopOrders(status, start, end);
    total = int(orders.size());
    IOrderItemsPtr list = CreateOrderList();
    // Pages count from 1, and 0 or less is taken as the first. With 120 orders and 50 a page, page
    // 2 starts at index 50 and ends before 100; page 3 returns the last 20.
    const int first = std::max(page - 1, 0) * pageSize;
    for (int i = first; i < total && i < first + pageSize; ++i)
        list->Add(OrderFrom(orders[size_t(i)], nullptr));
    return list;
}

IOrderItemsPtr TFixtureOrderService::FetchOrders(TOrderStatus status, int page, const TDateTime &start,
                                                 const TDateTime &end, int pageSize, TRefundStatus refundStatus)
{
    int total = 0;
    // The total is dropped, and the leading 1 only fills a parameter that the other overload
    // ignores.
    return FetchOrders(1, status, start, end, page, pageSize, refundStatus, total);
}

// Gives short summaries without building order items and does not count in FetchCalls. start, page
// and pageSize are references but are left unchanged.
IOrderSummaryItemsPtr TFixtureOrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end,
                                                       int &page, int &pageSize, qint32, TTagList *options)
{
    const std::vector<TJson> orders = ShopOrders(status, start, end);
    auto summaries = std::make_shared<TOrderSummaryItems>();
    summaries->SetTotal(int(orders.size()));
    const int first = std::max(page - 1, 0) * pageSize;
    const int last = std::min(first + pageSize, int(orders.size()));
    // A page past the end makes last smaller than first: page 4 of 120 orders at 50 a page has
    // first 150 and last 120, so the count is raised from -30 to 0 and the loop does not run.
    summaries->SetCount(std::max(last - first, 0));
    for (int i = first; i < last; ++i) {
        TOrderSummaryItem item;
        item.Id = orders[size_t(i)].ValueByName("tid");
        item.SellerRemark = orders[size_t(i)].ValueByName("seller_memo");
        item.Modified = Time(orders[size_t(i)], "modified");
        item.Flag = TOrderFlag(orders[size_t(i)].IntByName("flag"));
        // The index restarts at 0 on each page, while i runs over all matches.
        summaries->SetItems(i - first, item);
    }
    // Tells the caller whether to ask for another page: with 120 orders, page 2 ends at 100 and
    // gives "true", page 3 ends at 120 and gives "false".
    if (options)
        options->SetValue(QStringLiteral("hasNext"), last < int(orders.size()) ? QStringLiteral("true")
                                                                               : QStringLiteral("false"));
    return summaries;
}

// The result follows the time of change, not the order of the ids. Unknown ids are skipped without
// an error, an id given twice does not double its order, and spaces around commas are not trimmed,
// so they prevent a match.
IOrderItemsPtr TFixtureOrderService::FetchOrdersByIds(const QString &orderIds, TTagList *options)
{
    ++FetchCalls;
    LastFetchIds = orderIds;
    const QStringList ids = orderIds.split(u',', Qt::SkipEmptyParts);
    IOrderItemsPtr list = CreateOrderList();
    for (const TJson &order : ShopOrders(osAny, TDateTime(), TDateTime()))
        if (ids.contains(order.ValueByName("tid")))
            list->Add(OrderFrom(order, options));
    return list;
}

// Matches ids as FetchOrdersByIds does but reads only the status from the JSON and leaves the
// counters alone. The refund status is rsNone for each order.
std::vector<TSimpleOrderStatus> TFixtureOrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> statuses;
    const QStringList ids = orderIds.split(u',', Qt::SkipEmptyParts);
    for (const TJson &order : ShopOrders(osAny, TDateTime(), TDateTime()))
        if (ids.contains(order.ValueByName("tid")))
            statuses.push_back({order.ValueByName("tid"),
                                TShopPlatformServices::StrToOrderStatus(order.ValueByName("status")),
                                TRefundStatus::rsNone});
    return statuses;
}

IOrderItemPtr TFixtureOrderService::CreateOrder(const QString &serialNo)
{
    return std::make_shared<TFixtureOrderItem>(Shop(), serialNo);
}

IOrderItemsPtr TFixtureOrderService::CreateOrderList()
{
    return std::make_shared<TFixtureOrderList>(Shop());
}

IRegisteredExtAttrsPtr TFixtureOrderService::GetExtAttrs()
{
    const std::shared_ptr<TFixturePlatform> platform = Platform();
    return platform ? platform->GetRegisteredExtAttrs() : nullptr;
}

// --- goods and shops ----------------------------------------------------------------------------------

IOrderServicePtr TFixtureShop::GetOrderService()
{
    // Created on first use and then kept, so the service's recorded calls survive between
    // requests. weak_from_this yields the shop only if a shared_ptr already owns it, so this must
    // not be called from a constructor.
    if (!FOrderService)
        FOrderService = std::make_shared<TFixtureOrderService>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()));
    return FOrderService;
}

IGoodsServicePtr TFixtureShop::GetGoodsService()
{
    if (!FGoodsService)
        FGoodsService = std::make_shared<TFixtureGoodsService>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()));
    return FGoodsService;
}

// Returns one text per cipher, in the same order, so a caller can pair them by index; without a
// fixture platform the list is empty.
QStringList TFixtureCipherShop::GetPlainText(const std::vector<TOrderCipher> &ciphers, int)
{
    const auto platform = std::dynamic_pointer_cast<TFixturePlatform>(PlatformOfShop(
        std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock())));
    QStringList texts;
    if (!platform)
        return texts;
    ++platform->PlainTextCalls;
    platform->LastCiphers = ciphers;
    // A cipher missing from the table comes back unchanged rather than being left out, which keeps
    // the indexes aligned.
    for (const TOrderCipher &cipher : ciphers)
        texts.append(platform->Decrypt(cipher.Cipher));
    return texts;
}

IShopItemPtr TFixtureShopService::CreateShop()
{
    const auto shops = std::dynamic_pointer_cast<IShopService>(weak_from_this().lock());
    const auto platform = std::dynamic_pointer_cast<TFixturePlatform>(GetPlatformService());
    // The choice is made once, as the shop is created; turning CipherShops on later does not
    // change shops that already exist.
    if (platform && platform->CipherShops())
        return std::make_shared<TFixtureCipherShop>(shops);
    return std::make_shared<TFixtureShop>(shops);
}

// --- platform -----------------------------------------------------------------------------------------

TFixturePlatform::TFixturePlatform(const QString &code)
    : TPrivacyTailPlatform<TPlainPlatform>(code), FAttrs(std::make_shared<TRegisteredExtAttrs>())
{
    SetPrivacyTailChar(u'-');
}

// Returns false before changing anything when the fixture does not parse or its root is not an
// object. Loading a second fixture adds its attributes and orders to those already there but
// replaces the cipher table.
bool TFixturePlatform::LoadOrders(const QString &fixtureName)
{
    TJsonParseError error;
    const TJson root = TJson::Parse(ReadFixture(fixtureName), &error);
    if (!error.ok || !root.IsObject())
        return false;
    const TJson &attrs = root["attrs"];
    for (int i = 0; i < attrs.Count(); ++i) {
        const TJson &a = attrs[i];
        // "field" is the path at which TFixtureOrderItem::FromJson later looks for the attribute's
        // value in each order.
        const TItemExtAttrPtr attr = FAttrs->Add(int(a.IntByName("id")), 0, QStringLiteral("top_trade"),
                                                 a.ValueByName("field"), a.ValueByName("name"), {},
                                                 a.ValueByName("default"));
        attr->SetShortName(a.ValueByName("short"));
    }
    FCiphers = root["ciphers"];
    const TJson &orders = root["orders"];
    for (int i = 0; i < orders.Count(); ++i)
        FOrders.push_back(orders[i]);
    return true;
}

IShopItemPtr TFixturePlatform::AddShop(const QString &account, qint64 id)
{
    const IShopItemPtr shop = GetShopService()->Add();
    // The account is what ShopOrders compares with an order's "seller", so it must match the
    // fixture's spelling; it also serves as the shop's name.
    shop->SetPlatformAccount(account);
    shop->SetName(account);
    shop->SetId(id);
    shop->SetIsClient(true);
    return shop;
}

QString TFixturePlatform::Decrypt(const QString &cipher) const
{
    // The cipher is its own fallback, so text that was never encrypted passes through: with a
    // table of "x1" to "abc", "x1" gives "abc" and "x2" gives "x2".
    return FCiphers.ValueByName(cipher, cipher);
}

IShopServicePtr TFixturePlatform::CreateShopService()
{
    // Needs the platform to be owned by a shared_ptr already; during construction the lock would
    // yield null.
    return std::make_shared<TFixtureShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

ILogisticsServicePtr TFixturePlatform::CreateLogisticsService()
{
    auto couriers = std::make_shared<TBaseLogisticsService>();
    // Without a file name the service is returned with no fixture couriers loaded into it.
    if (!FCouriersFile.isEmpty())
        couriers->LoadFromFile(FixturePath(FCouriersFile));
    return couriers;
}
