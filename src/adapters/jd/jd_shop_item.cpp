/*
 * Implements a JD shop on top of TBaseShopItem: requests go to JD through Rest, and the replies
 * fill the shop's fields or come back as plain results. CheckRestError sorts a failed reply into
 * an action value or an exception. The services are created on first use under FServicesLock and
 * get the shop through Self, so a shared_ptr has to own the object, as Create arranges. Refresh
 * fills seller data that other methods read, such as the shop id guarded by FFieldLock.
 */
#include "adapters/jd/jd_shop_item.h"

#include "adapters/jd/jd_goods.h"
#include "adapters/jd/jd_keys.h"
#include "adapters/jd/jd_order_service.h"
#include "adapters/jd/jd_ship_address.h"
#include "adapters/jd/jd_split_order_service.h"
#include "adapters/jd/jd_waybill_service.h"
#include "adapters/jd/jd_platform_service.h"
#include "data/client_dm.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString JdShopLogTag = QStringLiteral("京东");

// The marketplace's response object of a failed reply: its first member.
const TJson *JdResponseObject(const TJson &data)
{
    // An empty reply has no first member to refer to. The member is taken by position, so its name
    // need not be known.
    if (!data.IsObject() || data.IsEmpty())
        return nullptr;
    return &data[0];
}

} // namespace

std::shared_ptr<TJDShopItem> TJDShopItem::Create(const IShopServicePtr &shops)
{
    return std::make_shared<TJDShopItem>(shops);
}

TJDShopItem::TJDShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, true)
{
    FKeys.store(std::make_shared<TJdSecurityKeys>());
}

TJDShopItem::~TJDShopItem()
{
    StopJobs();
}

void TJDShopItem::StopJobs()
{
    // The exchange lets only the first call clear the jobs, so stopping early and again in the
    // destructor does the work once. The flag is set even when the process is ending and the
    // clearing is skipped.
    if (!FJobsStopped.exchange(true) && !JdProcessEnding())
        Workers().Clear(this, true);
}

IShopItemPtr TJDShopItem::GetShop() const
{
    // In a const method shared_from_this gives a pointer to const, hence the cast. It throws when
    // no shared_ptr owns the object, for instance during destruction, where Self returns nullptr
    // instead.
    return std::const_pointer_cast<TJDShopItem>(std::dynamic_pointer_cast<const TJDShopItem>(shared_from_this()));
}

bool TJDShopItem::IsMobileNumber(const QString &text)
{
    // A mobile begins with 1; a landline with its area code may have 11 digits too ("021-66668888").
    static const QRegularExpression mobile(QStringLiteral("^(\\+86)?[ -]*1([ -]*\\d){10}$"));
    // Blanks and hyphens may stand between the digits, but 1 and ten more digits are required:
    // "+86 130-0000-0000" matches, the same number one digit shorter does not.
    return mobile.match(text.trimmed()).hasMatch();
}

// A reply with a response object ends in action 2 or in an exception, even with code 0, so this is
// meant for replies already known to have failed.
void TJDShopItem::CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes)
{
    (void)retryTimes;
    const TJson *response = JdResponseObject(data);
    if (!response) {
        action = 0;
        return;
    }
    qint64 code = response->IntByName(QStringLiteral("code"));
    // Codes above 10000 move into a negative range of their own: 10001 becomes -110001, while
    // 10000 stays.
    if (code > 10000)
        code = -100000 - code;
    if (code == -8) {
        action = 2;
        return;
    }
    QString message;
    // With code 0 the outer object names no error, so the nested result is asked; its code is used
    // as it is, without the mapping above.
    if (code == 0) {
        code = response->IntByPath(QStringLiteral("result.code"));
        message = response->ValueByPath(QStringLiteral("result.message"));
    }
    if (message.isEmpty())
        message = response->ValueByName(QStringLiteral("zh_desc"));
    if (message.isEmpty())
        message = response->ToString();
    throw EShopException(int(code), QStringLiteral("%1 请求失败：%2").arg(method, message), data.ToString());
}

QString TJDShopItem::GetPlatformCommonParams() const
{
    // The vendor's JD relays take the shop's token in a plain-HTTP address; the program does not send it
    // there.
    RaiseShopError(ShopErrorCode::MethodUnsupported,
                   QStringLiteral("方法不再受支持：京东中转服务器为明文 HTTP 且在地址中携带店铺令牌，已停止使用。"));
}

