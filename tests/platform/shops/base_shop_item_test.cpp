// The shop item base on its own: id and token rules, the list position, the signed common parameters,
// flags and status, and the Base64 test the enciphering adapters rely on.
#include "platform/shops/base_shop_item.h"

#include "platform/areas/contact_data.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "tst_platform.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// The smallest shop that can be created: its common parameters are a fixed text, so signed results
// can be compared literally, and fetching a token does nothing.
class TBaseItemTestShop : public TBaseShopItem {
public:
    using TBaseShopItem::TBaseShopItem;
    QString GetPlatformCommonParams() const override { return QStringLiteral("app_key=k&v=2"); }
    void RetrieveToken() override {}
};

// A marketplace that wants a reason for each decryption (print 1, ship 2 ...) as its own numbers.
class TReasonShop : public TBaseItemTestShop, public virtual IDecryptReasonService {
public:
    using TBaseItemTestShop::TBaseItemTestShop;
    // Scene 0 stays 0, meaning no reason; other scenes move up by 100, so 3 becomes 103 and can't
    // be mistaken for the number passed in.
    int DecryptReasonOf(int scene) override { return scene == 0 ? 0 : 100 + scene; }
};

// Accepts only tokens that start with "ok".
class TStrictPlatform : public TTstPlatformService {
public:
    bool IsValidToken(const QString &token) const override { return token.startsWith(QStringLiteral("ok")); }
};

class BaseShopItemTest : public testing::Test {
protected:
    // The order of these members matters, as C++ initializes them as declared: the shop list comes
    // from the platform, and the shop is built on the list. The shop is created but not yet added
    // to that list.
    std::shared_ptr<TStrictPlatform> platform = std::make_shared<TStrictPlatform>();
    IShopServicePtr shops = platform->GetShopService();
    std::shared_ptr<TBaseItemTestShop> shop = std::make_shared<TBaseItemTestShop>(shops, false);
};

}  // namespace

TEST_F(BaseShopItemTest, NewShopIsLoadingWithoutIdOrFlags)
{
    EXPECT_EQ(shop->GetId(), 0);
    EXPECT_EQ(shop->GetStatus(), TShopStatus::ssLoading);
    EXPECT_EQ(shop->Flags(), 0);
    EXPECT_FALSE(shop->GetIsSecurity());
    // The second constructor argument is what GetIsSecurity returns.
    EXPECT_TRUE(TBaseItemTestShop(shops, true).GetIsSecurity());
    EXPECT_EQ(shop->GetGateway(), "core-v4");
    EXPECT_EQ(shop->GetIMToolName(), QString::fromUtf8("旺旺"));
    shop->EndLoading();
    EXPECT_EQ(shop->GetStatus(), TShopStatus::ssReady);
    // Loading can begin again after it has ended, so ready is not a final state.
    shop->BeginLoading();
    EXPECT_EQ(shop->GetStatus(), TShopStatus::ssLoading);
}

TEST_F(BaseShopItemTest, IdIsNeverResetToZero)
{
    // Zero is refused although the id is already 0, so the check is on the new value and not on a
    // change.
    EXPECT_THROW(shop->SetId(0), std::logic_error);  // even on a new shop
    shop->SetId(42);
    // Setting the same id again is allowed.
    shop->SetId(42);
    EXPECT_EQ(shop->GetId(), 42);
    EXPECT_THROW(shop->SetId(0), std::logic_error);
    EXPECT_EQ(shop->GetId(), 42);
}

TEST_F(BaseShopItemTest, TokenFallsBackToTheAccountAndARefusedOneIsNeverShownWhole)
{
    // The account is set first because it serves as the token until a real one is stored. It also
    // names the shop in the error text below.
    shop->SetPlatformAccount("nick1");
    EXPECT_EQ(shop->GetAccessToken(), "nick1");
    shop->SetAccessToken("ok-token");
    EXPECT_EQ(shop->GetAccessToken(), "ok-token");
    try {
        // Refused by TStrictPlatform, since it doesn't start with ok.
        shop->SetAccessToken("bad-secret");
        FAIL() << "the platform's refusal was ignored";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -6);
        // The token has ten characters: two are kept at each end and the six between become stars,
        // so the message can be shown or logged without giving the token away.
        EXPECT_EQ(e.Message(),
                  QString::fromUtf8("店铺 nick1 令牌 ba******et 格式错误，请尝试重启应用或联系客服报告问题。"));
        EXPECT_EQ(e.ErrorData().Help, QString::fromUtf8("请联系客服获得更多帮助"));
    }
    // The refused token must not replace the one in use.
    EXPECT_EQ(shop->GetAccessToken(), "ok-token");

    // Short tokens keep less, never all.
    EXPECT_EQ(TBaseShopItem::MaskToken("abcd"), "ab**");
    EXPECT_EQ(TBaseShopItem::MaskToken("abc"), "ab*");
    EXPECT_EQ(TBaseShopItem::MaskToken("ab"), "a*");
    EXPECT_EQ(TBaseShopItem::MaskToken("a"), "*");
    EXPECT_EQ(TBaseShopItem::MaskToken(""), "");
}

