// The area table on both backends: the marks on a province, a city, one area and the rows the current
// user holds, the checks that decide whether area data may be replaced directly, and the lookups.
#include "db_test.h"
#include "schema_test_support.h"

#include "data/query/aq_api.h"
#include "data/couriers/area_api.h"
#include "platform/areas/area_item.h"
#include "runtime/json.h"

namespace {

class AreaApiTest : public ShippedDbTest {
protected:
    // Fills in the place names, the target id and, if given, the postcode. All other texts stay
    // empty, so a mark found on a row later was put there by the test.
    static void Add(TAreaApi &api, const QString &state, const QString &city, const QString &district,
                    const QString &target, const QString &zip = QString())
    {
        api.Insert(0, state, city, district, target, zip, QString(), QString(), QString(), QString(), QString(),
                   QString(), QString(), QString());
    }
    // Writes the holder straight into the table instead of through TAreaApi, so that a row can
    // belong to a user other than the one the API works for. An unknown target id changes nothing.
    void Hold(const QString &target, const QString &user)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("UPDATE top_area SET top_lock_uid = :u WHERE top_target_id = :t"))
            .Bind(QStringLiteral(":u"), user)
            .Bind(QStringLiteral(":t"), target);
        q.ExecSql();
    }
};

TEST_P(AreaApiTest, ListsChecksAndLookups)
{
    TAreaApi api;
    EXPECT_EQ(api.GetStateListStr(), QString());
    EXPECT_EQ(api.GetTotalRecord(), 0);
    Add(api, QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("330106"), QStringLiteral("310000"));
    Add(api, QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("滨江区"), QStringLiteral("330108"), QStringLiteral("310051"));
    Add(api, QStringLiteral("江苏省"), QStringLiteral("南京市"), QStringLiteral("玄武区"), QStringLiteral("320102"), QStringLiteral("210000"));
    QStringList states = api.GetStateListStr().split(u',');
    // The lists come as one comma-separated string. Sorting them first keeps the test independent
    // of the order in which the database returns the rows.
    states.sort();
    EXPECT_EQ(states, QStringList({QStringLiteral("江苏省"), QStringLiteral("浙江省")}));
    // Two rows share this city, yet its name is listed once; the states above are likewise two
    // names from three rows.
    EXPECT_EQ(api.GetCityListStrByState(QStringLiteral("浙江省")), QStringLiteral("杭州市"));
    QStringList districts = api.GetDistrictListStrByStateCity(QStringLiteral("浙江省"), QStringLiteral("杭州市")).split(u',');
    districts.sort();
    EXPECT_EQ(districts.size(), 2);
    EXPECT_EQ(api.GetTotalRecord(), 3);
    EXPECT_TRUE(api.CheckTargetIdExist(QStringLiteral("330106")));
    EXPECT_FALSE(api.CheckTargetIdExist(QStringLiteral("999999")));
    EXPECT_TRUE(api.CheckSsqExist(QStringLiteral("江苏省"), QStringLiteral("南京市"), QStringLiteral("玄武区")));
    EXPECT_EQ(api.GetZipByStateCityDistrict(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("滨江区")),
              QStringLiteral("310051"));

    // An unknown id gives empty place names but keeps the id that was asked for, so callers have
    // to look at the names to learn whether the area was found.
    const TJiBenArea missing = api.GetSsqByTargetId(QStringLiteral("999999"));
    EXPECT_TRUE(missing.State.isEmpty() && missing.City.isEmpty() && missing.District.isEmpty());
    EXPECT_EQ(missing.TargetId, QStringLiteral("999999"));
    EXPECT_EQ(api.GetSsqByTargetId(QStringLiteral("330106")).District, QStringLiteral("西湖区"));

    const TJson json = TJson::Parse(api.GetJsonByTargetId(QStringLiteral("330106")));
    EXPECT_EQ(json.ValueByName(QStringLiteral("top_target_id")), QStringLiteral("330106"));
    // Fixes the number of members, so adding or dropping one in GetJsonByTargetId must be a
    // deliberate change here too.
    EXPECT_EQ(json.Count(), 7);
    EXPECT_TRUE(json.Contains(QStringLiteral("top_ems_code")));
    EXPECT_EQ(json.ValueByName(QStringLiteral("top_company_names")), QString());

    // Freshly loaded areas may be replaced directly; default couriers on an area with a postcode stop that.
    EXPECT_TRUE(api.CheckIsZhiJieUpdate());
    // The marks return the number of rows they changed. This area was added with the postcode
    // 310000, so giving it couriers is what turns the next check to false.
    EXPECT_EQ(api.MarkCompanyNamesByTargetId(QStringLiteral("330106"), QStringLiteral("顺丰速运,中通快递")), 1);
    EXPECT_FALSE(api.CheckIsZhiJieUpdate());
    EXPECT_EQ(api.GetCompanyNamesByTargetId(QStringLiteral("330106")), QStringLiteral("顺丰速运,中通快递"));
    EXPECT_EQ(api.MarkSsqByTargetId(QStringLiteral("320102"), QStringLiteral("江苏省"), QStringLiteral("南京市"),
                                    QStringLiteral("玄武区"), QStringLiteral("玄武")),
              1);
}