qint64 TJDShopItem::GetPlatformAccountId() const
{
    // A stored id answers at once. Otherwise this const method sends a request and stores what it
    // learns, which is why const is cast away; while no id is stored, every call asks again.
    if (const qint64 id = TBaseShopItem::GetPlatformAccountId(); id > 0)
        return id;
    auto *self = const_cast<TJDShopItem *>(this);
    const TJson reply = self->Rest(QStringLiteral("JingdongSellerVenderInfoGet"), THttpPairs{});
    if (const TJson *info = reply.Find(QStringLiteral("venderInfoResult"))) {
        if (const TJson *name = info->Find(QStringLiteral("shopName")))
            self->SetName(name->AsString());
        self->FCategory.store(int(info->IntByName(QStringLiteral("cateMain"))));
        self->SetPlatformAccountId(info->IntByName(QStringLiteral("venderId")));
    }
    return TBaseShopItem::GetPlatformAccountId();
}

IShopItemPtr TJDShopItem::Self()
{
    return std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock());
}

IOrderServicePtr TJDShopItem::GetOrderService()
{
    std::lock_guard lock(FServicesLock);
    if (!FOrderService)
        FOrderService = NewJdOrderService(Self());
    return FOrderService;
}

IGoodsServicePtr TJDShopItem::GetGoodsService()
{
    std::lock_guard lock(FServicesLock);
    if (!FGoodsService)
        FGoodsService = NewJdGoodsService(Self());
    return FGoodsService;
}

IInterfacePtr TJDShopItem::CreateExtension(const TInterfaceId &iid)
{
    // Two threads asking at once get one service.
    std::lock_guard lock(FServicesLock);
    if (IInterfacePtr kept = GetExts()->ById(iid))
        return kept;
    IInterfacePtr made;
    if (iid == ISplitOrderService::Iid())
        made = NewJdSplitOrderService(Self());
    else if (iid == IOrderWaybillUpdater::Iid())
        made = NewJdOrderWaybillUpdateService(Self());
    else if (iid == IJdShipAddressList::Iid())
        made = NewJdShipAddressList(Self());
    // An id that is none of the three leaves made null: nothing is kept and the caller gets
    // nullptr.
    if (made)
        GetExts()->Add(made);
    return made;
}

QString TJDShopItem::ShopId() const
{
    std::lock_guard lock(FFieldLock);
    return FShopId;
}

QString TJDShopItem::GetShopUrl() const
{
    const QString stored = TBaseShopItem::GetShopUrl();
    if (!stored.isEmpty())
        return stored;
    // Without a stored address one is built from the shop id: 123 gives the path "/index-123.html"
    // on the mall host. While the id is unknown the result is empty.
    const QString id = ShopId();
    if (id.isEmpty())
        return QString();
    return QStringLiteral("https://") + JdKeys::MallHost() + QStringLiteral("/index-") + id + QStringLiteral(".html");
}

QString TJDShopItem::GetCustomerCode()
{
    return GetTags().Values(QStringLiteral("CustomerCode"));
}

void TJDShopItem::SetCustomerCode(const QString &code)
{
    GetTags().SetValue(QStringLiteral("CustomerCode"), code);
}

void TJDShopItem::Refresh()
{
    const TJson seller = Rest(QStringLiteral("JingdongSellerVenderInfoGet"), THttpPairs{});
    if (const TJson *info = seller.Find(QStringLiteral("venderInfoResult"))) {
        const qint64 venderId = info->IntByName(QStringLiteral("venderId"));
        SetName(info->ValueByName(QStringLiteral("shopName")));
        {
            // Held for the assignment only: the signal below hands out the shop, and a receiver
            // may call ShopId, which takes this lock.
            std::lock_guard lock(FFieldLock);
            FShopId = info->ValueByName(QStringLiteral("shopId"));
        }
        FCategory.store(int(info->IntByName(QStringLiteral("cateMain"), FCategory.load())));
        GetSeller().SetId(venderId);
        SetPlatformAccountId(venderId);
        // Sent after the ids are set, so receivers can read them, but before the address request,
        // so the contact data below may still be old.
        TPlatformRuntime::Current().Signal(QStringLiteral("Shop.SellerId.Ready"), ShopSignalParams(GetShop(), QStringLiteral("Jop")));
    }
    const TJson addresses = Rest(QStringLiteral("JingdongVenderShipaddressQuery"), THttpPairs{});
    const TJson *list = addresses.ItemByPath(QStringLiteral("returnAddressResult.shipAddressS"));
    for (int i = 0; list && i < list->Count(); ++i) {
        const TJson &address = (*list)[i];
        // Only the first flagged address is used; with none flagged the contact data stays as it
        // was.
        if (!address.BoolByName(QStringLiteral("defaultAddressFlag")))
            continue;
        TContactData &contact = GetSeller();
        contact.SetName(address.ValueByName(QStringLiteral("contact")));
        const QString phone = address.ValueByName(QStringLiteral("phone"));
        // The address has one number for both kinds. The other field is emptied, so a number from
        // an earlier refresh does not remain beside the new one.
        if (IsMobileNumber(phone)) {
            contact.SetMobile(phone);
            contact.SetPhone(QString());
        } else {
            contact.SetPhone(phone);
            contact.SetMobile(QString());
        }
        contact.SetAddress(address.ValueByName(QStringLiteral("fullAddress")));
        contact.SetPostCode(address.ValueByName(QStringLiteral("zipCode")));
        break;
    }
}

