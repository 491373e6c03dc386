// The couriers' routing table on both backends: the routing entry and station of an area, the existence
// and replacement checks, a courier's deletion with its sender addresses, and the marks on the rows a user
// holds.
#include "db_test.h"
#include "schema_test_support.h"

#include "data/couriers/logistics_partner_api.h"
#include "data/query/aq_api.h"

namespace {

// The marks by selection work on behalf of one user, so the fixture signs its table object in as
// "u1"; rows held by "u2" serve as the counterexample.
class LogisticsPartnerApiTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the database is prepared before the fixture does anything
        // of its own.
        ShippedDbTest::SetUp();
        partners.SetUserId(QStringLiteral("u1"));
    }
    // Rows differ only in courier, area, routing entry, rules and station. Coverage is the same
    // text in each, with an empty uncovered remark, which the remark test relies on. With the
    // defaults a row carries no user data at all.
    void Add(const QString &code, const QString &area, const QString &datoubi = QString(),
             const QString &rules = QString(), const QString &station = QString())
    {
        partners.Insert(code, code + QStringLiteral("快递"), area, QStringLiteral("全境"), QString(), QStringLiteral("浙江省"),
                        QStringLiteral("杭州市"), QStringLiteral("西湖区"), datoubi, 0, rules, station);
    }
    // Writes the holder and the tick straight into the table, without the class under test. It
    // selects by area alone, so couriers sharing an area would all be marked; the test using it
    // gives each row its own area.
    void Hold(const QString &area, const QString &user, int ticked)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("UPDATE top_logistics_partner SET top_lock_uid = :u, top_xuanzhong = :x WHERE top_target_id = :t"))
            .Bind(":u", user)
            .Bind(":x", ticked)
            .Bind(":t", area)
            .ExecSql();
    }
    // A column name cannot be bound as a parameter, so it is inserted into the text, while the
    // area is bound. The first row found is read, so the area should belong to one row only.
    QString Column(const QString &column, const QString &area)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT %1 FROM top_logistics_partner WHERE top_target_id = :t").arg(column)).Bind(":t", area).Open();
        return q.Data().Field(0).AsString();
    }
    TLogisticsPartnerApi partners;
};

} // namespace

TEST_P(LogisticsPartnerApiTest, TheRoutingEntryStationAndRemarksOfAnArea)
{
    // Both couriers serve the same area, so a lookup that ignored the courier code would return
    // the wrong row.
    Add("EMS", "330106", "", "", "");
    Add("YTO", "330106", "A1", QStringLiteral("路口=B2;大厦=C3"), QStringLiteral("杭州中转"));
    EXPECT_EQ(partners.GetDaTouBiByTargetIdCompanyCode("330106", "EMS"), "@") << "a row without data still answers";
    // The answer joins the routing entry and the rules with "@". With both empty a bare "@"
    // remains, which tells an existing row from a missing one, where the answer is "".
    EXPECT_EQ(partners.GetDaTouBiByTargetIdCompanyCode("330106", "YTO"), QStringLiteral("A1@路口=B2;大厦=C3"));
    EXPECT_EQ(partners.GetDaTouBiByTargetIdCompanyCode("330108", "YTO"), "");
    EXPECT_EQ(partners.GetZhanDianByTargetIdCompanyCode("330106", "YTO"), QStringLiteral("杭州中转"));
    EXPECT_EQ(partners.GetZhanDianByTargetIdCompanyCode("330108", "YTO"), "");
    // The remarks come as name=value lines, each ended by CR LF; an empty remark still gets its
    // line, and only a missing row gives an empty text.
    EXPECT_EQ(partners.GetRemarkListTextByTargetIdCompanyCode("330106", "YTO"),
              QStringLiteral("top_cover_remark=全境\r\ntop_uncover_remark=\r\n"));
    EXPECT_EQ(partners.GetRemarkListTextByTargetIdCompanyCode("330108", "YTO"), "");
    // Only the pair of courier and area changes: the EMS row of the same area keeps its old
    // remarks below.
    partners.UpdateRemarkByCompanyCodeTargetId("YTO", "330106", QStringLiteral("市区"), QStringLiteral("山区"));
    EXPECT_EQ(partners.GetRemarkListTextByTargetIdCompanyCode("330106", "YTO"),
              QStringLiteral("top_cover_remark=市区\r\ntop_uncover_remark=山区\r\n"));
    EXPECT_EQ(partners.GetRemarkListTextByTargetIdCompanyCode("330106", "EMS"),
              QStringLiteral("top_cover_remark=全境\r\ntop_uncover_remark=\r\n"));

    // The two marks write the separate halves of the entry, so after both calls Z9 stands before
    // the "@" and the rule after it.
    partners.MarkDaTouBiByTargetIdCompanyCode("Z9", "330106", "EMS");
    partners.MarkKeyValueByTargetIdCompanyCode(QStringLiteral("村=Z8"), "330106", "EMS");
    EXPECT_EQ(partners.GetDaTouBiByTargetIdCompanyCode("330106", "EMS"), QStringLiteral("Z9@村=Z8"));
}

