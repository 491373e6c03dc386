// The plain HTTP client against vendor-sim: retries of the logging forms, the HTTP-status error, and
// the shop-kind table.
#include "sim_test.h"

#include "platform/shop_exception.h"
#include "runtime/log.h"
#include "server/open_api.h"

#include <mutex>

TEST_F(SimTest, MyHtpPostReturnsTheThirdReplyAfterTwoLoggedFailures)
{
    sim.AddMethod("*", "legacy/action", TSimAuth::None, [](TSimContext &context) {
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
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(reply, QString::fromUtf8(R"({"got":"张三"})"));
    EXPECT_EQ(sim.CountFor("legacy/action"), 3);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QString::fromUtf8("失败")));
    EXPECT_FALSE(errors[0].contains("hunter22"));
}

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
