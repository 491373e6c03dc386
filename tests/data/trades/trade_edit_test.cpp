// The editor's save of a stored order on both backends: the receiver families written only where a value
// was set, plain values in the plain family and never a mask; the marketplace forms of Pinduoduo and JD
// orders made first; the courier's template code, the split orders, the out-of-range mark and the town.
#include "data/trades/trade_api.h"

#include "db_test.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "schema_test_support.h"
#include "support/plain_platform.h"

#include <atomic>

namespace {

// A single U+FEFF character standing for "the editor did not set this value". It is distinct from
// an empty string, so an emptied field and an untouched one cannot be confused. Typed hands it
// through unchanged and Unset fills all four receiver values with it.
const QString EditMarker = QString(QChar(0xFEFF));
// The same nick serves as the seller of the stored row, as the seller of the edit, as the account
// of the registered shop and as the argument of the local cipher. A test that changes one of these
// has to change the others too.
const QString EditNick = QStringLiteral("店");

// A marketplace keeping receivers under its own cipher, as Pinduoduo does: "C(" + plain + ")".
class TEditCipherShop : public TPlainShop, public virtual IOrderEncrypted {
public:
    using TPlainShop::TPlainShop;
    // Undoes EncryptValue by position: "C(王五)" has five characters, so mid(2, 5 - 3) yields 王五.
    // The prefix is not checked, hence a text of another form would lose its first two characters
    // and its last. The results come back in the order of the ciphers.
    QStringList GetPlainText(const std::vector<TOrderCipher> &ciphers, int) override
    {
        QStringList texts;
        for (const TOrderCipher &c : ciphers)
            texts << c.Cipher.mid(2, c.Cipher.size() - 3);
        return texts;
    }
    // Counts every call before wrapping the value, so a test can tell which fields reached the
    // marketplace. The part and the last argument play no role in the result.
    QString EncryptValue(TOrderEncryptPart, const QString &plain, const QString &) override
    {
        ++Encryptions;
        return QStringLiteral("C(") + plain + u')';
    }
    // Static because the shop service builds the shop itself and the test counts through the type,
    // not the object. The value therefore lives on between tests and backends, and a test must
    // zero it just before the save it measures.
    static inline std::atomic<int> Encryptions{0};
};

// A JD shop with the field cipher and no number cipher of its own: "B(" + plain + ")".
class TEditJdShop : public TPlainShop, public virtual IEncryptShop {
public:
    using TPlainShop::TPlainShop;
    // No Base64 is involved: the wrapper is cut off by position, "B(赵六)" giving 赵六. It must stay
    // the exact inverse of EncryptBase64 below.
    QString DecryptBase64(const QString &text) override { return text.mid(2, text.size() - 3); }
    QString EncryptBase64(const QString &text) override { return QStringLiteral("B(") + text + u')'; }
    // Reports the field cipher as switched on, so the save has a reason to use EncryptBase64.
    bool GetEncryptEnabled() override { return true; }
};

template <class TShop>
class TEditShops : public TPlainShopService {
public:
    using TPlainShopService::TPlainShopService;

protected:
    // The new shop receives a pointer to this service. weak_from_this().lock() yields a null
    // pointer instead of throwing when no shared_ptr owns the service, so the service has to be
    // created through make_shared, as CreateShopService does.
    IShopItemPtr CreateShop() override
    {
        return std::make_shared<TShop>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
    }
};

// Joins a marketplace name to a shop class: the platform hands out a TEditShops service, and that
// service creates shops of type TShop. A test for another cipher only needs another TShop.
template <class TShop>
class TEditPlatform : public TPlainPlatform {
public:
    using TPlainPlatform::TPlainPlatform;

protected:
    IShopServicePtr CreateShopService() override
    {
        return std::make_shared<TEditShops<TShop>>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
    }
};

class TradeEditTest : public ShippedDbTest {
protected:
    // The registry lies outside the fixture, so a platform registered by one test would still be
    // there for the next one, which may expect an order without a shop.
    void TearDown() override
    {
        ShopPlatformServices().Clear();
        ShippedDbTest::TearDown();
    }
    // Writes one waiting order with a known receiver, courier and template. An empty source marks
    // an order that was never split; split orders are given the same source by the test.
    void Stored(const QString &tid, const QString &kind = QStringLiteral("NoShop"), const QString &source = QString(),
                const QString &town = QStringLiteral("文新街道"))
    {
        TTradeRecord row;
        row.Tid = tid;
        row.SourceTid = source;
        row.XuHao = 1;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = kind;
        row.SellerNick = EditNick;
        row.BuyerNick = QStringLiteral("买家");
        row.ReceiverState = QStringLiteral("浙江省");
        row.ReceiverTown = town;
        row.CompanyCode = QStringLiteral("YTO");
        row.TemplateCode = QStringLiteral("C3YTO");
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "0571-88880000", QStringLiteral("文三路1号"));
        // The same readable values go in as the encrypted, the masked and the search family. That
        // lets a test recognise an untouched column, since a real save would put a different form
        // into each.
        trades.Insert(row, r, r, r);
        // Every stored order starts with the out-of-range mark, so a test can see the save take it
        // away.
        trades.MarkTradeAttr(tid, TTradeApi::AttrCourierBlocked, QStringLiteral("Out"));
    }
    // An edit that differs from Stored in status, buyer, region and payment but keeps the courier
    // YTO, so the template code has no reason to change. The town, the waybill and the seller memo
    // are left at their defaults; tests fill in what they need.
    TTradeEditUpdate Edit(const QString &tid, const QString &kind = QStringLiteral("NoShop"))
    {
        TTradeEditUpdate u;
        u.Tid = tid;
        u.Status = QStringLiteral("WAIT_BUYER_PAY");
        u.SellerNick = EditNick;
        u.BuyerNick = QStringLiteral("新买家");
        u.ReceiverState = QStringLiteral("江苏省");
        u.ReceiverCity = QStringLiteral("南京市");
        u.ReceiverDistrict = QStringLiteral("玄武区");
        u.CompanyCode = QStringLiteral("YTO");
        u.CompanyName = QStringLiteral("圆通速递");
        u.Payment = Currency::Parse("12.5");
        u.ShopKind = kind;
        u.PrivacyKey = QStringLiteral("key-2");
        return u;
    }
    // All four receiver values left alone: name, mobile, phone and address.
    static TPrivacyValues Unset() { return TPrivacyValues::Create(EditMarker, EditMarker, EditMarker, EditMarker); }
    // The user's values as the editor hands them over: the local cipher, the display masks, the search keys.
    static void Typed(const QString &name, const QString &mobile, const QString &address, TPrivacyValues &encrypt,
                      TPrivacyValues &masked, TPrivacyValues &search)
    {
        // Keyed by the seller's nick, so reading the text back needs a TSimpleComplexSearch made
        // with the same nick.
        const TSimpleComplexSearch local(EditNick);
        // Applies f only to a value that was set. Without this guard the marker itself would be
        // enciphered or masked, and the save would take the result for a real value.
        const auto set = [](const QString &v, const std::function<QString(const QString &)> &f) {
            return TSimpleComplexSearch::IsUnchanged(v) ? v : f(v);
        };
        // The third value, the phone, is the marker in all three families, so no test using Typed
        // changes the stored 0571-88880000.
        encrypt = TPrivacyValues::Create(set(name, [&](auto v) { return local.EncryptText(v); }),
                                         set(mobile, [&](auto v) { return local.EncryptText(v); }), EditMarker,
                                         set(address, [&](auto v) { return local.EncryptText(v); }));
        // For example 李四 becomes 李* and 13900001111 becomes 13*******11.
        masked = TPrivacyValues::Create(set(name, &TShopPlatformServices::PrivacyMaskName),
                                        set(mobile, &TShopPlatformServices::PrivacyMaskMobile), EditMarker,
                                        set(address, &TShopPlatformServices::PrivacyMaskAddr));
        search = TPrivacyValues::Create(set(name, [](auto v) { return TSimpleComplexSearch::GetSearchKey(v); }),
                                        set(mobile, [](auto v) { return TSimpleComplexSearch::GetSearchKey(v); }), EditMarker,
                                        set(address, [](auto v) { return TSimpleComplexSearch::GetSearchKey(v); }));
    }
    // Reads one column as text. A column name cannot be a bound parameter, so it is spliced into
    // the statement while the tid is bound. NULL and empty text both come back as an empty string.
    QString Of(const char *column, const QString &tid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QString::fromLatin1(column)),
                               {{QStringLiteral(":tid"), tid}})
            .toString();
    }
    TTradeApi trades;
};

} // namespace

