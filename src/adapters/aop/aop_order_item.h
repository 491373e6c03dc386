// aop_order_item.h — one 1688 order: read from the marketplace's order JSON (receiver, lines with their
// extra services, invoice, warehouse and blocked shipping), re-read once when its goods came back
// incomplete, its receiver decrypted by its privacy key ("caid") on demand, its invoice loaded late; and
// what the seller does with it at the marketplace: the shipment with a waybill number, the memo and flag.
// Its lines and invoice are here too.
#pragma once

#include "adapters/aop/aop_goods.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/model/http_pair.h"

#include <atomic>
#include <mutex>

class T1688OrderItem;

// The invoice of a 1688 order: none (itNone) until read from the marketplace's invoice object.
class T1688Invoice : public TBaseTaxInvoice {
public:
    T1688Invoice(const IOrderItemPtr &order, const TJson *json);

    void Read(const TJson &json);
};

// One line of a 1688 order.
class T1688OrderGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    IGoodsSkuListPtr GetSkus() override;
    // The line as the order's "productItems" entry holds it; the order is the list's.
    void FromJson(const TJson &root) override;
};

// The lines of one order.
class T1688OrderGoodsList : public T1688GoodsList {
public:
    T1688OrderGoodsList(const IShopItemPtr &shop, T1688OrderItem *order);

    T1688OrderItem *Order() const { return FOrder; }

protected:
    IGoodsItemPtr CreateGoodsItem() override;

private:
    // The order owns the list.
    T1688OrderItem *FOrder;
};

class T1688OrderItem : public TBaseOrderItem,
                       public virtual IDelayLoadObject,
                       public virtual IOrderDecryptService,
                       public virtual ISellerFlagAndRemarkUpdater {
public:
    static constexpr int InvokeFailTries = 3;
    static constexpr qint64 InvokeFailWaitMs = 1000;
    static constexpr qint64 IncompleteGoodsWaitMs = 1000;

    using TBaseOrderItem::TBaseOrderItem;

    // The order number as the marketplace knows it: up to its first "_" (a local split adds a suffix).
    QString PlatformOrderId() const;
    static QString PlatformOrderId(const QString &serialNo);

    IGoodsListPtr GetGoodsList() override;
    bool GetSendByPlatform() const override { return FSendByPlatform; }
    // Nothing happens for a JSON without "baseInfo".
    void FromJson(const TJson &source) override;
    // Reads the order again from the marketplace.
    void Refresh() override;
    // 1688 orders have no logistics trace here.
    ILogisticsTracePtr LogisticsTrace() override { return nullptr; }

    // The invoice, fetched once when the download left it out; one that cannot be fetched is an empty one.
    IInvoicePtr GetInvoice() override;
    // Loads the invoice once; concurrent callers wait for the one that loads.
    void DelayLoad() override;
    TDelayLoadStatus GetDelayStatus() const { return FDelayStatus; }
    int RefreshTimes() const { return FRefreshTimes; }

    // The receiver behind the privacy key (read first when the order has none); the reason is the
    // system's and not sent.
    void DecryptReceiver(int reason);
    void DecryptParts(TOrderEncryptParts &parts) override;

    // Confirms the shipment of the order and its sub-orders with the courier of that id (the 1688 table's)
    // and the waybill number. True when the marketplace accepted; raises otherwise.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    // Writes memo and flag at the marketplace; a flag 1688 has no icon for is refused.
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;

    // The remark icon a flag is written with; empty for a flag 1688 has no icon for.
    static QString RemarkIconOf(TOrderFlag flag);
    // The marketplace's business type code as its name; an unknown code as itself.
    static QString BusinessTypeName(const QString &code);
    // A 1688 time text ("yyyy-mm-dd hh:nn:ss", or the compact "yyyymmddhhnnss…" form); zero when neither.
    static TDateTime TimeOf(const QString &text);
    // A number of the process never handed out before, from the 0.1 ms tick count on: the entries of
    // shipments running at once never share one.
    static qint64 NextEntryNumber();

    // The order's extra services so far, for the attribute of its lines (the attribute has the order's
    // number as its key, so it carries every line's text).
    QString AddCustomised(const QString &text);

private:
    // Province to township completed from the address or the area code, the area names trimmed from the
    // address, the township in front of it.
    void FixAddress();
    TJson CallShop(const QString &method, const THttpPairs &params) const;
    THttpPair SendGoodsOf(T1688OrderItem &order);

    IGoodsListPtr FOrderGoods;
    bool FSendByPlatform = false;
    std::atomic<TDelayLoadStatus> FDelayStatus{TDelayLoadStatus::dlsUnknown};
    std::mutex FDelayLock;
    int FRefreshTimes = 0;
    QString FCustomised;
};

class T1688OrderItems : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};
