// suning_order_item.h — one Suning order: read from the marketplace's order JSON (receiver masked, with its
// privacy key "sid"; lines; invoice; courier by the marketplace's courier code), its flag read from the
// marketplace when the order came without one (once per order), its receiver decrypted by its privacy key
// on demand; and what the seller does with it at the marketplace: the shipment with a waybill number, the
// remark and flag, the logistics trace. Its invoice is here too.
#pragma once

#include "adapters/suning/suning_goods.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/privacy/receiver_privacy.h"

#include <memory>
#include <mutex>

class TContactData;

// The invoice of a Suning order: its type, title and tax details, its own receiver and its content.
class TSuningInvoice : public TBaseTaxInvoice {
public:
    TSuningInvoice(const IOrderItemPtr &order, TInvoiceType type, const QString &title);
    ~TSuningInvoice() override;

    // Made on first use.
    TContactData &GetReceiver();
    bool HasReceiver() const { return FReceiver != nullptr; }
    QString GetContent() const { return FContent; }
    void SetContent(const QString &value) { FContent = value; }
    // Empty for itNone; else the type's name, then each filled detail with its label.
    QString ToString() const override;

private:
    std::unique_ptr<TContactData> FReceiver;
    QString FContent;
};

class TSuningOrderItem : public TBaseOrderItem, public virtual IOrderDecryptService, public virtual ISellerFlagAndRemarkUpdater {
public:
    using TBaseOrderItem::TBaseOrderItem;

    IGoodsListPtr GetGoodsList() override;
    // The flag the order came with; an order without one asks the marketplace, once (no result: grey).
    TOrderFlag GetFlag() const override;
    bool FlagReady() const { return FFlagReady; }
    void FromJson(const TJson &source) override;
    // Reads the order again from the marketplace; an order the reply does not hold stays as it was.
    void Refresh() override;
    // The steps of the order's waybill at its courier; raises -2 without a courier or a waybill number.
    ILogisticsTracePtr LogisticsTrace() override;

    // The receiver behind the privacy key, unless it can be read already (read the order first when it has
    // no key).
    void DecryptReceiver();
    void DecryptParts(TOrderEncryptParts &parts) override;

    // Confirms the shipment of the order's lines (as the marketplace holds them now) with the courier of
    // that id and the waybill number; true only when the marketplace confirms it.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    // Writes remark and flag at the marketplace; grey is refused before any call.
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;

    // The buyer nick of an order whose buyer the marketplace keeps hidden: the receiver's first character,
    // the mobile's first 3 and last 4 characters, and the privacy key's hash as 8 hexadecimal digits.
    static QString MaskedBuyerNick(const QString &name, const QString &mobile, const QString &privacyKey);
    // h = h * 131 + byte over the UTF-16LE bytes of the text, in 32 bits.
    static quint32 PrivacyKeyHash(const QString &text);

private:
    TJson CallShop(const QString &method, const TJson &params) const;

    mutable bool FFlagReady = false;
    mutable std::mutex FFlagLock;
};

class TSuningOrderItems : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};
