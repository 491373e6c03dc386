// A Taobao shop against vendor-sim: the seller profile, the data-security secret with the decryption and
// encryption of both field forms, the busy-marketplace retry, the change lists, the receiver search, Qimen
// batches, and what reaches the log file.
#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "platform/areas/contact_data.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item_rest.h"
#include "platform/shops/taobao_qimen.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Drives a Taobao shop object against a simulated marketplace and checks both what it returns and
// which requests it sent to get there. The fixture signs in, adds the seeded shop and then empties
// the request log, so the counts in a test cover that test's own calls. Many tests first edit the
// simulator's JSON state, to change an answer or plant an error, then call the shop and read the
// log back. A separate part needs no simulator: it runs the shop's cipher splitter and a plain
// copying version over the same texts and demands equal results and equal outputs.
const QByteArray Iv = "6047281935702846";

class TaobaoShopTest : public SimTest {
protected:
    // The order matters: the base starts the simulator side, the shop is added once signed in, and
    // the log is cleared last so that sign-in and registration traffic does not spoil the exact
    // call counts below.
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        shop = AddSimTaobaoShop();
        sim.ClearRequests();
    }
    // The shop is held both by the platform's list and by this fixture, so both let go of it
    // before the base tears down what the shop talks to.
    void TearDown() override
    {
        ClearTaobaoShops();
        shop.reset();
        SimTest::TearDown();
    }

    // Overwrites one member of the seeded shop's record under taobao.shops, so the next
    // marketplace call is answered with the new value. Set it before the call under test, because
    // values the shop has already read are not touched.
    void SetShopMember(const QString &name, const TJson &value)
    {
        sim.WithState([&](TSimState &state) {
            state.data.ForcePath("taobao.shops." + QString::number(SimTaobao::ShopId)).Set(name, value);
        });
    }
    // Makes only the Base64 body of a protected value: AES-CBC with the fixed Iv and a hex key.
    // Callers add the separators, head and version themselves. The default key is the normal shop
    // secret; the distributor case passes the other one.
    static QString Cipher(const QByteArray &plain, const char *keyHex = SimTaobao::SecretHex)
    {
        return QString::fromLatin1(AesCbcEncrypt(QByteArray::fromHex(keyHex), Iv, plain).toBase64());
    }

    std::shared_ptr<TTaobaoShopItem> shop;
};

TEST_F(TaobaoShopTest, EachShopKeepsItsGoodsInACacheFileOfItsOwn)
{
    // A shop is made by its list before its account is known, as the shop table loads it.
    const IShopServicePtr shops = TTaobaoShopPlatformService::Instance()->GetShopService();
    const IShopItemPtr other = shops->Add();
    other->SetPlatformAccount(QStringLiteral("另一家店"));
    const auto mine = std::dynamic_pointer_cast<TBaseGoodsService>(shop->GetGoodsService());
    const auto theirs = std::dynamic_pointer_cast<TBaseGoodsService>(other->GetGoodsService());
    ASSERT_TRUE(mine && theirs);
    // Compares just the file name, since the directory depends on where the test runs. The two
    // expected names differ in the account alone, which shows the name is worked out after
    // SetPlatformAccount and not when the list creates the shop.
    EXPECT_EQ(QFileInfo(mine->SkuCacheFileName()).fileName(),
              TBaseGoodsService::CacheFileName(QStringLiteral("Top"), QString::fromUtf8(SimTaobao::Nick)));
    EXPECT_EQ(QFileInfo(theirs->SkuCacheFileName()).fileName(),
              TBaseGoodsService::CacheFileName(QStringLiteral("Top"), QStringLiteral("另一家店")));
}

TEST_F(TaobaoShopTest, TheSellerBecomesAQimenTradeUserAndStopsBeingOne)
{
    const ITaobaoQimenTradeUserPtr users = Supports<ITaobaoQimenTradeUser>(IShopItemPtr(shop));
    ASSERT_TRUE(users);
    EXPECT_FALSE(users->DeleteTradeUser()) << "not registered yet";
    QString memo = QStringLiteral("仓库A");
    // The memo goes in as a variable and is compared again afterwards, so a call that altered the
    // caller's text would be noticed.
    const TDateTime created = users->AddTradeUser(memo);
    EXPECT_FALSE(created.IsZero());
    EXPECT_EQ(memo, QStringLiteral("仓库A"));
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("TaobaoQimenTradeUserAdd")).at(0).params.ValueByName("memo"), QStringLiteral("仓库A"));
    EXPECT_TRUE(users->DeleteTradeUser());
    // The second removal reports false because the first one already took the registration away:
    // the result tells whether there was something to remove, not merely that the call went
    // through.
    EXPECT_FALSE(users->DeleteTradeUser());
}