TEST_P(LogisticsPartnerApiTest, ExistenceAndReplacementChecks)
{
    EXPECT_FALSE(partners.CheckCustomDaTouBiExist());
    EXPECT_TRUE(partners.CheckIsCanForceUpdate("EMS"));
    Add("EMS", "330106");
    // The result is the reverse of what the name suggests: true means that the pair is free and
    // may be added.
    EXPECT_FALSE(partners.CheckExistByTargetIdCompanyCode("330106", "EMS")) << "False: the pair is there";
    EXPECT_TRUE(partners.CheckExistByTargetIdCompanyCode("330108", "EMS"));
    // A row without routing entry, rules or station holds nothing to lose, so it does not block
    // the replacement.
    EXPECT_TRUE(partners.CheckIsCanForceUpdate("EMS"));
    Add("EMS", "330108", "", "", QStringLiteral("站"));
    EXPECT_FALSE(partners.CheckIsCanForceUpdate("EMS")) << "a station alone is user data";
    // The check looks at one courier only, so the station saved for EMS does not hold back YTO.
    EXPECT_TRUE(partners.CheckIsCanForceUpdate("YTO"));
    // The station blocks a replacement but does not count as a custom routing entry; the "B1"
    // added next does.
    EXPECT_FALSE(partners.CheckCustomDaTouBiExist());
    Add("YTO", "330110", "B1");
    EXPECT_TRUE(partners.CheckCustomDaTouBiExist());
}

TEST_P(LogisticsPartnerApiTest, DeletingACourierTakesItsRowsAndOnlyItsOwnSenderAddresses)
{
    Add("EMS", "330106");
    Add("EMSBZ", "330106");
    // EMS_1 and EMS_2 belong to the deleted courier, the other two only begin with the same
    // letters. In a LIKE pattern an underscore matches any single character, so an unescaped
    // 'EMS_%' would take EMSBZ_1 and EMSX as well.
    for (const char *key : {"EMS_1", "EMS_2", "EMSBZ_1", "EMSX"}) {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_wlb_add',:k,30,'x')"))
            .Bind(":k", QString::fromLatin1(key))
            .ExecSql();
    }
    partners.DeleteByCompanyCode("EMS");
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_logistics_partner").toInt(), 1);
    EXPECT_EQ(Dm().QueryValue("SELECT top_company_code FROM top_logistics_partner").toString(), "EMSBZ");
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_attrs").toInt(), 2);
    // Together with the total of 2 above, this shows that precisely the two foreign keys are left.
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_attrs WHERE src_key IN ('EMSBZ_1','EMSX')").toInt(), 2);
}

TEST_P(LogisticsPartnerApiTest, MarksReachEveryRowTheUserHoldsAndNoOther)
{
    // Each row gets its own area because Hold and Column address rows by area alone.
    Add("EMS", "1");
    Add("EMS", "2");
    Add("EMS", "3");
    Hold("1", "u1", 1);
    Hold("2", "u1", 0);
    Hold("3", "u2", 1);
    // Two rows are changed, areas 1 and 2: being held by the user is what counts, not the tick.
    // Area 3 is ticked but belongs to u2.
    EXPECT_EQ(partners.MarkDaTouBiByXuanTrue("D1"), 2);
    EXPECT_EQ(partners.MarkZhanDianByXuanTrue(QStringLiteral("站")), 2);
    EXPECT_EQ(Column("top_datoubi", "1"), "D1");
    EXPECT_EQ(Column("top_datoubi", "2"), "D1") << "held but not ticked";
    EXPECT_EQ(Column("top_datoubi", "3"), "");
    EXPECT_EQ(Column("top_zhandian", "3"), "");
    EXPECT_TRUE(partners.MyCheckXuanZhongExist());
    // The count is 2 although only area 1 was ticked, because the release covers the rows the user
    // holds.
    EXPECT_EQ(partners.MyUnXuanZhongAll(), 2);
    EXPECT_EQ(Column("top_lock_uid", "3"), "u2");
}

VELMORA_DB_TEST_SUITE(LogisticsPartnerApiTest);
