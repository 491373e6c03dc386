// taobao_invoice.h — the invoice a Taobao buyer applied for on an order: title, tax number, registered
// address and phone, bank and account, the kind of invoice and the buyer's memo, read from the marketplace.
#pragma once

#include "platform/orders/invoice.h"

#include <memory>

class ITaobaoInvoice : public virtual ITaxInvoice {
public:
    VELMORA_INTERFACE_ID(ITaobaoInvoice, "{E2B7C4D1-9A36-4F85-8C1E-5D7A3B9F2E60}")

    virtual QString GetBuyerMemo() const = 0;
    // The receiver of the invoice; empty, the marketplace does not give one.
    virtual TContactData &GetReceiver() = 0;
    virtual void Refresh() = 0;
};

class TTaobaoInvoice : public TBaseTaxInvoice, public virtual ITaobaoInvoice {
public:
    TTaobaoInvoice(const IOrderItemPtr &order, TInvoiceType type);
    ~TTaobaoInvoice() override;

    QString GetBuyerMemo() const override { return FBuyerMemo; }
    TContactData &GetReceiver() override;
    // The buyer's first application on the order. Nothing of a failed fetch reaches the caller: the
    // invoice keeps what it had read and stays of no type.
    void Refresh() override;
    // The tax-invoice text, then the buyer's memo for an invoice of some type.
    QString ToString() const override;

    // An application entry's kind: 0 electronic, 1 normal, 2 tax; anything else none.
    static TInvoiceType KindOf(qint64 kind);

private:
    QString FBuyerMemo;
    std::unique_ptr<TContactData> FReceiver;
};
