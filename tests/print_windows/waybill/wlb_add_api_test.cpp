// The sender addresses of the e-waybill branches on both backends: rows inserted with every value bound,
// looked up by shop, courier, branch and address, listed by priority as integers (switched-off rows left
// out when asked), rows without a shop kind turned into "Top" by the list, single rows with every column,
// and an address the lists show as switched on reported as switched on by the lookup too.
#include "data/db_test.h"

#include "data/query/aq_api.h"
#include "data/schema_test_support.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "runtime/json.h"

namespace {

// The helpers build a short-lived TWlbAddApi over the fixture's Db() for each call, so a test
// carries nothing from an insert to a later list or lookup except the rows in the database.
class WlbAddApiTest : public ShippedDbTest {
protected:
    // Callers choose the parts of the key (nick, kind, code, branch, address) and the priority;
    // the other values are fixed. All 21 arguments of Insert are strings, so two swapped ones
    // still compile. Keep the order when editing, since the first test reads back only the name,
    // the brand and the street line by value.
    void Add(const QString &nick, const QString &kind, const QString &code, const QString &branch, const QString &address,
             const QString &priority, const QString &name = QStringLiteral("网点"))
    {
        TWlbAddApi(&Db()).Insert(QStringLiteral("1001"), nick, kind, code, QStringLiteral("圆通速递"), QStringLiteral("2"), branch,
                                 address, QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"),
                                 QStringLiteral("留下街道"), QStringLiteral("文一西路 1 号"), priority, QString(), QString(),
                                 QString(), QString(), QString(), name, QStringLiteral("YTO"));
    }

    // Collects the address ids in the order the list gives them, so comparing the result checks
    // order and membership at once. When nothing matches, the api returns an empty text, and the
    // checks for an empty list rely on that parsing to a value whose Count() is 0.
    QStringList ListedAddresses(const QString &nick, const QString &kind, const QString &code, bool enabledOnly)
    {
        const QString text = TWlbAddApi(&Db()).GetJsonListBySellerNickShopKindCompanyCode(nick, kind, code, enabledOnly);
        QStringList ids;
        const TJson list = TJson::Parse(text);
        for (int i = 0; i < list.Count(); ++i)
            ids << list[i].ValueByName(QStringLiteral("top_address_id"));
        return ids;
    }
};

// The quote in the shop name would end a string literal if the value were pasted into the SQL
// text, so the insert, the lookup and the single-row read succeed only when it is passed as a
// value.
TEST_P(WlbAddApiTest, AnInsertedAddressIsFoundByItsKeyAndCarriesEveryValue)
{
    Add(QStringLiteral("O'Brien 店"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1"),
        QStringLiteral("1"), QStringLiteral("西湖网点"));
    TWlbAddApi api(&Db());
    bool enabled = false;
    // The stored name is "西湖网点" but the lookup passes another one and still finds the row: the
    // name is not part of what identifies an address.
    EXPECT_TRUE(api.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        QStringLiteral("O'Brien 店"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1"),
        QStringLiteral("another name"), enabled));
    EXPECT_TRUE(enabled);
    // Set to the opposite of the expected result, so the check below proves that a lookup finding
    // nothing still writes false instead of leaving the caller's old value.
    enabled = true;
    EXPECT_FALSE(api.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        QStringLiteral("O'Brien 店"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A2"),
        QString(), enabled));
    EXPECT_FALSE(enabled);

    // One row: every column, the name, the brand and the key included, each as text.
    const TJson row = TJson::Parse(api.GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        QStringLiteral("O'Brien 店"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1")));
    ASSERT_TRUE(row.IsObject());
    EXPECT_TRUE(row.Contains(QStringLiteral("top_wlb_add_id")));
    // The loop below asks only for the names that Columns() gives, so a column dropped from it
    // would go unnoticed without this fixed count. 21 is also the number of values that Insert
    // takes.
    EXPECT_EQ(TWlbAddApi::Columns().size(), 21);
    for (const QString &column : TWlbAddApi::Columns())
        EXPECT_TRUE(row.Contains(column)) << column.toStdString();
    EXPECT_EQ(row.ValueByName(QStringLiteral("top_name")), QStringLiteral("西湖网点"));
    EXPECT_EQ(row.ValueByName(QStringLiteral("top_brand_code")), QStringLiteral("YTO"));
    EXPECT_EQ(row.ValueByName(QStringLiteral("top_seller_address")), QStringLiteral("文一西路 1 号"));
    // The id travels as JSON text and is turned back into a number by the reader, as the toggle
    // test does before calling SetPriority.
    EXPECT_TRUE(row[QStringLiteral("top_wlb_add_id")].IsString());
    EXPECT_GT(row.ValueByName(QStringLiteral("top_wlb_add_id")).toLongLong(), 0);
    // A missing row gives an empty text, not an empty JSON object, so callers can test the text
    // before parsing it.
    EXPECT_TRUE(api.GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(QStringLiteral("O'Brien 店"), QStringLiteral("Top"),
                                                                             QStringLiteral("YTO"), QStringLiteral("B1"),
                                                                             QStringLiteral("A9"))
                    .isEmpty());
}

// Covers both sides of the border between on and off: "0" is still on and "-1" is off. If the list
// and the lookup drew that border differently, an address could be offered by one and refused by
// the other.
TEST_P(WlbAddApiTest, AnAddressOfPriorityZeroIsOnInTheListsAndInTheLookup)
{
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A0"),
        QStringLiteral("0"));
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("Aoff"),
        QStringLiteral("-1"));
    EXPECT_EQ(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), true), QStringList{QStringLiteral("A0")});
    TWlbAddApi api(&Db());
    bool enabled = false;
    EXPECT_TRUE(api.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A0"), QString(),
        enabled));
    EXPECT_TRUE(enabled);  // the list above offers it, so it is on
    // The return value and the flag answer separate questions: a switched-off row is found (true)
    // but not enabled (false). The flag is still true from the lookup before, so the false below
    // has to come from this call.
    EXPECT_TRUE(api.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("Aoff"), QString(),
        enabled));
    EXPECT_FALSE(enabled);
}

