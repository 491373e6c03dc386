// invoice.h — the invoice an order's buyer asked for, and its one-line text for printing.
#pragma once

#include "platform/model/interface.h"

#include <QString>

#include <memory>

class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;
class TContactData;

enum class TInvoiceType : quint8 { itNone, itSimple, itNormal, itTax, itElectronic };

class IInvoice : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IInvoice, "{3C8E0A52-6B1D-4F97-8E24-9A5C7E1B3D60}")

    // The buyer wants no goods detail on the invoice.
    virtual bool GetNoGoodsDetail() const = 0;
    // The invoice title.
    virtual QString GetName() const = 0;
    virtual TInvoiceType GetType() const = 0;
    // The order; not kept alive by its invoice.
    virtual IOrderItemPtr GetOrder() const = 0;
    virtual QString ToString() const = 0;
};

class ITaxInvoice : public virtual IInvoice {
public:
    VELMORA_INTERFACE_ID(ITaxInvoice, "{7A1D4F83-2C9B-4E06-B5A7-1E3C5A7D9F24}")

    // The buyer's tax id.
    virtual QString GetIdent() const = 0;
    virtual QString GetAddress() const = 0;
    virtual QString GetPhone() const = 0;
    virtual QString GetBank() const = 0;
    virtual QString GetAccount() const = 0;
    // The person who receives the invoice; made on first use.
    virtual TContactData &GetContact() = 0;
};

class TBaseInvoice : public virtual IInvoice {
public:
    TBaseInvoice(const IOrderItemPtr &order, TInvoiceType type, const QString &name);

    bool GetNoGoodsDetail() const override { return false; }
    QString GetName() const override { return FName; }
    void SetName(const QString &value) { FName = value; }
    TInvoiceType GetType() const override { return FType; }
    void SetType(TInvoiceType value) { FType = value; }
    IOrderItemPtr GetOrder() const override { return FOrder.lock(); }
    // Nothing for itNone, the title for itSimple; else the kind, the goods detail and the title.
    QString ToString() const override;

private:
    QString FName;
    TInvoiceType FType;
    std::weak_ptr<IOrderItem> FOrder;
};

// An invoice that is only its title.
class TSimpleInvoice : public TBaseInvoice {
public:
    using TBaseInvoice::TBaseInvoice;
    QString ToString() const override { return GetName(); }
};

class TBaseTaxInvoice : public TBaseInvoice, public virtual ITaxInvoice {
public:
    TBaseTaxInvoice(const IOrderItemPtr &order, TInvoiceType type, const QString &name);
    ~TBaseTaxInvoice() override;

    QString GetIdent() const override { return FIdent; }
    void SetIdent(const QString &value) { FIdent = value; }
    QString GetAddress() const override { return FAddress; }
    void SetRegisterAddress(const QString &value) { FAddress = value; }
    QString GetPhone() const override { return FPhone; }
    void SetRegisterPhone(const QString &value) { FPhone = value; }
    QString GetBank() const override { return FBank; }
    void SetBank(const QString &value) { FBank = value; }
    QString GetAccount() const override { return FAccount; }
    void SetBankAccount(const QString &value) { FAccount = value; }
    QString GetEmail() const { return FEmail; }
    void SetEmail(const QString &value) { FEmail = value; }
    TContactData &GetContact() override;
    // The base text, then (unless itNone) the filled tax fields and the receiver of the invoice.
    QString ToString() const override;

private:
    QString FAddress;
    QString FPhone;
    QString FBank;
    QString FAccount;
    QString FEmail;
    QString FIdent;
    std::unique_ptr<TContactData> FContact;
};
