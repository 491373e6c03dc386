// jd_order_item.h — one JD order: read from JD's order JSON (or the vendor's push store) into the model,
// with its goods lines, payments split over the lines, extended attributes and tags; reloaded live from
// JD; its late load (the receiver deciphered, the lines' sale attributes, the seller's flag); the receiver
// behind JD's buyer key; the seller's memo and flag, the address change and the shipment at JD; and the
// order's invoice read on demand.
#pragma once

#include "platform/orders/invoice.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/privacy/receiver_privacy.h"

#include <atomic>
#include <memory>

class TJson;

class TJdOrderItem : public TBaseOrderItem,
                     public virtual IOrderDecryptService,
                     public virtual IDelayLoadObject,
                     public virtual IOrderReceiverUpdater,
                     public virtual ISellerFlagAndRemarkUpdater {
public:
    // The optional fields JD's order read names.
    static const char *const OrderFields;

    TJdOrderItem(const IShopItemPtr &shop, const QString &serialNo = QString());

    Currency GetRecvAmount() const override { return FRecvAmount; }
    bool GetSendByPlatform() const override;
    void FromJson(const TJson &source) override;
    // Reads the order from JD; the late load is not run again.
    void Refresh() override;
    // The seller's flag and memo as JD holds them.
    void RefreshFlag();
    // Once per order; a second caller waits until the first has finished. A failure of a step lands in
    // the tag "error".
    void DelayLoad() override;
    TDelayLoadStatus GetDelayStatus() const { return FDelayStatus.load(); }
    // The receiver parts asked for: with JD's keys, or, for an order behind a buyer key, through JD.
    void DecryptReceiver(TOrderEncryptParts parts);
    void DecryptParts(TOrderEncryptParts &parts) override { DecryptReceiver(parts); }
    // Locally always; at JD too while the order waits to ship.
    void ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone, const QString &province,
                         const QString &city, const QString &county, const QString &township, const QString &address,
                         const QString &zip) override;
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;
    // Confirms the shipment through the JD courier of that id; false for an id JD's list lacks.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    ILogisticsTracePtr LogisticsTrace() override;

    // An 11-digit mobile, or +86 and one, blanks and hyphens ignored; a hyphen right after the eleventh
    // digit ends the number.
    static bool IsMobileText(const QString &text);

private:
    void ReadLines(const TJson &order);
    void UnpackReceiver();

    Currency FRecvAmount;
    std::atomic<TDelayLoadStatus> FDelayStatus{TDelayLoadStatus::dlsUnknown};
};

// The order's invoice, read from a copy of the order JSON when the order's late load runs.
class TJdInvoice : public TBaseTaxInvoice {
public:
    explicit TJdInvoice(const IShopItemPtr &shop);

    void SetData(const TJson &data);
    void Decrypt();
    void FromJson(const TJson &json);
    void FromJsonText(const QString &text);

private:
    std::weak_ptr<IShopItem> FShop;
    std::unique_ptr<TJson> FData;
};

class TJdOrderItems : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};