TEST_P(TradeEditTest, UnsetReceiverValuesKeepTheirColumnsWhileTheRestIsWritten)
{
    Stored("E1");
    // Taken before the save, so the checks compare with what was really stored and not with an
    // assumed form of it.
    const QString name = Of("top_receiver_name", "E1"), mobile = Of("top_search_recv_mobile", "E1");
    trades.UpdateByTid(Edit("E1"), Unset(), Unset(), Unset(), false);
    EXPECT_EQ(Of("top_receiver_name", "E1"), name);
    EXPECT_EQ(Of("top_plain_recv_name", "E1"), QStringLiteral("张三"));
    EXPECT_EQ(Of("top_plain_recv_phone", "E1"), QStringLiteral("0571-88880000"));
    EXPECT_EQ(Of("top_search_recv_mobile", "E1"), mobile);
    EXPECT_EQ(Of("top_receiver_state", "E1"), QStringLiteral("江苏省"));
    EXPECT_EQ(Of("top_privacy_key", "E1"), QStringLiteral("key-2"));
    EXPECT_EQ(Of("top_status", "E1"), QStringLiteral("WAIT_BUYER_PAY"));
    EXPECT_EQ(Of("top_buyer_nick", "E1"), QStringLiteral("新买家"));
    // Both sides are parsed, so 12.50 and 12.5 count as the same amount.
    EXPECT_EQ(Currency::Parse(Of("top_payment", "E1")), Currency::Parse("12.5"));
    EXPECT_EQ(Of("top_receiver_town", "E1"), QStringLiteral("文新街道")) << "the town the editor does not pass stays";
    EXPECT_EQ(Of("top_template_code", "E1"), QStringLiteral("C3YTO")) << "the same courier keeps its template";
    EXPECT_TRUE(trades.GetTradeAttr("E1", TTradeApi::AttrCourierBlocked).isEmpty()) << "the out-of-range mark goes";

    // The first save left YTO in the row, so the courier is the one thing this second save
    // changes.
    TTradeEditUpdate other = Edit("E1");
    other.CompanyCode = QStringLiteral("ZTO");
    trades.UpdateByTid(other, Unset(), Unset(), Unset(), false);
    EXPECT_EQ(Of("top_template_code", "E1"), QString()) << "another courier drops the template";
}