TEST_F(TaobaoShopTest, RefreshReadsTheShopTheSellerAndItsAddress)
{
    shop->Refresh();
    EXPECT_EQ(shop->GetName(), QStringLiteral("velmora旗舰店"));
    EXPECT_EQ(shop->ShopId(), "61370501");
    EXPECT_EQ(shop->GetPlatformAccountId(), SimTaobao::UserId);
    EXPECT_TRUE(shop->IsTmall());
    EXPECT_FALSE(shop->IsNormal());
    EXPECT_FALSE(shop->IsDistributor());
    EXPECT_EQ(shop->GetSeller().Name(), QStringLiteral("王店长"));
    EXPECT_EQ(shop->GetSeller().Mobile(), "13900001111");
    EXPECT_EQ(shop->GetSeller().Company(), QStringLiteral("维尔莫拉商贸"));
    // The distributor lookup is a fallback. The normal shop read succeeded here, so it must not be
    // sent; the distributor test below covers the other branch.
    EXPECT_EQ(sim.CountFor("TaobaoFenxiaoLoginUserGet"), 0);
    // Every call named the shop and the fields it wants.
    const QList<TSimRequest> calls = sim.RequestsFor("TaobaoUserSellerGet");
    ASSERT_EQ(calls.size(), 1);
    // The request names the shop by the id the fixture gave it with SetId, so the gateway can tell
    // which of the seller's shops is meant.
    EXPECT_EQ(calls[0].Param("shopId"), QString::number(SimTaobao::ShopId));
    EXPECT_EQ(calls[0].Param("fields"), "user_id,nick,type");
    // The address is the marketplace's shop id put into the host name: 61370501 gives
    // shop61370501.
    EXPECT_EQ(shop->GetShopUrl(), "https://shop61370501.taobao.com");
}

TEST_F(TaobaoShopTest, AThreadAskingWhileTheShopIsReadWaitsForTheSellersAddress)
{
    // Right after sign-in one thread reads the shop while the pickup service, on another, wants the seller's
    // mobile: it gets it once the whole read has ended, and the shop is read once.
    TSimFault slow;
    // Holding back the address answer for 300 ms keeps the first read open long enough for the
    // second caller to arrive in the middle of it.
    slow.delayMs = 300;
    sim.SetFault(QStringLiteral("TaobaoLogisticsAddressSearch"), slow);
    // Asking for the account id is enough to start the read, as nothing has loaded the shop yet.
    // The async launch policy forces a real second thread; a deferred call would run only at get()
    // and there would be no overlap.
    auto reading = std::async(std::launch::async, [this] { return shop->GetPlatformAccountId(); });
    // Waits until the address request shows in the log, at most 500 rounds of 5 ms, about 2.5
    // seconds. Starting the pickup call earlier could let it begin the read itself, and the test
    // would then prove nothing about waiting.
    for (int i = 0; i < 500 && sim.CountFor("TaobaoLogisticsAddressSearch") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sim.CountFor("TaobaoLogisticsAddressSearch"), 1) << "the first thread is reading the address";
    std::vector<TStringPair> reasons;
    // The assignment sits inside the check so that the reasons can be examined afterwards. This
    // call runs on the test's thread while the other one is still reading.
    EXPECT_NO_THROW(reasons = GuoGuoServiceOf(shop)->GetCancelReasons());
    EXPECT_FALSE(reasons.empty());
    EXPECT_EQ(reading.get(), SimTaobao::UserId);
    // The mobile comes from the delayed address answer, so finding it in the request proves the
    // pickup call waited. value(0) yields a default request when none was sent, which fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(sim.RequestsFor("CainiaoPickupBusinessUniversalCancelreasonGet").value(0).Param("mobile"), "13900001111");
    // One request of each kind means the second caller shared the running read and did not start
    // its own.
    EXPECT_EQ(sim.CountFor("TaobaoUserSellerGet"), 1);
    EXPECT_EQ(sim.CountFor("TaobaoLogisticsAddressSearch"), 1);
}

TEST_F(TaobaoShopTest, ThePickupServiceAskedBeforeAnyReadReadsTheShopOnceForTheSellersMobile)
{
    // Nothing has read the shop yet (no poller came first): the pickup service reads it itself.
    std::vector<TStringPair> reasons;
    EXPECT_NO_THROW(reasons = GuoGuoServiceOf(shop)->GetCancelReasons());
    EXPECT_FALSE(reasons.empty());
    EXPECT_EQ(sim.RequestsFor("CainiaoPickupBusinessUniversalCancelreasonGet").value(0).Param("mobile"), "13900001111");
    // The account id is already known from the read the pickup service started, so asking for it
    // here must leave both counts at one.
    EXPECT_EQ(shop->GetPlatformAccountId(), SimTaobao::UserId);
    EXPECT_EQ(sim.CountFor("TaobaoUserSellerGet"), 1);
    EXPECT_EQ(sim.CountFor("TaobaoLogisticsAddressSearch"), 1);
}

