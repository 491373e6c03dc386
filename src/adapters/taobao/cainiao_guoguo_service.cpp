/*
 * Books, prices, reprints and cancels parcel pickups for one shop through the gateway and keeps
 * the local tables in step. Requests made for a shop go through Rest, which adds the shop id,
 * resends while the gateway asks for it and raises on refusal. A booking runs from the ticked rows
 * of "top_trade" to orders, to the gateway, back onto the orders by group number and into
 * "top_guoguo", from which reprint and cancel work later. The functions at the end hold the
 * current service, warm its caches on a worker and recalculate the price preview when the order
 * selection changes.
 */
#include "adapters/taobao/cainiao_guoguo_service.h"

#include "adapters/taobao/cainiao_guoguo_pages.h"
#include "adapters/taobao/taobao_json.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "data/client_dm.h"
#include "data/query/database_provider.h"
#include "data/table_api.h"
#include "platform/areas/contact_data.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/areas/split_address.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"

#include <QDateTime>

#include <cmath>

using TaobaoJson::Text;

namespace {

const QString CainiaoGuoguoLogTag = QStringLiteral("[菜鸟裹裹]");

// Guards Current, which is set and read from different threads. It is held just for the assignment
// or the copy, never during a gateway call.
std::mutex CurrentLock;
IGuoGuoServicePtr Current;

// Empty when no gateway client is running; the pickup record is then saved without a creator name.
QString UserName()
{
    IVlmHelper *helper = IVlmHelper::Current();
    return helper ? helper->GetUserName() : QString();
}

// Asks the current connection settings on each call, so the SQL follows the database now in use.
const TSqlDialect &Dialect()
{
    return TSqlDialect::Of(TfrmClientDm::CurrentSettings().Dialect());
}

// Fractions of a gram are cut off, not rounded: 0.5 kg gives 500 and 1.2345 kg gives 1234.
qint64 Grams(double kg)
{
    return qint64(std::trunc(kg * 1000.0));
}

// The courier of a Taobao company code, nullptr when the table does not know it.
ILogisticsCompanyPtr CainiaoGuoguoTaobaoCourier(const QString &code)
{
    const auto platform = TTaobaoShopPlatformService::Instance();
    if (!platform || code.isEmpty())
        return nullptr;
    const ILogisticsServicePtr couriers = platform->GetLogisticsService();
    return couriers ? couriers->ByCode(code) : nullptr;
}

// Has the form FromJson expects for turning a company code into a name. An unknown code gives an
// empty name, not an error.
QString TaobaoCourierName(const QString &code)
{
    const ILogisticsCompanyPtr courier = CainiaoGuoguoTaobaoCourier(code);
    return courier ? courier->GetFullName() : QString();
}

// Leaves the order's courier as it was when the code is empty or not in the table.
void SetCourierId(IOrderItem &order, const QString &companyCode)
{
    if (const ILogisticsCompanyPtr courier = CainiaoGuoguoTaobaoCourier(companyCode))
        order.SetLogisticsId(QString::number(courier->GetId()));
}

// Every marketplace wait of the pickup service goes through the runtime clock, so tests do not wait.
void RandomWait()
{
    // The random length, below RetryWaitMs, keeps several clients that were turned away together
    // from coming back at the same moment.
    TClock::Current().Sleep(RandomBelow(TCainiaoGuoGuoService::RetryWaitMs));
}

// The pickup's rule for one reply: true to accept it, false to send the request again (only while it
// was re-sent fewer than three times); a refusal raises.
bool JudgeReply(const QString &method, const IVlmResponsePtr &r)
{
    // Three shapes of answer are told apart below: an object with "result", an object with an
    // error response, and anything else, which is accepted as it is.
    TJson data = r->GetData();
    // Taobao's refusal arrives as the gateway's error with its JSON in the message.
    if (data.IsNull() && !r->GetSuccess()) {
        TJson parsed;
        if (parsed.TryParse(r->GetMessage().toUtf8()))
            data = std::move(parsed);
    }
    const IVlmRequestPtr request = r->GetRequest();
    // A reply without its request can never ask for a retry. The loop in Rest relies on this:
    // after a false result it uses the request without testing it for null.
    const bool canRetry = request && request->GetRetryTimes() < TCainiaoGuoGuoService::MaxRetries;
    QString message, code, subCode;
    const TJson *errorObject = nullptr;
    if (const TJson *result = data.IsObject() ? data.Find(QStringLiteral("result")) : nullptr) {
        // The retry wish is looked at before "success", so a reply with both members true is sent
        // again while tries are left. Once they are used up, "success" alone decides.
        if (result->BoolByName(QStringLiteral("retry")) && canRetry)
            return false;
        // A result without a "success" member counts as a success; only an explicit false leads on
        // to the refusal.
        if (result->BoolByName(QStringLiteral("success"), true))
            return true;
        message = GuoGuoJson::Text(*result, QStringLiteral("statusMessage"));
        code = GuoGuoJson::Text(*result, QStringLiteral("statusCode"));
        errorObject = result;
    } else {
        errorObject = data.IsObject() ? data.Find(QStringLiteral("errorResponse")) : nullptr;
        if (!errorObject && data.IsObject())
            errorObject = data.Find(QStringLiteral("error_response"));
        if (!errorObject)
            return true;
        // The error object may use either spelling. The snake-case member wins, and the camel-case
        // one is read when the first is missing or empty.
        const auto member = [errorObject](const char *snake, const char *camel) {
            const QString value = GuoGuoJson::Text(*errorObject, QString::fromLatin1(snake));
            return value.isEmpty() ? GuoGuoJson::Text(*errorObject, QString::fromLatin1(camel)) : value;
        };
        // The sub message is preferred as the more specific text; the general "msg" serves only
        // when neither spelling of it is present.
        message = errorObject->Contains(QStringLiteral("sub_msg")) || errorObject->Contains(QStringLiteral("subMsg"))
                      ? member("sub_msg", "subMsg")
                      : GuoGuoJson::Text(*errorObject, QStringLiteral("msg"));
        code = GuoGuoJson::Text(*errorObject, QStringLiteral("code"));
        subCode = member("sub_code", "subCode");
    }
    // The translation table may replace both the message and this starting code. A refusal it
    // turns into -8 is sent again while tries are left; every other code, and -8 after the last
    // try, raises with the error object's JSON attached.
    int internalCode = -16;
    TVlmHelper::GetCurrent().GetErrorTranslation(method, code, subCode, message, internalCode);
    if (internalCode == -8 && canRetry)
        return false;
    throw EShopException(internalCode, message, errorObject->ToString());
}

// The pickup data hangs on the order as an extension, at most one per order through this function.
// Booking passes create = true; saving passes false, so an order that was never booked yields null
// instead of an empty record.
std::shared_ptr<TCaiNiaoGuoGuoPickupData> PickupDataOf(const IOrderItemPtr &order, bool create)
{
    const IExtensionListPtr exts = order->GetExts();
    if (auto found = exts->ByType<TCaiNiaoGuoGuoPickupData>())
        return found;
    if (!create)
        return nullptr;
    auto data = std::make_shared<TCaiNiaoGuoGuoPickupData>();
    exts->Add(data);
    return data;
}

// Resolves platform, then its shop service, then the account name; a gap at any step gives null,
// and the callers then build no order for that row.
IShopItemPtr ShopOf(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    if (!platform)
        return nullptr;
    const IShopServicePtr shops = platform->GetShopService();
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// A new order of the shop with the receiver of a top_trade row (its plain columns).
IOrderItemPtr OrderFromRow(const IShopItemPtr &shop, const TDataSet &row, const QString &serialNo)
{
    const IOrderServicePtr service = shop->GetOrderService();
    const IOrderItemPtr order = service ? service->CreateOrder(serialNo) : nullptr;
    // The setters exist on the base class, not on the interface. An order of another class is
    // given up here, so callers may cast a returned order to TBaseOrderItem without a further
    // test.
    auto *base = dynamic_cast<TBaseOrderItem *>(order.get());
    if (!base)
        return nullptr;
    const auto text = [&row](const char *name) { return row.FieldByName(QString::fromLatin1(name)).AsString(); };
    base->SetReceiverName(text("top_plain_recv_name"));
    base->SetReceiverMobile(text("top_plain_recv_mobile"));
    base->SetProvince(text("top_receiver_state"));
    base->SetCity(text("top_receiver_city"));
    base->SetCounty(text("top_receiver_district"));
    base->SetAddress(text("top_plain_recv_addr"));
    // The rows come from different SELECTs, so the privacy key is read only when the row has that
    // column.
    if (row.HasField(QStringLiteral("top_privacy_key")))
        base->SetPrivacyKey(text("top_privacy_key"));
    return order;
}

void AddGoodsLine(const IOrderItemPtr &order, const QString &title)
{
    const IGoodsItemPtr line = order->GetGoodsList()->Add();
    if (auto *goods = dynamic_cast<TBaseGoodsItem *>(line.get()))
        goods->SetName(title);
}

// Copies the whole row, column names as tag names and values as text, so later steps can read
// trade fields the order has no property for.
void CopyRowToTags(const IOrderItemPtr &order, const TDataSet &row)
{
    TTagList &tags = order->GetTags();
    for (const QString &name : row.FieldNames())
        tags.SetValue(name, row.FieldByName(name).AsString());
}

// The order's own sender takes precedence over the shop's seller. The name and the mobile fall
// back separately, so an order with only a name keeps it and takes the seller's mobile.
QString SenderName(IOrderItem &order, const TContactData &seller)
{
    const QString name = order.GetSender().Name();
    return name.isEmpty() ? seller.Name() : name;
}

QString SenderMobile(IOrderItem &order, const TContactData &seller)
{
    const QString mobile = order.GetSender().Mobile();
    return mobile.isEmpty() ? seller.Mobile() : mobile;
}

} // namespace

// Empty when the service, the shop or the seller's address is missing. Both methods below compare
// with or fall back to this value.
QString TCaiNiaoGuoGuoSettings::ShopAddress() const
{
    if (FService)
        if (const IShopItemPtr shop = FService->GetShop())
            if (TSplitAddress *address = shop->GetSeller().GetAddressEx())
                return address->GetFullAddress();
    return QString();
}

QString TCaiNiaoGuoGuoSettings::GetSenderAddress()
{
    return FSenderAddress.isEmpty() ? ShopAddress() : FSenderAddress;
}

// An address equal to the shop's is stored as empty, meaning "use the shop's". GetSenderAddress
// then follows a later change of the shop address; a stored copy would stay at the old one.
// Setting an empty text has the same effect.
void TCaiNiaoGuoGuoSettings::SetSenderAddress(const QString &value)
{
    FSenderAddress = value == ShopAddress() ? QString() : value;
}

TCainiaoGuoGuoService::TCainiaoGuoGuoService(const IShopItemPtr &shop) : FShop(shop) {}

TCainiaoGuoGuoService::~TCainiaoGuoGuoService() = default;

QString TCainiaoGuoGuoService::SellerMobile() const
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return QString();
    // Right after sign-in the shop may not be read yet, or still be reading its seller's default address
    // on another thread: without a mobile, asking for its seller id reads it once (or waits for the read
    // under way), so the mobile is taken from a read shop.
    if (shop->GetSeller().Mobile().isEmpty())
        if (const auto taobao = std::dynamic_pointer_cast<TTaobaoShopItem>(shop))
            taobao->GetPlatformAccountId();
    return shop->GetSeller().Mobile();
}

