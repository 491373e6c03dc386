// The shop table on both backends: the insert's defaults and polling place, updates and marks, the
// look-ups, and a shop's attributes going and moving with it.
#include "data/shops/shop_api.h"

#include "db_test.h"
#include "schema_test_support.h"

namespace {

// Shops are written through TShopApi but mostly checked with plain SQL, so a fault shared by its
// writing and reading methods would still show.
class ShopApiTest : public ShippedDbTest {
protected:
    // The seller id and shop name are derived from the nick, for example id-A and A的店, so a check
    // can tell whose data it sees. District, address, zip, phone and URL stay empty.
    void Add(const QString &nick, const QString &kind, int type = 0)
    {
        TShopSellerRecord seller;
        seller.SellerId = QStringLiteral("id-") + nick;
        seller.State = QStringLiteral("浙江省");
        seller.City = QStringLiteral("杭州市");
        seller.Name = QStringLiteral("王五");
        seller.Mobile = QStringLiteral("13800000000");
        seller.ShopName = nick + QStringLiteral("的店");
        shops.Insert(nick, kind, seller, type);
    }
    // The key is the shop kind and nick joined by a slash, such as Top/A; that text is the only
    // link between an attribute and its shop.
    void Attr(const QString &key, int type, const QString &value)
    {
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_shop',:k,:t,:v)"),
                        TIsolationLevel::ilUnspecified, {{":k", key}, {":t", type}, {":v", value}});
    }
    QVariant Value(const QString &sql, const TDbParams &params = {}) { return Dm().QueryValue(sql, params); }
    // Each row becomes one text such as Top/A#1=x, sorted by key and type, so a whole table state
    // compares against a short list.
    QStringList Attrs()
    {
        QStringList rows;
        Dm().QueryList(QStringLiteral("SELECT src_key || '#' || type_id || '=' || val FROM top_attrs "
                                      "WHERE src_table = 'top_shop' ORDER BY src_key, type_id"),
                       rows, true);
        return rows;
    }
    TShopApi shops;
};

} // namespace

TEST_P(ShopApiTest, AnInsertedShopStartsWithTheDefaultsAndTakesTheNextPollingPlace)
{
    // The apostrophe would end a string literal if the nick were pasted into the SQL instead of
    // bound.
    const QString odd = QStringLiteral("O'Brien旗舰店");
    Add(QStringLiteral("A"), "Top", -1);
    Add(odd, "Pdd", 2);
    // A held place 1 and the odd nick holds 2. After A is deleted the largest is still 2, so C
    // gets 3 and the returning A gets 4. Counting rows instead would hand C place 2, which is
    // taken.
    shops.DeleteBySellerNickShopKind(QStringLiteral("A"), "Top");
    Add(QStringLiteral("C"), "Jop");
    EXPECT_EQ(Value("SELECT top_poll_order FROM top_shop WHERE top_seller_nick = 'C'").toInt(), 3)
        << "the largest place + 1, even after a shop was deleted";
    Add(QStringLiteral("A"), "Top", -1);
    EXPECT_EQ(Value("SELECT top_poll_order FROM top_shop WHERE top_seller_nick = 'A'").toInt(), 4);
    EXPECT_EQ(Value("SELECT top_type FROM top_shop WHERE top_seller_nick = 'A'").toInt(), 0) << "a negative type stores 0";
    // The two slashes in a row are the empty top_jcod_uid. As || with a NULL operand gives NULL,
    // the match also proves that none of these columns was left NULL.
    EXPECT_EQ(Value("SELECT top_upload_percent || '/' || top_trace_on || '/' || top_xuanzhong || '/' || top_jcod_uid "
                    "|| '/' || top_poll_block_page FROM top_shop WHERE top_seller_nick = 'A'").toString(),
              "100/0/0//0");
    TDataSetPtr row = Dm().NewDataSet(QStringLiteral("SELECT * FROM top_shop WHERE top_seller_nick = 'A'"));
    EXPECT_EQ(row->FieldByName("top_poll_last_start").AsDateTime().Value(), 1.0) << "1899-12-31: never polled";
    // Both times hold a real date rather than NULL; as day numbers count from 1899-12-30, 1.0 is
    // the day after.
    EXPECT_EQ(row->FieldByName("top_poll_block_stop").AsDateTime().Value(), 1.0);

    EXPECT_TRUE(shops.CheckExistBySellerNickShopKind(odd, "Pdd"));
    EXPECT_FALSE(shops.CheckExistBySellerNickShopKind(odd, "Top"));
    EXPECT_EQ(shops.GetSellerIdBySellerNickShopKind(odd, "Pdd"), QStringLiteral("id-") + odd);
    EXPECT_EQ(shops.GetSellerIdBySellerNickShopKind(odd, "Jop"), "");
}