TEST_F(TaobaoShopTest, ADistributorIsRecognisedWhenTheNormalAttemptFails)
{
    // Refuses the normal seller read to push Refresh onto the distributor lookup. With times at -1
    // the refusal lasts, so the second Refresh below takes the same path.
    sim.WithState([](TSimState &state) {
        state.data.ForcePath("taobao.errors").Set(
            "TaobaoShopSellerGet", TJson::Parse(QByteArray(R"({"code":"15","msg":"Remote service error","sub_code":"isv.trade-not-exist","sub_msg":"不是店铺","times":-1})")));
    });
    SetShopMember("fenxiao", TJson("1"));
    shop->Refresh();
    EXPECT_TRUE(shop->IsDistributor());
    EXPECT_FALSE(shop->IsDealer());
    EXPECT_EQ(sim.CountFor("TaobaoFenxiaoLoginUserGet"), 1);
    // The same lookup tells the two kinds apart by its answer: "1" made the shop a distributor,
    // "2" makes it a dealer. A repeated Refresh has to replace the earlier type.
    SetShopMember("fenxiao", TJson("2"));
    shop->Refresh();
    EXPECT_TRUE(shop->IsDealer());
}

TEST_F(TaobaoShopTest, BothFieldFormsDecryptAndEncryptRoundTrip)
{
    // "~" + cipher + "~" + version + "~" (names, addresses) and "$" + head + "$" + cipher + "$" + version + "$".
    const QString name = u'~' + Cipher(QStringLiteral("张三").toUtf8()) + QStringLiteral("~3~");
    EXPECT_EQ(shop->DecryptBase64(name, TTaobaoKeyType::tktNormal, TOrderEncryptPart::epSimple), QStringLiteral("张三"));
    // For a mobile the head stays readable and only the rest is encrypted: head 138 and decrypted
    // 00001234 join to 13800001234. The versions 3 and 2 in these two values are both served by
    // one secret request.
    const QString mobile = QStringLiteral("$138$") + Cipher("00001234") + QStringLiteral("$2$");
    EXPECT_EQ(shop->DecryptBase64(mobile, TTaobaoKeyType::tktNormal, TOrderEncryptPart::epMobile), "13800001234");
    EXPECT_EQ(sim.CountFor("TaobaoTopSecretGet"), 1);  // the secret is kept until it expires

    // The form is chosen from the text. A mobile number gets the dollar form with its first three
    // digits left readable, while the address further down gets the tilde form with nothing
    // readable. Both end in version 1.
    const QString encryptedMobile = shop->EncryptBase64(QStringLiteral("13800001234"));
    EXPECT_TRUE(encryptedMobile.startsWith(QStringLiteral("$138$")));
    EXPECT_TRUE(encryptedMobile.endsWith(QStringLiteral("$1$")));
    EXPECT_EQ(shop->DecryptBase64(encryptedMobile, TTaobaoKeyType::tktNormal, TOrderEncryptPart::epMobile), "13800001234");
    const QString encryptedAddress = shop->EncryptBase64(QStringLiteral("浙江省杭州市 文三路 1 号"));
    EXPECT_TRUE(encryptedAddress.startsWith(u'~'));
    EXPECT_TRUE(encryptedAddress.endsWith(QStringLiteral("~1~")));
    EXPECT_EQ(shop->DecryptBase64(encryptedAddress, TTaobaoKeyType::tktNormal, TOrderEncryptPart::epAddress),
              QStringLiteral("浙江省杭州市 文三路 1 号"));
    // With a country code in front, the readable head is the first three characters of the text,
    // so it is +86 and not 138.
    EXPECT_EQ(shop->EncryptBase64(QStringLiteral("+86 138-0000-1234")).left(5), QStringLiteral("$+86$"));

    // A distributor's fields use the distribution secret.
    shop->SetShopType(1 << 3);
    // Encrypted under the distribution secret, so it opens only if the key type passed to
    // DecryptBase64 really selects another key.
    const QString fenxiao = u'~' + Cipher("fx", SimTaobao::FenxiaoSecretHex) + QStringLiteral("~1~");
    EXPECT_EQ(shop->DecryptBase64(fenxiao, TTaobaoKeyType::tktDistributor, TOrderEncryptPart::epName), "fx");
    const QList<TSimRequest> asks = sim.RequestsFor("TaobaoTopSecretGet");
    // One request per key type: the normal secret fetched earlier is neither reused for the
    // distributor nor asked for again.
    ASSERT_EQ(asks.size(), 2);
    EXPECT_EQ(asks[1].params["isFenXiao"], TJson(true));
    EXPECT_EQ(asks[1].Param("randomNum").size(), 43);
}