QString TCainiaoGuoGuoService::MissingMobileText(const QString &shopName)
{
    return QString::fromUtf8("店铺 %1 未设置发件人联系方式信息（卖家手机），无法使用菜鸟裹裹寄件。"
                             "请到店铺授权中设置店铺的联系人相关信息。")
        .arg(shopName);
}

// Returns the trimmed mobile or raises, so a mobile of blanks counts as missing. The message names
// the shop, or its platform account when the shop has no name. Call it before reading the seller's
// mobile directly, because SellerMobile may first have to get the shop read.
QString TCainiaoGuoGuoService::RequireSellerMobile() const
{
    const QString mobile = SellerMobile().trimmed();
    if (mobile.isEmpty()) {
        const IShopItemPtr shop = GetShop();
        RaiseShopError(ShopErrorCode::InvalidValue,
                       MissingMobileText(shop ? (shop->GetName().isEmpty() ? shop->GetPlatformAccount() : shop->GetName()) : QString()));
    }
    return mobile;
}

// Joined without separators, from the largest area to the smallest; a part that is empty simply
// adds nothing.
QString TCainiaoGuoGuoService::FullAddress(const IOrderItem &order)
{
    return order.GetProvince() + order.GetCity() + order.GetCounty() + order.GetTownship() + order.GetAddress();
}

