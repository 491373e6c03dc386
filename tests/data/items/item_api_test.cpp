// The item and SKU tables on both backends: inserts with their defaults, the look-ups by code and title,
// weights, the stock marks and numbers that are refused before anything is written.
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"

#include "db_test.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "schema_test_support.h"

namespace {

// The helpers derive the short title, picture address and properties from the codes, so a test can
// tell from a returned text which row it came from.
class ItemApiTest : public ShippedDbTest {
protected:
    void AddItem(const QString &iid, const QString &title, const QString &nick = "A")
    {
        TItemRecord item;
        item.OuterIid = iid;
        item.Title = title;
        item.ShortTitle = QStringLiteral("短") + iid;
        item.ItemKind = QStringLiteral("服装");
        item.SellerNick = nick;
        item.PicUrl = "http://pic/" + iid;
        items.Insert("0", item);
    }
    // Weight and size may be left empty, which the insert stores as zero. The properties text is
    // built from the SKU code, and the look-up by properties searches for that same text.
    void AddSku(const QString &iid, const QString &sid, const QString &shortTitle = QString(), const QString &weight = "",
                const QString &size = "")
    {
        TItemSkuRecord sku;
        sku.OuterIid = iid;
        sku.OuterSid = sid;
        sku.PropertiesName = QStringLiteral("颜色:") + sid;
        sku.SkuShortTitle = shortTitle;
        sku.ItemWeight = weight;
        sku.ItemSize = size;
        sku.RealNum = "10";
        skus.Insert(sku);
    }
    QVariant Value(const QString &sql) { return Dm().QueryValue(sql); }
    TItemApi items;
    TItemSkuApi skus;
};

} // namespace

TEST_P(ItemApiTest, ItemsAreFoundByCodeThenByTitle)
{
    // Empty code and empty title give an empty text, not a JSON object with empty fields.
    EXPECT_EQ(items.GetJsonByOuterIidTitle("", ""), "");
    EXPECT_TRUE(items.CheckPicUrlChangeByOuterIid("NONE", "x")) << "an item that does not exist has changed";
    // Both items share a title. I1 goes in first but has the later seller name, which separates
    // the two orders checked below: the title look-up finds I1, while the seller list puts A
    // before B.
    AddItem("I1", QStringLiteral("连衣裙"), "B");
    AddItem("I2", QStringLiteral("连衣裙"), "A");
    // Compared as exact text, so the order of the keys and the empty fields are part of what is
    // checked.
    const QString i1 = QStringLiteral(R"({"top_title":"连衣裙","top_short_title":"短I1","top_item_kind":"服装",)"
                                      R"("top_item_sub_kind":"","top_pic_name":"","top_admin_memo":"","top_seller_nick":"B",)"
                                      R"("top_outer_iid":"I1"})");
    EXPECT_EQ(items.GetJsonByOuterIid("I1"), i1);
    EXPECT_EQ(items.GetJsonByOuterIidTitle("NONE", QStringLiteral("连衣裙")), i1) << "the first item with that title";
    // A code that exists wins over the title, although the title alone would lead to I1.
    EXPECT_EQ(items.GetJsonByOuterIidTitle("I2", QStringLiteral("连衣裙")), items.GetJsonByOuterIid("I2"));
    EXPECT_EQ(items.GetShortTitleByOuterIidTitle("NONE", QStringLiteral("连衣裙")), QStringLiteral("短I1"));
    EXPECT_EQ(items.GetShortTitleByOuterIid("I2"), QStringLiteral("短I2"));
    EXPECT_EQ(items.GetTitleByOuterIid("NONE"), "");
    EXPECT_FALSE(items.CheckPicUrlChangeByOuterIid("I1", "http://pic/I1"));
    EXPECT_TRUE(items.CheckPicUrlChangeByOuterIid("I1", "http://pic/other"));
    // The seller names come sorted and joined by a question mark.
    EXPECT_EQ(items.GetSellerNickListStr(), "A?B");
    EXPECT_EQ(items.GetSellerNickByOuterIidMainCaiJi(""), "");
    EXPECT_EQ(items.GetSellerNickByOuterIidMainCaiJi("I1"), "B");

    // The SKU short title of the exact code first, even where a same-titled item has the same SKU code.
    AddSku("I2", "S1", QStringLiteral("二号"));
    // This SKU goes in second on purpose. The exact code I1 still finds 一号, while the unknown code
    // falls back to the title and gets 二号, the SKU that was inserted first.
    AddSku("I1", "S1", QStringLiteral("一号"));
    EXPECT_EQ(items.GetShortTitleByOuterSid("I1", QStringLiteral("连衣裙"), "S1"), QStringLiteral("一号"));
    EXPECT_EQ(items.GetShortTitleByOuterSid("NONE", QStringLiteral("连衣裙"), "S1"), QStringLiteral("二号"));
    EXPECT_EQ(items.GetShortTitleBySkuPropertis("I1", "", QStringLiteral("颜色:S1")), QStringLiteral("一号"));
    // There is no title to fall back on and I1 has no SKU S9, so the answer is empty.
    EXPECT_EQ(items.GetShortTitleByOuterSid("I1", "", "S9"), "");
}