TEST_F(BaseShopItemTest, IndexIsThePositionInItsOwnList)
{
    // Knowing its list doesn't put the shop into it, so the position is -1 until it is added. The
    // nameless shop added first takes position 0.
    EXPECT_EQ(shop->GetIndex(), -1);
    shops->Add();
    shops->Add(shop);
    EXPECT_EQ(shop->GetIndex(), 1);
    // Without a list there is no position either, and asking must not fail.
    EXPECT_EQ(TBaseItemTestShop(nullptr, false).GetIndex(), -1);
}

TEST_F(BaseShopItemTest, SignedCommonParamsAddTheExtraThenSign)
{
    // An empty extra adds no second ampersand. The signature goes last, after the extra, since it
    // is made over the parameters before it.
    EXPECT_EQ(shop->GetSignedCommonParams(""), "app_key=k&v=2&sign=TST");
    EXPECT_EQ(shop->GetSignedCommonParams("tid=1"), "app_key=k&v=2&tid=1&sign=TST");
    // The platform behind the list makes the signature, so a shop without one returns its
    // parameters unsigned.
    EXPECT_EQ(TBaseItemTestShop(nullptr, false).GetSignedCommonParams("tid=1"), "app_key=k&v=2&tid=1");
}

TEST_F(BaseShopItemTest, FlagsAreIndependentBits)
{
    shop->SetIsClient(true);
    shop->SetIsDeleting(true);
    shop->SetIsFake(true);
    // Three switches set three separate bits and leave bit 1 clear. Turning one off below must not
    // change the other two.
    EXPECT_EQ(shop->Flags(), 0b1101);
    shop->SetIsDeleting(false);
    EXPECT_TRUE(shop->GetIsClient());
    EXPECT_FALSE(shop->GetIsDeleting());
    EXPECT_TRUE(shop->GetIsFake());
    EXPECT_FALSE(shop->IsFake());  // the adapters' own switch is apart from the flag
}

TEST_F(BaseShopItemTest, OneFlowControlerAndOnePollStatePerShop)
{
    IFlowControlerPtr seen[4];
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] { seen[i] = shop->GetFlowControler(); });
    for (auto &t : threads)
        t.join();
    ASSERT_TRUE(seen[0]);
    for (const auto &c : seen)
        EXPECT_EQ(c, seen[0]);
    // Written through one call and read through another, which works only if both return the same
    // state and not a copy.
    shop->GetPollState()->SeqNo = 5;
    EXPECT_EQ(shop->GetPollState()->SeqNo, 5);
    shop->GetSeller().SetName("seller");
    EXPECT_EQ(shop->GetSeller().Name(), "seller");
}

// Base64 as an encoder writes it is read directly; every text, that or not, decodes as the general
// decoder decodes it after the Base64 test.
TEST_F(BaseShopItemTest, TheDecryptReasonComesFromTheShopsReasonServiceElseIsZero)
{
    // This shop offers no reason service, so the scene is ignored.
    EXPECT_EQ(shop->GetDecryptReason(3), 0);
    const auto asking = std::make_shared<TReasonShop>(shops, false);
    // Held as the general interface, the way callers hold it; the reason service has to be found
    // from there.
    const IShopItemPtr item = asking;
    EXPECT_EQ(item->GetDecryptReason(3), 103);
    EXPECT_EQ(item->GetDecryptReason(0), 0);
}

