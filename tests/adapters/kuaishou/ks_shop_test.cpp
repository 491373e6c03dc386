// Kuaishou shops: the search index a cipher text carries (a table of texts), the four batch methods of the
// receiver data against vendor-sim (answers in reverse order placed at their inputs, a missing answer left
// empty, the field types sent), the search keys across the shops, and the seller read on demand.
#include "ks_sim_shop.h"

#include "tasks/marketplace_security_workers.h"

#include <gtest/gtest.h>

namespace {

// 44 characters and more: the index, the body and two digits between one mark character.
QString CipherForm(QChar mark, const QString &index, const QString &body, const QString &tail = QStringLiteral("01"))
{
    // Three fields between four marks, so the length is the three fields plus 4. With Index (16),
    // Body (36) and the default tail (2) that makes 58.
    return mark + index + mark + body + mark + tail + mark;
}

// Sixteen characters, none of them a mark. A mark inside the index or the body would split the
// text into more fields than the decoder accepts.
const QString Index = QStringLiteral("a1b2c3d4e5f60718");
const QString Body = QStringLiteral("Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cQ==");

struct TDecodeCase {
    // Becomes the test's name through the lambda of the instantiation, so GoogleTest needs it to
    // be unique there and made of letters, digits or underscores.
    const char *name;
    QString cipher;
    // For a text that is not of the cipher form this is the input itself, not an empty text.
    QString expected;
};

class KsDecodeSearchValueTest : public testing::TestWithParam<TDecodeCase> {};

TEST_P(KsDecodeSearchValueTest, TheIndexIsTheFirstFieldOfTheCipherFormAndAnyOtherTextIsItself)
{
    // The cipher is added to the failure message because two rejected texts may differ in a single
    // mark.
    EXPECT_EQ(TKsPlatformService::DecodeSearchValue(GetParam().cipher), GetParam().expected) << GetParam().cipher.toStdString();
}

// Built from Index and Body while the program starts. Objects of one source file are initialised
// in the order they are defined, so this line has to stay below those two.
const QString Tilde = CipherForm(u'~', Index, Body);
const QString Short = CipherForm(u'#', QStringLiteral("abc"), QStringLiteral("0123456789012345678901234567890"));

// The first three cases change only the mark. The later ones each break one condition: the closing
// mark differs, the tail is not two digits, the mark between index and body is absent, or a fourth
// field is present. TwoPieces still has 57 characters (1 + 16 + 36 + 4), so its length is not what
// rejects it.
INSTANTIATE_TEST_SUITE_P(
    Texts, KsDecodeSearchValueTest,
    testing::Values(TDecodeCase{"Tilde", Tilde, Index}, TDecodeCase{"Hash", CipherForm(u'#', Index, Body), Index},
                    TDecodeCase{"Dollar", CipherForm(u'$', Index, Body), Index},
                    // 43 characters of the cipher form: too short to be one.
                    TDecodeCase{"FortyThree", Short.left(Short.size() - 5) + QStringLiteral("#01#"),
                                Short.left(Short.size() - 5) + QStringLiteral("#01#")},
                    TDecodeCase{"MixedMarks", u'#' + Index + u'#' + Body + QStringLiteral("#01$"),
                                u'#' + Index + u'#' + Body + QStringLiteral("#01$")},
                    TDecodeCase{"NoDigit", CipherForm(u'~', Index, Body, QStringLiteral("x1")),
                                CipherForm(u'~', Index, Body, QStringLiteral("x1"))},
                    TDecodeCase{"TwoPieces", u'~' + Index + Body + QStringLiteral("~01~"), u'~' + Index + Body + QStringLiteral("~01~")},
                    TDecodeCase{"FourPieces", u'~' + Index + u'~' + Body + u'~' + Body + QStringLiteral("~01~"),
                                u'~' + Index + u'~' + Body + u'~' + Body + QStringLiteral("~01~")},
                    TDecodeCase{"Empty", QString(), QString()}),
    [](const testing::TestParamInfo<TDecodeCase> &info) { return std::string(info.param.name); });

// A plain test under the same suite name as the table above. The table's tests are registered with
// the prefix "Texts/", so the two suites stay apart.
TEST(KsDecodeSearchValueTest, TheSimulatorsCiphersCarryTheIndexTheSearchIndexMethodGives)
{
    // The cipher is made with the type but the index from the text alone, so all three ciphers
    // have to carry the same index.
    for (int type : {1, 2, 3}) {
        const QString cipher = SimKsCipher(QStringLiteral("李小明"), type);
        ASSERT_GE(cipher.size(), TKsPlatformService::MinCipherLength);
        EXPECT_EQ(TKsPlatformService::DecodeSearchValue(cipher), SimKsIndex(QStringLiteral("李小明")));
    }
}

class KsShopTest : public KsSimTest {
protected:
    // The ciphers of the seeded shop's first order: name, mobile, address, with their plain values.
    struct TCipherPlain {
        QString cipher, plain;
    };
    // Reads the expected values straight from the simulator's state, not through the adapter under
    // test. The tests rely on the order of the result: 0 is the name, 1 the mobile, 2 the address.
    std::vector<TCipherPlain> FirstReceiver()
    {
        // A local copy that hides the fixture's shop member. It has to outlive the order below,
        // which is taken from it by reference.
        const TJson shop = SimShop();
        const TJson &order = shop["orders"][0];
        // A copy, because the address may be held as JSON text inside the order and is then
        // replaced by its parsed form.
        TJson address = order["orderAddress"];
        if (address.IsString())
            address = TJson::Parse(address.StringUtf8());
        std::vector<TCipherPlain> values;
        for (const char *member : {"encryptedConsignee", "encryptedMobile", "encryptedAddress"}) {
            // The cipher itself is the member name under which "secrets" keeps the plain value.
            const QString cipher = address.ValueByName(QString::fromLatin1(member));
            values.push_back({cipher, shop["secrets"].ValueByName(cipher)});
        }
        return values;
    }
};

TEST_F(KsShopTest, DecryptedValuesComeBackAtTheirCiphersPlacesThoughKuaishouAnswersInReverse)
{
    const auto values = FirstReceiver();
    std::vector<TOrderCipher> ciphers;
    // All three are passed as epName although the second is a mobile and the third an address.
    // Each must still give its own plain value, so the result follows the cipher and not the part
    // named here.
    for (const auto &v : values)
        ciphers.push_back(TOrderCipher::Create(QStringLiteral("2300000901000000"), v.cipher, TOrderEncryptPart::epName));
    const QStringList plain = shop->GetPlainText(ciphers, 0);
    // An assertion that stops the test, since the loop below indexes the list.
    ASSERT_EQ(plain.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(plain[i], values[size_t(i)].plain);
    // Two empty texts would also compare equal in the loop; this shows that a real value came
    // back.
    EXPECT_FALSE(plain[0].isEmpty());
    const TJson sent = Sent("KuaishouOrderDecryptBatch");
    ASSERT_EQ(sent["batchDecryptList"].Count(), 3);
    // The request keeps the order of the input, so the reversal happens only in the answer and
    // results have to be matched by cipher, not by position.
    EXPECT_EQ(sent["batchDecryptList"][0].ValueByName("encryptedData"), values[0].cipher);
    EXPECT_EQ(sent["batchDecryptList"][0].ValueByName("bizId"), QStringLiteral("2300000901000000"));

    // The masked forms the same way.
    const QStringList masked = shop->MaskCiphers(ciphers);
    ASSERT_EQ(masked.size(), 3);
    // A masked mobile keeps its first three digits and hides others: 13800001111 would have to
    // begin with 138 and contain an asterisk.
    EXPECT_TRUE(masked[1].startsWith(values[1].plain.left(3)) && masked[1].contains(u'*')) << masked[1].toStdString();

    // One value: a one-element list, the one result.
    EXPECT_EQ(shop->GetPlainText(values[2].cipher, QStringLiteral("1"), 0, TOrderEncryptPart::epAddress), values[2].plain);
    EXPECT_EQ(Sent("KuaishouOrderDecryptBatch")["batchDecryptList"].Count(), 1);
}

TEST_F(KsShopTest, AValueKuaishouDoesNotAnswerForStaysEmptyAndTheOthersAreFilled)
{
    const auto values = FirstReceiver();
    // Tilde has the cipher form but was made in this file, so the simulator has no plain value for
    // it. It stands in the middle: if results were simply appended, the address would slide into
    // place 1.
    const std::vector<TOrderCipher> ciphers{TOrderCipher::Create("1", values[0].cipher, TOrderEncryptPart::epName),
                                            TOrderCipher::Create("1", Tilde, TOrderEncryptPart::epName),
                                            TOrderCipher::Create("1", values[2].cipher, TOrderEncryptPart::epAddress)};
    const QStringList plain = shop->GetPlainText(ciphers, 0);
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(plain[0], values[0].plain);
    // The gap is an empty text at its own place and not an error, so a caller has to check each
    // element.
    EXPECT_TRUE(plain[1].isEmpty());
    EXPECT_EQ(plain[2], values[2].plain);
}

TEST_F(KsShopTest, ThreeKeysAreEncryptedAndIndexedWithTheirFieldTypesEachResultAtItsKey)
{
    // This order makes the types sent 3, 1, 2, which is neither a rising nor a falling count. A
    // type derived from the position in the list would be noticed.
    const std::vector<TSearchKey> keys{TSearchKey::Create(TOrderEncryptPart::epMobile, "13800001111", "o1"),
                                       TSearchKey::Create(TOrderEncryptPart::epAddress, "文三路 1 号", "o1"),
                                       TSearchKey::Create(TOrderEncryptPart::epName, "赵六", "o1")};
    const QStringList ciphers = shop->EncryptValues(keys);
    ASSERT_EQ(ciphers.size(), 3);
    EXPECT_EQ(ciphers[0], SimKsCipher("13800001111", 3));
    EXPECT_EQ(ciphers[1], SimKsCipher("文三路 1 号", 1));
    EXPECT_EQ(ciphers[2], SimKsCipher("赵六", 2));
    // Kept in a variable because the list below refers into it.
    const TJson encrypted = Sent("KuaishouOrderEncryptBatch");
    const TJson &list = encrypted["batchEncryptList"];
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0].IntByName("type"), 3);
    EXPECT_EQ(list[1].IntByName("type"), 1);
    EXPECT_EQ(list[2].IntByName("type"), 2);
    EXPECT_EQ(list[0].ValueByName("bizId"), "o1");

