// The multi-PC soak: four copies of this program on one PostgreSQL download the orders of several shops
// of the fixture marketplace, one leader at a time, while a tenth of the marketplace calls fail; one copy
// is killed (SIGKILL) in the middle of its download and started again. Afterwards every order must be
// stored exactly once and no two copies may have stored pages at the same instant. The short form runs
// with the test suite; tests/soak/run-soak runs the long one (10,000 orders by default).
#include "../tasks/poller_test_support.h"

#include "data/schema_test_support.h"
#include "platform/orders/order_list.h"
#include "platform/model/shop_exception.h"
#include "support/fixture_platform.h"
#include "support/test_env.h"
#include "tasks/order_download.h"
#include "tasks/order_page_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>

namespace {

const char *WorkerSwitch = "VELMORA_SOAK_WORKER";
constexpr int Workers4 = 4;
constexpr int ShopCount = 8;
constexpr int PageSize = 50;
constexpr int FaultPercent = 10;
// The server clock of the copies runs this many times faster than real time, so 90 s of silence pass
// in 3 s; the heartbeat timer is sped up alike.
constexpr qint64 Speed = 30;
// Longer than the 90 s (3 s here) after which another copy takes a silent lead over.
constexpr qint64 RestartAfterMs = 4000;

qint64 MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds since 1970 as all copies see them: the machine's monotonic clock, sped up.
qint64 SharedServerSeconds()
{
    return 1'700'000'000 + MonotonicMs() * Speed / 1000;
}

int EnvInt(const char *name, int def)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok ? value : def;
}

QString ShopAccount(int shop)
{
    return QStringLiteral("soak-shop-%1").arg(shop, 2, 10, QLatin1Char('0'));
}

// The marketplace of the soak: the fixture marketplace whose order calls fail now and then as the
// gateway does (HTTP 502), after a short wait.
class TFaultyOrderService : public TFixtureOrderService {
public:
    using TFixtureOrderService::TFixtureOrderService;
    using TFixtureOrderService::FetchOrders;
    IOrderItemsPtr FetchOrders(quint8 mode, TOrderStatus status, const TDateTime &start, const TDateTime &end,
                               int page, int pageSize, TRefundStatus refundStatus, int &total) override
    {
        QThread::msleep(QRandomGenerator::global()->bounded(15));
        if (int(QRandomGenerator::global()->bounded(100)) < FaultPercent) {
            std::cout << "soak: fault" << std::endl;
            RaiseShopError(-1502, QStringLiteral("网关请求失败：HTTP 502"));
        }
        return TFixtureOrderService::FetchOrders(mode, status, start, end, page, pageSize, refundStatus, total);
    }
};

class TFaultyShop : public TFixtureShop {
public:
    using TFixtureShop::TFixtureShop;
    IOrderServicePtr GetOrderService() override
    {
        if (!FFaulty)
            FFaulty = std::make_shared<TFaultyOrderService>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()));
        return FFaulty;
    }

private:
    IOrderServicePtr FFaulty;
};

class TFaultyShopService : public TFixtureShopService {
public:
    using TFixtureShopService::TFixtureShopService;

protected:
    IShopItemPtr CreateShop() override
    {
        return std::make_shared<TFaultyShop>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
    }
};

