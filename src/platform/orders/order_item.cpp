/*
 * Implements the parts of an order that do more than store a field. Companions such as the goods
 * list, sub-orders, invoice and sender are built on first request and then kept; several come from
 * the shop, which is held weakly and may be gone by then. The pay name, channel and origin values
 * choose a fallback at each read, while the area code and courier are looked up and remembered.
 * The marketplace's raw text waits in one of three forms and becomes a string at the first read,
 * under a lock that covers this text only.
 */
#include "platform/orders/order_item.h"

#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/orders/promotion_item.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/json.h"

#include <cmath>

namespace {

const QString OtherCourierCode = QStringLiteral("OTHER");

// The record as it stands once filled: the adapter's own forms, else the receiver fields.
TPrivacyValues &FillDefaultForms(TPrivacyValues &values, const TBaseOrderItem &order)
{
    // Invoked marks a filled record. An adapter that stores its own forms must have it set, or
    // these four fields are overwritten by the receiver's. Once set, later receiver changes no
    // longer reach the record.
    if (!values.Invoked) {
        values.Name = order.GetReceiverName();
        values.Mobile = order.GetReceiverMobile();
        values.Phone = order.GetReceiverPhone();
        values.Address = order.GetAddress();
        values.Invoked = true;
    }
    return values;
}

} // namespace

TBaseOrderItem::TBaseOrderItem(const IShopItemPtr &shop, const QString &serialNo) : FSerialNo(serialNo), FShop(shop)
{
}

TBaseOrderItem::~TBaseOrderItem() = default;

IOrderItemPtr TBaseOrderItem::Self() const
{
    // The invoices made below receive this pointer but hold it weakly, so order and invoice do not
    // keep each other alive.
    return SharedAs<IOrderItem>(const_cast<TBaseOrderItem &>(*this));
}

QString TBaseOrderItem::GetAreaCode()
{
    // Without a province nothing is searched. When no area is found the code stays empty, and the
    // next call searches again.
    if (FAreaCode.isEmpty() && !FProvince.isEmpty()) {
        // A county the tree does not know gives its city's area.
        if (const IAreaItemPtr area = AreaRoot()->ByCounty(FProvince, FCity, FCounty, true))
            FAreaCode = area->GetCode();
    }
    return FAreaCode;
}

ILogisticsCompanyPtr TBaseOrderItem::GetLogisticsCompany()
{
    if (FLogisticsCompany)
        return FLogisticsCompany;
    const ILogisticsServicePtr couriers = PlatformLogisticsService(GetShop());
    if (!couriers)
        return nullptr;
    bool ok = false;
    // Decides how to match: "505" is compared by id only, while "", "0" or "abc" leave the match
    // to the courier code.
    const qint64 id = FLogisticsId.toLongLong(&ok);
    for (int i = 0; i < couriers->GetCount() && !FLogisticsCompany; ++i) {
        const ILogisticsCompanyPtr company = couriers->GetItems(i);
        if (ok && id != 0) {
            if (QString::number(company->GetId()) == FLogisticsId)
                FLogisticsCompany = company;
        } else if (!FLogisticsCompanyCode.isEmpty() && company->GetCode() == FLogisticsCompanyCode) {
            FLogisticsCompany = company;
        }
    }
    // An id that the list does not know is not retried by code: the marketplace's id is the authority.
    if (!FLogisticsCompany)
        FLogisticsCompany = couriers->ByCode(OtherCourierCode);
    // The "OTHER" courier is remembered like a real match, so later calls do not search the list
    // again until the courier is reset.
    return FLogisticsCompany;
}

void TBaseOrderItem::SetLogisticsCompany(const ILogisticsCompanyPtr &company)
{
    FLogisticsCompany = company;
    // With nullptr the code and id stay, so the next GetLogisticsCompany resolves a courier from
    // them again.
    if (company) {
        FLogisticsCompanyCode = company->GetCode();
        // Written directly, because SetLogisticsId would drop the courier stored just above.
        FLogisticsId = QString::number(company->GetId());
    }
}