TEST_F(TaobaoShopTest, ASecretAnswerUnderAnotherNameLeavesNoSecretAndIsAskedAgain)
{
    // Renames the root of the secret answer, so the call itself succeeds but the adapter does not
    // find the secret where it looks.
    SetShopMember("secretRoot", TJson("other_response"));
    EXPECT_TRUE(shop->GetSecurityKey(TTaobaoKeyType::tktNormal).isEmpty());
    EXPECT_TRUE(shop->GetSecurityKeyBase64(TTaobaoKeyType::tktNormal).isEmpty());
    // Two getters, two requests: an empty result is not remembered as if it were a secret, so a
    // later good answer can still be picked up.
    EXPECT_EQ(sim.CountFor("TaobaoTopSecretGet"), 2);
    // Without a secret a protected value cannot be read: the user is told, nothing is made up.
    EXPECT_THROW(shop->DecryptBase64(u'~' + Cipher("x") + QStringLiteral("~1~")), EShopException);
}

// One row of the table below. A capital B in text stands for a real cipher body, filled in by the
// loop.
struct TCipherCase {
    const char *name;
    const char *text;
    TOrderEncryptPart part;
    bool recognised;
};

TEST_F(TaobaoShopTest, OnlyTheCipherFormsAreDecrypted)
{
    // Sixteen plain bytes fill one AES block exactly, so padding adds a whole second block; that
    // is where the 32 checked at the end comes from.
    const QString b64 = Cipher("0123456789abcdef");  // 32 bytes of cipher
    // Each row breaks one rule of the form, so recognised is false throughout; the well-formed
    // counterpart is checked after the loop.
    const TCipherCase cases[] = {
        {"VersionIsALetter", "~B~x~", TOrderEncryptPart::epSimple, false},
        {"TooShort", "~a~", TOrderEncryptPart::epSimple, false},
        {"NotBase64", "~###~1~", TOrderEncryptPart::epSimple, false},
        {"PlainText", "张三", TOrderEncryptPart::epName, false},
        {"MobileWithoutVersion", "$138$B$$", TOrderEncryptPart::epMobile, false},
    };
    for (const TCipherCase &c : cases) {
        // Replaces each capital B, so a new row must not use that letter for anything else.
        const QString text = QString::fromUtf8(c.text).replace(u'B', b64);
        QString prefix;
        QByteArray cipher;
        int version = 0;
        EXPECT_EQ(TTaobaoShopItem::ParseCipher(text, c.part, prefix, cipher, version), c.recognised) << c.name;
        // Text that is not in a cipher form comes back unchanged, so plain values can be passed
        // through DecryptBase64. This differs from a recognised value without a secret, which
        // throws.
        EXPECT_EQ(shop->DecryptBase64(text, TTaobaoKeyType::tktNormal, c.part), text) << c.name;
    }
    QString prefix;
    QByteArray cipher;
    int version = 0;
    ASSERT_TRUE(TTaobaoShopItem::ParseCipher(u'~' + b64 + QStringLiteral("~3~"), TOrderEncryptPart::epSimple, prefix,
                                             cipher, version));
    EXPECT_EQ(version, 3);
    EXPECT_EQ(cipher.size(), 32);
    EXPECT_EQ(sim.CountFor("TaobaoTopSecretGet"), 0);  // unrecognised values ask the marketplace nothing
}

// The cipher texts as the splitting by copies read them, before it read them in place.
bool CopiedBase64(const QString &text, QByteArray &bytes)
{
    // Cleared before any check, so a failed read leaves the output empty and not at its old value.
    // The parser below passes its caller's cipher straight in, and the comparison test sees the
    // difference.
    bytes.clear();
    // Line breaks are left out only for the length and alphabet checks; the decoder further down
    // gets the original text.
    QString compact = text;
    compact.remove(u'\r');
    compact.remove(u'\n');
    if (compact.size() % 4 != 0)
        return false;
    // This screen lets through a few characters that are not Base64, such as a backslash, a space
    // or a tab. The strict decoder still has the last word on them.
    for (QChar c : compact)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) && c != u'+'
            && c != u'/' && c != u'=' && c != u'\\' && c != u' ' && c != u'\t')
            return false;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    bytes = *decoded;
    // Empty text passes the checks above, as its length of zero divides by four, so an empty
    // result has to be refused here.
    return !bytes.isEmpty();
}