TEST_P(TradeEditTest, TypedValuesGoPlainIntoThePlainFamilyAndMaskedIntoTheMaskedOne)
{
    Stored("E1");
    TPrivacyValues encrypt, masked, search;
    // Name and mobile are typed while the address stays the marker, which puts set and unset
    // values into one save.
    Typed(QStringLiteral("李四"), "13900001111", EditMarker, encrypt, masked, search);
    trades.UpdateByTid(Edit("E1"), encrypt, masked, search, false);
    EXPECT_EQ(Of("top_plain_recv_name", "E1"), QStringLiteral("李四"));
    EXPECT_EQ(Of("top_plain_recv_mobile", "E1"), QStringLiteral("13900001111"));
    EXPECT_EQ(Of("top_masked_recv_name", "E1"), QStringLiteral("李*"));
    EXPECT_EQ(Of("top_masked_recv_mobile", "E1"), QStringLiteral("13*******11"));
    EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted(Of("top_receiver_name", "E1")));
    // Decrypted rather than compared with an expected cipher text, so the check holds whatever
    // form the cipher gives the name.
    EXPECT_EQ(TSimpleComplexSearch(EditNick).DecryptText(Of("top_receiver_name", "E1")), QStringLiteral("李四"));
    EXPECT_EQ(Of("top_search_recv_name", "E1"), TSimpleComplexSearch::GetSearchKey(QStringLiteral("李四")));
    EXPECT_EQ(Of("top_plain_recv_addr", "E1"), QStringLiteral("文三路1号")) << "the address was not set";
}