// The common path of the pickup requests made for a shop. Parameters are taken by value because
// the shop id is appended to the caller's list. A missing shop, a shop id of 0 and a missing
// gateway client raise before anything is sent.
TJson TCainiaoGuoGuoService::Rest(const QString &method, THttpPairs params)
{
    const IShopItemPtr shop = GetShop();
    if (!shop || shop->GetId() == 0)
        RaiseShopError(ShopErrorCode::NotAuthorised, QString::fromUtf8("店铺未授权或授权已过期，请重新授权"));
    THttpPair shopId;
    shopId.SetPair(QStringLiteral("shopId"), shop->GetId(), true);
    params.push_back(shopId);
    IVlmHelper *helper = IVlmHelper::Current();
    if (!helper)
        RaiseShopError(-1, QString::fromUtf8("网关客户端尚未启动"));
    const IVlmResponsePtr reply = helper->Rest(method, params, QString::fromLatin1(Gateway), {}, true);
    // Each reply is judged again after a retry: a second "busy" answer is no success, and no later
    // answer goes unchecked.
    reply->CheckSuccess([&method](const IVlmResponsePtr &r) {
        while (!JudgeReply(method, r)) {
            // Read before the retry so the two counts can be compared afterwards. JudgeReply gives
            // false only for a reply that has a request, so the pointer is not null here.
            const IVlmRequestPtr request = r->GetRequest();
            const int sent = request->GetRetryTimes();
            RandomWait();
            request->Retry();
            // An unchanged count means that Retry sent nothing. Without this exit the loop would
            // judge the same old answer for ever, since the limit in JudgeReply depends on the
            // count going up.
            if (request->GetRetryTimes() == sent)
                break;
        }
    });
    return reply->GetData();
}

// Created on first use under the lock, so two threads cannot each make one. All callers share this
// object, and a change made by one is seen by the others.
IGuoGuoServiceSettingsPtr TCainiaoGuoGuoService::GetSettings()
{
    std::lock_guard lock(FCacheLock);
    if (!FSettings)
        FSettings = std::make_shared<TCaiNiaoGuoGuoSettings>(this);
    return FSettings;
}

// The preview is calculated on a worker and may be read elsewhere, so the pointer is copied under
// the lock; the caller's copy stays valid when a newer preview replaces it.
IGuoguoOrderPreviewPtr TCainiaoGuoGuoService::LastPreview() const
{
    std::lock_guard lock(FCacheLock);
    return FLastPreview;
}

void TCainiaoGuoGuoService::SetLastPreview(IGuoguoOrderPreviewPtr preview)
{
    std::lock_guard lock(FCacheLock);
    FLastPreview = std::move(preview);
}

// Served from the cache when the location was fetched before. An answer without a usable item is
// not cached, so the next call asks again.
IAdResourcePtr TCainiaoGuoGuoService::GetAdResource(const QString &location)
{
    {
        std::lock_guard lock(FCacheLock);
        if (auto found = FBannerAds.find(location); found != FBannerAds.end())
            return found->second;
    }
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessAdvGet"), {HttpPair(QStringLiteral("location"), location, false, true)});
    const TJson *item = reply.ItemByPath(QStringLiteral("result.dataList"));
    if (!item || !item->IsObject())
        return nullptr;
    auto ad = std::make_shared<TCainiaoGuoGuoAdResource>(*item);
    std::lock_guard lock(FCacheLock);
    FBannerAds[location] = ad;
    return ad;
}

std::vector<TStringPair> TCainiaoGuoGuoService::GetCancelReasons()
{
    {
        std::lock_guard lock(FCacheLock);
        // Empty doubles as "not fetched yet", so an empty answer is asked for again the next time.
        if (!FCancelReasons.empty())
            return FCancelReasons;
    }
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessUniversalCancelreasonGet"), {Text(QStringLiteral("mobile"), RequireSellerMobile(), true)});
    std::vector<TStringPair> reasons;
    for (const TJson *item : GuoGuoJson::Items(reply, QStringLiteral("result.dataList.cancelReasonList")))
        reasons.push_back({GuoGuoJson::Text(*item, QStringLiteral("code")), GuoGuoJson::Text(*item, QStringLiteral("desc"))});
    std::lock_guard lock(FCacheLock);
    FCancelReasons = reasons;
    return reasons;
}

IGuoGuoServiceItemPtr TCainiaoGuoGuoService::GetUsableServices()
{
    THttpPairs params;
    // Here the mobile is optional and left out when unknown, while the calls that use
    // RequireSellerMobile refuse to run without it.
    const QString mobile = SellerMobile();
    if (!mobile.isEmpty())
        params.push_back(Text(QStringLiteral("mobile"), mobile, true));
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessUsableservices"), params);
    const TJson *data = reply.ItemByPath(QStringLiteral("result.data"));
    return data && data->IsObject() ? std::make_shared<TCaiNiaoGuoGuoServiceItem>(*data) : nullptr;
}

IGuoguoPrecheckResultPtr TCainiaoGuoGuoService::Precheck()
{
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessPrecheck"), {Text(QStringLiteral("mobile"), RequireSellerMobile(), true)});
    const TJson *data = reply.ItemByPath(QStringLiteral("result.data"));
    return data && data->IsObject() ? std::make_shared<TGuoGuoPrecheckResult>(*data) : nullptr;
}

IGuoGuoOrderStatusPtr TCainiaoGuoGuoService::GetStatus(const QString &orderId)
{
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessOrderstatusGet"),
                             {Text(QStringLiteral("mobile"), RequireSellerMobile(), true), HttpPair(QStringLiteral("tdOrderId"), orderId, true)});
    const TJson *data = reply.ItemByPath(QStringLiteral("result.data"));
    return data && data->IsObject() ? std::make_shared<TGuoGuoOrderStatus>(*data) : nullptr;
}

