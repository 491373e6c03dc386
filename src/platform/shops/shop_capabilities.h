// shop_capabilities.h — what a marketplace's shop or platform may offer beyond the shop item: receiver
// search, the change lists the pollers read, waybill-number replacement, merge reports, field ciphers,
// privacy keys, warehouses and the buyer chat. Callers test for them by cast; adapters implement the ones
// their marketplace has.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/privacy/privacy_values.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_store_item.h"
#include "platform/model/size_3d.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;

// One parcel of a shipped order: the courier's code and its waybill numbers, with the package count and
// the delivery scope where the marketplace takes them (0: not given).
struct TOrderSimpleWaybillData {
    QString CompanyCode;
    QStringList WaybillNos;
    int PackageNum = 0;
    int Scope = 0;
};

// What shipping one downloaded order came to: shipped at the marketplace or not, and the message to show
// (the marketplace's own when it refused).
struct TOrderShipResult {
    bool Shipped = false;
    QString Message;
};

// Shipment, memo and flag of downloaded orders at the marketplace, with the marks of the local order row
// (top_tid = the order's serial number) once the marketplace has accepted.
class IOrderShipService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderShipService, "{0C8E5B37-2F4A-4D91-A6E3-9B1D7C2F5A08}")

    // Confirms the shipment with the courier of that id and the waybill number(s), "," between several.
    // A refusal, an unconfirmed answer or a failed call leave the row unshipped and answer the reason.
    virtual TOrderShipResult ShipOrder(const IOrderItemPtr &order, qint64 companyId, const QString &waybillNo) = 0;
    // Writes memo and flag at the marketplace, then into the row; the marketplace's refusal is raised and
    // leaves the row as it was.
    virtual void UpdateSellerMemo(const IOrderItemPtr &order, const QString &memo, TOrderFlag flag) = 0;
};

// Orders of one shop found by receiver or buyer.
class IOrderReceiverSearch : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderReceiverSearch, "{9259BDB5-179C-445A-BFA7-6EB8BC67AC48}")

    virtual QStringList SearchByReceivers(const std::vector<TReceiverSearch> &searches) = 0;
    virtual QStringList SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                         const TDateTime &stop, const QString &phone, const QString &buyerNick) = 0;
};

// Orders across all shops of a marketplace found by receiver or buyer.
class IOrderSimpleSearchService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderSimpleSearchService, "{63BAFE46-1911-48D6-B15F-E7C96A9A9945}")

    virtual QStringList SearchOrders(const QString &recvName, const QString &recvMobile, const QString &recvPhone,
                                     const QString &buyerNick) = 0;
};

// Opens the marketplace's chat with a buyer.
class IPlatformChat : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPlatformChat, "{DB1D26FC-0D39-4B3D-BD91-8F3A2D4B55EC}")

    virtual void OpenChat(const QString &buyerNick) = 0;
};

// The change lists of the pollers: one page of orders whose address, SKU or urge changed in [start, end].
class IModifiedAddressPoller : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IModifiedAddressPoller, "{0DC00C2F-C023-447C-AE2E-7E2BAE66A15E}")

    virtual bool GetAddressChangeEnabled() = 0;
    virtual void ListModifiedAddresses(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                                       IOrderItemsPtr &orders) = 0;
};

class IOrderModifiedSkuPoller : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderModifiedSkuPoller, "{965711F9-7D48-4B1B-BCC5-5C274F25FE49}")

    virtual void ListModifiedSkus(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                                  IOrderItemsPtr &orders) = 0;
};

class IOrderUrgePoller : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderUrgePoller, "{FAFB612E-7E1C-4553-8510-D96DB2061BEF}")

    virtual void ListUrges(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                           IOrderItemsPtr &orders) = 0;
};

// Replaces the waybill numbers of a shipped order at the marketplace.
class IOrderWaybillUpdater : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderWaybillUpdater, "{90A926AC-9598-4B19-A628-176A055F0B8A}")

    virtual void ReplaceWaybillNo(const QString &orderId, const std::vector<TOrderSimpleWaybillData> &waybills) = 0;
};

// Hands a split the seller made locally to the marketplace (JD): the local split orders of an order are
// split there too and take the marketplace's child order numbers.
class ISplitOrderService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ISplitOrderService, "{E37B9A20-4C1D-4F85-8B6E-2D9A7C3F1B50}")

    virtual IShopItemPtr GetShop() const = 0;
    // (local order number, marketplace's child number) pairs; raises the marketplace's refusal.
    virtual std::vector<std::pair<QString, QString>> PushSplited(const QString &orderId) = 0;
};