TEST_P(TradeEditTest, ASplitOrderSharesItsReceiverWithEveryOrderOfItsSourceAndNothingElse)
{
    // The source order carries its own tid as its source, so S, S_1 and S_2 all share the source
    // S.
    Stored("S", QStringLiteral("NoShop"), QStringLiteral("S"));
    Stored("S_1", QStringLiteral("NoShop"), QStringLiteral("S"));
    Stored("S_2", QStringLiteral("NoShop"), QStringLiteral("S"));
    Stored("Q");            // no source: never one of them
    // A second order with an empty source. Matching on equal sources alone would pair it with Q.
    Stored("R");
    // A sibling shipped meanwhile with its own waybill and amounts.
    Dm().ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_status = 'WAIT_BUYER_CONFIRM_GOODS',top_out_sid = 'YT2',top_payment = 30,"
                                   "top_seller_memo = '已发' WHERE top_tid = 'S_2'"),
                    TIsolationLevel::ilUnspecified);
    TPrivacyValues encrypt, masked, search;
    // Only the address is typed, so the siblings must take the new address and still keep the name
    // 张三.
    Typed(EditMarker, EditMarker, QStringLiteral("中山路8号"), encrypt, masked, search);
    TTradeEditUpdate u = Edit("S_1");
    u.OutSid = QStringLiteral("YT1");
    u.SellerMemo = QStringLiteral("改地址");
    // The last argument asks for the receiver to be shared with the orders of the same source; the
    // other tests pass false.
    trades.UpdateByTid(u, encrypt, masked, search, true);
    for (const char *tid : {"S", "S_1", "S_2"}) {
        EXPECT_EQ(Of("top_receiver_state", tid), QStringLiteral("江苏省")) << tid;
        EXPECT_EQ(Of("top_plain_recv_addr", tid), QStringLiteral("中山路8号")) << tid;
        EXPECT_EQ(Of("top_plain_recv_name", tid), QStringLiteral("张三")) << tid;
    }
    EXPECT_EQ(Of("top_status", "S_1"), QStringLiteral("WAIT_BUYER_PAY"));
    EXPECT_EQ(Of("top_out_sid", "S_1"), QStringLiteral("YT1"));
    // The siblings keep their own status, waybill, memo, amounts and buyer.
    EXPECT_EQ(Of("top_status", "S"), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
    EXPECT_EQ(Of("top_status", "S_2"), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
    EXPECT_EQ(Of("top_out_sid", "S_2"), QStringLiteral("YT2"));
    EXPECT_EQ(Of("top_seller_memo", "S_2"), QStringLiteral("已发"));
    EXPECT_EQ(Currency::Parse(Of("top_payment", "S_2")), Currency::FromInt(30));
    EXPECT_EQ(Of("top_buyer_nick", "S"), QStringLiteral("买家"));
    EXPECT_EQ(Of("top_receiver_state", "Q"), QStringLiteral("浙江省"));
    // An order of no source replaces only itself.
    trades.UpdateByTid(Edit("Q"), Unset(), Unset(), Unset(), true);
    EXPECT_EQ(Of("top_receiver_state", "Q"), QStringLiteral("江苏省"));
    // Q and R both have an empty source, yet the shared save of Q must not reach R.
    EXPECT_EQ(Of("top_receiver_state", "R"), QStringLiteral("浙江省"));
}

TEST_P(TradeEditTest, AValueLeftAsLoadedKeepsWhatAnotherPcWroteMeanwhile)
{
    Stored("E1");
    // Another PC printed and shipped the order after the editor loaded it.
    Dm().ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_status = 'WAIT_BUYER_CONFIRM_GOODS',top_out_sid = 'YT9',"
                                   "top_company_code = 'ZTO',top_payment = 7 WHERE top_tid = 'E1'"),
                    TIsolationLevel::ilUnspecified);
    // Built from the defaults and not through Edit, because a field left at its default means "as
    // loaded" and must not be written. Only the memo carries a new value.
    TTradeEditUpdate u;
    u.Tid = QStringLiteral("E1");
    u.SellerNick = EditNick;
    u.ShopKind = QStringLiteral("NoShop");
    u.ShopChanged = false;
    u.SellerMemo = QStringLiteral("加急");
    trades.UpdateByTid(u, Unset(), Unset(), Unset(), false);
    EXPECT_EQ(Of("top_seller_memo", "E1"), QStringLiteral("加急"));
    EXPECT_EQ(Of("top_status", "E1"), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
    EXPECT_EQ(Of("top_out_sid", "E1"), QStringLiteral("YT9"));
    EXPECT_EQ(Of("top_company_code", "E1"), QStringLiteral("ZTO"));
    // No courier is passed, so the template stays even though the row now says ZTO.
    EXPECT_EQ(Of("top_template_code", "E1"), QStringLiteral("C3YTO"));
    EXPECT_EQ(Currency::Parse(Of("top_payment", "E1")), Currency::FromInt(7));
    EXPECT_EQ(Of("top_buyer_nick", "E1"), QStringLiteral("买家"));
    EXPECT_EQ(Of("top_receiver_state", "E1"), QStringLiteral("浙江省"));
}

