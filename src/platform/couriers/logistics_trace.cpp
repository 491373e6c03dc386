/*
 * Collects a waybill's events and reads its state from them in two ways. The last action and its
 * status text come from the final event alone, while accepted, signed and rejected look through
 * all events. Nothing sorts by time, so events must be added oldest first.
 */
#include "platform/couriers/logistics_trace.h"

#include "platform/orders/order_item.h"
#include "platform/model/shop_exception.h"

TBaseLogisticsTrace::TBaseLogisticsTrace(const IOrderItemPtr &order) : FOrder(order)
{
}

ILogisticsTraceItemPtr TBaseLogisticsTrace::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}

TLogisticsAction TBaseLogisticsTrace::GetLastAction() const
{
    return FItems.empty() ? TLogisticsAction::laUnknown : FItems.back()->GetAction();
}

QString TBaseLogisticsTrace::GetLastStatus() const
{
    switch (GetLastAction()) {
    case TLogisticsAction::laUnknown:
        return QStringLiteral("无信息");
    case TLogisticsAction::laReceiving:
        return QStringLiteral("等待揽件");
    case TLogisticsAction::laArrive:
    case TLogisticsAction::laDelivery:
        return QStringLiteral("运输中");
    case TLogisticsAction::laSending:
        return QStringLiteral("派送中");
    case TLogisticsAction::laSigned:
        return QStringLiteral("已签收");
    // laAccept, laReject, laReturnDone and laError end here.
    default:
        return QString();
    }
}

QString TBaseLogisticsTrace::GetLogisticsNo() const
{
    // Without an order the own number is the answer even when empty, which keeps the null order
    // from being dereferenced.
    if (!FLogisticsNo.isEmpty() || !FOrder)
        return FLogisticsNo;
    return FOrder->GetLogisticsNo();
}

QString TBaseLogisticsTrace::GetCompanyName() const
{
    if (!FCompanyName.isEmpty() || !FOrder)
        return FCompanyName;
    const ILogisticsCompanyPtr company = FOrder->GetLogisticsCompany();
    return company ? company->GetFullName() : QString();
}

bool TBaseLogisticsTrace::AnyAction(TLogisticsAction first, TLogisticsAction last) const
{
    // Compares by declaration order, so reordering TLogisticsAction would change which events fall
    // in a range.
    for (const ILogisticsTraceItemPtr &item : FItems)
        if (item->GetAction() >= first && item->GetAction() <= last)
            return true;
    return false;
}

bool TBaseLogisticsTrace::IsAccepted() const
{
    // The range leaves out laUnknown, laReceiving and laError. A trace holding just a laSigned
    // event still counts as accepted.
    return AnyAction(TLogisticsAction::laAccept, TLogisticsAction::laReturnDone);
}

bool TBaseLogisticsTrace::IsSigned() const
{
    return AnyAction(TLogisticsAction::laSigned, TLogisticsAction::laSigned);
}

bool TBaseLogisticsTrace::IsReject() const
{
    // Independent of IsSigned: a trace with both events answers true to both.
    return AnyAction(TLogisticsAction::laReject, TLogisticsAction::laReject);
}

TBaseLogisticsTraceItemPtr TBaseLogisticsTrace::Add()
{
    auto item = std::make_shared<TBaseLogisticsTraceItem>();
    // The list and the caller share the event, so what is filled in afterwards shows in the trace.
    FItems.push_back(item);
    return item;
}

int TBaseLogisticsTrace::Add(const ILogisticsTraceItemPtr &item)
{
    FItems.push_back(item);
    return GetCount() - 1;
}

void TBaseLogisticsTrace::Delete(int index)
{
    CheckListIndex(index, GetCount());
    FItems.erase(FItems.begin() + index);
}
