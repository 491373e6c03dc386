// A JD shop's rotating keys and field cipher against vendor-sim: the signed voucher, the key list on the
// simulator's clock, decryption across a rotation, with an expired, revoked or corrupted key, for the id
// that announces newer keys and for a key the shop lacks, a refused voucher, and the shop's own cipher;
// each key problem reaches JD as its key-security record.
#include "jd_sim_shop.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

namespace {

class JdFieldCipherTest : public JdShopSimTest {
protected:
    void SetUp() override
    {
        clock.SetNow(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
        JdShopSimTest::SetUp();
    }
    QString Field(const QString &text, int version = 0)
    {
        QString field;
        sim.WithState([&](TSimState &state) { field = SimJdEncrypt(state, text, version); });
        return field;
    }
    int Current()
    {
        int version = 0;
        sim.WithState([&](TSimState &state) { version = SimJdCurrentKeyVersion(state); });
        return version;
    }
    // Waits for the key-security records posted so far and returns the attribute objects.
    QList<TJson> Reports(int atLeast)
    {
        EXPECT_TRUE(WaitFor([&] { return SimJdSecurityReports(sim).size() >= atLeast; }));
        return SimJdSecurityReports(sim);
    }
    static QList<int> Codes(const QList<TJson> &reports, int type)
    {
        QList<int> codes;
        for (const TJson &r : reports)
            if (r.IntByName("type") == type)
                codes << int(r.IntByName("code"));
        return codes;
    }
    static int Count(const QList<TJson> &reports, int type)
    {
        return int(std::count_if(reports.begin(), reports.end(), [type](const TJson &r) { return r.IntByName("type") == type; }));
    }

    TManualClock clock;
    TClockOverride installed{clock};
};

TEST_F(JdFieldCipherTest, TheShopsOwnCipherRoundTripsUnderTheLocalKeyId)
{
    const QString cipher = shop->EncryptBase64(QStringLiteral("浙江省杭州市西湖区文三路 1 号"));
    const QByteArray bytes = QByteArray::fromBase64(cipher.toLatin1());
    EXPECT_EQ(bytes.mid(2, 16), QByteArray(16, '\xFF'));
    EXPECT_EQ(bytes.left(2), QByteArray(2, '\0'));
    EXPECT_FALSE(cipher.contains(u'\n'));
    EXPECT_NE(shop->EncryptBase64(QStringLiteral("浙江省杭州市西湖区文三路 1 号")), cipher);
    EXPECT_EQ(shop->DecryptBase64(cipher), QStringLiteral("浙江省杭州市西湖区文三路 1 号"));
    EXPECT_EQ(shop->Encrypted(), 2);
    EXPECT_EQ(shop->Decrypted(), 1);
    // The local key: the account name filled to 16 bytes (or its first 16).
    EXPECT_EQ(shop->GetPrivateSecurityKey().size(), 16);
    EXPECT_TRUE(shop->GetPrivateSecurityKey().startsWith(QString::fromUtf8(SimJd::ShopName).toUtf8().left(16)));
    // The own cipher needs no keys of JD's.
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosVoucherInfoGet")), 0);
}

TEST_F(JdFieldCipherTest, ValuesThatAreNoCipherComeBackWithoutTouchingTheKeys)
{
    for (const QString &plain : {QString(), QStringLiteral("张三"), QString::fromLatin1(QByteArray(16, 'x').toBase64()),
                                 QString::fromLatin1(QByteArray(33, 'x').toBase64())})
        EXPECT_EQ(shop->DecryptBase64(plain), plain);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosVoucherInfoGet")), 0);
}

TEST_F(JdFieldCipherTest, KeysAreFetchedOnceWithTheVoucherAndDecipherAcrossARotation)
{
    const int version = Current();
    EXPECT_EQ(shop->DecryptBase64(Field(QStringLiteral("张三"))), QStringLiteral("张三"));
    EXPECT_EQ(shop->ActiveSecurityVersion(), version);
    EXPECT_TRUE(shop->GetIsSecurity());
    EXPECT_EQ(shop->SecurityService(), QString::fromLatin1(SimJd::Service));
    // The key request names the voucher the signed answer gave.
    const TJson keyRequest = Sent("JingdongJosMasterKeyGet");
    EXPECT_TRUE(keyRequest.ValueByName("id").startsWith("vch-"));
    EXPECT_FALSE(keyRequest.ValueByName("key").isEmpty());

    // A month later JD enciphers with the next version, which the list already held.
    clock.Advance(qint64(2592000) * 1000);
    ASSERT_EQ(Current(), version + 1);
    EXPECT_EQ(shop->DecryptBase64(Field(QStringLiteral("13900000001"))), "13900000001");
    EXPECT_EQ(shop->DecryptBase64(Field(QStringLiteral("旧地址"), version)), QStringLiteral("旧地址"));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosVoucherInfoGet")), 1);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosMasterKeyGet")), 1);
    EXPECT_EQ(shop->Decrypted(), 3);

    // The init record and the current version's event went to JD; nothing else.
    const QList<TJson> reports = Reports(2);
    EXPECT_EQ(Count(reports, 1), 1);
    EXPECT_EQ(Codes(reports, 4), (QList<int>{229}));
    EXPECT_EQ(Count(reports, 2), 0);
    for (const TJson &r : reports) {
        EXPECT_EQ(r.ValueByName("sdk_ver"), "1001");
        EXPECT_EQ(r.ValueByName("service"), QString::fromLatin1(SimJd::Service));
    }
    const TJson event = reports[Count(reports, 1) == 1 && reports[0].IntByName("type") == 4 ? 0 : 1];
    EXPECT_EQ(event.ValueByName("event"), QStringLiteral("CurKeyVer=%1").arg(version));
}