// Asks for the price of a set of orders without booking them. At most MaxPackages orders are sent,
// and the preview is given the number really sent, which may be smaller than the number passed in.
IGuoguoOrderPreviewPtr TCainiaoGuoGuoService::PreviewOrders(const std::vector<IOrderItemPtr> &orders)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return nullptr;
    // Called for its check alone: it raises without a mobile and makes sure the shop has been read
    // before seller.Mobile() is used below.
    RequireSellerMobile();
    const IGuoGuoServiceSettingsPtr settings = GetSettings();
    const TContactData &seller = shop->GetSeller();
    // One number for the whole request, the current time in seconds; the packages of a preview all
    // carry it. The booking uses the order's group number instead, because there the answers must
    // find their orders again.
    const qint64 packageId = QDateTime::currentSecsSinceEpoch();
    THttpPairs packages;
    const int count = std::min<int>(int(orders.size()), MaxPackages);
    for (int i = 0; i < count; ++i) {
        const IOrderItem &order = *orders[size_t(i)];
        // The order's serial number goes along only when there is a privacy key; without one the
        // field is passed empty.
        const bool keyed = !order.GetPrivacyKey().isEmpty();
        THttpPairs receiver{Text(QStringLiteral("fullAddressDetail"), FullAddress(order), true),
                            Text(QStringLiteral("mobile"), order.GetReceiverMobile(), true),
                            HttpPair(QStringLiteral("name"), order.GetReceiverName(), false, true)};
        THttpPairs sender{HttpPair(QStringLiteral("fullAddressDetail"), settings->GetSenderAddress(), false, true),
                          Text(QStringLiteral("mobile"), seller.Mobile(), true),
                          HttpPair(QStringLiteral("name"), seller.Name(), false, true)};
        THttpPairs package{HttpPair(QStringLiteral("weight"), Grams(settings->GetPackageWeight()), true),
                           HttpPair(QStringLiteral("packgeId"), packageId, false, true),
                           HttpPair(QStringLiteral("receiver"), receiver, false, true),
                           HttpPair(QStringLiteral("sender"), sender, false, true),
                           Text(QStringLiteral("oaid"), order.GetPrivacyKey(), false, true),
                           HttpPair(QStringLiteral("taobaoOrderId"), keyed ? order.GetSerialNo() : QString(), false, true)};
        packages.push_back(HttpPair(QString(), package, false, true));
    }
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessPreorderviewGet"),
                             {Text(QStringLiteral("mobile"), seller.Mobile(), true),
                              HttpPair(QStringLiteral("packageInfoList"), packages, true, false, true)});
    const TJson *data = reply.ItemByPath(QStringLiteral("result.data"));
    return data && data->IsObject() ? std::make_shared<TGuoguoOrdersPreview>(*data, count) : nullptr;
}

// Turns the rows this session has locked into orders, at most MaxPackages of them. The short form
// is enough for a price; the booking form adds buyer, group number and the title of the trade's
// first item, which the gateway request and the saved record need.
std::vector<IOrderItemPtr> TCainiaoGuoGuoService::SelectedOrders(bool forBooking)
{
    // The user name is bound: a name with a quote in it selects that user's rows and nothing else.
    QString sql = forBooking
                      ? QStringLiteral("SELECT DISTINCT top_xuhao,top_shop_kind,top_seller_nick,top_buyer_nick,top_plain_recv_name,"
                                       "top_plain_recv_mobile,top_receiver_state,top_receiver_city,top_receiver_district,"
                                       "top_plain_recv_addr,top_type,top_agent_nick,(SELECT top_title FROM top_order WHERE "
                                       "top_order.top_tid = top_trade.top_tid ORDER BY top_order_id%1) AS top_item_title,"
                                       "top_privacy_key FROM top_trade")
                            .arg(Dialect().Limit(1))
                      : QStringLiteral("SELECT DISTINCT top_xuhao,top_shop_kind,top_seller_nick,top_plain_recv_name,"
                                       "top_plain_recv_mobile,top_receiver_state,top_receiver_city,top_receiver_district,"
                                       "top_plain_recv_addr,top_privacy_key FROM top_trade");
    sql += QStringLiteral(" WHERE top_lock_uid = :uid AND top_shop_kind IN ('Top','Aop','NoShop') ORDER BY top_xuhao")
           + Dialect().Limit(MaxPackages);
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    // The parcels this session ticked.
    TDataSetPtr rows = db->NewDataSet(sql, {{QStringLiteral(":uid"), TableApiSession::CurrentUserId()}});
    std::vector<IOrderItemPtr> orders;
    try {
        QString lastKind, lastNick;
        IShopItemPtr shop;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString kind = rows->FieldByName(QStringLiteral("top_shop_kind")).AsString();
            const QString nick = rows->FieldByName(QStringLiteral("top_seller_nick")).AsString();
            // The last shop found is kept for following rows of the same platform and seller, so a
            // run of rows of one shop costs a single lookup. Rows whose shop cannot be found are
            // left out of the result.
            if (!shop || kind != lastKind || nick != lastNick) {
                shop = ShopOf(kind, nick);
                lastKind = kind;
                lastNick = nick;
            }
            if (!shop)
                continue;
            const IOrderItemPtr order = OrderFromRow(shop, *rows, QString());
            if (!order)
                continue;
            if (forBooking) {
                // Not null: OrderFromRow returns only orders that passed this same cast.
                auto *base = dynamic_cast<TBaseOrderItem *>(order.get());
                base->SetBuyerNick(rows->FieldByName(QStringLiteral("top_buyer_nick")).AsString());
                order->SetGroupNo(rows->FieldByName(QStringLiteral("top_xuhao")).AsString());
                AddGoodsLine(order, rows->FieldByName(QStringLiteral("top_item_title")).AsString());
                CopyRowToTags(order, *rows);
            }
            orders.push_back(order);
        }
    } catch (...) {
        // The data set has to be handed back also when building an order raises, hence the release
        // both here and after the loop.
        db->ReleaseDataSet(rows);
        throw;
    }
    db->ReleaseDataSet(rows);
    return orders;
}

