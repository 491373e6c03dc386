// change_pollers.h — the background tasks that fetch later changes of stored orders from the marketplaces
// per shop (buyers' address changes, urges to ship, SKU changes, after-sale cases), write them into the
// order tables and the order attributes 23, 24, 50 and 51, raise "Orders.Changed" and hand an HTML summary
// to the notification centre.
#pragma once

#include "data/connection/db_connection.h"
#include "platform/orders/order_item.h"
#include "tasks/shop_poller.h"

#include <functional>
#include <memory>
#include <optional>

class TAqApi;
class TSearchIndexPage;

// The order attributes the pollers keep in "top_attrs" (src_table 'top_trade', src_key the order id).
enum TChangeAttr : int { caAddressChanged = 23, caUrged = 24, caAfterSale = 50, caSkuChanged = 51 };

// Where the summaries go: the notification centre registers itself at start-up. Called on the
// user-interface thread; popup false means only store it (title "普通提示").
struct TChangeNotice {
    QString Kind;
    QString Title;
    QString Html;
    bool Popup = true;
};
using TChangeNotifier = std::function<void(const TChangeNotice &)>;

class TChangePoller : public TShopPoller {
public:
    static constexpr qint64 RecentShipMinutes = 480;

    explicit TChangePoller(TWorkers &pool = Workers());
    ~TChangePoller() override;

    static void SetNotifier(TChangeNotifier notifier);
    // The connection settings of the page statements (unset: the data module's).
    void SetConnectionSettings(const TDbConnectionSettings &settings) { FSettings = settings; }
    int PrintedChanges() const { return FPrintedChanges; }

protected:
    // Period, name, kind of change and the pause signals, as every change poller is set up.
    void Setup(quint32 period, const QString &typeIdent, const QString &name);
    void BeforePoll() override;
    void AfterPoll() override;
    void AfterShopStart(const IShopItemPtr &shop) override;
    void AfterShopStop(const IShopItemPtr &shop) override;

    virtual QString StatusSuffix() const = 0;
    virtual QString Heading() const = 0;
    // The summary of the run (N changes, H the shops' entries) and whether it pops up; none when the run's
    // changes are to be neither shown nor stored.
    virtual std::optional<TChangeNotice> Summary() const = 0;

    // The connection of the current run (opened on the worker thread by BeforePoll).
    TDbConnection &Conn();
    // One page's statements as one transaction.
    void RunPage(const std::function<void()> &work);
    // Writes val into the attribute of an order (insert or update).
    void SetAttr(const QString &tid, int typeId, const QString &val);
    void DeleteAttr(const QString &tid, int typeId);
    // The stored print state and consign time of an order; false when the order is not stored.
    bool StoredOrder(const QString &tid, bool &printed, TDateTime &consigned);
    bool StopRequested() const { return Terminated() || Paused(); }
    void PostPageStatus(const QString &account, const QString &what, int page);
    // The pages of a change list from page 1 until a short one, each page's changes in one transaction:
    // change answers whether the order changed; the changed orders that are stored here are counted and
    // listed in the summary ("<li><B>订单 " + id + itemText), each adding one to listedCount. -1 when the
    // task was told to stop or pause.
    int PollListedPages(int pageSize, const std::function<IOrderItemsPtr(int page)> &fetch,
                        const std::function<bool(const IOrderItemPtr &)> &change, const QString &itemText,
                        const QString &statusText, int &listedCount);
    static QString Escape(const QString &text);

    int FPrintedChanges = 0;
    QString FShopAccount;

private:
    std::optional<TDbConnectionSettings> FSettings;
    std::unique_ptr<TDbConnection> FConnection;
    std::unique_ptr<TAqApi> FAttrUpsert;
    std::unique_ptr<TAqApi> FAttrDelete;
    std::unique_ptr<TAqApi> FStoredOrder;
    std::unique_ptr<TSearchIndexPage> FIndexPage;
};

class TAddressPoller : public TChangePoller {
public:
    static constexpr int PageSize = 100;
    explicit TAddressPoller(TWorkers &pool = Workers());

protected:
    std::vector<IShopItemPtr> GetShops() override;
    int PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop) override;
    QString StatusSuffix() const override { return QStringLiteral("]买家地址变动情况..."); }
    QString Heading() const override { return QStringLiteral(") 订单发生变更：<ul>"); }
    std::optional<TChangeNotice> Summary() const override;
};

// The after-sale cases of the Douyin shops: attribute 50 while a case is open, and the case's state on
// the order lines (of the order and of the orders split from it) that its refunded goods cover.
class TDouyinAfterSalePoller : public TChangePoller {
public:
    static constexpr int PageSize = 20;
    explicit TDouyinAfterSalePoller(TWorkers &pool = Workers());

protected:
    std::vector<IShopItemPtr> GetShops() override;
    int PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop) override;
    QString StatusSuffix() const override { return QStringLiteral("]售后情况..."); }
    QString Heading() const override { return QStringLiteral(") 售后信息发生变更：<ul>"); }
    std::optional<TChangeNotice> Summary() const override;

private:
    class TLineMarker;
};

// The shops of the two Taobao pollers: those that offer the urge list.
class TTaobaoShopPoller : public TChangePoller {
public:
    using TChangePoller::TChangePoller;

protected:
    std::vector<IShopItemPtr> GetShops() override;
};

class TTaobaoUrgePoller : public TTaobaoShopPoller {
public:
    static constexpr int PageSize = 20;
    explicit TTaobaoUrgePoller(TWorkers &pool = Workers());

protected:
    void BeforePoll() override;
    int PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop) override;
    QString StatusSuffix() const override { return QStringLiteral("]催发货情况..."); }
    QString Heading() const override { return QStringLiteral(") 客户催货信息发生变更：<ul>"); }
    std::optional<TChangeNotice> Summary() const override;

private:
    int FUrgeCount = 0;
};

class TTaobaoSkuPoller : public TTaobaoShopPoller {
public:
    static constexpr int PageSize = 20;
    explicit TTaobaoSkuPoller(TWorkers &pool = Workers());

protected:
    void BeforePoll() override;
    int PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop) override;
    QString StatusSuffix() const override { return QStringLiteral("]订单信息修改情况..."); }
    QString Heading() const override { return QStringLiteral(") 客户订单信息发生变更：<ul>"); }
    std::optional<TChangeNotice> Summary() const override;

private:
    int FSkuChanges = 0;
};

// Registers the change pollers with the task registry (start-up, after the order poller), in the order
// address, urge, after-sale, SKU.
void RegisterChangePollers();
