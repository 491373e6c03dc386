/*
 * Builds the one-line text of an invoice by appending labelled parts to a string. The tax invoice
 * takes the base text first and adds its own filled fields and the receiver. Its contact is
 * created when first asked for, and printing does not create one.
 */
#include "platform/orders/invoice.h"

#include "platform/areas/contact_data.h"
#include "platform/orders/order_item.h"

TBaseInvoice::TBaseInvoice(const IOrderItemPtr &order, TInvoiceType type, const QString &name)
    : FName(name), FType(type), FOrder(order)
{
}

QString TBaseInvoice::ToString() const
{
    QString text;
    switch (FType) {
    case TInvoiceType::itNone:
        return QString();
    case TInvoiceType::itSimple:
        return FName;
    case TInvoiceType::itNormal:
        text = QStringLiteral("类型:普通发票");
        break;
    case TInvoiceType::itTax:
        text = QStringLiteral("类型:增值税发票");
        break;
    case TInvoiceType::itElectronic:
        text = QStringLiteral("类型:电子发票");
        break;
    }
    // A normal invoice titled ABC gives "类型:普通发票,内容:商品明细,抬头:ABC".
    if (!GetNoGoodsDetail())
        text += QStringLiteral(",内容:商品明细");
    if (!FName.isEmpty())
        text += QStringLiteral(",抬头:") + FName;
    return text;
}

TBaseTaxInvoice::TBaseTaxInvoice(const IOrderItemPtr &order, TInvoiceType type, const QString &name)
    : TBaseInvoice(order, type, name)
{
}

// Defined here because unique_ptr needs the complete TContactData to delete it, and the header
// only declares that class.
TBaseTaxInvoice::~TBaseTaxInvoice() = default;

TContactData &TBaseTaxInvoice::GetContact()
{
    if (!FContact)
        FContact = std::make_unique<TContactData>();
    return *FContact;
}

QString TBaseTaxInvoice::ToString() const
{
    QString text = TBaseInvoice::ToString();
    // The base text is empty for itNone, so an added field would begin the line with a comma.
    if (GetType() == TInvoiceType::itNone)
        return text;
    const std::pair<const char16_t *, const QString *> fields[] = {
        {u",税号:", &FIdent}, {u",开户行:", &FBank}, {u",账号:", &FAccount},
        {u",注册地:", &FAddress}, {u",注册电话:", &FPhone},
    };
    for (const auto &[label, value] : fields)
        if (!value->isEmpty())
            text += QString::fromUtf16(label) + *value;
    // Reads FContact itself, since GetContact() would make an empty contact just by printing.
    if (FContact) {
        const QString receiver = FContact->ToString(QStringLiteral("收票人"));
        if (!receiver.isEmpty())
            text += u',' + receiver;
    }
    return text;
}