IGuoguoOrderPreviewPtr TCainiaoGuoGuoService::PreviewSelectedOrders()
{
    const std::vector<IOrderItemPtr> orders = SelectedOrders(false);
    // With nothing ticked no request is sent, and the null result lets the caller show zeros.
    return orders.empty() ? nullptr : PreviewOrders(orders);
}

// Books the pickups and writes the outcome onto the orders passed in. Each order is sent as one
// package under its group number; the reply names that number as "identity", which is how the
// answers find their orders. Waybill number, courier and pickup data are set on the booked ones, a
// reason is tagged on the refused ones, and the bookings are saved at the end.
void TCainiaoGuoGuoService::PickupAndCall(const std::vector<IOrderItemPtr> &orders)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    RequireSellerMobile();
    const IGuoGuoServiceSettingsPtr settings = GetSettings();
    const TContactData &seller = shop->GetSeller();
    THttpPairs packages;
    for (const IOrderItemPtr &order : orders) {
        QStringList titles;
        const IGoodsListPtr goods = order->GetGoodsList();
        // An order without a goods list gives no titles; the package then goes out under the
        // general title chosen below.
        for (int i = 0; goods && i < goods->GetCount(); ++i)
            titles << goods->GetItems(i)->GetName();
        const bool keyed = !order->GetPrivacyKey().isEmpty();
        THttpPairs receiver{Text(QStringLiteral("fullAddressDetail"), FullAddress(*order), true),
                            Text(QStringLiteral("mobile"), order->GetReceiverMobile(), true),
                            Text(QStringLiteral("name"), order->GetReceiverName(), true)};
        THttpPairs sender{Text(QStringLiteral("fullAddressDetail"), settings->GetSenderAddress(), true),
                          Text(QStringLiteral("mobile"), SenderMobile(*order, seller), true),
                          Text(QStringLiteral("name"), SenderName(*order, seller), true)};
        THttpPairs package{Text(QStringLiteral("itemTitle"), titles.isEmpty() ? QString::fromUtf8("商品") : titles.join(u','), true),
                           Text(QStringLiteral("packageId"), order->GetGroupNo(), true),
                           HttpPair(QStringLiteral("weight"), Grams(settings->GetPackageWeight()), false, true),
                           HttpPair(QStringLiteral("receiver"), receiver, false, true),
                           HttpPair(QStringLiteral("sender"), sender, false, true),
                           Text(QStringLiteral("oaid"), order->GetPrivacyKey(), false, true),
                           HttpPair(QStringLiteral("taobaoOrderId"), keyed ? order->GetSerialNo() : QString(), false, true)};
        packages.push_back(HttpPair(QString(), package, false, true));
    }
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessCallguoguo"),
                             {HttpPair(QStringLiteral("canPrint"), settings->GetPrintType() == TGuoGuoPrintType::ByUser),
                              Text(QStringLiteral("mobile"), seller.Mobile(), true, true),
                              HttpPair(QStringLiteral("guoGuoPackageInfo"), packages, true, false, true)});
    const TJson *list = reply.ItemByPath(QStringLiteral("result.dataList.tdInterResultList"));
    if (!list)
        return;
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &item = (*list)[i];
        const QString identity = GuoGuoJson::Text(item, QStringLiteral("identity"));
        // A parcel Cainiao did not take comes back without a booking: no waybill, nothing to record or
        // print; its orders say why.
        const TJson *booked = item.Find(QStringLiteral("data"));
        const TJson *success = item.Find(QStringLiteral("success"));
        // Any one of these is enough: an explicit false, a missing or malformed booking, or a
        // booking without a waybill number. A missing "success" member alone is no refusal.
        const bool refused = (success && success->IsBool() && !success->BoolValue()) || !booked || !booked->IsObject()
                             || GuoGuoJson::Text(*booked, QStringLiteral("mailNo")).isEmpty();
        if (refused) {
            // The reason is taken from the first text that is not empty: "errorMsg", then
            // "status_message", then a general sentence, so the tag set below is never empty for a
            // refused parcel.
            QString reason = GuoGuoJson::Text(item, QStringLiteral("errorMsg"));
            if (reason.isEmpty())
                reason = GuoGuoJson::Text(item, QStringLiteral("status_message"));
            if (reason.isEmpty())
                reason = QString::fromUtf8("菜鸟裹裹未受理此包裹");
            TLog::Warning(QStringLiteral("菜鸟裹裹"), QString::fromUtf8("包裹 %1 预约失败：%2").arg(identity, reason));
            // All orders with this group number get the reason, not just the first, since several
            // orders may travel in one parcel.
            for (const IOrderItemPtr &order : orders)
                if (order->GetGroupNo() == identity)
                    order->GetTags().SetValue(GuoGuoRefusalTag, reason);
            continue;
        }
        for (const IOrderItemPtr &order : orders) {
            if (order->GetGroupNo() != identity)
                continue;
            // Clears a reason left by an earlier attempt, so an order that was refused once and is
            // booked now no longer counts as refused.
            order->GetTags().SetValue(GuoGuoRefusalTag, QString());
            const auto data = PickupDataOf(order, true);
            data->FromJson(item, TaobaoCourierName);
            order->SetPackageId(identity);
            order->SetLogisticsNo(data->FWaybillNo);
            SetCourierId(*order, data->FCompanyCode);
        }
    }
    // Runs after all answers were applied, because it reads the waybill number and pickup data
    // from the orders. Orders without them are passed over there.
    SavePickups(orders);
}

std::vector<IOrderItemPtr> TCainiaoGuoGuoService::PickupAndCall()
{
    std::vector<IOrderItemPtr> orders = SelectedOrders(true);
    PickupAndCall(orders);
    return orders;
}