TEST_P(WlbAddApiTest, TheListIsOrderedByPriorityAsANumberAndHoldsTheListsMembers)
{
    // The rows go in as 10, 2, -1, 1, so neither insertion order nor text order gives the expected
    // result: as text "10" sorts before "2", as numbers the order is -1, 1, 2, 10. The rows are
    // spread over B1 and B2 to show that priority orders the whole list, not each branch apart.
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A10"), QStringLiteral("10"));
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A2"), QStringLiteral("2"));
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B2"), QStringLiteral("Aoff"), QStringLiteral("-1"));
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B2"), QStringLiteral("A1"), QStringLiteral("1"));
    // This row and the next differ from the wanted ones only in courier or in shop, so either
    // would turn up in the lists below if that filter were lost.
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("ZTO"), QStringLiteral("B1"), QStringLiteral("Z1"), QStringLiteral("1"));
    Add(QStringLiteral("other"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("O1"), QStringLiteral("1"));

    EXPECT_EQ(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), true),
              (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A10")}));
    // Without the filter the switched-off row comes first, because -1 is the lowest number.
    EXPECT_EQ(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), false),
              (QStringList{QStringLiteral("Aoff"), QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A10")}));
    // Shop and courier have rows, but none of this kind, so the result is an empty text as for a
    // single row that is not found.
    EXPECT_TRUE(TWlbAddApi(&Db()).GetJsonListBySellerNickShopKindCompanyCode(QStringLiteral("nick"), QStringLiteral("Pdd"),
                                                                            QStringLiteral("YTO"), false)
                    .isEmpty());

    const TJson list = TJson::Parse(TWlbAddApi(&Db()).GetJsonListBySellerNickShopKindCompanyCode(
        QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), true));
    // With switched-off rows left out, element 0 is A1, whose priority of 1 is checked below.
    const TJson &first = list[0];
    // Order counts as well as names, because the loop compares by position. The list leaves out
    // top_name, top_brand_code and top_wlb_add_id, which the single-row read does carry; adding
    // one of them to the list would break the exact count.
    const QStringList members{
        QStringLiteral("top_seller_id"),       QStringLiteral("top_seller_nick"),     QStringLiteral("top_shop_kind"),
        QStringLiteral("top_company_code"),    QStringLiteral("top_company_name"),    QStringLiteral("top_company_type"),
        QStringLiteral("top_branch_code"),     QStringLiteral("top_address_id"),      QStringLiteral("top_seller_state"),
        QStringLiteral("top_seller_city"),     QStringLiteral("top_seller_district"), QStringLiteral("top_seller_town"),
        QStringLiteral("top_seller_address"),  QStringLiteral("top_show_priority"),   QStringLiteral("jop_settlement_code"),
        QStringLiteral("jop_province_id"),     QStringLiteral("jop_city_id"),         QStringLiteral("jop_country_id"),
        QStringLiteral("jop_countryside_id")};
    // An assertion that ends the test, so NameAt() is not asked for positions beyond the members
    // that exist.
    ASSERT_EQ(first.Count(), members.size());
    for (int i = 0; i < members.size(); ++i)
        EXPECT_EQ(first.NameAt(i), members[i]);
    // The priority is a JSON integer here, while the seller id stays text although it looks like a
    // number.
    EXPECT_TRUE(first[QStringLiteral("top_show_priority")].IsInt());
    EXPECT_EQ(first.IntByName(QStringLiteral("top_show_priority")), 1);
    EXPECT_TRUE(first[QStringLiteral("top_seller_id")].IsString());
}

