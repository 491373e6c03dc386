// change_shop.h — a shop with the three change lists of the change pollers and an after-sale (refund)
// service, each handing out the changes whose time lies in the asked window, page by page; and a change
// poller over given shops.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/orders/order_list.h"
#include "platform/orders/refund_order.h"
#include "platform/orders/refund_service.h"
#include "platform/shops/shop_capabilities.h"
#include "support/fixture_platform.h"
#include "support/plain_platform.h"
#include "tasks/change_pollers.h"

#include <atomic>
#include <functional>
#include <vector>

struct TPageCall {
    int Page = 0;
    int Size = 0;
    TDateTime Start, Stop;
};

// The marketplace's after-sale records, each with the time it changed; a page holds those of the window.
class TFixtureRefunds : public virtual IRefundService {
public:
    struct TRecord {
        TDateTime Time;
        IRefundOrderPtr Order;
    };
    std::vector<TRecord> Records;
    std::vector<TPageCall> Calls;
    // Called on every page request (a test pauses the poller from here).
    std::function<void()> OnCall;

    std::vector<IRefundOrderPtr> GetRefunds(const TDateTime &start, const TDateTime &stop, int page, int size) override
    {
        Calls.push_back({page, size, start, stop});
        if (OnCall)
            OnCall();
        std::vector<IRefundOrderPtr> inWindow;
        for (const TRecord &record : Records)
            if (!(record.Time < start) && record.Time < stop)
                inWindow.push_back(record.Order);
        std::vector<IRefundOrderPtr> result;
        for (int i = (page - 1) * size; i < int(inWindow.size()) && i < page * size; ++i)
            result.push_back(inWindow[size_t(i)]);
        return result;
    }
};

struct TRefundedGoods {
    QString Id;
    quint32 Quantity = 1;
    QString SkuName;
};

// One after-sale record of the shop's order tid.
inline IRefundOrderPtr RefundRecord(const IShopItemPtr &shop, const QString &tid, TRefundStatus status, TRefundStep step,
                                    const std::vector<TRefundedGoods> &goods = {{QStringLiteral("G1"), 1, QStringLiteral("颜色:红")}},
                                    TOrderStatus orderStatus = osAfterPay)
{
    auto record = std::make_shared<TBaseRefundOrder>(shop);
    record->SetOriginOrderId(tid);
    record->SetAftersaleId(QStringLiteral("AS-") + tid);
    record->SetOrderStatus(orderStatus);
    record->SetRefundStatus(status);
    record->SetRefundStep(step);
    for (const TRefundedGoods &line : goods) {
        auto item = std::make_shared<TBaseGoodsItem>(shop, line.Id);
        item->SetQuantity(line.Quantity);
        if (!line.SkuName.isEmpty())
            std::dynamic_pointer_cast<TBaseGoodsSku>(item->GetSkus()->Add())->SetName(line.SkuName);
        record->GetGoods()->Add(item);
    }
    return record;
}

// A shop with the three change lists; each list hands out the changes whose time lies in the window.
class TChangeShop : public TPlainShop,
                    public virtual IModifiedAddressPoller,
                    public virtual IOrderUrgePoller,
                    public virtual IOrderModifiedSkuPoller {
public:
    explicit TChangeShop(const IShopServicePtr &shops) : TPlainShop(shops) { FRefundService = Refunds; }

    bool AddressChangeEnabled = true;
    const std::shared_ptr<TFixtureRefunds> Refunds = std::make_shared<TFixtureRefunds>();
    std::vector<IOrderItemPtr> Addresses, Urges, Skus;
    std::vector<TPageCall> Calls;

    bool GetAddressChangeEnabled() override { return AddressChangeEnabled; }
    void ListModifiedAddresses(int page, int size, const TDateTime &start, const TDateTime &end, IOrderItemsPtr &orders) override
    {
        Serve(Addresses, page, size, start, end, orders, [](const IOrderItemPtr &o) { return o->GetModifiedTime(); });
    }
    void ListUrges(int page, int size, const TDateTime &start, const TDateTime &end, IOrderItemsPtr &orders) override
    {
        Serve(Urges, page, size, start, end, orders, [](const IOrderItemPtr &o) { return o->GetLastUrgeTime(); });
    }
    void ListModifiedSkus(int page, int size, const TDateTime &start, const TDateTime &end, IOrderItemsPtr &orders) override
    {
        Serve(Skus, page, size, start, end, orders, [](const IOrderItemPtr &o) { return o->GetModifiedTime(); });
    }

private:
    void Serve(const std::vector<IOrderItemPtr> &all, int page, int size, const TDateTime &start, const TDateTime &end,
               IOrderItemsPtr &orders, const std::function<TDateTime(const IOrderItemPtr &)> &time)
    {
        Calls.push_back({page, size, start, end});
        std::vector<IOrderItemPtr> inWindow;
        for (const IOrderItemPtr &order : all)
            if (!(time(order) < start) && time(order) < end)
                inWindow.push_back(order);
        auto list = std::make_shared<TFixtureOrderList>(std::dynamic_pointer_cast<IShopItem>(shared_from_this()));
        for (int i = (page - 1) * size; i < int(inWindow.size()) && i < page * size; ++i)
            list->Add(inWindow[i]);
        orders = list;
    }
};