TEST_P(ItemApiTest, ItemUpdatesRenamesAndSelections)
{
    AddItem("I1", "T1");
    AddItem("I2", "T2");
    EXPECT_THROW(items.Insert("x", TItemRecord{}), EShopException) << "the selection flag must be a number";
    // The count is still 2, so the refused insert wrote no row.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item").toInt(), 2);
    EXPECT_EQ(Value("SELECT top_lock_uid FROM top_item WHERE top_outer_iid = 'I1'").toString(), "");

    // The record carries no picture address. The update leaves that column out, so the address
    // from AddItem has to survive.
    TItemRecord edit;
    edit.OuterIid = "I1";
    edit.Title = "New";
    edit.ItemKind = QStringLiteral("鞋");
    edit.SellerNick = QStringLiteral("新店");
    edit.NumIid = "555";
    items.UpdateByOuterIid(edit);
    // Joining the columns checks five of them in one comparison. In standard SQL a NULL in one of
    // them would make the whole result NULL, so that would fail too.
    EXPECT_EQ(Value("SELECT top_title || top_item_kind || top_seller_nick || top_num_iid || top_pic_url FROM top_item "
                    "WHERE top_outer_iid = 'I1'").toString(),
              QStringLiteral("New鞋新店555http://pic/I1")) << "the picture address stays";
    // This update does write the picture address and name. The call after it sets the short title
    // to the item's own code, so 短I2 becomes I2.
    items.UpdateByMainCaiJi("I2", "C", "T2b", "p.jpg", "http://pic/new");
    items.MarkShortTitleByOuterIid("I2");
    EXPECT_EQ(Value("SELECT top_seller_nick || top_title || top_pic_name || top_pic_url || top_short_title FROM top_item "
                    "WHERE top_outer_iid = 'I2'").toString(),
              "CT2bp.jpghttp://pic/newI2");
    EXPECT_TRUE(items.CheckItemKindExistItem(QStringLiteral("鞋")));
    // I2 is the one item left in 服装, since I1 was moved to 鞋 above. The next call depends on this
    // rename, because it looks for the sub-category under the new name 女装.
    items.EditItemKindBySelfOld(QStringLiteral("服装"), QStringLiteral("女装"));
    items.EditItemSubKindBySelfOld(QStringLiteral("女装"), "", QStringLiteral("裙"));
    EXPECT_TRUE(items.CheckItemKindAndSubKindExistItem(QStringLiteral("女装"), QStringLiteral("裙")));
    // Both names exist, but on different items. The check asks for the pair on one item.
    EXPECT_FALSE(items.CheckItemKindAndSubKindExistItem(QStringLiteral("鞋"), QStringLiteral("裙")));

    // Puts I2 in the hands of u1 directly in the table. The user id then has to be set on the API
    // before the batch edit, which changes the rows that user holds, so I1 keeps 鞋.
    Exec("UPDATE top_item SET top_lock_uid = 'u1' WHERE top_outer_iid = 'I2'");
    items.SetUserId("u1");
    items.EditItemKindAndSubKindByXuanTrue("K", "S");
    EXPECT_EQ(Value("SELECT top_item_kind || top_item_sub_kind FROM top_item WHERE top_outer_iid = 'I2'").toString(), "KS");
    EXPECT_EQ(Value("SELECT top_item_kind FROM top_item WHERE top_outer_iid = 'I1'").toString(), QStringLiteral("鞋"));
    items.DeleteByOuterIid("I2");
    EXPECT_FALSE(items.CheckOuterIidExist("I2"));
}