// The order of calls is the point: the same lookup fails before the list has run and succeeds
// after it. The list call therefore changes stored data, and turning it into a plain read would
// leave such rows out of reach of the lookup.
TEST_P(WlbAddApiTest, ARowWithoutAShopKindBelongsToTaobaoOnceAListRan)
{
    Add(QStringLiteral("nick"), QString(), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1"), QStringLiteral("1"));
    TWlbAddApi api(&Db());
    bool enabled = false;
    EXPECT_FALSE(api.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1"), QString(),
        enabled));
    EXPECT_TRUE(api.GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(QStringLiteral("nick"), QStringLiteral("Top"),
                                                                             QStringLiteral("YTO"), QStringLiteral("B1"),
                                                                             QStringLiteral("A1"))
                    .isEmpty());
    // Asking for "Top" returns the row that had no kind, so the change has to happen before the
    // list selects its rows.
    EXPECT_EQ(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), false), QStringList{QStringLiteral("A1")});
    // Finding it through the lookup shows that the new kind was stored, not just filled into the
    // list's output.
    EXPECT_TRUE(api.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1"), QString(),
        enabled));
}

TEST_P(WlbAddApiTest, TogglingSwitchesOffOrOnToOneAndDeletingRemovesTheRow)
{
    // ToggledPriority() only works out the new value; storing it is left to SetPriority(). The old
    // value is not kept: "5" goes to "-1" and from there to "1". "0" counts as on, so it toggles
    // to off.
    EXPECT_EQ(TWlbAddApi::ToggledPriority(QStringLiteral("5")), QStringLiteral("-1"));
    EXPECT_EQ(TWlbAddApi::ToggledPriority(QStringLiteral("-1")), QStringLiteral("1"));
    EXPECT_EQ(TWlbAddApi::ToggledPriority(QStringLiteral("0")), QStringLiteral("-1"));
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1"), QStringLiteral("5"));
    // Add() returns nothing, so the row id that SetPriority() and Delete() need is read back
    // through the key.
    const qint64 id = TJson::Parse(TWlbAddApi(&Db()).GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(
                                       QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"),
                                       QStringLiteral("A1")))
                          .ValueByName(QStringLiteral("top_wlb_add_id"))
                          .toLongLong();
    TWlbAddApi(&Db()).SetPriority(id, QStringLiteral("-1"));
    EXPECT_TRUE(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), true).isEmpty());
    TWlbAddApi(&Db()).Delete(id);
    // Asked with switched-off rows included: the row was already off, so a list of enabled rows
    // would be empty even if the delete had done nothing.
    EXPECT_TRUE(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), false).isEmpty());
}

// The suite gets its parameters here, ahead of its last test. GoogleTest matches tests to
// parameters by suite name, so the one below needs no second call.
VELMORA_DB_TEST_SUITE(WlbAddApiTest);