// Splits a protected value into head, cipher and version by cutting it into strings, as the
// yardstick for ParseCipher. On failure the outputs keep whatever had been written by then, and
// the test compares that too, so the order of the checks is part of the behaviour.
bool CopiedParseCipher(const QString &text, QChar separator, QString &prefix, QByteArray &cipher, int &version)
{
    // The shortest possible form has four characters, as in ~a~1. The check also keeps the look at
    // the second last character below within the text.
    if (text.size() < 4)
        return false;
    // A value that does not start with the separator of its kind gets a second chance in the
    // dollar form, so a name or address field may also hold a dollar value.
    if (!text.startsWith(separator))
        separator = u'$';
    if (!text.startsWith(separator) || !text.endsWith(separator))
        return false;
    // Skipping empty parts drops the outer separators and hides doubled ones, so ~~b~1~ gives the
    // same two pieces as ~b~1~. That is why a doubled end has to be looked up separately in the
    // text.
    const QStringList pieces = text.split(separator, Qt::SkipEmptyParts);
    const bool doubled = text.at(text.size() - 2) == separator;
    // The version must fit an int: 99999999999 overflows and so makes the value unrecognised, just
    // as a letter does.
    auto isInteger = [](const QString &piece) {
        bool ok = false;
        piece.toInt(&ok);
        return ok;
    };
    // Shared by the tilde forms and the dollar form with a doubled end. It runs only after the
    // piece count was found to be two or three, so first, last and at(1) exist. The first piece
    // must be Base64 even when it ends up as the prefix.
    auto pieceRule = [&]() {
        if (!isInteger(pieces.last()))
            return false;
        QByteArray bytes;
        if (!CopiedBase64(pieces.first(), bytes))
            return false;
        if (pieces.size() == 2) {
            prefix.clear();
            cipher = bytes;
        } else {
            prefix = pieces.first();
            // The prefix is already written at this point. If the second piece is not Base64, the
            // caller is left with the new prefix, an empty cipher and its old version.
            if (!CopiedBase64(pieces.at(1), cipher))
                return false;
        }
        version = pieces.last().toInt();
        return true;
    };
    if (separator == u'$') {
        if (pieces.size() != 3)
            return false;
        // With a doubled end the head must be Base64 as well: $138$b$$ style heads of three
        // characters fail the divide-by-four check, while $b$b$1$$ is accepted with b as the
        // prefix.
        if (doubled)
            return pieceRule();
        // In the ordinary form the head is free text such as 138. A bad version stops before the
        // cipher is touched; a bad cipher leaves it emptied, and in both cases the prefix stays as
        // it was.
        if (!isInteger(pieces.last()) || !CopiedBase64(pieces.at(1), cipher))
            return false;
        prefix = pieces.first();
        version = pieces.last().toInt();
        return true;
    }
    // A doubled end calls for three pieces and a single end for two. So ~b~1~ and ~b~b~2~~ go on,
    // while ~b~b~2~ and ~b~~1~~ are refused.
    if (pieces.size() != (doubled ? 3 : 2))
        return false;
    return pieceRule();
}

TEST(TaobaoCipherText, ReadInPlaceAsTheCopiesReadIt)
{
    const QString b = QString::fromLatin1(QByteArray("0123456789abcdef0123456789abcdef").toBase64());
    // Cuts the 44 Base64 characters in the middle, so one of the texts can carry a line break
    // inside its cipher.
    const QString half = b.left(b.size() / 2), rest = b.mid(b.size() / 2);
    const QStringList texts{
        QString(), "~~~~", "~" + b + "~1~", "~" + b + "~~1~~", "~~" + b + "~1~", "~" + b + "~" + b + "~2~~",
        "~" + b + "~" + b + "~2~", "~" + half + "\r\n" + rest + "~7~", "~" + b.left(6) + "~1~", "~" + b + "~x~",
        "~" + b + "~-3~", "~" + b + "~ 4~", "~abc=~1~", "~====~1~", "~ab\\d~1~", "~" + b + "~1", b + "~1~",
        "$138$" + b + "$1$", "$138$" + b + "$$1$$", "$$138$" + b + "$1$", "$138$" + b + "$$", "$" + b + "$1$$",
        "$" + b + "$" + b + "$1$$", "$13x$###$1$", "$138$" + b + "$99999999999$", "\u0001" + b + "\u00011\u0001",
        "\u0001" + b + "\u0001\u00011\u0001\u0001", "~" + b + "~1~2~", "~张三~1~", "~" + b + "~１~",
        // Key versions of every width and form: digits alone up to nine and beyond, signs, overflow.
        "~" + b + "~0~", "~" + b + "~007~", "~" + b + "~123456789~", "~" + b + "~1234567890~",
        "~" + b + "~2147483648~", "~" + b + "~+5~", "~" + b + "~5 ~", "$138$" + b + "$000000012$"};
    const TOrderEncryptPart parts[] = {TOrderEncryptPart::epSimple, TOrderEncryptPart::epPhone,
                                       TOrderEncryptPart::epNormal, TOrderEncryptPart::epName};
    // Matches parts by position: the entry at p is the separator the reference needs for parts[p],
    // so both arrays must be changed together.
    const QChar separators[] = {u'~', u'$', QChar(0x0001), u'~'};
    for (int p = 0; p < 4; ++p)
        for (const QString &text : texts) {
            // The outputs start from recognisable values, so an output left alone can be told from
            // one that was cleared. Starting from empty would hide that.
            QString prefix = "old", expectedPrefix = "old";
            QByteArray cipher = "old", expectedCipher = "old";
            int version = -1, expectedVersion = -1;
            // Every text is read as each of the four parts, so texts with a foreign separator also
            // exercise the fallback to the dollar form.
            EXPECT_EQ(TTaobaoShopItem::ParseCipher(text, parts[p], prefix, cipher, version),
                      CopiedParseCipher(text, separators[p], expectedPrefix, expectedCipher, expectedVersion))
                << text.toStdString() << " / " << p;
            EXPECT_EQ(prefix, expectedPrefix) << text.toStdString();
            EXPECT_EQ(cipher, expectedCipher) << text.toStdString();
            EXPECT_EQ(version, expectedVersion) << text.toStdString();
        }
}