// Writes one record per booked order, keyed by waybill number. Weight, IP address and creator are
// read once and are the same for the whole batch. Reprint later rebuilds the waybill from these
// columns, so a column dropped here would be missing there.
void TCainiaoGuoGuoService::SavePickups(const std::vector<IOrderItemPtr> &orders)
{
    static const QStringList Columns{
        QStringLiteral("order_id"),    QStringLiteral("package_id"),  QStringLiteral("courier_name"), QStringLiteral("courier_mobile"),
        QStringLiteral("check_code"),  QStringLiteral("got_code"),    QStringLiteral("status"),       QStringLiteral("print_data"),
        QStringLiteral("weight"),      QStringLiteral("create_time"), QStringLiteral("create_ip"),    QStringLiteral("creator"),
        QStringLiteral("recv_name"),   QStringLiteral("recv_mobile"), QStringLiteral("recv_prov"),    QStringLiteral("recv_city"),
        QStringLiteral("recv_county"), QStringLiteral("recv_addr"),   QStringLiteral("tids")};
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    // One row per waybill number: a second order of the same parcel updates the row of the first.
    const QString upsert = Dialect().Upsert(QStringLiteral("top_guoguo"), {QStringLiteral("waybill_no")}, Columns);
    const double weight = GetSettings()->GetPackageWeight();
    const QString ip = TVlmHelper::GetCurrent().GetLocalIp();
    const QString creator = UserName();
    for (const IOrderItemPtr &order : orders) {
        // Passing false avoids attaching an empty pickup record to orders that were not booked.
        const auto data = PickupDataOf(order, false);
        // Without a waybill number a row would be found by "补打面单" through an empty top_out_sid.
        if (!data || data->FWaybillNo.isEmpty())
            continue;
        // The group number is text on the order but is bound as a number in the query. Text that
        // is not a whole number, or is empty, skips the lookup, and the record is saved without
        // trade ids.
        bool grouped = false;
        const qint64 group = order->GetGroupNo().toLongLong(&grouped);
        QStringList tids;
        if (grouped) {
            TDataSetPtr rows = db->NewDataSet(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_xuhao = :group ORDER BY top_trade_id"),
                                              {{QStringLiteral(":group"), group}});
            for (rows->First(); !rows->Eof(); rows->Next())
                tids << rows->FieldByName(QStringLiteral("top_tid")).AsString();
            db->ReleaseDataSet(rows);
        }
        const TDbParams params{
            {QStringLiteral(":waybill_no"), data->FWaybillNo},
            {QStringLiteral(":order_id"), data->FOrderId},
            {QStringLiteral(":package_id"), order->GetPackageId()},
            {QStringLiteral(":courier_name"), data->FCourier.Name},
            {QStringLiteral(":courier_mobile"), data->FCourier.Mobile},
            {QStringLiteral(":check_code"), data->FCheckCode},
            {QStringLiteral(":got_code"), data->FGotCode},
            {QStringLiteral(":status"), 0},
            {QStringLiteral(":print_data"), QString::fromUtf8(data->FPrintData.ToUtf8())},
            {QStringLiteral(":weight"), weight},
            {QStringLiteral(":create_time"), TSqlDialect::DateTimeToDb(TDateTime::Now())},
            {QStringLiteral(":create_ip"), ip},
            {QStringLiteral(":creator"), creator},
            {QStringLiteral(":recv_name"), order->GetReceiverName()},
            {QStringLiteral(":recv_mobile"), order->GetReceiverMobile()},
            {QStringLiteral(":recv_prov"), order->GetProvince()},
            {QStringLiteral(":recv_city"), order->GetCity()},
            {QStringLiteral(":recv_county"), order->GetCounty()},
            {QStringLiteral(":recv_addr"), order->GetTownship() + order->GetAddress()},
            {QStringLiteral(":tids"), tids.join(u',').left(1024)}};
        db->ExecuteSQL(upsert, TIsolationLevel::ilUnspecified, params);
    }
}

// Rebuilds a booked order from the database alone, without asking the gateway. The pickup record
// gives the codes, the courier and the print data; the trade with the same waybill number gives
// the company, shop and receiver. A cancelled pickup is not found, because only status 0 is read,
// and either record missing raises.
std::vector<IOrderItemPtr> TCainiaoGuoGuoService::Reprint(const QString &guoGuoOrderId)
{
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    TDataSetPtr pickup = db->NewDataSet(QStringLiteral("SELECT * FROM top_guoguo WHERE order_id = :id AND status = 0"),
                                        {{QStringLiteral(":id"), guoGuoOrderId}});
    if (!pickup || pickup->RecordCount() == 0)
        RaiseShopError(-1, QString::fromUtf8("找不到裹裹订单 %1 的信息，已经删除？").arg(guoGuoOrderId));
    auto data = std::make_shared<TCaiNiaoGuoGuoPickupData>();
    const auto field = [&pickup](const char *name) { return pickup->FieldByName(QString::fromLatin1(name)).AsString(); };
    data->FCheckCode = field("check_code");
    data->FOrderId = guoGuoOrderId;
    data->FGotCode = field("got_code");
    data->FCourier.Name = field("courier_name");
    data->FCourier.Mobile = field("courier_mobile");
    TJson printData;
    // Print data that does not parse leaves the field at its default, and the other values are
    // still filled in.
    if (printData.TryParse(field("print_data").toUtf8()))
        data->FPrintData = std::move(printData);
    data->FWaybillNo = field("waybill_no");
    data->FId = field("package_id");
    db->ReleaseDataSet(pickup);

    // Several trades may share the waybill number when orders were packed together; the one with
    // the lowest trade id stands for the parcel.
    TDataSetPtr trade = db->NewDataSet(QStringLiteral("SELECT * FROM top_trade WHERE top_out_sid = :sid ORDER BY top_trade_id") + Dialect().Limit(1),
                                       {{QStringLiteral(":sid"), data->FWaybillNo}});
    if (!trade || trade->RecordCount() == 0)
        RaiseShopError(-1, QString::fromUtf8("快递单号 %1 对应的订单信息丢失，无法重打，已删除？").arg(data->FWaybillNo));
    const auto text = [&trade](const char *name) { return trade->FieldByName(QString::fromLatin1(name)).AsString(); };
    data->FCompanyName = text("top_company_name");
    data->FCompanyCode = text("top_company_code");
    data->FCourier.CompanyName = data->FCompanyName;
    data->FCourier.CompanyCode = data->FCompanyCode;

    IOrderItemPtr order;
    if (const IShopItemPtr shop = ShopOf(text("top_shop_kind"), text("top_seller_nick"))) {
        order = OrderFromRow(shop, *trade, text("top_tid"));
        if (order) {
            // The reference cast cannot fail, because OrderFromRow returns only orders of this
            // class.
            dynamic_cast<TBaseOrderItem &>(*order).SetBuyerNick(text("top_buyer_nick"));
            order->SetGroupNo(text("top_xuhao"));
            order->SetLogisticsNo(data->FWaybillNo);
            SetCourierId(*order, data->FCompanyCode);
            // The trade row read here brings no item title, so the line gets the general one.
            AddGoodsLine(order, QString::fromUtf8("商品"));
            CopyRowToTags(order, *trade);
            // The same kind of extension that booking attaches, so code that reads the pickup data
            // need not know whether the order was just booked or is being reprinted.
            order->GetExts()->Add(data);
        }
    }
    db->ReleaseDataSet(trade);
    return {order};
}