TEST_P(TradeEditTest, APinduoduoReceiverIsEncipheredByTheMarketplaceAndShownMasked)
{
    auto platform = std::make_shared<TEditPlatform<TEditCipherShop>>(QStringLiteral("Pdd"));
    ShopPlatformServices().Register(platform);
    // The account equals the seller nick of the stored order and of the edit, which ties this shop
    // to them.
    platform->GetShopService()->Add()->SetPlatformAccount(EditNick);
    Stored("P1", QStringLiteral("Pdd"));
    const QString mobileBefore = Of("top_receiver_mobile", "P1");
    TPrivacyValues encrypt, masked, search;
    // The typed name and address end in the tail that PrivacyTail names below. The save has to cut
    // it before enciphering, so 王五[1234] ends up as C(王五).
    Typed(QStringLiteral("王五[1234]"), EditMarker, QStringLiteral("中山路8号[1234]"), encrypt, masked, search);
    TTradeEditUpdate u = Edit("P1", QStringLiteral("Pdd"));
    u.PrivacyTail = QStringLiteral("[1234]");
    // Zeroed after the order is stored, so only the calls of the save are counted.
    TEditCipherShop::Encryptions = 0;
    trades.UpdateByTid(u, encrypt, masked, search, false);
    EXPECT_EQ(TEditCipherShop::Encryptions.load(), 2) << "name and address, not the mobile";
    EXPECT_EQ(Of("top_receiver_name", "P1"), QStringLiteral("C(王五)")) << "the tail is not the marketplace's to keep";
    EXPECT_EQ(Of("top_receiver_address", "P1"), QStringLiteral("C(中山路8号)"));
    // Unlike an order without a shop, the plain column holds the mask here too.
    EXPECT_EQ(Of("top_plain_recv_name", "P1"), QStringLiteral("王*"));
    EXPECT_EQ(Of("top_masked_recv_name", "P1"), QStringLiteral("王*"));
    EXPECT_EQ(Of("top_receiver_mobile", "P1"), mobileBefore);
}

TEST_P(TradeEditTest, AJdShopWithoutItsNumberCipherKeepsTheTypedMobileUnderTheFieldCipher)
{
    auto platform = std::make_shared<TEditPlatform<TEditJdShop>>(QStringLiteral("Jop"));
    ShopPlatformServices().Register(platform);
    platform->GetShopService()->Add()->SetPlatformAccount(EditNick);
    Stored("J1", QStringLiteral("Jop"));
    TPrivacyValues encrypt, masked, search;
    // All three typed values are set, the mobile among them, since the number is what this case is
    // about.
    Typed(QStringLiteral("赵六"), "13700002222", QStringLiteral("建国路2号"), encrypt, masked, search);
    trades.UpdateByTid(Edit("J1", QStringLiteral("Jop")), encrypt, masked, search, false);
    EXPECT_EQ(Of("top_receiver_name", "J1"), QStringLiteral("B(赵六)"));
    EXPECT_EQ(Of("top_receiver_address", "J1"), QStringLiteral("B(建国路2号)"));
    EXPECT_EQ(Of("top_receiver_mobile", "J1"), QStringLiteral("B(13700002222)")) << "the number survives, not only its mask";
    // The plain column keeps the readable number for this shop, in contrast to the Pinduoduo case,
    // where the plain name column is masked.
    EXPECT_EQ(Of("top_plain_recv_mobile", "J1"), QStringLiteral("13700002222"));
    EXPECT_EQ(Of("top_masked_recv_mobile", "J1"), QStringLiteral("13*******22"));
}

// TEST_P only defines the cases; they run once the suite is instantiated with its parameters.
VELMORA_DB_TEST_SUITE(TradeEditTest);