TEST_F(TaobaoShopTest, ABusyMarketplaceIsAskedOnceMore)
{
    // Taobao's flow control translates to the internal code -8.
    sim.WithState([](TSimState &state) {
        state.data.ForcePath("taobao.errors").Set(
            "TaobaoGetCustomerUrgeSellerLogisticTime",
            TJson::Parse(QByteArray(R"({"code":"7","msg":"App Call Limited","sub_code":"accesscontrol.limited-by-app-access-count","sub_msg":"This ban will last for 1 more seconds","times":1})")));
    });
    IOrderItemsPtr orders;
    // The planted error has times at 1, so the first request is refused and the repeat gets the
    // ordinary answer. The caller sees one order and no exception, and only the count of two
    // reveals the retry.
    shop->ListUrges(1, 20, TDateTime::Now().AddSeconds(-3600), TDateTime::Now(), orders);
    EXPECT_EQ(sim.CountFor("TaobaoGetCustomerUrgeSellerLogisticTime"), 2);
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->GetCount(), 1);

    // Another translated error is raised at once with its internal code and text.
    sim.WithState([](TSimState &state) {
        state.data.ForcePath("taobao.errors").Set(
            "TaobaoGetModifySkuList",
            TJson::Parse(QByteArray(R"({"code":"27","msg":"Invalid session","sub_code":"","sub_msg":"","times":-1})")));
    });
    // Caught by hand because both the translated message and the code are examined. FAIL covers
    // the case where nothing is thrown.
    try {
        shop->ListModifiedSkus(1, 20, TDateTime::Now().AddSeconds(-3600), TDateTime::Now(), orders);
        FAIL() << "no error";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("店铺授权已失效，请重新授权"));
        EXPECT_NE(e.Code(), -8);
    }
    // The single request shows that the retry is tied to the busy code and does not apply to
    // errors in general.
    EXPECT_EQ(sim.CountFor("TaobaoGetModifySkuList"), 1);
}

TEST_F(TaobaoShopTest, ChangeListsGiveOrdersWithTheChangedValues)
{
    const TDateTime start = TDateTime::Now().AddSeconds(-86400);
    const TDateTime end = TDateTime::Now();
    IOrderItemsPtr orders;
    shop->ListModifiedAddresses(1, 50, start, end, orders);
    // Asserted, not just expected, because the next line reads item 0.
    ASSERT_EQ(orders->GetCount(), 1);
    const IOrderItemPtr moved = orders->GetItems(0);
    EXPECT_EQ(moved->GetSerialNo(), "3300000000000001");
    EXPECT_EQ(moved->GetCounty(), QStringLiteral("西湖区"));
    EXPECT_EQ(moved->GetTownship(), QStringLiteral("转塘街道"));
    EXPECT_EQ(moved->GetAddress(), QStringLiteral("象山路 8 号"));
    EXPECT_EQ(moved->GetReceiverName(), QStringLiteral("李改址"));
    EXPECT_EQ(moved->GetReceiverMobile(), "13811112222");
    EXPECT_EQ(moved->GetPrivacyKey(), "oaid-0001");
    EXPECT_EQ(moved->GetModifiedTime().ToString(), "2026-12-16 10:00:00");
    const QList<TSimRequest> calls = sim.RequestsFor("TaobaoGetModifyAddressList");
    ASSERT_EQ(calls.size(), 1);
    // The times travel as formatted text while the page size travels as a JSON number, so the two
    // are compared in different ways.
    EXPECT_EQ(calls[0].Param("startTime"), start.ToString());
    EXPECT_EQ(calls[0].params["pageSize"], TJson(50));

    // The same list variable is passed to all three calls. A count of one after each shows that
    // the old content is replaced and not added to.
    shop->ListModifiedSkus(1, 50, start, end, orders);
    ASSERT_EQ(orders->GetCount(), 1);
    const IGoodsItemPtr line = orders->GetItems(0)->GetGoodsList()->GetItems(0);
    EXPECT_EQ(line->GetSerialNo(), "3300000000000002_1");
    const IGoodsSkuPtr sku = line->GetSkus()->GetItems(0);
    EXPECT_EQ(sku->GetId(), "5001");
    EXPECT_EQ(sku->GetOuterId(), "SKU-RED-M");
    EXPECT_EQ(sku->GetName(), QStringLiteral("颜色分类:红色;尺码:M"));

    shop->ListUrges(1, 50, start, end, orders);
    ASSERT_EQ(orders->GetCount(), 1);
    EXPECT_EQ(orders->GetItems(0)->GetSerialNo(), "3300000000000003");
    EXPECT_EQ(orders->GetItems(0)->GetLastUrgeTime().ToString(), "2026-12-16 12:30:00");

    // Asked twice on purpose: the first answer is remembered, so the single request below is the
    // point of the repeat.
    EXPECT_TRUE(shop->GetAddressChangeEnabled());
    EXPECT_TRUE(shop->GetAddressChangeEnabled());
    EXPECT_EQ(sim.CountFor("AlibabaModifyaddressIsvBindsellerCheck"), 1);
}