// Cancels a batch in one request, then updates the local tables for the entries that succeeded.
// The results have as many entries as the items passed in, in the same order.
std::vector<TGuoguoCancelResult> TCainiaoGuoGuoService::Cancel(const std::vector<TGuoguoCancelItem> &items)
{
    THttpPairs requests;
    for (const TGuoguoCancelItem &item : items)
        requests.push_back(HttpPair(QString(),
                                    THttpPairs{Text(QStringLiteral("extendInfo"), item.ExtendInfo, true, true),
                                               Text(QStringLiteral("reasonCode"), item.ReasonCode, true),
                                               Text(QStringLiteral("reasonDesc"), item.ReasonDesc, true, true),
                                               HttpPair(QStringLiteral("tdOrderId"), item.OrderId, true)},
                                    false, true));
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessOrderBatchcancel"),
                             {HttpPair(QStringLiteral("cancelOrderRequestList"), requests, true, false, true),
                              Text(QStringLiteral("mobile"), RequireSellerMobile(), true)});
    std::vector<TGuoguoCancelResult> results(items.size());
    const std::vector<const TJson *> entries = GuoGuoJson::Items(reply, QStringLiteral("result.dataList.tdInterResultList"));
    // Results are matched by position. If the reply has fewer entries than were asked for, the
    // remaining results keep their default values; surplus entries are ignored.
    for (size_t i = 0; i < results.size() && i < entries.size(); ++i) {
        results[i].Successed = GuoGuoJson::Flag(*entries[i], QStringLiteral("data"));
        results[i].OrderId = GuoGuoJson::Text(*entries[i], QStringLiteral("identity"));
        results[i].StatusCode = GuoGuoJson::Text(*entries[i], QStringLiteral("status_code"));
        results[i].StatusMessage = GuoGuoJson::Text(*entries[i], QStringLiteral("status_message"));
    }
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    int cancelled = 0;
    for (const TGuoguoCancelResult &result : results) {
        if (!result.Successed)
            continue;
        // The id comes from the reply's "identity", not from the request, so the tables change
        // only for orders the gateway itself reports as cancelled.
        const TDbParams id{{QStringLiteral(":id"), result.OrderId}};
        db->ExecuteSQL(QStringLiteral("UPDATE top_guoguo SET status = 1 WHERE order_id = :id"), TIsolationLevel::ilUnspecified, id);
        // The parcel's orders lose the waybill number, so they can be printed again.
        // The print time goes back to the system's "never" date, stored the way the dialect stores it.
        db->ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_print_logistics_status = 0, top_print_logistics_time = :never, "
                                      "top_out_sid = '' WHERE top_out_sid IN (SELECT waybill_no FROM top_guoguo WHERE order_id = :id)"),
                       TIsolationLevel::ilUnspecified,
                       {{QStringLiteral(":id"), result.OrderId},
                        {QStringLiteral(":never"), TSqlDialect::DateTimeToDb(TDateTime::ServerZero())}});
        ++cancelled;
    }
    // The signals follow once, after the whole batch is written, so lists that reload read the
    // final state. The first refreshes the orders and drops the selection but keeps the filters;
    // the second reloads the pickup lists that called ReloadOnCancel.
    if (cancelled > 0) {
        TJson changed = TJson::Object();
        changed.Add(QStringLiteral("mode"), QStringLiteral("force"));
        changed.Add(QStringLiteral("clearSelection"), true);
        changed.Add(QStringLiteral("clearFilters"), false);
        Workers().Signal(QStringLiteral("Orders.Changed"), changed);
        Workers().Signal(QStringLiteral("CaiNiaoGuoGuo.Order.Canceled"));
    }
    return results;
}

ICouponItemListPtr TCainiaoGuoGuoService::GetCoupons()
{
    // The adapter shares ownership of the service, so an open list keeps it alive. This needs a
    // service held by a shared_ptr, as GuoGuoServiceOf creates it. The empty mobile lets the
    // adapter take the seller's.
    return std::make_shared<TCouponsAdapter>(std::dynamic_pointer_cast<IGuoGuoService>(shared_from_this()), QString());
}

IPageViewAdapterPtr TCainiaoGuoGuoService::GetPaymentOrders()
{
    return std::make_shared<TPaymentOrdersAdapter>(std::dynamic_pointer_cast<IGuoGuoService>(shared_from_this()));
}

IPageViewAdapterPtr TCainiaoGuoGuoService::GetTieredPrices(const QString &senderAddress)
{
    // An empty address means the one from the settings, which itself falls back to the shop's
    // address.
    return std::make_shared<TTieredPriceAdapter>(std::dynamic_pointer_cast<IGuoGuoService>(shared_from_this()),
                                                 senderAddress.isEmpty() ? GetSettings()->GetSenderAddress() : senderAddress);
}

IPageViewAdapterPtr TCainiaoGuoGuoService::GetToBeUseTieredPrices(const QString &senderAddress)
{
    return std::make_shared<TTobeTieredPriceAdapter>(std::dynamic_pointer_cast<IGuoGuoService>(shared_from_this()),
                                                     senderAddress.isEmpty() ? GetSettings()->GetSenderAddress() : senderAddress);
}

IPageViewAdapterPtr TCainiaoGuoGuoService::GetLocalOrders()
{
    return std::make_shared<TCaiNiaoLocalOrders>(std::dynamic_pointer_cast<IGuoGuoService>(shared_from_this()));
}

