// taobao_order_item.h — one Taobao order: a normal trade, a distributor purchase order ("fenxiao") or a
// dealer requisition order ("jingxiao"), filled from the marketplace's JSON in any of its shapes, reloaded by
// its order number (push database first, the marketplace itself as fallback), its late loads, the receiver
// behind its privacy key and the address change at the marketplace.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/http_pair.h"

#include <atomic>
#include <mutex>

class TTaobaoShopItem;
enum class TTaobaoKeyType : quint8;

enum class TDelayLoadStatus : quint8 { dlsUnknown, dlsLoading, dlsLoaded };

class TTaobaoOrderItem : public TBaseOrderItem {
public:
    // The trade fields asked of the marketplace, before the extended attributes' own.
    static const char *const TradeFields;

    TTaobaoOrderItem(const IShopItemPtr &shop, const QString &serialNo = QString());
    using TBaseOrderItem::SetLastUrgeTime;

    void FromJson(const TJson &source) override;
    // Push database first; when that gives not exactly one order, the marketplace by the order's kind.
    void Refresh() override;
    QString GetPlatformOrderId();

    void ParseTrade(const TJson &node);
    void ParseDistributorOrder(const TJson &order);
    void ParseDealerOrder(const TJson &order);
    void RefreshTrade();
    bool RefreshDistributorOrder(bool raise);
    bool RefreshDealerOrder(bool raise);

    // Loads once what the download leaves for later (the invoice, the brands of mobile-phone lines);
    // concurrent callers wait for the one that loads.
    void DelayLoad();
    TDelayLoadStatus GetDelayStatus() const { return FDelayStatus; }

    // The receiver behind the privacy key; returns the decrypted parts.
    TOrderEncryptParts DecryptReceiver();
    void ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone, const QString &province,
                         const QString &city, const QString &county, const QString &township, const QString &address,
                         const QString &zip) override;

    // What the marketplace has not yet been asked for answers the domain error of an unsupported call.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    ILogisticsTracePtr LogisticsTrace() override;
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;

    // "WAP,WAP,TAOBAO" as "手机;淘宝".
    static QString TradeFromToSourceName(const QString &tradeFrom);
    static TOrderStatus DistributorOrderStatus(const QString &text);
    // The Taobao phone texts: a receiver's landline as a buyer writes it (area code, 400/800 numbers).
    static bool IsLandlineNumber(const QString &text);

private:
    std::shared_ptr<TTaobaoShopItem> TaobaoShop() const;
    QString Decrypt(const QString &text, TTaobaoKeyType type, TOrderEncryptPart part) const;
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
