// The waybill template table on both backends: places, the joined lists with their containment rule,
// lookups, the JSON views and the cached list emptied by "Template.Logistics.Changed".
#include "db_test.h"
#include "schema_test_support.h"

#include "data/connection/db_error.h"
#include "data/connection/db_signals.h"
#include "data/couriers/logistics_company_api.h"
#include "runtime/json.h"

namespace {

// The tests rely on the template table being empty when they start: two of them assert empty
// results before their first Add.
class LogisticsCompanyApiTest : public ShippedDbTest {
protected:
    // Builds the row id from the courier code alone, so two templates of one courier, such as C1
    // and Jd4 of YTO, share the id "id-YTO". A short name left out falls back to the full name.
    // The provider text and the judge mode are the same in each row, so the tests differ by codes,
    // names and places.
    static void Add(const QString &code, const QString &name, const QString &templateCode, const QString &templateName,
                    int place, const QString &shortName = QString())
    {
        TLogisticsCompanyApi::Insert(QStringLiteral("id-") + code, code, name, shortName.isEmpty() ? name : shortName,
                                     templateCode, templateName, 1, place, QStringLiteral("BaoPiao"),
                                     QStringLiteral("{\"Provider\":\"CaiNiao\"}"));
    }
};

TEST_P(LogisticsCompanyApiTest, PlacesAndListsFollowThePrecedence)
{
    TLogisticsCompanyApi api;
    // Without rows the next free place is 1, so the method answers the highest place plus one
    // rather than the highest place itself.
    EXPECT_EQ(TLogisticsCompanyApi::GetMaxTopCompanyPrecedenceJisYi(), 1);
    EXPECT_EQ(api.GetCompanyCodeListStr(), QString());
    EXPECT_EQ(api.GetEmsCompanyCodeNameListStr(), QString());
    // The places are inserted out of order (7, 2, 1, 8), so a list that followed insertion instead
    // of place would fail below.
    Add("YTO", "圆通速递", "C1", "圆通一联单", 7);
    Add("EMS", "邮政 EMS", "C2", "EMS标准", 2);
    Add("GDEMS", "广东邮政", "Jd3", "广东邮政京东", 1);
    Add("YTO", "圆通速递", "Jd4", "圆通京东", 8);
    // The highest place is 8, so the next one is 9; the gap between 2 and 7 is not filled.
    EXPECT_EQ(TLogisticsCompanyApi::GetMaxTopCompanyPrecedenceJisYi(), 9);
    // EMS stands inside GDEMS, listed before it, and is still a courier of its own; a repeated code once.
    EXPECT_EQ(api.GetCompanyCodeListStr(), QStringLiteral("GDEMS,EMS,YTO"));
    // The name with a space comes back in double quotes here, while the code=name list further
    // down leaves the same name unquoted. Code that splits these texts has to treat the two forms
    // differently.
    EXPECT_EQ(api.GetCompanyNameListStr(), QStringLiteral("广东邮政,\"邮政 EMS\",圆通速递"));
    // The filter keeps the rows with template codes Jd3 and Jd4, at places 1 and 8. The EMS row
    // has C2 and drops out.
    EXPECT_EQ(api.GetCompanyNameListStr(QString::fromLatin1(TLogisticsCompanyApi::JdTemplateFilter)),
              QStringLiteral("广东邮政,圆通速递"));
    // A filter carrying a second statement raises an error, and the next check still finds all
    // four templates.
    EXPECT_THROW(api.GetCompanyNameListStr(QStringLiteral("1=1; DELETE FROM top_logistics_company")), EDatabaseError);
    // Templates are listed one by one in place order, so YTO appears with both of its templates,
    // unlike in the courier lists.
    EXPECT_EQ(api.GetTemplateNameListStr(), QStringLiteral("广东邮政京东,EMS标准,圆通一联单,圆通京东"));
    EXPECT_EQ(api.GetTemplateNameListStrByCompanyCode(QStringLiteral("YTO")), QStringLiteral("圆通一联单,圆通京东"));
    EXPECT_EQ(api.GetCompanyCodeNameListStr(), QStringLiteral("GDEMS=广东邮政,EMS=邮政 EMS,YTO=圆通速递"));
    // Two codes contain EMS, yet the answer is a single code and name, those of the row at place
    // 1, joined by a comma instead of an equals sign.
    EXPECT_EQ(api.GetEmsCompanyCodeNameListStr(), QStringLiteral("GDEMS,广东邮政"));
    // YTO has templates at places 7 and 8; the lower place decides, which gives the C1 template.
    EXPECT_EQ(api.GetTemplateNameByCompanyName(QStringLiteral("圆通速递")), QStringLiteral("圆通一联单"));
    // The same courier name leads to the row at place 8 here, because only that one has a Jd
    // template code.
    EXPECT_EQ(api.getJdTemplateCodeByCompanyName(QStringLiteral("圆通速递")), QStringLiteral("Jd4"));
}

TEST_P(LogisticsCompanyApiTest, LookupsChecksAndUpdates)
{
    TLogisticsCompanyApi api;
    // The short name differs from the full name, so the short name check below cannot succeed by
    // matching the wrong column.
    Add("ZTO", "中通快递", "C9", "中通标准", 1, QStringLiteral("中通"));
    EXPECT_TRUE(api.CheckCompanyCodeExisted(QStringLiteral("ZTO")));
    EXPECT_FALSE(api.CheckCompanyNameExisted(QStringLiteral("申通快递")));
    EXPECT_TRUE(api.CheckTemplateCodeExisted(QStringLiteral("C9")));
    EXPECT_TRUE(TLogisticsCompanyApi::CheckTemplateNameExisted(QStringLiteral("中通标准")));
    EXPECT_TRUE(api.CheckCompanyShortNameExist(QStringLiteral("中通")));
    EXPECT_EQ(api.GetCompanyCodeByCompanyName(QStringLiteral("中通快递")), QStringLiteral("ZTO"));
    EXPECT_EQ(api.GetTemplateCodeByTemplateName(QStringLiteral("中通标准")), QStringLiteral("C9"));
    EXPECT_EQ(api.GetTemplateNameByTemplateCode(QStringLiteral("C9")), QStringLiteral("中通标准"));
    EXPECT_EQ(api.GetCompanyNameByCompanyCode(QStringLiteral("ZTO")), QStringLiteral("中通快递"));
    EXPECT_EQ(api.GetCompanyCodeNameListStrByTemplateName(QStringLiteral("中通标准")), QStringLiteral("ZTO,中通快递"));
    EXPECT_EQ(api.GetCompanyIdByTemplateName(QStringLiteral("中通标准")), QStringLiteral("id-ZTO"));
    // An unknown template gives an empty string, not an empty JSON object, so callers must test
    // for it before parsing.
    EXPECT_EQ(api.GetJsonByTemplateName(QStringLiteral("没有的模板")), QString());
    const TJson json = TJson::Parse(api.GetJsonByTemplateCode(QStringLiteral("C9")));
    EXPECT_EQ(json.ValueByName(QStringLiteral("top_company_id")), QStringLiteral("id-ZTO"));
    EXPECT_EQ(json.ValueByName(QStringLiteral("top_template_name")), QStringLiteral("中通标准"));

    // The download's update keeps the place, the flag and the judge mode.
    TLogisticsCompanyApi::UpdateCompanyIdCodeNameShortNameTemplateCodeNameByTemplateName(
        QStringLiteral("id-2"), QStringLiteral("ZTO"), QStringLiteral("中通快运"), QStringLiteral("中通"),
        QStringLiteral("C10"), QStringLiteral("中通标准"), QStringLiteral("{}"));
    // The update finds its row by template name, which stays the same, and the new courier name is
    // read back through it.
    EXPECT_EQ(api.GetCompanyNameByTemplateName(QStringLiteral("中通标准")), QStringLiteral("中通快运"));
    // The row still stands at place 1 after the update, so the next free place remains 2.
    EXPECT_EQ(TLogisticsCompanyApi::GetMaxTopCompanyPrecedenceJisYi(), 2);
    // Here the row is found by its old courier code, and the template name changes too, so the
    // check below has to look it up under the new name.
    api.MarkNewCompanyCodeTemplateCodeNameByOldCompanyCode(QStringLiteral("ZTO"), QStringLiteral("ZTOKY"),
                                                          QStringLiteral("C11"), QStringLiteral("中通快运标准"));
    EXPECT_EQ(api.GetCompanyCodeByTemplateName(QStringLiteral("中通快运标准")), QStringLiteral("ZTOKY"));
}

TEST_P(LogisticsCompanyApiTest, CompanyListJsonEscapesAndTheCachedListIsReadOnceUntilTemplatesChange)
{
    TLogisticsCompanyApi api;
    // An empty table gives an empty string, not "[]".
    EXPECT_EQ(api.GetCompanyCodeNameListJson(), QString());
    // The quotes inside the name would end the JSON string early if they were not escaped; parsing
    // the list and comparing the name below proves the round trip.
    Add("SF", "顺丰\"速运\"", "C5", "顺丰标准", 1);
    const TJson list = TJson::Parse(api.GetCompanyCodeNameListJson());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].ValueByName(QStringLiteral("top_company_name")), QStringLiteral("顺丰\"速运\""));

    // The read counter is static and may already have been raised by earlier calls, so the test
    // compares differences from this starting value.
    const int reads = TLogisticsCompanyApi::JsonAllReads();
    // Passing true forces a read of the table. The following call with false returns the same text
    // without another read, which leaves the difference at 1.
    const QString first = TLogisticsCompanyApi::GetJsonAll(true);
    EXPECT_EQ(TLogisticsCompanyApi::GetJsonAll(false), first);
    EXPECT_EQ(TLogisticsCompanyApi::JsonAllReads() - reads, 1);
    const TJson all = TJson::Parse(first);
    EXPECT_EQ(all[0].ValueByName(QStringLiteral("top_company_precedence")), QStringLiteral("1"));
    EXPECT_TRUE(all[0][QStringLiteral("top_company_enabled")].AsBool());
    TDbSignals::Raise(QStringLiteral("Template.Logistics.Changed"));
    // The pending work has to finish before the list is asked for again; the count of 2 below
    // holds only if the signal has emptied the cached list by then.
    DrainWorkers();
    // Passing false normally serves the cached text, but the list was emptied, so this call reads
    // the table a second time.
    TLogisticsCompanyApi::GetJsonAll(false);
    EXPECT_EQ(TLogisticsCompanyApi::JsonAllReads() - reads, 2);
    // The list is filled again at this point, yet true still reads the table, which makes the
    // third read.
    TLogisticsCompanyApi::GetJsonAll(true);
    EXPECT_EQ(TLogisticsCompanyApi::JsonAllReads() - reads, 3);
}

VELMORA_DB_TEST_SUITE(LogisticsCompanyApiTest);

} // namespace
