// The catalogue operations on both backends: an order line copied into the catalogue (a new item and SKU
// made, a known one given only its short titles and selling price, never a SKU without its item), the
// selection of items and SKUs by two users, the deletes and renames over both tables, and the batch setters.
#include "data/items/item_and_sku_api.h"
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"

#include "db_test.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "schema_test_support.h"

namespace {

// Each test works on its own API object. The helpers reduce a call and its JSON answer to one
// short string, so that a whole outcome can be compared in a single line.
class ItemAndSkuApiTest : public ShippedDbTest {
protected:
    // What one sync did, as "item/sku".
    QString Sync(const QString &numIid, const QString &skuId, const QString &title, const QString &outerIid,
                 const QString &outerSid, const QString &price)
    {
        // Seller, short title, properties and bar code are the same in every call. The tests rely
        // on that: the seller 门店 and the short title 短题 are what they later look for in the
        // tables.
        const TJson done = TJson::Parse(api.InsertOrUpdateItemAndSku(QStringLiteral("NoShop"), QStringLiteral("门店"), numIid, skuId,
                                                                     title, QStringLiteral("短题"), QStringLiteral("颜色:红"),
                                                                     outerIid, outerSid, price, QStringLiteral("690123"),
                                                                     QStringLiteral("二级")));
        // The item's outcome comes first and the SKU's second, so UpdateTrue/InsertTrue means a
        // known item that received a new SKU.
        return done.ValueByName(QStringLiteral("MyItemDo")) + u'/' + done.ValueByName(QStringLiteral("MyItemSkuDo"));
    }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    TItemAndSkuApi api;
};

} // namespace

TEST_P(ItemAndSkuApiTest, ALineMakesItsItemOnceAndThenOnlyUpdatesItsPriceAndShortTitles)
{
    // The marketplace ids are empty, so the outer codes alone identify the line. On the empty
    // catalogue both rows have to be made.
    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "A1", "A1-R", "99.5"), QStringLiteral("InsertTrue/InsertTrue"));
    EXPECT_EQ(Value("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'A1'"), QStringLiteral("门店"));
    // The prices are compared as Currency and not as text, so that the number of decimals a
    // backend writes out does not decide the result.
    EXPECT_EQ(Currency::Parse(Value("SELECT top_last_outprice FROM top_item_sku WHERE top_outer_sid = 'A1-R'")), Currency::Parse("99.5"));
    // A new SKU starts with no stock. The next statement gives it 7 directly in the table, so that
    // the second sync can show that it leaves the stock alone.
    EXPECT_EQ(Value("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'A1-R'").toDouble(), 0.0);
    Exec(QStringLiteral("UPDATE top_item_sku SET top_real_num = 7"));

    // The same codes with another price find both rows again: the price moves from 99.5 to 88.
    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "A1", "A1-R", "88"), QStringLiteral("UpdateTrue/UpdateTrue"));
    EXPECT_EQ(Currency::Parse(Value("SELECT top_last_outprice FROM top_item_sku WHERE top_outer_sid = 'A1-R'")), Currency::Parse("88"));
    EXPECT_EQ(Value("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'A1-R'").toDouble(), 7.0) << "the stock is the books'";
    // The item is known by its code while A1-B is not, so the two halves of the answer differ.
    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "A1", "A1-B", "88"), QStringLiteral("UpdateTrue/InsertTrue"));
    // A line of another outer id whose title an item has: that item takes the short title, and the SKU
    // goes under the line's own outer id, which gets its own item, so that no SKU stands without one.
    Exec(QStringLiteral("UPDATE top_item SET top_short_title = 'old'"));
    // Z9 matches no code, but its title is A1's. All short titles were just set to old, so 短题 on
    // A1 can come only from this call, although the answer reports the insert of Z9.
    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "Z9", "Z9-1", "1"), QStringLiteral("InsertTrue/InsertTrue"));
    EXPECT_EQ(Value("SELECT top_short_title FROM top_item WHERE top_outer_iid = 'A1'"), QStringLiteral("短题"));
    EXPECT_EQ(Value("SELECT top_title FROM top_item WHERE top_outer_iid = 'Z9'"), QStringLiteral("连衣裙"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'Z9'"), QStringLiteral("1"));
    // Counts SKUs in the whole table whose outer id has no item, so an orphan left by an earlier
    // call would show here as well.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku s WHERE NOT EXISTS (SELECT 1 FROM top_item i WHERE i.top_outer_iid = s.top_outer_iid)"),
              QStringLiteral("0"));
    // Without outer ids the marketplace's item and SKU ids stand in.
    EXPECT_EQ(Sync("6001", "4001", QStringLiteral("羊毛袜"), "", "", "0"), QStringLiteral("InsertTrue/InsertTrue"));
    // The item id 6001 has become the SKU's outer item id, and the SKU id 4001 its own outer code.
    EXPECT_EQ(Value("SELECT top_outer_sid FROM top_item_sku WHERE top_outer_iid = '6001'"), QStringLiteral("4001"));
}