TEST_F(TaobaoShopTest, ADealerShopSearchesBothOrderTypes)
{
    shop->SetShopType(1 << 4);
    const QStringList found = shop->SearchByReceiver(QString(), QStringLiteral("13700001234"),
                                                     TDateTime::Now().AddSeconds(-3600), TDateTime::Now(), QString(), QString());
    // The order of the numbers follows the order of the two searches below, orderType 2 before
    // orderType 1, and the results are joined without sorting.
    EXPECT_EQ(found, (QStringList{"3300000000000011", "3300000000000010"}));
    const QList<TSimRequest> calls = sim.RequestsFor("TaobaoTradesSoldQuery");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].params["orderType"], TJson(2));
    EXPECT_EQ(calls[1].params["orderType"], TJson(1));
    EXPECT_EQ(calls[0].Param("scene"), "1002");

    // Across shops: the platform's search asks each usable shop.
    shop->SetShopType(1 << 1);
    // With the type changed, the same mobile finds one order where the dealer search found two.
    // The fixture's shop is the only one in the platform's list, so the answer is its alone.
    const QStringList all = TTaobaoShopPlatformService::Instance()->SearchOrders(QString(), QStringLiteral("13700001234"),
                                                                                QString(), QString());
    EXPECT_EQ(all, QStringList{"3300000000000010"});
}

TEST_F(TaobaoShopTest, QimenEventsGoInBatchesOfFifty)
{
    QStringList tids;
    sim.WithState([&](TSimState &state) {
        // Seeds 120 orders so that the events below carry ids the simulator knows. 120 is no
        // multiple of 50, which gives a short last batch.
        TSimTaobaoOrders::Configure(state, 120);
        tids = TSimTaobaoOrders::OrderIds(state);
    });
    ASSERT_EQ(tids.size(), 120);
    std::vector<TTaobaoQimenEvent> events(120);
    for (size_t i = 0; i < events.size(); ++i)
        events[i].OrderId = tids[qsizetype(i)];
    // One event without an order id sits in the middle of the first batch to show how a single
    // failure is reported.
    events[7].OrderId.clear();
    std::vector<TTaobaoBatchResult> results;
    shop->ProduceEvents(events, results);
    const QList<TSimRequest> calls = sim.RequestsFor("TaobaoQimenEventsProduce");
    ASSERT_EQ(calls.size(), 3);
    // The first batch still holds 50, so the event without an id is sent along and not filtered
    // out. The 120 events split into 50, 50 and 20.
    EXPECT_EQ(TJson::Parse(calls[0].Param("messages")).Count(), 50);
    EXPECT_EQ(TJson::Parse(calls[2].Param("messages")).Count(), 20);
    // There is one result per event, at the same index across all batches. Only entry 7 carries
    // the error; its neighbours and the last batch are unaffected.
    ASSERT_EQ(results.size(), 120u);
    EXPECT_TRUE(results[0].Successed);
    EXPECT_FALSE(results[7].Successed);
    EXPECT_EQ(results[7].ErrorCode, "isv.invalid-tid");
    EXPECT_TRUE(results[119].Successed);
}

