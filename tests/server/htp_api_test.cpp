// The plain HTTP client against vendor-sim: retries of the logging forms, the HTTP-status error; the
// shop-kind table and the Taobao relay server list.
#include "sim_test.h"

#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/open_api.h"

#include <atomic>
#include <mutex>
#include <thread>

// The fault answers the first two tries with 500; the third reaches the handler, which echoes the
// name field. Hence three requests at the simulator and two error lines in the log.
TEST_F(SimTest, MyHtpPostReturnsTheThirdReplyAfterTwoLoggedFailures)
{
    sim.ReplaceMethod("*", "legacy/action", TSimAuth::None, [](TSimContext &context) {
        TJson reply = TJson::Object();
        reply.Add("got", context.request.Param("name"));
        return reply;
    });
    sim.SetFault("legacy/action", TSimFault{.httpStatus = 500, .times = 2});
    std::mutex lock;
    QStringList errors;
    TLog::SetLineSink([&](TLogLevel level, const QString &line) {
        std::lock_guard guard(lock);
        if (level == TLogLevel::Error && line.contains("legacy/action"))
            errors.append(line);
    });
    THtpApi api;
    const QString reply =
        api.MyHtpPost(QStringLiteral("http://127.0.0.1:%1/legacy/action").arg(port), {"name=张三", "password=hunter22"});
    // The sink refers to lock and errors on this stack, so it has to go before they do.
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(reply, QString::fromUtf8(R"({"got":"张三"})"));
    EXPECT_EQ(sim.CountFor("legacy/action"), 3);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QString::fromUtf8("失败")));
    // The log line may describe the failed request but must leave out the posted password.
    EXPECT_FALSE(errors[0].contains("hunter22"));
}

// The fault is set without a count and outlasts all three tries, so the last error reaches the
// caller. Status 404 arrives as code -1404; the message starts with the address and ends with the
// status.
TEST_F(SimTest, MyHtpGetPassesTheThirdFailureOn)
{
    sim.SetFault("missing", TSimFault{.httpStatus = 404});
    THtpApi api;
    const QString url = QStringLiteral("http://127.0.0.1:%1/missing").arg(port);
    try {
        api.MyHtpGet(url);
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -1404);
        EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8("请求 %1 时出错:").arg(url)));
        EXPECT_TRUE(e.Message().endsWith(QString::fromUtf8("\r\nHTTP 状态码为 404"))) << e.Message().toStdString();
    }
    EXPECT_EQ(sim.CountFor("missing"), 3);
}

// A code is also found in small letters, but a name only in full: 淘宝 alone gives an empty text.
// Both lists hold eight items in the same order, so positions agree.
TEST(ShopKindTableTest, LooksUpCodesAndNames)
{
    EXPECT_EQ(TOpenApi::GetShopKindCnByEn("pdd"), QString::fromUtf8("拼多多"));
    EXPECT_EQ(TOpenApi::GetShopKindCnByEn("Xyz"), "");
    EXPECT_EQ(TOpenApi::GetShopKindEnByCn(QString::fromUtf8("淘宝")), "");
    EXPECT_EQ(TOpenApi::GetShopKindEnByCn(QString::fromUtf8("淘宝、天猫、供销")), "Top");
    EXPECT_EQ(TOpenApi::GetShopKindEnListStr(), "Top,Jop,Pdd,Aop,Sun,Dou,Ks,NoShop");
    EXPECT_EQ(TOpenApi::GetShopKindCnListStr(),
              QString::fromUtf8("淘宝、天猫、供销,京东商城,拼多多,阿里巴巴,苏宁易购,抖音系店铺,快手,无网店线下使用"));
}

TEST(TopServerListTest, BuiltOnceAndKeptForTheProcess)
{
    // The list lives as long as the process, so one left by an earlier test has to go first.
    TOpenApi::ReleaseTopServers();
    EXPECT_EQ(TOpenApi::CachedTopServers(), nullptr);
    int builds = 0;
    auto build = [&builds] {
        ++builds;
        return std::make_shared<TBaseShopServers>(std::vector<TPlatformServer>{
            TPlatformServer::Create("https://relay-1.example/jserver/webapi/"),
            TPlatformServer::Create("https://relay-2.example/jserver/webapi/")});
    };
    const IShopServersPtr first = TOpenApi::TopServers(build);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCount(), 2);
    EXPECT_EQ(first->GetActiveServer()->ServiceUrl, "https://relay-1.example/jserver/webapi/");
    // A failover moves the shared list's active server for every later caller.
    first->NextServer();
    // This builder would give a different, empty list; getting the first one back shows it was not
    // stored.
    const IShopServersPtr later = TOpenApi::TopServers([] { return std::make_shared<TBaseShopServers>(); });
    EXPECT_EQ(later, first);
    EXPECT_EQ(later->GetActiveIndex(), 1);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(TOpenApi::CachedTopServers(), first);
    TOpenApi::ReleaseTopServers();
    EXPECT_EQ(TOpenApi::CachedTopServers(), nullptr);
}

TEST(TopServerListTest, TwoFirstUsesAtOnceShareTheListStoredFirst)
{
    TOpenApi::ReleaseTopServers();
    // Several threads may build at once, hence the atomic counter and a check for at least one
    // build, not exactly one. What counts is that all eight get the same list.
    std::atomic<int> builds{0};
    auto build = [&builds] {
        ++builds;
        return std::make_shared<TBaseShopServers>(
            std::vector<TPlatformServer>{TPlatformServer::Create("https://relay-1.example/jserver/webapi/")});
    };
    IShopServersPtr seen[8];
    std::vector<std::thread> threads;
    // Each thread writes its own slot, and seen is read only after the joins, so it needs no lock.
    for (auto &slot : seen)
        threads.emplace_back([&slot, &build] { slot = TOpenApi::TopServers(build); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &list : seen)
        EXPECT_EQ(list, seen[0]);
    EXPECT_GE(builds.load(), 1);
    TOpenApi::ReleaseTopServers();
}