VELMORA_DB_TEST_SUITE(ItemAndSkuApiTest);

namespace {

// Two users on one catalogue: items I1..I3 with SKUs, rows held as each case sets them.
class ItemSelectionTest : public ShippedDbTest {
protected:
    // A skip raised in the base SetUp does not stop this override, so it has to ask IsSkipped
    // itself before it touches the database.
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        // Makes three items with two SKUs each: I1a, I1b, I2a, I2b, I3a and I3b. Rows are inserted
        // one after the other, and the strings expected from Holders rely on that order being the
        // id order.
        for (const char *iid : {"I1", "I2", "I3"}) {
            TItemRecord item;
            item.OuterIid = QString::fromLatin1(iid);
            item.Title = QStringLiteral("标题") + item.OuterIid;
            // The first argument is the selection flag. No user id is set on these temporary
            // objects, and the rows start out free.
            TItemApi().Insert("0", item);
            for (const char *sid : {"a", "b"}) {
                TItemSkuRecord sku;
                sku.OuterIid = item.OuterIid;
                sku.OuterSid = item.OuterIid + QString::fromLatin1(sid);
                TItemSkuApi().Insert(sku);
            }
        }
        // The two ids differ in their last character, which is the part Holders prints. A third
        // user would need an id with another ending.
        a.SetUserId(QStringLiteral("user-a"));
        b.SetUserId(QStringLiteral("user-b"));
    }
    // "iid:holder" of every item, or "sid:holder" of every SKU, in id order ("-" for a free row).
    QString Holders(const char *table)
    {
        const bool items = QLatin1String(table) == QLatin1String("top_item");
        TAqApi q(Db());
        // The table name is used twice, as the table and as the stem of its id column: top_item is
        // ordered by top_item_id and top_item_sku by top_item_sku_id.
        q.SetSql(QStringLiteral("SELECT %1,top_lock_uid,top_xuanzhong FROM %2 ORDER BY %2_id")
                     .arg(items ? QStringLiteral("top_outer_iid") : QStringLiteral("top_outer_sid"), QLatin1String(table)))
            .Open();
        QStringList rows;
        for (; !q.Eof(); q.Next()) {
            const QString holder = q.Data().Field(1).AsString();
            // A star is added when the selection flag is set. Holder and flag are separate
            // columns, so I2:a is a row held with flag 0, and I1b:b* is one held with the flag
            // set.
            rows << q.Data().Field(0).AsString() + u':' + (holder.isEmpty() ? QStringLiteral("-") : holder.right(1))
                        + (q.Data().Field(2).AsInteger() ? QStringLiteral("*") : QString());
        }
        return rows.join(u' ');
    }
    // Row ids are given out by the database, so the tests name rows by their outer codes and look
    // the id up just before a call that needs it.
    qint64 ItemId(const char *iid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT top_item_id FROM top_item WHERE top_outer_iid = '%1'").arg(QLatin1String(iid))).toLongLong();
    }
    qint64 SkuId(const char *sid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT top_item_sku_id FROM top_item_sku WHERE top_outer_sid = '%1'").arg(QLatin1String(sid))).toLongLong();
    }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    // Two objects with different user ids work on the same tables and so act as two users side by
    // side.
    TItemAndSkuApi a, b;
};

} // namespace