TEST_F(JdFieldCipherTest, AKeyPastItsEndStillDecipheresOldOrdersAndIsReported)
{
    const int version = Current();
    shop->PrepareKey();
    const QString old = Field(QStringLiteral("老订单"), version - 3 > 0 ? version - 3 : version);
    Reports(2);
    // The client's clock is past the key's end (the simulator's clock moves back to keep the key's text).
    clock.Advance(qint64(2592000) * 1000 * 5);
    sim.WithState([](TSimState &state) { state.clockOffsetSeconds = -qint64(2592000) * 5; });
    EXPECT_EQ(shop->DecryptBase64(old), QStringLiteral("老订单"));
    // The records go up on their own thread, the start's may still come after the decipher's.
    EXPECT_TRUE(WaitFor([&] { return Codes(SimJdSecurityReports(sim), 2).contains(202); }));
}

TEST_F(JdFieldCipherTest, ARevokedOrCorruptedKeyDeciphersNothing)
{
    const int version = Current();
    sim.WithState([version](TSimState &state) {
        TJson &kms = state.data.ForcePath(QStringLiteral("jd.kms"));
        kms.ForcePath("revoked").Add(version);
        kms.ForcePath("corrupt").Add(version + 1);
    });
    const QString revoked = Field(QStringLiteral("张三"), version);
    const QString corrupt = Field(QStringLiteral("李四"), version + 1);
    EXPECT_EQ(shop->DecryptBase64(revoked), revoked);
    EXPECT_EQ(shop->DecryptBase64(corrupt), corrupt);
    EXPECT_EQ(shop->Decrypted(), 0);
    EXPECT_EQ(shop->DecryptErrors(), 2);
    const QList<int> codes = Codes(Reports(5), 2);
    EXPECT_TRUE(codes.contains(211));
    // Reported when the list came and when the field met it.
    EXPECT_EQ(codes.count(215), 2);
}

TEST_F(JdFieldCipherTest, AFieldOfNewerKeysOrOfAKeyTheShopLacksStaysAsItCame)
{
    shop->PrepareKey();
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("jd.kms")).Set("futureFields", true); });
    const QString future = Field(QStringLiteral("张三"));
    EXPECT_EQ(shop->DecryptBase64(future), future);
    EXPECT_EQ(shop->DecryptErrors(), 1);
    sim.WithState([](TSimState &state) {
        TJson &kms = state.data.ForcePath(QStringLiteral("jd.kms"));
        kms.Set("futureFields", false);
        kms.Set("encryptVersion", 999);
    });
    const QString unknown = Field(QStringLiteral("李四"));
    EXPECT_EQ(shop->DecryptBase64(unknown), unknown);
    const QList<TJson> reports = Reports(6);
    EXPECT_EQ(Codes(reports, 4), (QList<int>{229, 228, 227}));
    EXPECT_EQ(Codes(reports, 2), (QList<int>{205, 205}));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosMasterKeyGet")), 1);
}