// Two computers list one shop's branches at the same moment: each finds the address missing and stores
// it, and one row is left (the second insert does nothing and raises nothing).
TEST_P(WlbAddApiTest, TwoComputersStoringOneAddressAtOnceLeaveOneRow)
{
    // Declared before the api objects because "there" works on its raw pointer; locals are
    // destroyed in reverse order, so the connection outlives its user.
    const std::unique_ptr<TDbConnection> other = OpenConnection();
    TWlbAddApi here(&Db()), there(other.get());
    bool enabled = false;
    // Both lookups finish before either insert starts. With lookup and insert in one loop, the
    // second computer would already see the first one's row and the collision would not be played
    // through.
    for (TWlbAddApi *api : {&here, &there})
        EXPECT_FALSE(api->CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
            QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A1"), QString(),
            enabled));
    for (TWlbAddApi *api : {&here, &there})
        EXPECT_NO_THROW(api->Insert(QStringLiteral("1001"), QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"),
                                    QStringLiteral("圆通速递"), QStringLiteral("2"), QStringLiteral("B1"), QStringLiteral("A1"),
                                    QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QString(), QString(),
                                    QStringLiteral("1"), QString(), QString(), QString(), QString(), QString(), QStringLiteral("网点"),
                                    QString()));
    EXPECT_EQ(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), false), QStringList{QStringLiteral("A1")});
    // Another address of the branch is another row.
    Add(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), QStringLiteral("B1"), QStringLiteral("A2"), QStringLiteral("1"));
    EXPECT_EQ(ListedAddresses(QStringLiteral("nick"), QStringLiteral("Top"), QStringLiteral("YTO"), false).size(), 2);
}

// Based on DbTest, not ShippedDbTest, because the test builds the table itself: the copies have to
// be stored while no unique key exists yet.
class WlbAddKeyUpgradeTest : public DbTest {};
VELMORA_DB_TEST_SUITE(WlbAddKeyUpgradeTest);

// Addresses stored twice before the key existed: the upgrade keeps the first copy of each and builds the key.
TEST_P(WlbAddKeyUpgradeTest, CopiesStoredBeforeTheKeyAreFoldedIntoTheFirst)
{
    // Just the five key columns and the priority. The row id is not listed, yet the query below
    // sorts by top_wlb_add_id, so the upgrade has to provide that column itself.
    const auto fields = {TFieldRow{"top_wlb_add", "top_seller_nick", "nvarchar", 200}, TFieldRow{"top_wlb_add", "top_shop_kind", "varchar", 20},
                         TFieldRow{"top_wlb_add", "top_company_code", "varchar", 50}, TFieldRow{"top_wlb_add", "top_branch_code", "varchar", 50},
                         TFieldRow{"top_wlb_add", "top_address_id", "varchar", 50}, TFieldRow{"top_wlb_add", "top_show_priority", "varchar", 20}};
    UpgradeTo(Db(), DefinitionsDocument(fields));
    struct TRow {
        const char *address, *priority;
    };
    // The priorities tell the copies apart: A1 is stored as -1, 1, 1 and A2 as 1, 3. Keeping the
    // first copies gives A1=-1 and A2=1, while keeping the last ones would give A1=1 and A2=3.
    for (const TRow &row : {TRow{"A1", "-1"}, TRow{"A1", "1"}, TRow{"A2", "1"}, TRow{"A1", "1"}, TRow{"A2", "3"}})
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_wlb_add (top_seller_nick,top_shop_kind,top_company_code,top_branch_code,top_address_id,"
                                   "top_show_priority) VALUES ('nick','Top','YTO','B1',:a,:p)"))
            .Bind(":a", QString::fromLatin1(row.address))
            .Bind(":p", QString::fromLatin1(row.priority))
            .ExecSql();
    // The same fields with the key added. A unique index cannot be built over duplicate rows, so
    // the upgrade has to remove the copies before it creates the index.
    UpgradeTo(Db(), DefinitionsDocument(fields, {{"top_wlb_add", "ix_top_wlb_add_key", "UNIQUE INDEX",
                                                  "top_seller_nick,top_shop_kind,top_company_code,top_branch_code,top_address_id"}}));
    QStringList rows;
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_address_id,top_show_priority FROM top_wlb_add ORDER BY top_wlb_add_id")).Open();
    for (; !q.Eof(); q.Next())
        rows << q.FieldByName(QStringLiteral("top_address_id")).AsString() + u'=' + q.FieldByName(QStringLiteral("top_show_priority")).AsString();
    // The seller had switched the first copy of A1 off: it stays off.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("A1=-1"), QStringLiteral("A2=1")}));
    // A plain INSERT of an existing key has to raise an error, which proves the index is really
    // there; the row counts alone would only show that the copies are gone.
    EXPECT_THROW(TAqApi(Db())
                     .SetSql(QStringLiteral("INSERT INTO top_wlb_add (top_seller_nick,top_shop_kind,top_company_code,top_branch_code,"
                                            "top_address_id) VALUES ('nick','Top','YTO','B1','A2')"))
                     .ExecSql(),
                 EDatabaseError);
}

} // namespace