// The local check comes first and can refuse without a request; then JD decides by the privacy
// keys. Orders that pass the first check and have no key at all count as mergeable without asking
// JD.
bool TJDShopItem::CanMerge(const std::vector<TOrderMergeItem> &orders)
{
    if (orders.empty())
        return true;
    if (TfrmClientDm::Exists()) {
        QStringList names;
        TDbParams params;
        for (size_t i = 0; i < orders.size(); ++i) {
            // One placeholder for each order keeps the order numbers out of the SQL text: three
            // orders give :tid0,:tid1,:tid2.
            names << QStringLiteral(":tid%1").arg(i);
            params.append({names.last(), orders[i].OrderSn});
        }
        params.append({QStringLiteral(":type"), 302});
        params.append({QStringLiteral(":table"), QStringLiteral("top_trade")});
        TDataSetPtr rows = TfrmClientDm::Instance().NewDataSet(
            QStringLiteral("select distinct val from top_attrs where src_table=:table and src_key in (") + names.join(u',') +
                QStringLiteral(") and type_id=:type"),
            params);
        bool big = false, small = false;
        for (; !rows->Eof(); rows->Next()) {
            // Rows with 1 and rows with 2 together refuse the merge; other values, and text that
            // is no number and so reads as 0, have no say.
            const int value = rows->Field(0).AsString().trimmed().toInt();
            big = big || value == 1;
            small = small || value == 2;
        }
        // Big items and small ones delivered to the door go in different parcels.
        if (big && small)
            return false;
    }
    const bool anyKey = std::any_of(orders.begin(), orders.end(), [](const TOrderMergeItem &o) { return !o.PrivacyKey.isEmpty(); });
    if (!anyKey)
        return true;
    TJson list = TJson::Array();
    for (const TOrderMergeItem &order : orders) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("orderId"), order.OrderSn);
        item.Add(QStringLiteral("oaid"), order.PrivacyKey);
        list.Add(std::move(item));
    }
    TJson request = TJson::Object();
    request.Add(QStringLiteral("mergeList"), std::move(list));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("request"), std::move(request));
    const TJson reply = Rest(QStringLiteral("JingdongJosOrderOaidMerge"), params);
    const TJson *response = reply.Find(QStringLiteral("response"));
    if (!response || response->ValueByName(QStringLiteral("code")) != QLatin1String("200"))
        return false;
    const TJson *groups = response->ItemByPath(QStringLiteral("data.mergeResults"));
    // One group means JD puts the orders together; two groups, such as one for each of two orders,
    // or none mean no merge.
    return groups && groups->IsArray() && groups->Count() == 1;
}

std::vector<TPhoneAndMobile> TJDShopItem::DecryptPhoneAndMobiles(const QStringList &orderIds)
{
    // Entry i belongs to orderIds[i]. An order missing from the reply keeps its default entry, so
    // positions do not shift.
    std::vector<TPhoneAndMobile> result(size_t(orderIds.size()));
    if (orderIds.isEmpty())
        return result;
    THttpPair ids;
    ids.SetPair(QStringLiteral("orderId"), orderIds, true);
    ids.Required = true;
    const TJson reply = Rest(QStringLiteral("JingdongPopOrderGetmobilelist"),
                             THttpPairs{HttpPair(QStringLiteral("appName"), QString::fromUtf8(AppName), true), ids});
    const TJson *data = reply.ItemByPath(QStringLiteral("result.data"));
    for (int i = 0; data && i < orderIds.size(); ++i)
        if (const TJson *entry = data->Find(orderIds[i])) {
            result[size_t(i)].Phone = entry->ValueByName(QStringLiteral("customerPhone"));
            result[size_t(i)].Mobile = entry->ValueByName(QStringLiteral("consMobilePhone"));
        }
    return result;
}