struct TVoucherCase {
    const char *name;
    const char *kms;  // members set on the simulator's "kms"
    int code;         // the exception record JD gets
};

const TVoucherCase VoucherCases[] = {
    {"ABadSignature", R"({"badSignature":true})", 206},
    {"NoVoucher", R"({"noVoucher":true})", 214},
};

class JdVoucherTest : public JdFieldCipherTest, public testing::WithParamInterface<TVoucherCase> {};

TEST_P(JdVoucherTest, LeavesTheShopWithoutKeysAndTheFieldRefused)
{
    const TJson changes = TJson::Parse(QByteArray(GetParam().kms));
    sim.WithState([&](TSimState &state) {
        TJson &kms = state.data.ForcePath(QStringLiteral("jd.kms"));
        for (int i = 0; i < changes.Count(); ++i)
            kms.Set(changes.NameAt(i), changes[i]);
    });
    shop->PrepareKey();
    EXPECT_FALSE(shop->GetIsSecurity());
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosMasterKeyGet")), 0);
    try {
        shop->DecryptBase64(Field(QStringLiteral("张三")));
        FAIL() << "a JD field without keys is refused";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -4);
        EXPECT_EQ(e.Message(), QStringLiteral("店铺 velmora京东店 的密钥信息失败，无法解密加密数据。"));
        EXPECT_EQ(e.ErrorData().Help, QStringLiteral("请联系客服"));
    }
    EXPECT_TRUE(Codes(Reports(1), 2).contains(GetParam().code));
    // The certificate the program trusts decides: the right voucher verifies once trusted.
    sim.WithState([](TSimState &state) {
        TJson &kms = state.data.ForcePath(QStringLiteral("jd.kms"));
        kms.Set("badSignature", false);
        kms.Set("noVoucher", false);
    });
    qputenv("VELMORA_JDVOUCHERCERTFILE", "/nonexistent/ca.pem");
    shop->PrepareKey();
    EXPECT_FALSE(shop->GetIsSecurity());
    TrustSimJdVouchers(caDir);
    shop->PrepareKey();
    EXPECT_TRUE(shop->GetIsSecurity());
    EXPECT_EQ(shop->DecryptBase64(Field(QStringLiteral("张三"))), QStringLiteral("张三"));
}

INSTANTIATE_TEST_SUITE_P(Table, JdVoucherTest, testing::ValuesIn(VoucherCases),
                         [](const testing::TestParamInfo<TVoucherCase> &i) { return std::string(i.param.name); });

TEST_F(JdFieldCipherTest, AnActiveKeyEndingWithinAMonthIsReportedAndTheStatisticsCarryTheCounters)
{
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("jd.kms")).Set("periodSeconds", qint64(5 * 86400)); });
    for (int i = 0; i < 10; ++i)
        shop->DecryptBase64(Field(QStringLiteral("张%1").arg(i)));
    for (int i = 0; i < 3; ++i)
        shop->EncryptBase64(QStringLiteral("x"));
    EXPECT_TRUE(Codes(Reports(3), 2).contains(203));
    const int before = SimJdSecurityReports(sim).size();
    shop->RunStaticsJob();
    const QList<TJson> reports = Reports(before + 1);
    const TJson &statics = reports.last();
    EXPECT_EQ(statics.IntByName("type"), 3);
    EXPECT_EQ(statics.IntByName("deccnt"), 10);
    EXPECT_EQ(statics.IntByName("enccnt"), 3);
    EXPECT_EQ(statics.IntByName("encerrcnt"), 0);
    // The record's attribute travelled as text and names the shop's service and JD's router.
    EXPECT_EQ(statics.ValueByName("server_url"), "https://api.jd.com/routerjson");
}

} // namespace