TEST_P(ItemSelectionTest, UsersTakeOnlyFreeRowsAndReleaseOnlyTheirOwn)
{
    // SelectSku with a row id takes that one SKU, and with an outer id it takes the SKUs of the
    // item. User b goes first, so that I1b is already held when user a asks for the whole of I1.
    EXPECT_EQ(b.SelectSku(SkuId("I1b")), 1);
    EXPECT_EQ(a.SelectSku(QStringLiteral("I1")), 1) << "the row user b holds stays b's";
    EXPECT_EQ(a.DeselectSku(QStringLiteral("I1")), 1);
    EXPECT_EQ(Holders("top_item_sku"), QStringLiteral("I1a:- I1b:b* I2a:- I2b:- I3a:- I3b:-"));
    // User b still holds I1b at this point, so HasSelection looks at the caller's own rows and not
    // at the whole table.
    EXPECT_FALSE(a.HasSelection());
    // Six SKUs less the one that b holds leave five to take.
    EXPECT_EQ(a.SelectAll(), 5);
    EXPECT_TRUE(a.HasSelection());
    EXPECT_EQ(a.DeselectSku(SkuId("I2a")), 1);
    // Asking for another user's row is not an error: it changes nothing and answers 0.
    EXPECT_EQ(a.DeselectSku(SkuId("I1b")), 0);
    // User a holds I1a, I2b, I3a and I3b, and I2a is free. Inverting releases those four and takes
    // the one, which makes the five changed rows.
    EXPECT_EQ(a.InvertSelections(), 5) << "b's row is left alone";
    EXPECT_EQ(Holders("top_item_sku"), QStringLiteral("I1a:- I1b:b* I2a:a* I2b:- I3a:- I3b:-"));
    // Both users let go of their one remaining SKU, so that the item part below starts with every
    // row free.
    EXPECT_EQ(a.DeselectAll(), 1);
    EXPECT_EQ(b.DeselectAll(), 1);

    // The item grid's "全选": the free items it shows and their free SKUs, never what another user holds.
    EXPECT_TRUE(b.ToggleItem(ItemId("I2"), true));
    // The grid's own SQL and its bound parameter decide which items count as shown. The filter
    // hides I3, and I2 belongs to b, so I1 is the single item taken.
    EXPECT_EQ(a.SelectShownItems(QStringLiteral("SELECT * FROM top_item WHERE top_outer_iid <> :no"), {{QStringLiteral(":no"), QStringLiteral("I3")}}), 1);
    EXPECT_EQ(Holders("top_item"), QStringLiteral("I1:a* I2:b* I3:-"));
    EXPECT_EQ(Holders("top_item_sku"), QStringLiteral("I1a:a* I1b:a* I2a:b* I2b:b* I3a:- I3b:-"));
    EXPECT_FALSE(a.ToggleItem(ItemId("I2"), true)) << "b holds it";
    // Releasing is refused in the same way as taking when another user holds the item.
    EXPECT_FALSE(a.ToggleItem(ItemId("I2"), false));
    // Letting the item go also frees I1a and I1b.
    EXPECT_TRUE(a.ToggleItem(ItemId("I1"), false));
    EXPECT_EQ(Holders("top_item"), QStringLiteral("I1:- I2:b* I3:-"));
    EXPECT_EQ(Holders("top_item_sku"), QStringLiteral("I1a:- I1b:- I2a:b* I2b:b* I3a:- I3b:-"));
}