class TFaultyPlatform : public TFixturePlatform {
protected:
    IShopServicePtr CreateShopService() override
    {
        return std::make_shared<TFaultyShopService>(
            std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
    }
};

// The real store of the order tables, with the span of each page for the one-leader check.
class TSoakStore : public IOrderPageStore {
public:
    TSoakStore(TDbConnection &connection, int worker) : FStore(&connection), FWorker(worker) {}
    int StorePage(const IShopItemPtr &shop, const IOrderItemsPtr &orders) override
    {
        const qint64 begin = MonotonicMs();
        const qsizetype errorsBefore = FStore.Totals().Errors.size();
        const int inserted = FStore.StorePage(shop, orders);
        for (const QString &error : FStore.Totals().Errors.mid(errorsBefore))
            std::cout << "soak: storefail " << FWorker << ' ' << error.toStdString() << std::endl;
        std::cout << "soak: page " << FWorker << ' ' << begin << ' ' << MonotonicMs() << ' ' << orders->GetCount()
                  << ' ' << inserted << std::endl;
        return inserted;
    }

private:
    TOrderPageStore FStore;
    int FWorker;
};

class SoakWorker : public DbTestBase {};

TEST_F(SoakWorker, Serve)
{
    if (qEnvironmentVariableIsEmpty(WorkerSwitch))
        GTEST_SKIP() << "runs only as one copy of the soak";
    const int worker = EnvInt(WorkerSwitch, 0);
    const int total = EnvInt("VELMORA_SOAK_TOTAL", 0);
    TDbConnectionSettings settings;
    ASSERT_TRUE(PostgresServer(settings));
    settings.DatabaseName = qEnvironmentVariable("VELMORA_SOAK_DB");
    TfrmClientDm dm;
    dm.MyOpenCon(settings);
    auto platform = std::make_shared<TFaultyPlatform>();
    ASSERT_TRUE(platform->LoadOrders(qEnvironmentVariable("VELMORA_SOAK_ORDERS_FILE")));
    std::vector<IShopItemPtr> shops;
    for (int shop = 1; shop <= ShopCount; ++shop)
        shops.push_back(platform->AddShop(ShopAccount(shop), shop));
    {
        // Each copy stands for a PC of its own; a restarted copy comes back on the same PC.
        TOrderPoller poller(QStringList{QStringLiteral("velmora")});
        poller.SetLocalClientId(TOrderPoller::MakeClientId(QStringLiteral("soak%1").arg(worker), QStringLiteral("60.0.0.1"),
                                                           QStringLiteral("10.0.0.%1").arg(worker + 1),
                                                           QCoreApplication::applicationPid()));
        poller.SetDialect(TDbDialect::Postgres);
        poller.SetServerClock(SharedServerSeconds);
        poller.SetHeartbeatIntervalMs(TOrderPoller::HeartbeatIntervalMs / Speed);
        TSoakStore store(dm.MainConnection(), worker);
        TOrderDownload download(poller, dm, store);
        download.SetPageSize(PageSize);
        QElapsedTimer running;
        running.start();
        while (dm.QueryValue(QStringLiteral("select count(*) from top_trade")).toInt() < total
               && running.elapsed() < 600000) {
            try {
                const TOrderDownloadResult result = download.Run(shops, TDateTime(), TDateTime());
                std::cout << "soak: run " << worker << ' ' << result.Pages << ' ' << result.Inserted << ' '
                          << result.LeadLost << std::endl;
                for (int failed = 0; failed < result.FailedShops; ++failed)
                    std::cout << "soak: shopfail " << worker << std::endl;
            } catch (const EShopException &e) {
                std::cout << "soak: " << (e.Code() == TOrderPoller::ErrorCode ? "wait " : "error ") << worker << std::endl;
                QThread::msleep(50 + QRandomGenerator::global()->bounded(200));
            }
        }
    }
    dm.MyCloseCon();
    std::cout << "soak: bye " << worker << std::endl;
}

// One copy as the soak starts it.
class TSoakCopy {
public:
    TSoakCopy(int worker, const QProcessEnvironment &base) : Worker(worker)
    {
        QProcessEnvironment env = base;
        env.insert(QString::fromLatin1(WorkerSwitch), QString::number(worker));
        Process.setProcessEnvironment(env);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SoakWorker.Serve")});
    }
    ~TSoakCopy()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    int Worker;
    QProcess Process;
    bool Killed = false;
    qint64 KilledAt = 0;
};

struct TPageSpan {
    int worker;
    qint64 begin, end;
};

class SoakTest : public DbTestBase {
protected:
    void SetUp() override
    {
        OpenBackend(TTestBackend::Postgres);
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
    }

