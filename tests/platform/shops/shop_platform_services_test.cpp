/*
 * Checks the registry that maps platform codes to platform services, along with its static helpers
 * for order states and running processes. Services are registered into a local registry and then
 * read back by index or by code, so no state passes from one test to the next. The order-state
 * tables cover both directions of the text conversion, which are not inverses of each other:
 * several states share one text. The process check uses the running test program itself as its
 * sample.
 */
#include "platform/shops/shop_platform_services.h"

#include "tst_platform.h"

#include "qt_print.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(ShopPlatformServices, EnumeratesInRegistrationOrder)
{
    TShopPlatformServices registry;
    // Registers in the published order, so the list of codes below pins both that order and the
    // fact that the registry does not sort.
    for (const QString &code : TShopPlatformServices::RegistrationOrder())
        registry.Register(std::make_shared<TNamedPlatformService>(code));
    ASSERT_EQ(registry.GetCount(), 8);
    QStringList codes;
    for (int i = 0; i < registry.GetCount(); ++i)
        codes << registry.GetItems(i)->GetCode();
    EXPECT_EQ(codes, (QStringList{"Pdd", "Dou", "Ks", "Top", "Jop", "Aop", "NoShop", "Sun"}));
    // Eight entries have the indexes 0 to 7, so 8 is the first one past the end; it raises instead
    // of returning null.
    EXPECT_THROW(registry.GetItems(8), std::out_of_range);
}

// `found` tells whether the code should lead to the service registered as "Top" or to null.
struct ByCodeCase {
    const char *name;
    QString code;
    bool found;
};

void PrintTo(const ByCodeCase &c, std::ostream *os) { *os << c.name; }

// The comparison is exact in case and length: "top", "TOP" and the prefix "To" are as unknown as
// "Xyz", and an empty code matches nothing.
const ByCodeCase kByCodeCases[] = {
    {"Exact", "Top", true},
    {"OtherCase", "top", false},
    {"Upper", "TOP", false},
    {"Empty", "", false},
    {"Prefix", "To", false},
    {"Unregistered", "Xyz", false},
};

class ByCodeTest : public testing::TestWithParam<ByCodeCase> {};

