// shop_poller.h — the base of the change pollers: one poller of the process runs at a time (a first-come
// queue), each shop and kind of change is polled by one client PC at a time (lock rows in "top_syncs" with
// a time-to-live), and the unpolled span of a shop (at most five days back) is walked in windows.
#pragma once

#include "data/connection/sql_dialect.h"
#include "platform/shops/shop_item.h"
#include "runtime/date_time.h"
#include "tasks/background_tasks.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>



class TShopPoller : public TBaseBackgroundTask {
public:
    static constexpr quint32 DefaultTimeInterval = 86400;
    static constexpr quint32 DefaultTTL = 60;
    static constexpr int LookBackDays = 5;
    static constexpr int MaxErrorLength = 1024;
    // PollShop results besides a count.
    static constexpr int StopPolling = -1;
    static constexpr int KeepLock = -2;

    explicit TShopPoller(TWorkers &pool = Workers());
    ~TShopPoller() override;

    QString TypeIdent() const { return FTypeIdent; }
    quint32 TimeInterval() const { return FTimeInterval; }
    quint32 TTL() const { return FTTL; }
    int TotalChanges() const { return FTotalChanges; }
    qint64 PollingId() const { return FPollingId; }
    TDateTime PollStopTime() const { return FPollStopTime; }

    // Replacements for tests and tools: the statements' database (unset: the database workers), this
    // client's address (unset: the local IPv4 address), the lock clock of the database server (unset:
    // the database's own clock) and the dialect (unset: the data module's).
    void SetDatabase(IDBProvider *db) { FDb = db; }
    void SetSourceIp(const QString &ip) { FFixedSourceIp = ip; }
    void SetServerClock(std::function<TDateTime()> clock) { FServerClock = std::move(clock); }
    void SetDialect(TDbDialect dialect) { FDialect = dialect; }

    // The pollers waiting in the process-wide queue, head first (tests and diagnosis).
    static std::vector<TShopPoller *> QueuedPollers();

protected:
    void Execute() override;

    virtual std::vector<IShopItemPtr> GetShops() = 0;
    virtual int PollShop(const IShopItemPtr &shop, const TDateTime &startTime, const TDateTime &stopTime) = 0;
    virtual void BeforePoll();
    virtual void AfterPoll();
    virtual void AfterShopStart(const IShopItemPtr &) {}
    virtual void AfterShopStop(const IShopItemPtr &) {}

    IDBProvider &Db();
    const TSqlDialect &Dialect() const;
    // The statements' "now": a bound value from the test clock, else the database server's clock.
    QString NowSql(TDbParams &params) const;
    // A bound date-time as the dialect compares it.
    QString StampSql(const QString &placeholder) const;
    static QString ShopKind(const IShopItemPtr &shop);

    void SetTypeIdent(const QString &type) { FTypeIdent = type; }
    void SetTimeInterval(quint32 seconds) { FTimeInterval = seconds; }
    void SetTTL(quint32 seconds) { FTTL = seconds; }

    // The HTML summary of the current run (between BeforePoll and AfterPoll).
    QString FHtmlBuilder;
    int FTotalChanges = 0;

private:
    bool EnterPollQueue();
    void LeavePollQueue();
    void PollShops(const std::vector<IShopItemPtr> &shops);
    bool CanPoll(const IShopItemPtr &shop);
    bool TryLockShop(const IShopItemPtr &shop, TDateTime &startTime);
    void RenewShopLock();
    void ReleaseShop(const QString &error, const TDateTime &stopTime);
    QString LocalIp() const;

    QString FSourceIp;
    QString FTypeIdent;
    qint64 FPollingId = 0;
    quint32 FTimeInterval = 0;
    quint32 FTTL = 0;
    TDateTime FPollStopTime;

    IDBProvider *FDb = nullptr;
    QString FFixedSourceIp;
    std::function<TDateTime()> FServerClock;
    std::optional<TDbDialect> FDialect;
};
