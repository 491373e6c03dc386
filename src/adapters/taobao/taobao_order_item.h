// taobao_order_item.h — one Taobao order: a normal trade, a distributor purchase order ("fenxiao") or a
// dealer requisition order ("jingxiao"), filled from the marketplace's JSON in any of its shapes, reloaded by
// its order number (push database first, the marketplace itself as fallback), its late loads, the receiver
// behind its privacy key and the address change at the marketplace.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/model/http_pair.h"
#include "platform/couriers/logistics_company.h"

#include <atomic>
#include <mutex>

class TTaobaoShopItem;
enum class TTaobaoKeyType : quint8;

// What the waybill recovery asks of a Taobao order.
class ITaobaoOrderItem : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ITaobaoOrderItem, "{6D2A9F41-8C3B-4E57-B1D0-7A4E2C9F3B86}")

    // Re-reads the courier and waybill number the marketplace holds; false when it holds none.
    virtual bool RefreshLogistics() = 0;
};

class TTaobaoOrderItem : public TBaseOrderItem,
                         public virtual ITaobaoOrderItem,
                         public virtual ISellerFlagAndRemarkUpdater,
                         public virtual IOrderReceiverUpdater,
                         public virtual IOrderDecryptService,
                         public virtual IDelayLoadObject {
public:
    // The home-installation services a goods line may carry as an attribute value.
    static const QStringList &HomeInstallServices();

    // The trade fields asked of the marketplace, before the extended attributes' own.
    static const char *const TradeFields;

    TTaobaoOrderItem(const IShopItemPtr &shop, const QString &serialNo = QString());
    // The same for a shop already known as a Taobao shop, so that no cast finds it again.
    TTaobaoOrderItem(const std::shared_ptr<TTaobaoShopItem> &shop, const QString &serialNo = QString());
    using TBaseOrderItem::SetLastUrgeTime;

    void FromJson(const TJson &source) override;
    // FromJson for a document parsed from text that the caller gives away: a trade is read in place and
    // the text itself is kept for the origin text, so neither is copied.
    void FromParsedText(TJson &source, const QByteArray &text);
    // Push database first; when that gives not exactly one order, the marketplace by the order's kind.
    void Refresh() override;
    // The receiver's area down to the township (the county where the township is unknown), so the
    // couriers set for a township reach its orders; looked up on first use.
    QString GetAreaCode() override;
    QString GetPlatformOrderId();

    void ParseTrade(const TJson &node);
    // The trade parser's reading, on a trade already renamed to camel case.
    void ReadTrade(const TJson &trade);
    void ParseDistributorOrder(const TJson &order);
    void ParseDealerOrder(const TJson &order);
    void RefreshTrade();
    bool RefreshDistributorOrder(bool raise);
    bool RefreshDealerOrder(bool raise);

    // Loads once what the download leaves for later (the invoice, the brands of mobile-phone lines);
    // concurrent callers wait for the one that loads.
    void DelayLoad() override;
    TDelayLoadStatus GetDelayStatus() const { return FDelayStatus; }

    // The receiver behind the privacy key; returns the decrypted parts.
    TOrderEncryptParts DecryptReceiver();
    // The privacy routine's road to the receiver behind the oaid: the parts Taobao answered for, or
    // those asked for when it answered nothing.
    void DecryptParts(TOrderEncryptParts &parts) override;
    void ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone, const QString &province,
                         const QString &city, const QString &county, const QString &township, const QString &address,
                         const QString &zip) override;

    // The invoice application of the order, fetched from the marketplace the first time it is asked for.
    IInvoicePtr GetInvoice() override;

    // Confirms the shipment at the marketplace with the courier of that id and the order's waybill numbers
    // (logisticsNo, when given, becomes the order's waybill number first): a resend replaces the numbers,
    // a home-installation order is consigned with its installer, a cash-on-delivery order is sent online,
    // any other online and, failing that, offline. True when the marketplace confirmed.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    // The marketplace's trace of the parcel; nullptr when it has none.
    ILogisticsTracePtr LogisticsTrace() override;
    // Writes memo and flag by the order's kind (trade, distributor or dealer order).
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;
    bool RefreshLogistics() override;

    // A shipped order whose tag "isResend" is 1: its send replaces the waybill numbers.
    bool IsResend();
    // The marketplace's order number (the serial number up to its first "_").
    QString SendOrderId() const;
    // The sub-order numbers of the goods lines, each once, in line order, joined with ",".
    QString SubOrderIds();
    // The serial codes of mobile-phone lines as the offline send's "feature"; empty when there are none.
    QString IdentCodeFeature();
    static TLogisticsAction TraceAction(const QString &action);

    // "WAP,WAP,TAOBAO" as "手机;淘宝". tradeFrom need not outlive the call.
    static QString TradeFromToSourceName(const QString &tradeFrom);
    // The same, named afresh.
    static QString NameTradeFrom(const QString &tradeFrom);
    static TOrderStatus DistributorOrderStatus(const QString &text);
    // The Taobao phone texts: a receiver's landline as a buyer writes it (area code, 400/800 numbers).
    static bool IsLandlineNumber(const QString &text);

private:
    bool IsLinkedOrSplit();
    bool OnlineSend(const ILogisticsCompanyPtr &courier);
    bool OfflineSend(const ILogisticsCompanyPtr &courier);
    bool HomeInstallConsign(const ILogisticsCompanyPtr &courier);
    ILogisticsCompanyPtr CourierByName(const QString &name) const;

    // The order's shop as the Taobao shop it is (none for a shop of another class), taken once: the shop
    // of an order never changes.
    std::shared_ptr<TTaobaoShopItem> TaobaoShop() const { return FTaobaoShop.lock(); }
    std::weak_ptr<TTaobaoShopItem> FTaobaoShop;
    QString Decrypt(const QString &text, TTaobaoKeyType type, TOrderEncryptPart part) const;
    // The shop a parse decrypts with, looked up once for all its receiver fields; null outside a parse.
    std::shared_ptr<TTaobaoShopItem> FParseShop;
    TJson CallShop(const QString &method, const THttpPairs &params) const;
    void SetTaobaoOrderType(const QString &code);
    // Each privacy-key change goes to every local row of the same marketplace order.
    void StorePrivacyKey();

    std::mutex FDelayLock;
    std::atomic<TDelayLoadStatus> FDelayStatus{TDelayLoadStatus::dlsUnknown};
};

class TTaobaoOrderList : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};

// Taobao's SKU property text "pid:vid:name:value;…" as the SKU name "name:value;…"; shorter pairs stay.
QString ParseSkuPropertiesName(const QString &text);