TEST_F(TaobaoShopTest, TheGatewayAnswersOnlyForTheSellersTaobaoShopsAndWholeCalls)
{
    // Shop 502 is the seller's JD shop: the Taobao gateway refuses it.
    const TJson refused = TShopItemRest::Rest(502, QStringLiteral("TaobaoShopSellerGet"),
                                              THttpPairs{HttpPair("fields", "sid", true, true, true)},
                                              QStringLiteral("taobao-v8"), [](const QString &, const TJson &, quint8 &action, int) {
                                                  action = TShopItemRest::Accept;
                                              });
    // The callback accepts whatever comes back, so the refusal is returned as ordinary JSON and
    // can be inspected here.
    EXPECT_EQ(refused.ValueByPath("error_response.code"), "27");
    // A call without its required parameter is refused as Taobao refuses it.
    const TJson missing = TShopItemRest::Rest(SimTaobao::ShopId, QStringLiteral("TaobaoItemSkuGet"),
                                              THttpPairs{HttpPair("fields", "x", true, true, true)},
                                              QStringLiteral("taobao-v8"), [](const QString &, const TJson &, quint8 &action, int) {
                                                  action = TShopItemRest::Accept;
                                              });
    EXPECT_EQ(missing.ValueByPath("error_response.sub_code"), "isv.missing-parameter:skuId");
    // Without a session the gateway does not answer: the profile stays unread, the shop type unknown.
    sim.ExpireSessions();
    // Makes signing in again fail too; otherwise the expired session could be renewed during
    // Refresh and the profile read after all.
    session->failRelogin = true;
    shop->Refresh();
    // The qualified name calls the base version directly and bypasses any override in the Taobao
    // class, so the check sees the base's own value.
    EXPECT_EQ(shop->TBaseShopItem::GetShopType(), 0);
}

TEST_F(TaobaoShopTest, OnlyDealerOrdersGoWithoutAPrivacyKey)
{
    auto order = std::make_shared<TTaobaoOrderItem>(shop, QStringLiteral("1"));
    EXPECT_TRUE(shop->HasPrivacyKey(order));  // no order type at all
    const IOrderTypesPtr types = TTaobaoShopPlatformService::Instance()->GetOrderTypes();
    order->SetOrderType(std::dynamic_pointer_cast<IOrderType>(types->Find(QStringLiteral("fenxiao"))));
    EXPECT_TRUE(shop->HasPrivacyKey(order));
    order->SetOrderType(std::dynamic_pointer_cast<IOrderType>(types->Find(QStringLiteral("jingxiao"))));
    // Of the two distribution types only jingxiao goes without the key; fenxiao behaves like an
    // order whose type is unknown.
    EXPECT_FALSE(shop->HasPrivacyKey(order));
    EXPECT_EQ(shop->GetPrivacyKeyName(), "oaid");
}

TEST_F(TaobaoShopTest, StoresOfBothTypesAreListed)
{
    ASSERT_EQ(shop->GetStoreCount(), 2);
    EXPECT_EQ(shop->GetStores(0)->GetServiceCode(), "HZ01");
    EXPECT_EQ(shop->GetStores(1)->GetStoreType(), TShopStoreType::PlatformStore);
    // An index equal to the count raises an exception, so callers get no null store to check for.
    EXPECT_THROW(shop->GetStores(2), EShopException);
}

TEST_F(TaobaoShopTest, NeitherTheSecretNorReceiverTextReachesTheLogFile)
{
    // Debug is set so that the calls leave their traces in the log; the searches below would prove
    // little on a log that leaves them out.
    TLog::SetLevel(TLogLevel::Debug);
    // Fetches the secret for the sake of the log alone, since a secret never received could not
    // turn up there.
    shop->GetSecurityKey(TTaobaoKeyType::tktNormal);
    IOrderItemsPtr orders;
    shop->ListModifiedAddresses(1, 50, TDateTime::Now().AddSeconds(-3600), TDateTime::Now(), orders);
    shop->SearchByReceiver(QStringLiteral("张三丰"), QStringLiteral("13700001234"), TDateTime::Now().AddSeconds(-3600),
                           TDateTime::Now(), QString(), QString());
    // Buffered lines must be on disk before the file is read. The level is put back before the
    // first assertion, because a failing one leaves the test early and would keep Debug on for
    // later tests.
    TLog::Flush();
    TLog::SetLevel(TLogLevel::Info);
    QFile file(TLog::CurrentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // Guards the checks that follow: an empty or wrong file would contain no secrets either and
    // would pass them all.
    ASSERT_TRUE(log.contains(QStringLiteral("TaobaoTopSecretGet"))) << "the calls were not logged at all";
    // The constant is hex, while the search is for the same bytes in Base64, so the secret is
    // converted first.
    const QString secret = QString::fromLatin1(QByteArray::fromHex(SimTaobao::SecretHex).toBase64());
    EXPECT_FALSE(log.contains(secret));
    // The values come from both directions: the first three are in the address change answer, the
    // last two were sent as search terms.
    for (const QString &text : {QStringLiteral("李改址"), QStringLiteral("13811112222"), QStringLiteral("象山路"),
                                QStringLiteral("张三丰"), QStringLiteral("13700001234")})
        EXPECT_FALSE(log.contains(text)) << text.toStdString();
}

} // namespace