TEST_P(AreaApiTest, MarksOnHeldRowsTouchOnlyTheCurrentUsersRows)
{
    TAreaApi api;
    // The marks on held rows compare top_lock_uid with this user, so it is set before any of them
    // is called.
    api.SetUserId(QStringLiteral("user-a"));
    Add(api, QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("330106"));
    Add(api, QStringLiteral("浙江省"), QStringLiteral("宁波市"), QStringLiteral("海曙区"), QStringLiteral("330203"));
    Add(api, QStringLiteral("江苏省"), QStringLiteral("南京市"), QStringLiteral("玄武区"), QStringLiteral("320102"));
    // Held with top_xuanzhong 0: the holder alone counts.
    Hold(QStringLiteral("330106"), QStringLiteral("user-a"));
    // Of the three rows one is now held by user-a, one by user-b and one by nobody. Each mark on
    // held rows below must therefore return 1.
    Hold(QStringLiteral("330203"), QStringLiteral("user-b"));
    EXPECT_EQ(api.MarkJudgeModeByXuanTrue(QStringLiteral("GuDing")), 1);
    // Takes three codes in one call; the three getters below show that each lands in its own
    // column.
    EXPECT_EQ(api.MarkEmsGekouKindCodeByXuanTrue(QStringLiteral("A1"), QStringLiteral("K"), QStringLiteral("E1")), 1);
    EXPECT_EQ(api.MarkRuralCompanyBySelectEd(QStringLiteral("EMS")), 1);
    EXPECT_EQ(api.GetEmsGekouByTargetId(QStringLiteral("330106")), QStringLiteral("A1"));
    EXPECT_EQ(api.GetEmsKindByTargetId(QStringLiteral("330106")), QStringLiteral("K"));
    EXPECT_EQ(api.GetEmsCodeByTargetId(QStringLiteral("330106")), QStringLiteral("E1"));
    // The row of user-b has to stay empty, or the mark would have reached beyond the current user.
    EXPECT_EQ(api.GetEmsGekouByTargetId(QStringLiteral("330203")), QString());
    const TJson held = TJson::Parse(api.GetJsonByTargetId(QStringLiteral("330106")));
    EXPECT_EQ(held.ValueByName(QStringLiteral("top_judge_mode")), QStringLiteral("GuDing"));
    EXPECT_EQ(held.ValueByName(QStringLiteral("top_rural_company")), QStringLiteral("EMS"));
    EXPECT_EQ(TJson::Parse(api.GetJsonByTargetId(QStringLiteral("330203"))).ValueByName(QStringLiteral("top_judge_mode")), QString());

    // Marks by place ignore the holder: both rows of 浙江省 change, although user-b holds one of
    // them.
    EXPECT_EQ(api.MarkCompanyNamesJudgeModeByState(QStringLiteral("浙江省"), QStringLiteral("申通快递"), QStringLiteral("JingQue")), 2);
    EXPECT_EQ(api.MarkCompanyNamesByStateCity(QStringLiteral("浙江省"), QStringLiteral("宁波市"), QStringLiteral("韵达快递")), 1);
    EXPECT_EQ(api.MarkRuralCompanyByState(QStringLiteral("江苏省"), QStringLiteral("YZPY")), 1);
    // The order of these marks decides the values read next. 330106 goes from 申通快递 to 圆通速递 because
    // user-a holds it, while 330203 was already set to 韵达快递 by its city and keeps that.
    EXPECT_EQ(api.MarkCompanyNamesByXuanzhongTrue(QStringLiteral("圆通速递")), 1);
    EXPECT_EQ(api.GetCompanyNamesByTargetId(QStringLiteral("330106")), QStringLiteral("圆通速递"));
    EXPECT_EQ(api.GetCompanyNamesByTargetId(QStringLiteral("330203")), QStringLiteral("韵达快递"));
    // Four marks of one row each add up to 4. The order in which C++ evaluates them is open, which
    // does not matter as only the counts are used. Setting empty texts counts as a changed row
    // too.
    EXPECT_EQ(api.MarkEmsCodeByXuanTrue(QStringLiteral("E2")) + api.MarkEmsKindByXuanTrue(QStringLiteral("K2"))
                  + api.MarkEmsGekouByXuanTrue(QStringLiteral("A2")) + api.MarkCompanyNamesJudgeModeByXuanTrue(QString(), QString()),
              4);
    // An id without a row is no error; the mark just reports 0.
    EXPECT_EQ(api.MarkCompanyNamesByTargetId(QStringLiteral("000000"), QStringLiteral("x")), 0);
}

TEST(AreaApiTreeTest, TargetIdComesFromTheAreaTree)
{
    // The root is shared by the whole process, so it is kept here and put back at the end. The
    // checks between are EXPECT, so a failing one still lets the test reach that line.
    const TAreaItemPtr saved = TAreaItem::Root();
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    TAreaItem::SetRoot(root);
    const TAreaItemPtr province = root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince);
    const TAreaItemPtr city = province->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity);
    city->Add(QStringLiteral("330106"), QStringLiteral("西湖区"), ailCounty);
    EXPECT_EQ(TAreaApi::GetTargetIdByStateCityDistrict(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区")),
              QStringLiteral("330106"));
    // An unknown district falls back to the code of its city, so a result is not proof that the
    // district itself was found.
    EXPECT_EQ(TAreaApi::GetTargetIdByStateCityDistrict(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("不知道区")),
              QStringLiteral("330100"));
    // Without the province there is nothing to fall back to, even though the city and district
    // names exist in the tree.
    EXPECT_EQ(TAreaApi::GetTargetIdByStateCityDistrict(QStringLiteral("火星省"), QStringLiteral("杭州市"), QStringLiteral("西湖区")),
              QString());
    TAreaItem::SetRoot(saved);
}

VELMORA_DB_TEST_SUITE(AreaApiTest);

} // namespace
