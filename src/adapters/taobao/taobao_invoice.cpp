/*
 * Reads the buyer's invoice application for an order and holds it as a tax invoice with a memo.
 * Refresh asks by the order's serial number and takes over the first entry. It sets the type to
 * none before it asks, so an order without a number, shop or application ends as an invoice of no
 * type.
 */
#include "adapters/taobao/taobao_invoice.h"

#include "adapters/taobao/taobao_json.h"
#include "platform/areas/contact_data.h"
#include "platform/orders/order_item.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "runtime/log.h"

TTaobaoInvoice::TTaobaoInvoice(const IOrderItemPtr &order, TInvoiceType type) : TBaseTaxInvoice(order, type, QString()) {}

TTaobaoInvoice::~TTaobaoInvoice() = default;

TContactData &TTaobaoInvoice::GetReceiver()
{
    // Made on the first call and owned by the invoice; the reference lasts no longer than the
    // invoice does.
    if (!FReceiver)
        FReceiver = std::make_unique<TContactData>();
    return *FReceiver;
}

TInvoiceType TTaobaoInvoice::KindOf(qint64 kind)
{
    switch (kind) {
    case 0: return TInvoiceType::itElectronic;
    case 1: return TInvoiceType::itNormal;
    case 2: return TInvoiceType::itTax;
    default: return TInvoiceType::itNone;
    }
}

void TTaobaoInvoice::Refresh()
{
    SetType(TInvoiceType::itNone);
    const IOrderItemPtr order = GetOrder();
    const QString tid = order ? order->GetSerialNo() : QString();
    if (tid.isEmpty())
        return;
    try {
        const IShopItemPtr shop = order->GetShop();
        if (!shop)
            return;
        TJson reply = shop->Rest(QStringLiteral("AlibabaEinvoiceApplyGet"),
                                 {TaobaoJson::Text(QStringLiteral("platformTid"), tid)}, TaobaoJson::Gateway);
        // Renamed first, so the lookups below need only the camel-cased form of each name:
        // "payer_name" is read as "payerName".
        CamelCaseJsonNames(reply);
        const TJson *list = reply.ItemByPath(QStringLiteral("applys.applyList"));
        if (!list || !list->IsArray() || list->Count() == 0)
            return;
        const TJson &apply = (*list)[0];
        using TaobaoJson::Camel;
        SetName(apply.ValueByName(Camel("payer_name")));
        SetIdent(apply.ValueByName(Camel("payer_register_no")));
        FBuyerMemo = apply.ValueByName(Camel("memo"));
        // An entry without a kind keeps the type none set above. A kind that cannot be read counts
        // as -1, which KindOf also turns into none.
        if (const TJson *kind = apply.Find(Camel("invoice_kind")))
            SetType(KindOf(kind->AsInt64(-1)));
        SetRegisterPhone(apply.ValueByName(Camel("payer_phone")));
        SetRegisterAddress(apply.ValueByName(Camel("payer_address")));
        SetBank(apply.ValueByName(Camel("payer_bank")));
        SetBankAccount(apply.ValueByName(Camel("payer_bankaccount")));
    } catch (const std::exception &e) {
        // The order loads without its invoice rather than not at all.
        TLog::Info(QStringLiteral("淘宝发票"), QStringLiteral("订单 %1 的发票申请读取失败：%2").arg(tid, ExceptionMessage(e)));
    }
}

QString TTaobaoInvoice::ToString() const
{
    QString text = TBaseTaxInvoice::ToString();
    // An invoice of no type leaves the memo out.
    if (GetType() != TInvoiceType::itNone && !FBuyerMemo.isEmpty())
        text += QStringLiteral(",备注:") + FBuyerMemo;
    return text;
}