TEST_P(ShopApiTest, UpdatesAndMarksChangeOnlyTheNamedShop)
{
    // Two shops share the nick and differ only in kind, so a condition that forgot the kind would
    // change both and be caught.
    Add(QStringLiteral("A"), "Top", 5);
    Add(QStringLiteral("A"), "Jop", 5);
    TShopSellerRecord seller;
    seller.SellerId = "99";
    seller.Address = QStringLiteral("文一路");
    seller.ShopUrl = "https://shop.example/a";
    shops.UpdateBySellerNickShopKind(QStringLiteral("A"), "Top", seller, -1);
    EXPECT_EQ(Value("SELECT top_type FROM top_shop WHERE top_shop_kind = 'Top'").toInt(), 5) << "-1 keeps the type";
    EXPECT_EQ(Value("SELECT top_seller_address FROM top_shop WHERE top_shop_kind = 'Top'").toString(), QStringLiteral("文一路"));
    // The update writes the whole seller record, not just its filled fields: the name left empty
    // here replaces 王五.
    EXPECT_EQ(Value("SELECT top_seller_name FROM top_shop WHERE top_shop_kind = 'Top'").toString(), "");
    shops.UpdateBySellerNickShopKind(QStringLiteral("A"), "Top", seller, 7);
    EXPECT_EQ(Value("SELECT top_type FROM top_shop WHERE top_shop_kind = 'Top'").toInt(), 7);
    EXPECT_EQ(Value("SELECT top_seller_id FROM top_shop WHERE top_shop_kind = 'Jop'").toString(), "id-A");

    shops.MarkTraceOnBySellerNickShopKind(QStringLiteral("A"), "Top", true);
    shops.MarkJcodUidBySellerNickShopKind(QStringLiteral("A"), "Jop", "JC01");
    shops.MarkSellerIdBySellerNickShopKind("77", QStringLiteral("A"), "Jop");
    EXPECT_EQ(Value("SELECT top_trace_on FROM top_shop WHERE top_shop_kind = 'Top'").toInt(), 1);
    EXPECT_EQ(Value("SELECT top_trace_on FROM top_shop WHERE top_shop_kind = 'Jop'").toInt(), 0);
    // The marker JC01 and the seller id 77 are joined into one text, so a single query checks both
    // marks.
    EXPECT_EQ(Value("SELECT top_jcod_uid || top_seller_id FROM top_shop WHERE top_shop_kind = 'Jop'").toString(), "JC0177");

    // The lock column ties a row to a user's selection. Only the Jop shop is locked by u1, so
    // switching on adds 1 to the 1 the Top shop already had, and switching off clears the Jop shop
    // alone.
    Exec("UPDATE top_shop SET top_lock_uid = 'u1' WHERE top_shop_kind = 'Jop'");
    shops.SetUserId("u1");
    shops.MarkTraceOnByXuanTrue(true);
    EXPECT_EQ(Value("SELECT SUM(top_trace_on) FROM top_shop").toInt(), 2);
    shops.MarkTraceOnByXuanTrue(false);
    EXPECT_EQ(Value("SELECT top_trace_on FROM top_shop WHERE top_shop_kind = 'Jop'").toInt(), 0);
    EXPECT_EQ(Value("SELECT top_trace_on FROM top_shop WHERE top_shop_kind = 'Top'").toInt(), 1);
}