    // The orders file of total orders across the shops, named as the fixture marketplace reads it.
    QString WriteOrders(int total)
    {
        TJson orders = TJson::Array();
        for (int i = 0; i < total; ++i) {
            TJson order = TJson::Object();
            order.Add(QStringLiteral("tid"), QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
            order.Add(QStringLiteral("seller"), ShopAccount(i % ShopCount + 1));
            order.Add(QStringLiteral("status"), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
            order.Add(QStringLiteral("modified"), QDateTime(QDate(2024, 6, 1), QTime(0, 0)).addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            // Orders i and i + ShopCount are of one shop and one buyer: one parcel.
            order.Add(QStringLiteral("buyer_nick"), QStringLiteral("soak-buyer-%1").arg(i / (2 * ShopCount) * ShopCount + i % ShopCount));
            TJson line = TJson::Object();
            line.Add(QStringLiteral("oid"), QStringLiteral("S%1-1").arg(i, 6, 10, QLatin1Char('0')));
            line.Add(QStringLiteral("title"), QStringLiteral("商品"));
            line.Add(QStringLiteral("num"), 1);
            TJson lines = TJson::Array();
            lines.Add(std::move(line));
            order.Add(QStringLiteral("lines"), std::move(lines));
            orders.Add(std::move(order));
        }
        TJson document = TJson::Object();
        document.Add(QStringLiteral("orders"), std::move(orders));
        const QString path = FFiles.filePath(QStringLiteral("soak_orders.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.ToUtf8());
        return QDir(SourceDir() + QStringLiteral("/tests/fixtures")).relativeFilePath(path);
    }

    QTemporaryDir FFiles;
};

TEST_F(SoakTest, FourCopiesStoreEveryOrderOnceWithOneLeaderAtATime)
{
    const int total = EnvInt("VELMORA_SOAK_ORDERS", 1200);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_SOAK_DB"), Settings().DatabaseName);
    env.insert(QStringLiteral("VELMORA_SOAK_TOTAL"), QString::number(total));
    env.insert(QStringLiteral("VELMORA_SOAK_ORDERS_FILE"), WriteOrders(total));

    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<std::unique_ptr<TSoakCopy>> copies;
    for (int worker = 0; worker < Workers4; ++worker)
        copies.push_back(std::make_unique<TSoakCopy>(worker, env));

    std::vector<TPageSpan> pages;
    std::map<QString, int> counts;
    bool killed = false;
    bool restarted = false;
    qint64 killedAt = 0;
    int killedWorker = -1;
    const qint64 guardMs = 900000;
    for (;;) {
        bool running = false;
        for (size_t i = 0; i < copies.size(); ++i) {
            TSoakCopy &copy = *copies[i];
            copy.Process.waitForReadyRead(5);
            while (copy.Process.canReadLine()) {
                const QStringList parts = QString::fromUtf8(copy.Process.readLine()).trimmed().split(u' ');
                if (parts.size() < 2 || parts[0] != QStringLiteral("soak:"))
                    continue;
                ++counts[parts[1]];
                if (parts[1] == QStringLiteral("page") && parts.size() >= 5) {
                    pages.push_back({copy.Worker, parts[3].toLongLong(), parts[4].toLongLong()});
                    // The leader is killed in the middle of its download, once, and started again.
                    if (!killed && pages.size() >= 5) {
                        copy.Process.kill();
                        copy.Process.waitForFinished(5000);
                        killed = copy.Killed = true;
                        killedAt = MonotonicMs();
                        killedWorker = copy.Worker;
                        break;
                    }
                }
            }
            if (copies[i]->Process.state() != QProcess::NotRunning)
                running = true;
        }
        // The killed copy comes back after a while, so another PC first takes the silent lead over.
        if (killed && !restarted && MonotonicMs() - killedAt > RestartAfterMs) {
            copies.push_back(std::make_unique<TSoakCopy>(killedWorker, env));
            restarted = running = true;
        }
        if (!running || elapsed.elapsed() > guardMs)
            break;
    }
    ASSERT_LT(elapsed.elapsed(), guardMs) << "the copies did not finish";
    for (const auto &copy : copies) {
        if (!copy->Killed) {
            EXPECT_EQ(copy->Process.exitCode(), 0) << "copy " << copy->Worker;
        }
    }

    const int rows = Dm().QueryValue(QStringLiteral("select count(*) from top_trade")).toInt();
    const int distinct = Dm().QueryValue(QStringLiteral("select count(distinct top_tid) from top_trade")).toInt();
    EXPECT_EQ(distinct, total) << "every order stored";
    EXPECT_EQ(rows, total) << "no order stored twice";
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from top_order")).toInt(), total) << "each order's line once";
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from top_order o join top_trade t on t.top_tid = o.top_tid"
                                             " and t.top_xuhao = o.top_xuhao")).toInt(), total)
        << "every line in its order's group";
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(distinct top_xuhao) from top_trade")).toInt(), total / 2)
        << "each buyer's two orders one parcel, no group number twice";
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from (select top_xuhao from top_trade group by top_xuhao"
                                             " having count(distinct top_buyer_nick) > 1) g")).toInt(), 0)
        << "no parcel of two buyers";
    EXPECT_EQ(counts["storefail"], 0) << "no order refused by the store";

    // At every instant at most one copy stored: no two page spans of different copies overlap.
    std::sort(pages.begin(), pages.end(), [](const TPageSpan &a, const TPageSpan &b) { return a.begin < b.begin; });
    int overlaps = 0;
    for (size_t i = 1; i < pages.size(); ++i)
        if (pages[i].worker != pages[i - 1].worker && pages[i].begin < pages[i - 1].end)
            ++overlaps;
    EXPECT_EQ(overlaps, 0);
    EXPECT_TRUE(killed);
    EXPECT_TRUE(restarted);
    int leads = pages.empty() ? 0 : 1;
    for (size_t i = 1; i < pages.size(); ++i)
        if (pages[i].worker != pages[i - 1].worker)
            ++leads;
    const auto leaderRow = Dm().QueryValues(QStringLiteral("select type_id,val from top_attrs where src_key='active_client'"));
    EXPECT_EQ(leaderRow.value(1).toString(), QString("")) << "the last copy released the lead as it ended";

    std::cout << "soak figures: orders " << total << " in " << ShopCount << " shops, copies " << Workers4
              << " (copy " << killedWorker << " killed with SIGKILL mid-download, restarted "
              << RestartAfterMs << " ms later), pages stored " << pages.size() << ", downloads " << counts["run"] << ", gateway faults "
              << counts["fault"] << " (shops given up in a run " << counts["shopfail"] << "), refused while another led (-13) " << counts["wait"] << ", changes of leader "
              << leads << ", overlapping stores " << overlaps << ", rows " << rows << ", distinct " << distinct
              << ", elapsed " << elapsed.elapsed() << " ms" << std::endl;
}

} // namespace