    // The same keys again, now for their indexes. The expected index depends on the text alone,
    // though the request still carries the field type, 3 for the mobile.
    const QStringList indexes = shop->GetIndexKeys(keys);
    ASSERT_EQ(indexes.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(indexes[i], SimKsIndex(keys[size_t(i)].Key));
    EXPECT_EQ(Sent("KuaishouOrderSearchIndexBatch")["indexParamList"][0].IntByName("type"), 3);
    // A cipher's own index needs no call.
    sim.ClearRequests();
    // The cipher made above for the name already holds its index as first field, so it is cut out
    // locally. The requests were cleared just before, so a count of 0 proves that nothing was
    // sent.
    EXPECT_EQ(shop->GetIndexText(ciphers[2]), SimKsIndex("赵六"));
    EXPECT_EQ(sim.Requests().size(), 0);
}

TEST_F(KsShopTest, TheSearchKeyOfAValueComesFromAReadyShopAndIsOneEmptyTextWithoutOne)
{
    // A static call that is given no shop: it has to find one in the platform's shop list. The
    // fixture puts a single shop there, hence one key.
    EXPECT_EQ(TKsPlatformService::GetSearchKey(QStringLiteral("13800001111"), TOrderEncryptPart::epPhone),
              QStringList{SimKsIndex("13800001111")});
    // The only shop is now no longer ready. The result is still a list of one element, an empty
    // text, so checking the list for emptiness would not reveal the failure.
    shop->SetStatus(TShopStatus::ssExpired);
    sim.ClearRequests();
    EXPECT_EQ(TKsPlatformService::GetSearchKey(QStringLiteral("13800001111"), TOrderEncryptPart::epPhone), QStringList{QString()});
    EXPECT_EQ(sim.CountFor("KuaishouOrderSearchIndexBatch"), 0);
}

TEST_F(KsShopTest, TheSellerIsReadOnceWhenItsIdIsFirstAskedFor)
{
    EXPECT_EQ(shop->GetPlatformAccountId(), SimKs::FirstSellerId + SimKs::ShopId);
    // The repeated question must be answered from what the first one stored. The fixture cleared
    // the requests after setting up, so the count below covers these two calls alone.
    EXPECT_EQ(shop->GetPlatformAccountId(), SimKs::FirstSellerId + SimKs::ShopId);
    EXPECT_EQ(sim.CountFor("KuaishouUserSellerGet"), 1);
    EXPECT_EQ(shop->GetOpenId(), QStringLiteral("ks-open-%1").arg(SimKs::ShopId));
    EXPECT_EQ(shop->GetName(), QString::fromUtf8(SimKs::ShopName));
    // The vendor does not know the shop here: its account name stays.
    EXPECT_EQ(shop->GetPlatformAccount(), QString::fromUtf8(SimKs::ShopName));
    // Still one call after the open id, the name and the account were read, so none of those
    // getters asks the marketplace again.
    EXPECT_EQ(sim.CountFor("KuaishouUserSellerGet"), 1);
}

TEST_F(KsShopTest, ThePlatformsTablesAreKuaishous)
{
    const auto platform = TKsPlatformService::Instance();
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->GetCode(), "Ks");
    EXPECT_EQ(platform->GetName(), QStringLiteral("快手"));
    EXPECT_EQ(platform->GetFeatures(), 49u);
    // Lengths and a prefix are compared instead of the texts, so a failed check does not print the
    // key or the secret.
    EXPECT_EQ(platform->GetAppKey().size(), 20);
    EXPECT_TRUE(platform->GetAppKey().startsWith(QLatin1String("ks")));
    EXPECT_EQ(platform->GetAppSecret().size(), 22);
    EXPECT_EQ(platform->GetGoodsTypes()->Find(qint64(2))->GetDisplayName(), QStringLiteral("闪电购商品"));
    EXPECT_EQ(platform->GetOrderTypes()->Find(QStringLiteral("fenxiao"))->GetDisplayName(), QStringLiteral("分销平台"));
    // The couriers of the program's courier file, by Kuaishou's express codes.
    const ILogisticsServicePtr couriers = platform->GetLogisticsService();
    // The same table is searched both ways: id 5 leads to the code YTO, and the code ZTO leads to
    // id 4.
    ASSERT_TRUE(couriers->ById(5));
    EXPECT_EQ(couriers->ById(5)->GetCode(), "YTO");
    EXPECT_EQ(couriers->Find("ZTO")->GetId(), 4);
    const IItemAttrPtr transfer = KsExtAttrs()->ItemById(KsAttr::Transfer);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->GetDisplayValue(QStringLiteral("1")), QStringLiteral("新彊中转"));
    // A value without an entry is shown as "未知类型" followed by the raw value, so 3 stays
    // recognisable and is not blank.
    EXPECT_EQ(transfer->GetDisplayValue(QStringLiteral("3")), QStringLiteral("未知类型3"));
    EXPECT_TRUE(KsExtAttrs()->ItemById(KsAttr::ReceiverChange));
}

TEST_F(KsShopTest, KuaishousAuditReportsTheSignInForEveryKuaishouShopByItsSellerId)
{
    TKsSecurityWorker worker;
    ASSERT_TRUE(worker.Platform());
    EXPECT_EQ(worker.Platform()->GetCode(), "Ks");
    // Nothing in this test has asked for the seller's id before, so the upload has to obtain it
    // for the event by itself.
    worker.Upload(TJson::Parse(QByteArray(R"({"login":[{"result":true}]})")));
    const QList<TSimRequest> calls = sim.RequestsFor(QStringLiteral("KuaishouSecurityLogBatch"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Param("method"), "login");
    // The "data" parameter is itself JSON in text form and needs a parse of its own. It holds one
    // event because the shop list holds one shop.
    const TJson events = TJson::Parse(calls[0].Param("data").toUtf8());
    ASSERT_EQ(events.Count(), 1);
    EXPECT_EQ(events[0].IntByName("sellerId"), SimKs::FirstSellerId + SimKs::ShopId);
    EXPECT_EQ(events[0].ValueByName("loginResult"), "success");
}

} // namespace