QString TBaseOrderItem::GetPayName() const
{
    if (!FPayName.isEmpty())
        return FPayName;
    switch (FPayType) {
    case TOrderPayType::ptQQ:
        return QStringLiteral("QQ");
    case TOrderPayType::ptWechat:
        return QStringLiteral("微信");
    case TOrderPayType::ptAlipay:
        return QStringLiteral("支付宝");
    case TOrderPayType::ptUnionPay:
        return QStringLiteral("银联");
    case TOrderPayType::ptJDPay:
        return QStringLiteral("京东");
    case TOrderPayType::ptOther:
        return QStringLiteral("其它");
    // Pay types without a text here, such as ptCod or ptOffline, give an empty name.
    default:
        return QString();
    }
}

void TBaseOrderItem::SetLogisticsId(const QString &value)
{
    // Setting the same id again must not throw away a courier already resolved.
    if (value == FLogisticsId)
        return;
    FLogisticsId = value;
    FLogisticsCompany.reset();
}

IInvoicePtr TBaseOrderItem::GetInvoice()
{
    if (!FInvoice)
        FInvoice = std::make_shared<TBaseInvoice>(Self(), TInvoiceType::itNone, QString());
    return FInvoice;
}

void TBaseOrderItem::SetInvoice(const IInvoicePtr &value)
{
    if (value != FInvoice)
        FInvoice = value;
}

void TBaseOrderItem::DisableInvoice()
{
    // Only works before an invoice exists: one already made by GetInvoice stays in place.
    if (!FInvoice)
        FInvoice = std::make_shared<TSimpleInvoice>(Self(), TInvoiceType::itNone, QString());
}

IGoodsListPtr TBaseOrderItem::GetGoodsList()
{
    if (!FGoodsList) {
        // The local pointer keeps the shop alive during the calls. If the shop is already gone, a
        // base list without a shop is made and kept.
        const IShopItemPtr shop = GetShop();
        const IGoodsServicePtr goods = shop ? shop->GetGoodsService() : nullptr;
        FGoodsList = goods ? goods->CreateGoodsList() : std::make_shared<TBaseGoodsList>(shop);
    }
    return FGoodsList;
}

IOrderItemsPtr TBaseOrderItem::GetSubOrders()
{
    // Without a shop or order service nothing is stored, so callers must expect nullptr, and a
    // later call tries again.
    if (!FSubOrders) {
        const IShopItemPtr shop = GetShop();
        if (const IOrderServicePtr orders = shop ? shop->GetOrderService() : nullptr)
            FSubOrders = orders->CreateOrderList();
    }
    return FSubOrders;
}

bool TBaseOrderItem::HasSubOrders() const
{
    return FSubOrders && FSubOrders->GetCount() > 0;
}

void TBaseOrderItem::SetSellerRemark(const QString &value)
{
    FSellerRemark = value;
    // Memo and flag are written as a pair, so the current flag goes along unchanged. If this call
    // raises, the order already holds the new memo.
    SetSellerRemarkAndFlag(value, FFlag);
}

void TBaseOrderItem::SetFlag(TOrderFlag value)
{
    FFlag = value;
    SetSellerRemarkAndFlag(FSellerRemark, value);
}

TContactData &TBaseOrderItem::GetSender()
{
    if (!FSender) {
        FSender = std::make_unique<TContactData>();
        // If the shop is gone at the first call, the sender stays empty from then on, as it is
        // filled only once.
        if (const IShopItemPtr shop = GetShop())
            FSender->Assign(&shop->GetSeller());
    }
    return *FSender;
}

QString TBaseOrderItem::GetChannel() const
{
    if (!FChannel.isEmpty())
        return FChannel;
    const IShopPlatformServicePtr platform = PlatformOfShop(GetShop());
    return platform ? platform->GetCode() : QString();
}

void TBaseOrderItem::SetRate(TTradeRate value)
{
    if (value != FRate)
        FRate = value;
}

void TBaseOrderItem::FromJson(const TJson &source)
{
    SetOriginText(source.ToString());
}

QString TBaseOrderItem::GetOriginText() const
{
    // Even this const read rewrites the fields, so two readers at once need the lock.
    std::lock_guard lock(FOriginLock);
    if (FOriginJson) {
        FOriginText = FOriginJson->ToString();
        FOriginJson.reset();
    } else if (FHasOriginUtf8) {
        // Parses only now. With member "trade", {"trade":{"id":1}} yields the text of the inner
        // object. The bytes are released after the text is written, so an exception while parsing
        // leaves them for the next call.
        const TJson document = TJson::Parse(FOriginUtf8);
        FOriginText = (FOriginMember.isEmpty() ? document : document[FOriginMember]).ToString();
        FOriginUtf8 = QByteArray();
        FOriginMember.clear();
        FHasOriginUtf8 = false;
    }
    return FOriginText;
}