TEST_P(ItemApiTest, SkusStoreZerosForEmptyNumbersAndAnswerTheirWeights)
{
    // Only the item code is filled in. The single count below is 1 only if every listed column
    // received its default, with the holder an empty text and not NULL.
    TItemSkuRecord empty;
    empty.OuterIid = "I1";
    skus.Insert(empty);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_last_inprice = 0 AND top_avg_inprice = 0 AND "
                    "top_last_outprice = 0 AND top_avg_outprice = 0 AND top_real_num = 0 AND top_lock_uid = '' AND "
                    "top_xuanzhong = 0")
                  .toInt(),
              1);
    // A SKU that does not exist answers zero for stock, weight and volume, so callers cannot tell
    // it from one whose values are zero.
    EXPECT_EQ(skus.GetRealNumByOuterIidSid("NONE", ""), "0");
    const TItemWeightVolumn none = skus.GetItemWeightVolumn("NONE", "", 4);
    EXPECT_EQ(none.Weight, 0);
    EXPECT_EQ(none.Volumn, 0);
    AddSku("I2", "S1", "", "0.25", "0.001");
    // The last argument is a quantity that multiplies both values: 0.25 times 4 is 1.0, and 0.001
    // times 4 is 0.004.
    const TItemWeightVolumn w = skus.GetItemWeightVolumn("I2", "S1", 4);
    EXPECT_DOUBLE_EQ(w.Weight, 1.0);
    EXPECT_DOUBLE_EQ(w.Volumn, 0.004);

    // An item without SKUs: its SKU row with the empty code takes the item code as bar code.
    skus.MarkBarCodeByOuterIidSid("I1", "");
    EXPECT_EQ(skus.GetBarCodeByOuterIidSid("I1", ""), "I1");
    skus.MarkBarCodeByOuterIidSid("I2", "S1");
    EXPECT_EQ(skus.GetBarCodeByOuterIidSid("I2", "S1"), "S1");
    // The two SKUs in the table have just received their bar codes, so the count stays 0 only if
    // the call with empty codes blanks neither of them.
    skus.MarkBarCodeByOuterIidSid("", "");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_bar_code = ''").toInt(), 0);
}