TPhoneAndMobile TJDShopItem::DecryptPhoneAndMobile(const QString &orderId)
{
    // One id yields exactly one entry, so front() is valid even when JD returns nothing for it.
    return DecryptPhoneAndMobiles({orderId}).front();
}

QString TJDShopItem::EncryptMobile(const QString &mobile)
{
    const TJson reply = Rest(QStringLiteral("JingdongPopOrderEncryptMobileNum"),
                             THttpPairs{HttpPair(QStringLiteral("mobile"), mobile, true, true, true)});
    return reply.ValueByPath(QStringLiteral("result.data.cipherText"));
}

QString TJDShopItem::GetUserNickname(const QString &pin)
{
    const TJson reply = Rest(QStringLiteral("JingdongUserGetUserSocialInfo"),
                             THttpPairs{HttpPair(QStringLiteral("pin"), pin, true, false, true)});
    return reply.ValueByName(QStringLiteral("nickname"));
}

TJson TJDShopItem::SearchOnce(const QString &name, const QString &mobile, const TDateTime &start, const TDateTime &stop)
{
    TJson request = TJson::Object();
    request.Add(QStringLiteral("startDate"), start.ToString());
    request.Add(QStringLiteral("endDate"), stop.ToString());
    request.Add(QStringLiteral("sceneId"), QStringLiteral("1002"));
    if (!name.isEmpty())
        request.Add(QStringLiteral("receiverName"), name);
    if (!mobile.isEmpty())
        request.Add(QStringLiteral("receiverMobile"), mobile);
    TJson params = TJson::Object();
    params.Add(QStringLiteral("request"), std::move(request));
    return Rest(QStringLiteral("JingdongJosOrderOidSearch"), params);
}

// Joins the name hits and then the mobile hits, each order once: A, B and B, C give A, B, C. The
// last two arguments are ignored, and with name and mobile both empty no request is sent.
QStringList TJDShopItem::SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                          const TDateTime &stop, const QString &, const QString &)
{
    QStringList result;
    QSet<QString> seen;
    auto collect = [&](const TJson &reply) {
        const TJson *list = reply.ItemByPath(QStringLiteral("data.orderIdList"));
        for (int i = 0; list && i < list->Count(); ++i) {
            const QString id = (*list)[i].ValueByName(QStringLiteral("orderId"));
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                result << id;
            }
        }
    };
    // Each search carries its own value: a name search with the mobile in it would only find what the
    // mobile search finds again.
    if (!name.isEmpty())
        collect(SearchOnce(name, QString(), start, stop));
    if (!mobile.isEmpty())
        collect(SearchOnce(QString(), mobile, start, stop));
    return result;
}

QStringList TJDShopItem::SearchByReceivers(const std::vector<TReceiverSearch> &searches)
{
    QStringList result;
    // Each search costs up to two requests. An order found by several searches appears once, at
    // its first place; a search with only a phone or nick finds nothing, as SearchByReceiver does
    // not use them.
    for (const TReceiverSearch &search : searches)
        for (const QString &id : SearchByReceiver(search.Name, search.Mobile, search.StartCreateTime,
                                                  search.StopCreateTime, search.Phone, search.BuyerNick))
            if (!result.contains(id))
                result << id;
    return result;
}

void TJDShopItem::DecryptOrderReceiver(const IOrderItemPtr &order)
{
    // Orders without the decrypt service are left alone; only name and address are requested, not
    // the phone numbers.
    if (const auto decrypt = Supports<IOrderDecryptService>(order)) {
        TOrderEncryptParts parts = EnumSet<TOrderEncryptParts>({TOrderEncryptPart::epName, TOrderEncryptPart::epAddress});
        decrypt->DecryptParts(parts);
    }
}

bool TJDShopItem::HasPrivacyKey(const IOrderItemPtr &order)
{
    return order && !order->GetPrivacyKey().isEmpty();
}

IWaybillShopServicePtr TJDShopItem::GetWaybillService()
{
    std::lock_guard guard(FServicesLock);
    // Checked and created under the lock the other service getters use, so threads asking at once
    // get the same object.
    if (!FWaybillService)
        FWaybillService = std::make_shared<TJdWaybillShopService>(Self());
    return FWaybillService;
}