// A poller over the test's shops, on the test's databases.
template <class P>
class TTestPoller : public P {
public:
    TTestPoller(TWorkers &pool, std::vector<IShopItemPtr> shops) : P(pool), FShops(std::move(shops)) {}
    ~TTestPoller() override { this->RemoveJobs(); }
    std::atomic<int> ShopReads{0};

protected:
    std::vector<IShopItemPtr> GetShops() override
    {
        ++ShopReads;
        return FShops;
    }

private:
    std::vector<IShopItemPtr> FShops;
};


inline QString DateLiteral(const QString &text, bool postgres)
{
    return postgres ? QStringLiteral("CAST('%1' AS timestamp)").arg(text) : QStringLiteral("'%1'").arg(text);
}

// Stored orders "T1".."Tcount" of the shop "a<b&c" with one line "O<n>" each: every 10th printed, modified
// on 2026-03-01, not shipped.
inline QStringList SeedStoredOrdersSql(int count, bool postgres)
{
    return {QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i<%1) "
                           "insert into top_trade (top_tid,top_seller_nick,top_modified,top_print_logistics_status,"
                           "top_consign_time,top_source_tid) select 'T' || i,'a<b&c',%2,"
                           "case when i%10=0 then 1 else 0 end,%3,'T' || i from n")
                .arg(count)
                .arg(DateLiteral(QStringLiteral("2026-03-01 00:00:00"), postgres),
                     DateLiteral(QStringLiteral("1900-01-01 00:00:00"), postgres)),
            QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i<%1) "
                           "insert into top_order (top_tid,top_oid,top_num_iid,top_num,top_sku_properties_name,top_outer_sid) "
                           "select 'T' || i,'O' || i,'G1',1,'颜色:红','R' from n")
                .arg(count)};
}

// A changed order of the shop: a Chinese receiver, its masked and search forms, one line "O" + the number.
// A changed order that runs OnStore when the poller reads it to store it (a test pauses the poller from
// here, as a pause that comes while a page is being stored).
class TStoringOrderItem : public TFixtureOrderItem {
public:
    using TFixtureOrderItem::TFixtureOrderItem;
    std::function<void()> OnStore;
    QString GetPrivacyKey() const override
    {
        if (OnStore)
            OnStore();
        return TFixtureOrderItem::GetPrivacyKey();
    }
};

inline IOrderItemPtr ChangedOrder(const IShopItemPtr &shop, const QString &tid, const TDateTime &modified,
                              const QString &name = QStringLiteral("张三"), std::function<void()> onStore = {})
{
    auto order = std::make_shared<TStoringOrderItem>(shop, tid);
    order->OnStore = std::move(onStore);
    TJson source = TJson::Parse(QStringLiteral(
        R"({"tid":"%1","receiver":{"name":"%2","mobile":"13800001111","state":"浙江省","city":"杭州市","district":"西湖区","town":"文新街道","address":"文一西路1号"},)"
        R"("origin":{"name":"~cipher","mobile":"$cipher","address":"~addr"},"masked":{"name":"张*","mobile":"138****1111","address":"文一西路**"},)"
        R"("search":{"name":"s-name","mobile":"s-mobile","address":"s-addr"},"privacy_key":"pk","lines":[{"oid":"O%3","num_iid":"G1","num":1}]})")
                                          .arg(tid, name, tid.mid(1)));
    order->FromJson(source);
    order->SetModifiedTime(modified);
    order->SetLastUrgeTime(modified);
    return order;
}