TEST_P(ItemApiTest, SkuJsonStockMarksAndRefusedNumbers)
{
    TItemSkuRecord sku;
    sku.OuterIid = "B";
    sku.OuterSid = "S";
    sku.RealNum = "20";
    sku.LastInPrice = "12.5";
    sku.ItemWeight = "0.35";
    sku.BarCode = "690";
    sku.PicName = "b.jpg";
    // The component list is handed over and stored as JSON text. GetJsonByOuterIidSid nests it as
    // an array, while GetZuHeJsonByOutIidSid gives back the text unchanged.
    sku.ZuHeList = R"([{"top_outer_iid":"I1","top_outer_sid":"","top_out_num":"2"}])";
    skus.Insert(sku);
    const TJson json = TJson::Parse(skus.GetJsonByOuterIidSid("B", "S"));
    EXPECT_EQ(json.ValueByName("top_real_num"), "20");
    EXPECT_EQ(json.ValueByName("top_last_inprice"), "12.5");
    EXPECT_EQ(json.ValueByName("top_item_weight"), "0.35");
    EXPECT_EQ(json.ValueByName("top_pic_name"), "b.jpg");
    ASSERT_TRUE(json["top_zuhe_list"].IsArray()) << "the component list is parsed, not a string";
    EXPECT_EQ(json["top_zuhe_list"][0].ValueByName("top_out_num"), "2");
    // The look-up by bar code answers with a smaller object that leaves out the component list and
    // the picture name.
    const TJson byCode = TJson::Parse(skus.GetJsonByBarCode("690"));
    EXPECT_EQ(byCode.ValueByName("top_outer_sid"), "S");
    EXPECT_FALSE(byCode.Contains("top_zuhe_list"));
    EXPECT_FALSE(byCode.Contains("top_pic_name"));
    EXPECT_EQ(skus.GetJsonByBarCode("none"), "");
    EXPECT_EQ(skus.GetZuHeJsonByOutIidSid("B", "S"), sku.ZuHeList);

    // This mark sets the average purchase price and takes its number off the stock, 20 less 3
    // being 17. The one after it adds its number back, 17 and 5 making 22.
    skus.MarkAvgInPriceRealNumByDelRuKuJiLu("B", "S", "11.25", "3");
    EXPECT_EQ(skus.GetRealNumByOuterIidSid("B", "S"), "17");
    skus.MarkAvgOutPriceRealNumByDelChuKuJiLu("B", "S", "30", "5");
    EXPECT_EQ(skus.GetRealNumByOuterIidSid("B", "S"), "22");
    EXPECT_EQ(TJson::Parse(skus.GetJsonByOuterIidSid("B", "S")).ValueByName("top_avg_inprice"), "11.25");

    // A single blank is refused although an empty text is stored as zero on insert, and 1e3 is
    // refused although common number parsers read it as 1000.
    for (const char *bad : {"abc", "1e3", "1,5", " ", "--1"}) {
        EXPECT_THROW(skus.MarkAvgInPriceRealNumByDelRuKuJiLu("B", "S", "1", QString::fromLatin1(bad)), EShopException) << bad;
        // A copy of a valid record with one bad field, under the new code X, so that the refusal
        // can come only from that field and a written row would be found below.
        TItemSkuRecord refused = sku;
        refused.OuterSid = "X";
        refused.WarningValue = QString::fromLatin1(bad);
        EXPECT_THROW(skus.Insert(refused), EShopException) << bad;
    }
    // Five refused marks later the stock is still 22, so the number is checked before the row is
    // touched.
    EXPECT_EQ(skus.GetRealNumByOuterIidSid("B", "S"), "22");
    EXPECT_FALSE(skus.CheckOuterIidSidExist("B", "X"));

    // The last argument decides whether the stock is written. The call passes a stock of 1, which
    // is ignored here and replaces the 22 when the same call is repeated with true.
    skus.UpdateByMainCaiJi("B", "S", "P", "99", "1", "n.jpg", "http://u", false);
    EXPECT_EQ(skus.GetRealNumByOuterIidSid("B", "S"), "22") << "the stock only when forced";
    EXPECT_TRUE(skus.CheckPicUrlChangeByOuterIidSid("B", "S", "http://v"));
    EXPECT_FALSE(skus.CheckPicUrlChangeByOuterIidSid("B", "S", "http://u"));
    skus.UpdateByMainCaiJi("B", "S", "P", "99", "1", "n.jpg", "http://u", true);
    EXPECT_EQ(skus.GetRealNumByOuterIidSid("B", "S"), "1");
    EXPECT_EQ(skus.GetPropertiesNameListByOuterIid("B"), "P");

    TItemSkuRecord edit = sku;
    edit.PropertiesName = "Q";
    // The insert accepted these fields empty, but the update does not, so each number the first
    // record left open has to be filled in before the call.
    edit.WarningValue = edit.AvgInPrice = edit.LastOutPrice = edit.AvgOutPrice = edit.ItemSize = "0";
    edit.RealNum = "4";
    skus.UpdateByOuterIidSid(edit);
    EXPECT_EQ(skus.GetRealNumByOuterIidSid("B", "S"), "4");
    edit.ItemSize = "";
    EXPECT_THROW(skus.UpdateByOuterIidSid(edit), EShopException) << "the update takes numbers as given";
    skus.MarkPicNameByOuterIidSid("B", "S", "z.jpg");
    EXPECT_EQ(TJson::Parse(skus.GetJsonByOuterIidSid("B", "S")).ValueByName("top_pic_name"), "z.jpg");
    skus.DeleteByOuterIidSid("B", "S");
    EXPECT_FALSE(skus.CheckOuterIidSidExist("B", "S"));
}

TEST_P(ItemApiTest, TheSkuPictureIsTakenOnlyFromASingleMatch)
{
    TItemSkuRecord sku;
    sku.OuterIid = "I";
    sku.OuterSid = "S";
    sku.PicUrl = "http://one";
    skus.Insert(sku);
    EXPECT_EQ(items.GetImageUrlByOuterSid("I", "S"), "http://one");
    // The same code pair can be inserted twice, and the look-up then has two matches. It answers
    // empty even though both rows carry the same address.
    skus.Insert(sku);
    EXPECT_EQ(items.GetImageUrlByOuterSid("I", "S"), "");
    EXPECT_EQ(items.GetImageUrlByOuterSid("I", "none"), "");
}

VELMORA_DB_TEST_SUITE(ItemApiTest);