TEST_P(ItemSelectionTest, TheBatchDeleteKeepsAnItemWhoseSkuAnotherUserHolds)
{
    // a holds I1 (flag 0) and I2; b holds one SKU of I2.
    Exec(QStringLiteral("UPDATE top_item SET top_lock_uid = 'user-a', top_xuanzhong = 0 WHERE top_outer_iid IN ('I1','I2')"));
    // User b holds one SKU here but not the item I2 itself. That alone is enough to keep the item
    // from being deleted.
    EXPECT_EQ(b.SelectSku(SkuId("I2b")), 1);
    // The answer counts the held items that were kept, not those deleted. Here it is 1 for I2,
    // while I1 goes although its flag is 0, so the holder decides and not the flag.
    EXPECT_EQ(a.DeleteItemAndSkuByXuanTrue(), 1);
    EXPECT_EQ(Holders("top_item"), QStringLiteral("I2:a I3:-"));
    EXPECT_EQ(Holders("top_item_sku"), QStringLiteral("I2a:- I2b:b* I3a:- I3b:-")) << "I1 is gone with its SKUs, I2 keeps them all";
    EXPECT_EQ(b.DeselectAll(), 1);
    // With b's SKU released nothing stands in the way: I2 is deleted with both SKUs, and 0 means
    // that no item was kept back.
    EXPECT_EQ(a.DeleteItemAndSkuByXuanTrue(), 0);
    EXPECT_EQ(Holders("top_item"), QStringLiteral("I3:-"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku"), QStringLiteral("2"));

    // I3 is held by nobody, so the rename and the delete by outer id work by the code alone and
    // need no selection. Both reach the item and its SKUs.
    a.MarkItemAndSkuOuterIidByOldOuterIid(QStringLiteral("I3"), QStringLiteral("N3"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'N3'"), QStringLiteral("2"));
    EXPECT_EQ(Value("SELECT top_outer_iid FROM top_item"), QStringLiteral("N3"));
    a.DeleteItemAndSkuByOuterIid(QStringLiteral("N3"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku"), QStringLiteral("0"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item"), QStringLiteral("0"));
}

namespace {

// One value typed for one SKU column. A null expected text means that the setter has to throw and
// leave the column as it was.
struct TSetterCase {
    const char *name;
    TItemAndSkuApi::TSkuColumn column;
    const char *typed;
    const char *stored;  // as text; nullptr: refused
};

class ItemSetterTest : public DbCaseTest<TSetterCase> {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        if (IsSkipped())
            return;
        // The schema has to be in place before the inserts below, so the shipped document is
        // applied here first.
        UpgradeTo(Db(), ShippedDocument());
        // H will be held by the user and F stays free. They are otherwise alike, so a setter that
        // ignored the holder would change both.
        for (const char *iid : {"H", "F"}) {
            TItemRecord item;
            item.OuterIid = QString::fromLatin1(iid);
            TItemApi().Insert("0", item);
            TItemSkuRecord sku;
            sku.OuterIid = item.OuterIid;
            sku.OuterSid = QStringLiteral("1");
            // A stock other than zero makes an unwanted reset visible when a bad number is
            // refused.
            sku.RealNum = QStringLiteral("7");
            TItemSkuApi().Insert(sku);
        }
        // The holder alone is set and the flag is left at 0, which is enough for the setter to
        // find the item.
        Exec(QStringLiteral("UPDATE top_item SET top_lock_uid = 'user-a' WHERE top_outer_iid = 'H'"));
    }
};

} // namespace

TEST_P(ItemSetterTest, SetsTheColumnOfTheHeldItemsSkusOnly)
{
    const TSetterCase &c = TestCase();
    TItemAndSkuApi api;
    api.SetUserId(QStringLiteral("user-a"));
    const QString column = TItemAndSkuApi::ColumnName(c.column);
    // Supplier, location and warehouse are compared as stored text. The other columns are numbers
    // and pass through Currency first, so that both backends give the same text for the same
    // amount.
    const auto stored = [&](const char *iid) {
        const QVariant v = Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_item_sku WHERE top_outer_iid = '%2'").arg(column, QLatin1String(iid)));
        return c.column == TItemAndSkuApi::TSkuColumn::SupplyCompany || c.column == TItemAndSkuApi::TSkuColumn::LocationCode
                       || c.column == TItemAndSkuApi::TSkuColumn::ItemHouse
                   ? v.toString()
                   : TSqlDialect::CurrencyFromDb(v).ToString();
    };
    // Read before the call, because a refused value has to leave exactly this behind: 1.5 typed as
    // the stock keeps the 7 from SetUp.
    const QString before = stored("H");
    if (!c.stored) {
        EXPECT_THROW(api.MarkSkuColumnByXuanTrue(c.column, QString::fromUtf8(c.typed)), EShopException);
        EXPECT_EQ(stored("H"), before) << "nothing changes";
        return;
    }
    EXPECT_EQ(api.MarkSkuColumnByXuanTrue(c.column, QString::fromUtf8(c.typed)), 1);
    EXPECT_EQ(stored("H"), QString::fromUtf8(c.stored));
    // This holds only while a case stores something F does not already have. A stock case
    // expecting 7 would fail here, because F starts with 7.
    EXPECT_NE(stored("F"), QString::fromUtf8(c.stored)) << "an item the user does not hold keeps its SKUs";
}

// Blanks around a number are dropped, so the stock " 12 " is stored as 12. Stock has to be whole,
// which refuses 1.5, while prices keep their decimals, as 8.125 shows. A comma is not taken as a
// decimal point.
const TSetterCase SetterCases[] = {
    {"Supplier", TItemAndSkuApi::TSkuColumn::SupplyCompany, "义乌 小商品", "义乌 小商品"},
    {"Location", TItemAndSkuApi::TSkuColumn::LocationCode, "A-01", "A-01"},
    {"House", TItemAndSkuApi::TSkuColumn::ItemHouse, "东仓", "东仓"},
    {"Stock", TItemAndSkuApi::TSkuColumn::RealNum, " 12 ", "12"},
    {"StockNotWhole", TItemAndSkuApi::TSkuColumn::RealNum, "1.5", nullptr},
    {"Warning", TItemAndSkuApi::TSkuColumn::WarningValue, "3", "3"},
    {"WarningText", TItemAndSkuApi::TSkuColumn::WarningValue, "三", nullptr},
    {"LastInPrice", TItemAndSkuApi::TSkuColumn::LastInPrice, "9.5", "9.5"},
    {"AvgInPrice", TItemAndSkuApi::TSkuColumn::AvgInPrice, "8.125", "8.125"},
    {"LastOutPrice", TItemAndSkuApi::TSkuColumn::LastOutPrice, "19.9", "19.9"},
    {"AvgOutPrice", TItemAndSkuApi::TSkuColumn::AvgOutPrice, "18", "18"},
    {"PriceNotNumber", TItemAndSkuApi::TSkuColumn::AvgOutPrice, "1,8", nullptr},
    {"Weight", TItemAndSkuApi::TSkuColumn::ItemWeight, "0.35", "0.35"},
    {"Volume", TItemAndSkuApi::TSkuColumn::ItemSize, "2", "2"},
};
VELMORA_DB_CASE_SUITE(ItemSetterTest, TSetterCase, SetterCases);

VELMORA_DB_TEST_SUITE(ItemSelectionTest);