TEST_P(ByCodeTest, FindsOnlyTheExactCode)
{
    TShopPlatformServices registry;
    // A second service is registered ahead of the wanted one, so a lookup that simply returned the
    // first entry would fail the Exact case.
    registry.Register(std::make_shared<TNamedPlatformService>("Pdd"));
    auto top = std::make_shared<TNamedPlatformService>("Top");
    registry.Register(top);
    const IShopPlatformServicePtr found = registry.ByCode(GetParam().code);
    if (GetParam().found)
        EXPECT_EQ(found, top);
    else
        EXPECT_EQ(found, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, ByCodeTest, testing::ValuesIn(kByCodeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShopPlatformServices, AServiceRegisteredTwiceIsListedTwiceAndTheFirstWins)
{
    TShopPlatformServices registry;
    auto first = RegisterTstPlatform(registry);
    // The helper makes a new service on this call too. The registry does not check for a repeated
    // code, so both stay listed, and ByCode stops at the first match from the front.
    RegisterTstPlatform(registry);
    EXPECT_EQ(registry.GetCount(), 2);
    EXPECT_EQ(registry.ByCode("Tst"), first);
}

TEST(ShopPlatformServices, TheTstAdapterProducesShopsThroughTheRegistry)
{
    TShopPlatformServices registry;
    RegisterTstPlatform(registry);
    const IShopPlatformServicePtr platform = registry.ByCode("Tst");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->GetName(), QStringLiteral("测试平台"));
    const IShopItemPtr shop = platform->GetShopService()->Add();
    ASSERT_NE(shop, nullptr);
    EXPECT_NE(Supports<IShopItem>(shop), nullptr);
    // Walks back from the shop to its list and on to the platform, which must be the object the
    // registry handed out.
    EXPECT_EQ(shop->GetShopService()->GetPlatformService(), platform);
    EXPECT_EQ(platform->GetShopService(), platform->GetShopService()) << "created once and kept";
}

struct StatusTextCase {
    const char *name;
    int status;
    const char *text;  // nullptr: not a code
};

void PrintTo(const StatusTextCase &c, std::ostream *os) { *os << c.name; }

// Several states are stored under one text, so reading it back can lose detail: osPartSent is
// written as WAIT_SELLER_SEND_GOODS, which parses as osAfterPay. osUnknown, osAny and numbers
// outside the enumeration have no text.
const StatusTextCase kStatusTextCases[] = {
    {"Unknown", osUnknown, nullptr},
    {"BeforePay", osBeforePay, "WAIT_BUYER_PAY"},
    {"AfterPay", osAfterPay, "WAIT_SELLER_SEND_GOODS"},
    {"ToDistribution", osToDistribution, "WAIT_BUYER_CONFIRM_GOODS"},
    {"InDistribution", osInDistribution, "WAIT_BUYER_CONFIRM_GOODS"},
    {"PartSent", osPartSent, "WAIT_SELLER_SEND_GOODS"},
    {"AfterSent", osAfterSent, "WAIT_BUYER_CONFIRM_GOODS"},
    {"AfterSign", osAfterSign, "TRADE_FINISHED"},
    {"AfterReject", osAfterReject, "TRADE_CLOSED"},
    {"BeforeReturn", osBeforeReturn, "TRADE_FINISHED"},
    {"AfterReturn", osAfterReturn, "TRADE_FINISHED"},
    {"Closed", osClosed, "TRADE_CLOSED"},
    {"Cancel", osCancel, "TRADE_CLOSED_BY_TAOBAO"},
    {"Forbiden", osForbiden, "WAIT_SELLER_SEND_GOODS"},
    {"Locked", osLocked, "WAIT_SELLER_SEND_GOODS"},
    {"Any", osAny, nullptr},
    {"Negative", -1, nullptr},
};

class StatusTextTest : public testing::TestWithParam<StatusTextCase> {};

TEST_P(StatusTextTest, GivesTheStoredText)
{
    const StatusTextCase &c = GetParam();
    // A marker value: when the state has no text, the function returns false and must leave the
    // caller's string as it was.
    QString ident = QStringLiteral("untouched");
    EXPECT_EQ(TShopPlatformServices::OrderStatusToStr(c.status, ident), c.text != nullptr);
    EXPECT_EQ(ident, c.text ? QString::fromLatin1(c.text) : QStringLiteral("untouched"));
    // The overload without an output parameter has no flag to return, so a state without a text
    // shows up as an empty string.
    EXPECT_EQ(TShopPlatformServices::OrderStatusToStr(c.status), c.text ? QString::fromLatin1(c.text) : QString());
}

INSTANTIATE_TEST_SUITE_P(Table, StatusTextTest, testing::ValuesIn(kStatusTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

// `status` is what the one-argument overload should return even where `known` is false; it is
// osUnknown in those rows.
struct StatusParseCase {
    const char *name;
    const char *text;
    bool known;
    TOrderStatus status;
};

void PrintTo(const StatusParseCase &c, std::ostream *os) { *os << c.name; }

// TRADE_PLATFORM_STORE is recognised and still gives osUnknown, so that value alone does not mean
// the text was unreadable; the returned flag has to be checked. Reading is case-sensitive, as the
// LowerCase row shows.
const StatusParseCase kStatusParseCases[] = {
    {"NoCreatePay", "TRADE_NO_CREATE_PAY", true, osAfterPay},
    {"WaitBuyerPay", "WAIT_BUYER_PAY", true, osBeforePay},
    {"WaitSellerSend", "WAIT_SELLER_SEND_GOODS", true, osAfterPay},
    {"ConsignedPart", "SELLER_CONSIGNED_PART", true, osPartSent},
    {"WaitBuyerConfirm", "WAIT_BUYER_CONFIRM_GOODS", true, osAfterSent},
    {"BuyerSigned", "TRADE_BUYER_SIGNED", true, osAfterSign},
    {"Finished", "TRADE_FINISHED", true, osAfterSign},
    {"Closed", "TRADE_CLOSED", true, osClosed},
    {"ClosedByTaobao", "TRADE_CLOSED_BY_TAOBAO", true, osCancel},
    {"PlatformStore", "TRADE_PLATFORM_STORE", true, osUnknown},
    {"LowerCase", "trade_finished", false, osUnknown},
    {"Empty", "", false, osUnknown},
};

class StatusParseTest : public testing::TestWithParam<StatusParseCase> {};

TEST_P(StatusParseTest, ReadsTheStoredText)
{
    const StatusParseCase &c = GetParam();
    int status = -1;
    EXPECT_EQ(TShopPlatformServices::StrToOrderStatus(QString::fromLatin1(c.text), status), c.known);
    // For an unrecognised text the output value is deliberately not checked, so callers should not
    // rely on what it holds then.
    if (c.known) {
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(TShopPlatformServices::StrToOrderStatus(QString::fromLatin1(c.text)), c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusParseTest, testing::ValuesIn(kStatusParseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShopPlatformServices, CheckProcessExistIgnoresCaseAndAcceptsWholePaths)
{
    // The test's own executable is sure to be running, so the check needs no helper process.
    // Changing the case of both the bare name and the full path covers the two accepted forms.
    const QString path = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(TShopPlatformServices::CheckProcessExist(name.toUpper()));
    EXPECT_TRUE(TShopPlatformServices::CheckProcessExist(name.toLower()));
    EXPECT_TRUE(TShopPlatformServices::CheckProcessExist(path.toUpper()));
    EXPECT_FALSE(TShopPlatformServices::CheckProcessExist(QStringLiteral("no-such-program-7f3a.exe")));
}

} // namespace
