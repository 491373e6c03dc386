// The gateway debug console against vendor-sim: a call only with the console's right (the seller's own
// account with the vendor's "System.ApiDebug"), JSON and name=value parameters with the token as the
// authorisation header, the reply's lines for a success and a refusal, and the method name's conversion.
#include "orders/workspace/views/api_debug.h"

#include "platform/model/shop_exception.h"
#include "sim_test.h"

#include <gtest/gtest.h>

namespace {

// Every test starts signed in as the seller's own account; a test then picks the right with Grant
// and drives the one console against the simulator.
class ApiDebugTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        // Set after SignIn, so this is the name the right is judged by, whatever name the sign-in
        // left.
        Helper().SetUserName(QStringLiteral("velmora"));
    }
    void Grant(bool on)
    {
        // The setting is stored in the simulator first and only then loaded by the helper; in the
        // other order the helper would still hold the previous right.
        sim.WithState([on](TSimState &state) {
            TJson settings = TJson::Object();
            settings.ForcePath(QStringLiteral("System.ApiDebug")) = TJson(on);
            state.data.ForcePath("userSettings").Set("10001", settings);
        });
        Helper().LoadServerSettings();
        // Drops what was recorded so far, so that later counts see only the console's own calls.
        sim.ClearRequests();
    }
    TApiDebugController console;
};

TEST_F(ApiDebugTest, WithoutItsRightTheConsoleCallsNothing)
{
    Grant(false);
    TApiDebugController::TCall call;
    call.Method = QStringLiteral("vlm.user.wan.ip");
    call.Params = QStringLiteral("{}");
    EXPECT_FALSE(TApiDebugController::Allowed());
    EXPECT_THROW(console.Call(call), ENoticeOnlyError);
    // A staff account has no right to it either, whatever the settings say.
    Grant(true);
    // The setting is on at this point, so the name with its ":staff" part is the only reason left
    // for a refusal.
    Helper().SetUserName(QStringLiteral("velmora:staff"));
    EXPECT_FALSE(TApiDebugController::Allowed());
    EXPECT_THROW(console.Call(call), ENoticeOnlyError);
    // Grant(true) emptied the record, so this zero counts from there on.
    EXPECT_EQ(sim.CountFor("VlmUserWanIp"), 0);
}

TEST_F(ApiDebugTest, AJsonCallShowsTheReplyAndSendsTheTokenAsItsHeader)
{
    Grant(true);
    ASSERT_TRUE(TApiDebugController::Allowed());
    sim.WithState([](TSimState &state) { state.data.Set("wanIp", "203.0.113.9"); });
    TApiDebugController::TCall call;
    call.Gateway = QStringLiteral("core-v4");
    // The doubled dot is deliberate: the empty part between the dots drops out, and the call still
    // goes out as VlmUserWanIp.
    call.Method = QStringLiteral("vlm.user..wan.ip");
    call.Params = QStringLiteral(R"({"probe":1})");
    const QStringList lines = console.Call(call);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // The elapsed time differs from run to run, so only the text on either side of it is compared.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("请求 VlmUserWanIp 执行成功,用时 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("ms :")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("203.0.113.9")));
    const TSimRequest request = sim.RequestsFor("VlmUserWanIp").value(0);
    // The JSON number 1 arrives as the text "1".
    EXPECT_EQ(request.Param("probe"), QStringLiteral("1"));
    EXPECT_FALSE(request.params.Contains(QStringLiteral("@Authorization"))) << "the token is no parameter";

    // Broken JSON comes back as a single line instead of an exception, and the count stays at the
    // 1 of the call above: nothing was sent.
    call.Params = QStringLiteral("{not json");
    EXPECT_EQ(console.Call(call), QStringList{QStringLiteral("[错误]参数内容不是有效的JSON格式")});
    EXPECT_EQ(sim.CountFor("VlmUserWanIp"), 1);
}

TEST_F(ApiDebugTest, APairCallSendsItsLinesAndARefusalShowsTheGatewaysCode)
{
    Grant(true);
    TApiDebugController::TCall call;
    call.Gateway = QStringLiteral("core-v4");
    call.Method = QStringLiteral("area.get");
    call.JsonParams = false;
    // Blank lines around a name without "=": the name is still sent, and the absent parentCode
    // brings the refusal.
    call.Params = QStringLiteral("\nflag\n");
    const QStringList lines = console.Call(call);
    ASSERT_GE(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("请求 AreaGet 执行失败,用时 ")));
    EXPECT_EQ(lines[1], QStringLiteral("错误代码:-1"));
    EXPECT_EQ(lines[2], QStringLiteral("错误消息:缺少参数 parentCode"));
    EXPECT_TRUE(sim.RequestsFor("AreaGet").value(0).params.Contains(QStringLiteral("flag")));
}

// These functions are static, so no simulator or sign-in is needed.
TEST(ApiDebugNames, TheMethodNameAndTheUserNameLine)
{
    EXPECT_EQ(TApiDebugController::MethodName(QStringLiteral("user.info.get")), QStringLiteral("UserInfoGet"));
    EXPECT_EQ(TApiDebugController::MethodName(QStringLiteral("user...info")), QStringLiteral("UserInfo"));
    EXPECT_EQ(TApiDebugController::MethodName(QStringLiteral("userinfo")), QStringLiteral("Userinfo"));
    EXPECT_EQ(TApiDebugController::WithUserName(QString(), QStringLiteral("velmora")), QStringLiteral("userName=velmora"));
    // An existing userName line is replaced where it stands; a=1 and b=2 keep their places.
    EXPECT_EQ(TApiDebugController::WithUserName(QStringLiteral("a=1\nuserName=old\nb=2"), QStringLiteral("velmora")),
              QStringLiteral("a=1\nuserName=velmora\nb=2"));
    EXPECT_EQ(TApiDebugController::LaterGateways().value(7), QStringLiteral("core-v4"));
}

} // namespace