TEST(ShopPlatformServiceBase, TemplateTypeNumbersAreTheTypesOwnAndTheSourceIsThePlatforms)
{
    const IShopPlatformServicePtr platform = std::make_shared<TTstPlatformService>();
    EXPECT_EQ(platform->ToWaybillType(0), TWaybillType::wtCustom);
    EXPECT_EQ(platform->ToWaybillType(2), TWaybillType::wtStandard_3);
    EXPECT_EQ(platform->ToWaybillType(7), TWaybillType::wtJdHot);
    EXPECT_EQ(platform->GetOrderSource(), TOrderSource::osOther);
}

TEST(BaseShopItemBase64Test, EveryTextDecodesAsTheGeneralDecoderDecodesIt)
{
    // Picked for the places where two decoders tend to differ: padding that is missing, too long
    // or in the middle, white space, the URL alphabet, characters above ASCII, and last digits
    // with unused bits set, such as QR== beside QQ==.
    QStringList texts{"",     "=",     "==",   "====", "A===", "AA==", "AB==", "AAA=", "AAB=", "AAAA", "QQ==",
                      "QR==", "QUI=",  "QUJ=", "QUJD", "Q===", "Q=Q=", "=QQQ", "QQ=A", "AA\nA", "AA A", "AA\tA=",
                      "AA-_", "AAA",   "aGVsbG8=", "aGVsbG8", "aGVs bG8=", "aGVs\\bG8=", QStringLiteral("ÀÁÂÃ"),
                      "////", "++++",  "AAAAAAAA====", "AAAA====", "AA==AA=="};
    // A fixed seed makes each run try the same texts, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const QString alphabet = QStringLiteral("ABCXYZabcxyz0189+/=  \t\n\\-_é");
    for (int n = 0; n < 3000; ++n) {
        // Up to 39 bytes, all filled by the loop below before they are read. An empty array is
        // possible too.
        QByteArray plain(int(next() % 40), Qt::Uninitialized);
        for (char &c : plain)
            c = char(next() >> 8);
        const QString encoded = QString::fromLatin1(plain.toBase64());
        texts << encoded;
        // One character changed, or the text cut.
        QString changed = encoded;
        // An empty text has no character to change, and the remainder by its size would divide by
        // zero.
        if (!changed.isEmpty())
            changed[qsizetype(next() % quint32(changed.size()))] = alphabet[qsizetype(next() % quint32(alphabet.size()))];
        // One is added to the size so that the cut can also keep the whole text, and so that the
        // divisor is never zero.
        texts << changed << encoded.left(qsizetype(next() % quint32(encoded.size() + 1)));
    }
    for (const QString &text : texts) {
        // The two start out different on purpose: if a refused text left the old content in place,
        // the comparison of the bytes would show it.
        QByteArray fast = "before", expected;
        const bool decoded = TBaseShopItem::TryDecodeBase64(text, fast);
        EXPECT_EQ(decoded, TBaseShopItem::TryDecodeAnyBase64(text, expected)) << text.toStdString();
        EXPECT_EQ(fast, expected) << text.toStdString();
    }
}

TEST(BaseShopItemBase64Test, DecodesOnlyBase64WithContent)
{
    QByteArray bytes;
    EXPECT_TRUE(TBaseShopItem::TryDecodeBase64("aGVsbG8=", bytes));
    EXPECT_EQ(bytes, "hello");
    EXPECT_FALSE(TBaseShopItem::TryDecodeBase64("not base64!", bytes));
    EXPECT_FALSE(TBaseShopItem::TryDecodeBase64("", bytes));
    // The bytes of hello from the first call are gone, so a refusal empties the output.
    EXPECT_TRUE(bytes.isEmpty());
    // Text an encoder wrapped into lines passes the test and decodes.
    const QByteArray plain(100, '\x5A');
    QString wrapped = QString::fromLatin1(plain.toBase64());
    // 100 bytes give 136 Base64 characters, so the break after 76 falls between two groups of four
    // and leaves a second, shorter line.
    wrapped.insert(76, QStringLiteral("\r\n"));
    ASSERT_TRUE(IsBase64Text(wrapped));
    EXPECT_TRUE(TBaseShopItem::TryDecodeBase64(wrapped, bytes));
    EXPECT_EQ(bytes, plain);
    EXPECT_TRUE(TBaseShopItem::TryDecodeBase64(QStringLiteral("aGVs\nbG8="), bytes));
    EXPECT_EQ(bytes, "hello");
}
