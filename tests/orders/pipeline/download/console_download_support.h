// console_download_support.h — the download console as the engine sees it, and one shop's download as
// the console runs it: the incremental download inside this client's poller lead, its heartbeat refreshed
// between windows, for the engine's tests and the marketplaces' download tests alike.
#pragma once

#include "data/client_dm.h"
#include "orders/pipeline/download/download_run.h"
#include "orders/pipeline/download/incremental_download.h"
#include "tasks/order_poller.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>

// The console as the engine sees it; the lines it was given are kept.
class TTestConsole : public IDownloadConsole {
public:
    bool IsStop() const override { return stop; }
    void SetStop(bool value) override { stop = value; }
    TDateTime StartTime() const override { return start; }
    TDateTime EndTime() const override { return end; }
    QString DebugOrder() const override { return debugOrder; }
    void Log(const QString &text) override
    {
        logs << text;
        if (stopAfterLogs > 0 && logs.size() >= stopAfterLogs)
            stop = true;
    }
    void AddErrorLog(const QString &platform, const QString &shop, const QString &message) override
    {
        errors << platform + u'|' + shop + u'|' + message;
    }
    void SetProgressCaption(const QString &text) override { caption = text; }
    void SetProgress(const QString &text, int) override
    {
        if (!text.isEmpty())
            hint = text;
    }
    void ProcessMessages() override {}

    // Lines of the run log that end so.
    int Ending(const QString &suffix) const
    {
        int n = 0;
        for (const QString &line : logs)
            n += line.endsWith(suffix) ? 1 : 0;
        return n;
    }
    int ErrorsWith(const QString &text) const
    {
        int n = 0;
        for (const QString &line : errors)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    std::atomic<bool> stop{false};
    int stopAfterLogs = 0;
    TDateTime start, end;
    QString debugOrder;
    QStringList logs, errors;
    QString caption, hint;
};

struct TShopDownloaded {
    int Imported = 0, Inserted = 0, Failed = 0, Pages = 0;
    QStringList Errors;
};

// One shop's download of a console run over the console's window with a tab's parameters, inside the
// poller's lead (taken first when it has none, let go afterwards).
inline TShopDownloaded DownloadShopInLead(TOrderPoller &poller, TfrmClientDm &dm, TTestConsole &console,
                                          const IShopItemPtr &shop, const QString &kind, TOrderStatus status,
                                          TTagList params)
{
    if (poller.ActiveSyncRecordId() == 0) {
        EXPECT_TRUE(poller.StartPoller(&dm, nullptr, 60000));
    }
    TDownloadRun run;
    run.Console = &console;
    run.Shop = shop;
    run.ShopKind = kind;
    run.SellerNick = shop->GetPlatformAccount();
    run.CreateJobs();
    run.HoldsLead = [&poller, &dm] { return poller.HoldsLead(&dm); };
    run.ConfirmLead = [&poller](TDbConnection &connection) { return poller.ConfirmLead(connection); };
    TIncrementalDownload download(run, [&poller, &dm] { poller.UpdatePoller(&dm); }, &dm.MainConnection());
    download.PollOrders(run, shop, status, -1, &params);
    poller.StopPoller(&dm);
    return {run.Imported, run.Inserted, run.Failed, download.Pages(), console.errors};
}
