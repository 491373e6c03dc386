// What the model hands to the registered gateway client: statistics and failure reports.
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_store_item.h"
#include "platform/session/vlm_helper.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include "tst_platform.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace {

// Takes the place of the gateway client and keeps what it is told as text. Rest answers null
// because these tests send no request.
class TRecordingHelper : public IVlmHelper {
public:
    IVlmResponsePtr Rest(const QString &, const THttpPairs &, const QString &, const TVlmRequestCallback &,
                         bool) override
    {
        return nullptr;
    }
    void ReportStatics(const QString &sender, const QString &topic, const QString &tag, double value) override
    {
        Statics << QStringLiteral("%1|%2|%3|%4").arg(sender, topic, tag).arg(value);
    }
    QString ReportException(const std::exception &e) override
    {
        Reported << ExceptionMessage(e);
        return QStringLiteral("R1");
    }
    QString GetUserName() const override { return QStringLiteral("user"); }

    QStringList Statics;
    QStringList Reported;
};

class VlmHelperTest : public testing::Test {
protected:
    // The registry receives the address of a fixture member, so TearDown has to withdraw it before
    // the member is destroyed.
    void SetUp() override { IVlmHelper::Register(&FHelper); }
    void TearDown() override
    {
        IVlmHelper::Register(nullptr);
        // The sink set by a test captures a local list by reference. Left in place, the next log
        // line would write into a list that no longer exists.
        TLog::SetLineSink(nullptr);
    }
    TRecordingHelper FHelper;
};

TEST_F(VlmHelperTest, RegistryForwardsStatisticsUnchanged)
{
    // Needs no platform or shop: the statistics go straight to the registered client.
    TShopPlatformServices registry;
    registry.ReportStatics("Top", "orders", "download", 2.5);
    EXPECT_EQ(FHelper.Statics, QStringList{"Top|orders|download|2.5"});
}

TEST_F(VlmHelperTest, OperationFailuresAreLoggedAndReported)
{
    QStringList lines;
    // Keeps error lines only, so other log output can't disturb the count of one.
    TLog::SetLineSink([&](TLogLevel level, const QString &line) {
        if (level == TLogLevel::Error)
            lines << line;
    });
    ReportOperationFailure(QStringLiteral("同步店铺"), EShopException(-104, QStringLiteral("店铺未授权")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("同步店铺 时失败:店铺未授权\r\n调用栈:\r\n"))) << lines[0].toStdString();
    // The report carries just the exception's message, while the log line also names the operation
    // and adds the call stack.
    EXPECT_EQ(FHelper.Reported, QStringList{QStringLiteral("店铺未授权")});
}

// Doesn't use the fixture, whose SetUp would register a client. Both ways of reporting have to
// accept that there is none.
TEST(VlmHelper, NoClientRegisteredMeansNoReportAndNoCrash)
{
    IVlmHelper::Register(nullptr);
    EXPECT_NO_THROW(ReportOperationFailure("x", ENoticeOnlyError("y")));
    EXPECT_NO_THROW(TShopPlatformServices().ReportStatics("a", "b", "c", 1));
}

TEST(ShopStoreItem, BelongsToItsShop)
{
    auto platform = std::make_shared<TTstPlatformService>();
    const IShopItemPtr shop = platform->GetShopService()->Add();
    auto store = std::make_shared<TBaseShopStoreItem>();
    store->SetShop(shop);
    store->SetName(QStringLiteral("华东仓"));
    store->SetStoreType(TShopStoreType::PlatformStore);
    // The same store object is reached through two interfaces, once as a child of its shop and
    // once as a store item.
    const auto child = Supports<IShopChild>(store);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetShop(), shop);
    EXPECT_EQ(Supports<IShopStoreItem>(store)->GetStoreType(), TShopStoreType::PlatformStore);
}

TEST(StartShopPlatformModel, LeavesAtLeastFiftyWorkers)
{
    StartShopPlatformModel();
    // A lower bound, so a pool that is already larger also passes.
    EXPECT_GE(Workers().MaxWorkers(), 50);
}

} // namespace