// Tells the marketplace which orders were merged into one parcel.
class IMergeOrderService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IMergeOrderService, "{35D99983-0743-45B3-9CE2-1085789FD3B3}")

    virtual void ReportOaidMerge(const QStringList &orderIds, QStringList &resultIds) = 0;
};

// A shop whose marketplace enciphers order fields with the shop's own keys.
class IEncryptShop : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IEncryptShop, "{DA3FD497-6FCF-4746-BE37-15992C8ABD97}")

    virtual QString DecryptBase64(const QString &base64Data) = 0;
    virtual QString EncryptBase64(const QString &text) = 0;
    virtual bool GetEncryptEnabled() = 0;
};

// A shop whose orders carry the marketplace's privacy key (Taobao's "oaid").
class IPrivacyKeyShop : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPrivacyKeyShop, "{506BC6D2-895F-4AAA-BC1E-7E8DF2D51343}")

    virtual void DecryptOrderReceiver(const IOrderItemPtr &order) = 0;
    virtual QString GetPrivacyKeyValue(const QString &text) = 0;
    virtual QString GetPrivacyKeyName() = 0;
    virtual bool HasPrivacyKey(const IOrderItemPtr &order) = 0;
};

// A shop that has to fetch its field key before it can encipher.
class IKeyEncryptedShop : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IKeyEncryptedShop, "{B18537B9-86FB-4964-9A8F-0165311DA4DA}")

    virtual void PrepareKey() = 0;
};

// The warehouses of a shop and the routing of an order to one.
class IWarehouseService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IWarehouseService, "{91EBFB5B-CCDD-405D-B802-2D5D5E6B31EE}")

    virtual void RouteOrder(const QString &orderCode) = 0;
    virtual std::shared_ptr<IShopStoreItem> GetStores(int index) = 0;
    virtual int GetStoreCount() = 0;
    virtual void LoadStores() = 0;
};

// A JD order's real phone and mobile, as the marketplace answers for it.
struct TPhoneAndMobile {
    QString Phone;
    QString Mobile;
};

// What a JD shop does with the receivers' numbers beside its field cipher.
class IJdShopItem : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IJdShopItem, "{0B6F2C1E-93A7-4D58-8E2B-71C4A9D03F65}")

    // Counters of the fields deciphered and enciphered with the shop's keys, for JD's statistics.
    virtual void IncDecryptTimes(qint64 delta) = 0;
    virtual void IncEncryptTimes(qint64 delta) = 0;
    // Raises on failure (a used-up quota's text contains "0% 禁止调用").
    virtual TPhoneAndMobile DecryptPhoneAndMobile(const QString &orderId) = 0;
    // One entry per order id, in their order; an order JD does not answer for stays empty.
    virtual std::vector<TPhoneAndMobile> DecryptPhoneAndMobiles(const QStringList &orderIds) = 0;
    // The stored cipher of a number.
    virtual QString EncryptMobile(const QString &mobile) = 0;
    // The buyer's nickname of a JD account pin.
    virtual QString GetUserNickname(const QString &pin) = 0;
};

// A shop that decrypts an order's protected invoice title (1688).
class IInvoiceDecryptService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IInvoiceDecryptService, "{5C0D7E3A-2F91-4B6C-A8D4-E17B39F2C60A}")

    // The invoice text of the order.
    virtual QString DecryptInvoice(const QString &orderId) = 0;
};

// A shop whose marketplace keeps every receiver value as its cipher and decrypts them in one batch of its
// IOrderEncrypted (Kuaishou): the windows ask it for name, mobile and address together.
class IComplexSearch : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IComplexSearch, "{A2E94C17-6B3D-4F80-9C25-D8E1B70F4A36}")
};

// What the print and ship code asks of a Pinduoduo order: the report that its waybill was printed, the
// test whether a waybill number may ship it (the courier code set before), and whether it is a risk order.
class IPinDuoDuoOrderItem : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPinDuoDuoOrderItem, "{7D31B0A6-C48E-4E2F-B953-0A6F1E82D4C7}")

    // Never raises: a failed report is logged.
    virtual void ReportPrintStatus() = 0;
    // Raises with the marketplace's message when it cannot tell.
    virtual bool ValidWaybillNo(const QString &waybillNo) = 0;
    virtual bool HasRisk() = 0;
};