// Asked without a shop, so it goes straight to the gateway client and not through the service's
// Rest: no shop id is added, and the client's standard check replaces the retry rules. Null
// without a client or without notice data.
INoticeResourcePtr FetchGuoGuoNotice()
{
    IVlmHelper *helper = IVlmHelper::Current();
    if (!helper)
        return nullptr;
    const IVlmResponsePtr reply = helper->Rest(QStringLiteral("CainiaoPickupBusinessNoticeinfoGet"), {},
                                               QString::fromLatin1(TCainiaoGuoGuoService::Gateway), {}, true);
    reply->CheckSuccess();
    const TJson answer = reply->GetData();
    const TJson *data = answer.ItemByPath(QStringLiteral("result.data"));
    return data && data->IsObject() ? TCainiaoGuoGuoNoticeResource::FromNotice(*data) : nullptr;
}

// Fetches the notice and passes its texts on as a signal. A failure is logged and goes no further,
// so the caller never has to handle one; without a notice no signal is raised.
void PostGuoGuoNotice()
{
    try {
        const INoticeResourcePtr notice = FetchGuoGuoNotice();
        if (!notice)
            return;
        TJson params = TJson::Object();
        params.Add(QStringLiteral("title"), notice->Title());
        params.Add(QStringLiteral("benefit"), notice->Benefit());
        params.Add(QStringLiteral("description"), notice->Description());
        params.Add(QStringLiteral("url"), notice->Url());
        params.Add(QStringLiteral("resource"), notice->Resource());
        Workers().Signal(QStringLiteral("CaiNiaoGuoGuo.Ad.Notice"), params);
    } catch (const std::exception &e) {
        TLog::Error(CainiaoGuoguoLogTag, QStringLiteral("菜鸟裹裹公告读取失败:%1").arg(ExceptionMessage(e)));
    }
}

// Makes a service the current one and warms its caches on a worker, so the caller does not wait
// for the gateway. Null only clears the current service.
void SetGuoGuoService(const IGuoGuoServicePtr &service)
{
    {
        std::lock_guard lock(CurrentLock);
        Current = service;
    }
    if (!service)
        return;
    // The job holds its own reference, so the service lives until the job ends even when another
    // one becomes current meanwhile.
    Workers().Post([service](TJob &) {
        try {
            service->GetAdResource(QStringLiteral("bannerAdv"));
            service->GetAdResource(QStringLiteral("printGuide"));
            // The calls run in this order inside one try block: if this one raises, for example
            // for want of a seller mobile, the usable services are not asked for and the ready
            // signal is not raised.
            service->GetCancelReasons();
            if (const IGuoGuoServiceItemPtr usable = service->GetUsableServices()) {
                TJson params = TJson::Object();
                params.Add(QStringLiteral("itemId"), usable->ItemId());
                params.Add(QStringLiteral("name"), usable->NameToShow());
                params.Add(QStringLiteral("benefit"), usable->Benefit());
                params.Add(QStringLiteral("benefitUrl"), usable->BenefitUrl());
                Workers().Signal(QStringLiteral("CaiNiaoGuoGuo.Service.Ready"), params);
            }
        } catch (const std::exception &e) {
            TLog::Error(CainiaoGuoguoLogTag, QStringLiteral("菜鸟裹裹服务读取失败:%1").arg(ExceptionMessage(e)));
        }
    });
}

IGuoGuoServicePtr CurrentGuoGuoService()
{
    std::lock_guard lock(CurrentLock);
    return Current;
}

// Each shop carries its own service as an extension, created on the first request. Later calls
// return the same object, and with it the cached settings, banners, cancel reasons and last
// preview.
IGuoGuoServicePtr GuoGuoServiceOf(const IShopItemPtr &shop)
{
    if (!shop)
        return nullptr;
    const IExtensionListPtr exts = shop->GetExts();
    if (auto found = exts->ByType<TCainiaoGuoGuoService>())
        return found;
    auto service = std::make_shared<TCainiaoGuoGuoService>(shop);
    exts->Add(service);
    return service;
}

// Recalculates the price of the ticked parcels and reports by signal: "Loading" first, then
// "Ready" with the totals or "Error" with the message. Nothing happens, and nothing is signalled,
// without a current service or with the pickup switched off in its settings.
void DoCalcGuoGuoPreview()
{
    const IGuoGuoServicePtr service = CurrentGuoGuoService();
    if (!service || !service->GetSettings()->GetEnabled())
        return;
    // Waits until the main thread has raised the signal, so "Loading" is out before the request
    // starts and cannot follow the "Ready" or "Error" of the same run.
    RunInMainThreadAndWait([] { Workers().Signal(QStringLiteral("CaiNiaoGuoGuo.Order.Preview.Loading")); });
    try {
        const IGuoguoOrderPreviewPtr preview = service->PreviewSelectedOrders();
        if (auto concrete = std::dynamic_pointer_cast<TCainiaoGuoGuoService>(service))
            concrete->SetLastPreview(preview);
        TJson params = TJson::Object();
        params.Add(QStringLiteral("packageCount"), preview ? preview->PackageCount() : 0);
        params.Add(QStringLiteral("actualTotal"), preview ? preview->ActualTotal().ToDouble() : 0.0);
        params.Add(QStringLiteral("originTotal"), preview ? preview->OriginTotal().ToDouble() : 0.0);
        Workers().Signal(QStringLiteral("CaiNiaoGuoGuo.Order.Preview.Ready"), params);
    } catch (const std::exception &e) {
        TJson params = TJson::Object();
        params.Add(QStringLiteral("errorMsg"), ExceptionMessage(e));
        Workers().Signal(QStringLiteral("CaiNiaoGuoGuo.Order.Preview.Error"), params);
        TLog::Error(CainiaoGuoguoLogTag, QStringLiteral("菜鸟裹裹预览失败:%1").arg(ExceptionMessage(e)));
    }
}

// May be called repeatedly: the once flag registers a single handler. Two of them would send the
// price request twice for each change of the selection.
void RegisterGuoGuoPreview()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Workers().Wait(QStringLiteral("Order.Selection.Changed"), [](TJob &) { DoCalcGuoGuoPreview(); });
    });
}