TEST_P(ShopApiTest, LookUpsAnswerJsonListsAndCounts)
{
    // With no shops the list is an empty JSON array, while the single-shop and nick look-ups
    // answer an empty text; callers have to tell these apart.
    EXPECT_EQ(shops.GetSellerNickShopKindListJson(), "[]");
    EXPECT_FALSE(shops.CheckDataExist());
    EXPECT_EQ(shops.GetJsonBySellerNickShopKind("B", "Top"), "");
    EXPECT_EQ(shops.GetSellerNickListByShopKind("Top"), "");
    Add("B", "Top");
    Add("A", "Top");
    Add("C", "Pdd");
    Add(QStringLiteral("线下"), "NoShop");
    EXPECT_TRUE(shops.CheckDataExist());
    // B was added first, so A,B shows that nicks are sorted, whereas the JSON list further down
    // keeps the order of insertion.
    EXPECT_EQ(shops.GetSellerNickListByShopKind("Top"), "A,B");
    EXPECT_EQ(shops.GetSellerNickListByShopKind(""), QStringLiteral("A,B,C,线下")) << "every shop's nick, sorted";
    EXPECT_EQ(shops.GetShopCountByShopKind("Top"), 2);
    EXPECT_EQ(shops.GetShopCountByShopKind("Jop"), 0);
    // Four shops less the one of kind NoShop.
    EXPECT_EQ(shops.GetFeiXianXiaShopListCount(), 3);
    EXPECT_EQ(shops.GetSellerNickShopKindListJson(),
              QStringLiteral(R"([{"top_seller_nick":"B","top_shop_kind":"Top"},{"top_seller_nick":"A","top_shop_kind":"Top"},)"
                             R"({"top_seller_nick":"C","top_shop_kind":"Pdd"},{"top_seller_nick":"线下","top_shop_kind":"NoShop"}])"));

    shops.MarkTraceOnBySellerNickShopKind("C", "Pdd", true);
    // The expected text fixes the order of the keys and their types: the percentage is a number,
    // the trace flag stored as 1 appears as true, and unset fields are empty texts rather than
    // null.
    const QString c = QStringLiteral(
        R"({"top_seller_id":"id-C","top_seller_nick":"C","top_shop_kind":"Pdd","top_seller_state":"浙江省",)"
        R"("top_seller_city":"杭州市","top_seller_district":"","top_seller_address":"","top_seller_zip":"",)"
        R"("top_seller_name":"王五","top_seller_phone":"","top_seller_mobile":"13800000000","top_shop_name":"C的店",)"
        R"("top_shop_url":"","top_upload_percent":100,"top_trace_on":true,"top_jcod_uid":""})");
    EXPECT_EQ(shops.GetJsonBySellerNickShopKind("C", "Pdd"), c);
    EXPECT_EQ(shops.GetJsonBySellerNickShopKind("C", "Top"), "");
    // The kinds ImportExcel and empty drop the kind from the search; any real kind, like Top just
    // above, must match.
    EXPECT_EQ(shops.GetJsonBySellerNickShopKind("C", "ImportExcel"), c) << "found by its nick alone";
    EXPECT_EQ(shops.GetJsonBySellerNickShopKind("C", ""), c);
}

TEST_P(ShopApiTest, ADeletedShopTakesItsAttributesAndNoOtherShops)
{
    Add("A", "Top");
    Add("B", "Top");
    Add("A", "Pdd");
    // The neighbours each share half of the deleted shop's key: Top/B its kind, Pdd/A its nick.
    // Both must survive.
    Attr("Top/A", 1, "x");
    Attr("Top/A", 2, "y");
    Attr("Top/B", 1, "b");
    Attr("Pdd/A", 1, "p");
    shops.DeleteBySellerNickShopKind("A", "Top");
    EXPECT_FALSE(shops.CheckExistBySellerNickShopKind("A", "Top"));
    EXPECT_EQ(Attrs(), (QStringList{"Pdd/A#1=p", "Top/B#1=b"}));

    // Only B is locked by u1, so deleting the selection leaves the Pdd shop and its one attribute.
    Exec("UPDATE top_shop SET top_lock_uid = 'u1' WHERE top_seller_nick = 'B'");
    shops.SetUserId("u1");
    shops.DeleteByXuanTrue();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_shop").toInt(), 1);
    EXPECT_EQ(Attrs(), QStringList{"Pdd/A#1=p"});
}

TEST_P(ShopApiTest, ARenamedShopKeepsItsAttributes)
{
    Add("A", "Top");
    Add("B", "Top");
    Attr("Top/A", 1, "token");
    Attr("Top/A", 2, "flag");
    Attr("Top/B", 1, "b");
    Attr("Pdd/A2", 2, "stale");  // left under the new key by an earlier shop of that name
    // The new nick and kind come first, then the old ones. The stale Pdd/A2 row of type 2 has to
    // go before Top/A's rows move over, or two rows would claim the same key and type; flag
    // standing in its place shows that it did.
    shops.MarkNewSellerNickShopKindByOldSellerNickShopKind("A2", "Pdd", "A", "Top");
    EXPECT_TRUE(shops.CheckExistBySellerNickShopKind("A2", "Pdd"));
    EXPECT_FALSE(shops.CheckExistBySellerNickShopKind("A", "Top"));
    EXPECT_EQ(Attrs(), (QStringList{"Pdd/A2#1=token", "Pdd/A2#2=flag", "Top/B#1=b"}));

    // Here the old and new keys are equal, so clearing the new key first would wipe the shop's own
    // attributes.
    shops.MarkNewSellerNickShopKindByOldSellerNickShopKind("A2", "Pdd", "A2", "Pdd");
    EXPECT_EQ(Attrs().size(), 3) << "a rename onto itself keeps everything";
    // Renaming a shop that does not exist creates nothing: A2 and B remain the only two.
    shops.MarkNewSellerNickShopKindByOldSellerNickShopKind("Z", "Top", "none", "Top");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_shop").toInt(), 2);
}

VELMORA_DB_TEST_SUITE(ShopApiTest);