void TBaseOrderItem::SetOriginText(const QString &value)
{
    std::lock_guard lock(FOriginLock);
    // The other forms must go, or GetOriginText would convert the old source and overwrite the new
    // text.
    FOriginJson.reset();
    FOriginUtf8 = QByteArray();
    FOriginMember.clear();
    FHasOriginUtf8 = false;
    FOriginText = value;
}

void TBaseOrderItem::SetOriginJson(const TJson &json)
{
    // Copies the tree before taking the lock, so readers do not wait for the copy.
    auto copy = std::make_shared<const TJson>(json);
    std::lock_guard lock(FOriginLock);
    FOriginJson = std::move(copy);
    FOriginUtf8 = QByteArray();
    FOriginMember.clear();
    FHasOriginUtf8 = false;
    FOriginText.clear();
}

void TBaseOrderItem::SetOriginUtf8(const QByteArray &utf8, const QString &member)
{
    std::lock_guard lock(FOriginLock);
    FOriginJson.reset();
    FOriginText.clear();
    // A QByteArray shares its data, so several orders of one reply can keep the same bytes.
    FOriginUtf8 = utf8;
    FOriginMember = member;
    // A flag of its own, so that an empty buffer also counts as a stored source.
    FHasOriginUtf8 = true;
}

IPromotionsPtr TBaseOrderItem::GetPromotions()
{
    if (!FPromotions)
        FPromotions = std::make_shared<TBasePromotions>();
    return FPromotions;
}

TItemAttrs &TBaseOrderItem::GetAttrs()
{
    if (!FAttrs)
        FAttrs = std::make_unique<TItemAttrs>();
    return *FAttrs;
}

TDateTime TBaseOrderItem::GetPushedTime() const
{
    // A push time within 1e-12 of zero counts as not set.
    return std::fabs(FPushedTime.Value()) <= 1e-12 ? FModifiedTime : FPushedTime;
}

QString TBaseOrderItem::GetOriginBuyerNick() const
{
    // The fallback is not stored, so it follows later changes of the plain field, unlike the
    // copies behind GetSearchValues and GetMaskedValues. The getters below work the same way.
    return FOriginBuyerNick.isEmpty() ? FBuyerNick : FOriginBuyerNick;
}

QString TBaseOrderItem::GetOriginReceiverName() const
{
    return FOriginReceiverName.isEmpty() ? FReceiverName : FOriginReceiverName;
}

QString TBaseOrderItem::GetOriginReceiverPhone() const
{
    return FOriginReceiverPhone.isEmpty() ? FReceiverPhone : FOriginReceiverPhone;
}

QString TBaseOrderItem::GetOriginReceiverMobile() const
{
    return FOriginReceiverMobile.isEmpty() ? FReceiverMobile : FOriginReceiverMobile;
}

QString TBaseOrderItem::GetOriginReceiverDetailAddr() const
{
    return FOriginReceiverDetailAddr.isEmpty() ? FAddress : FOriginReceiverDetailAddr;
}

QString TBaseOrderItem::GetOriginReceiverEmail() const
{
    return FOriginReceiverEmail.isEmpty() ? FReceiverEmail : FOriginReceiverEmail;
}

TPrivacyValues TBaseOrderItem::GetSearchValues()
{
    return FillDefaultForms(FSearchValues, *this);
}

TPrivacyValues TBaseOrderItem::GetMaskedValues()
{
    return FillDefaultForms(FMaskedValues, *this);
}

void TBaseOrderItem::ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone,
                                     const QString &province, const QString &city, const QString &county,
                                     const QString &township, const QString &address, const QString &zip)
{
    // Empty arguments overwrite too, so a caller must pass all nine values, not just the changed
    // ones.
    FReceiverName = name;
    FReceiverMobile = mobile;
    FReceiverPhone = phone;
    FProvince = province;
    FCity = city;
    FCounty = county;
    FTownship = township;
    FAddress = address;
    FZipCode = zip;
}
