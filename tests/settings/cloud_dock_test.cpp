// The address-library update on both backends against vendor-sim: the area table rebuilt from the
// vendor's area pages with the seller's per-area courier settings kept, a city without counties given a
// row of its own and townships none, every courier's coverage imported page by page, the poller held off
// and given back (also when the area call fails, which leaves the table as it was).
#include "gateway_sim.h"
#include "sim_test.h"

#include "server/vlm_helper.h"

#include "data/couriers/logistics_company_api.h"
#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "platform/areas/area_item.h"
#include "platform/model/shop_exception.h"
#include "platform/session/progress_view.h"
#include "settings/company_judge_setup.h"
#include "tasks/order_poller.h"

namespace {

// Runs the address-library update against a simulated gateway and a real database, then reads the
// tables back. The fixture logs a session in, loads the simulator with areas and one courier's
// coverage, and stores one area row that already carries the seller's settings. Each test alters
// that start where it needs to, runs the update and compares rows, counts and recorded requests.
// The gateway has to be up and the session logged in before an update runs.
TJson Area(const char *code, const char *name, const char *usedName = "")
{
    TJson area = TJson::Object();
    area.Add("code", QString::fromLatin1(code));
    area.Add("name", QString::fromUtf8(name));
    area.Add("shortName", QString::fromUtf8(name));
    area.Add("zip", QStringLiteral("310000"));
    area.Add("usedName", QString::fromUtf8(usedName));
    return area;
}

class CloudDockTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base set-up only returns from that function, so it is checked here. The
        // port then stays 0.
        if (IsSkipped())
            return;
        port = StartGateway(sim);
        ASSERT_NE(port, 0);
        TVlmHelper::GetCurrent().SetSession(session);
        ASSERT_TRUE(session->Relogin());
        // The codes nest by their digits: 330000 is the province, 330100 its city, 330106 a county
        // and 330106001 a township. 441900 is a city with no county below it.
        sim.WithState([](TSimState &state) {
            TJson areas = TJson::Array();
            areas.Add(Area("330000", "浙江省"));
            areas.Add(Area("330100", "杭州市"));
            areas.Add(Area("330106", "西湖区", "西湖"));
            // The comma and the quote must reach the alias column unchanged, so this name also
            // tests how values are written.
            areas.Add(Area("330108", "滨江区", "滨江,O'Brien"));
            areas.Add(Area("330106001", "北山街道"));
            areas.Add(Area("440000", "广东省"));
            areas.Add(Area("441900", "东莞市"));
            state.data.Set("areas", areas);
            TJson cover = TJson::Array();
            for (int i = 0; i < 100; ++i) {
                TJson entry = TJson::Object();
                // The first entry is a county from the area list. The others run from 900001 to
                // 900099, codes that the area list does not have.
                entry.Add("areaCode", i == 0 ? QStringLiteral("330108") : QStringLiteral("9%1").arg(i, 5, 10, QChar(u'0')));
                entry.Add("coverRemark", QStringLiteral("全境派送"));
                entry.Add("uncoverRemark", QStringLiteral("山区"));
                cover.Add(entry);
            }
            state.data.ForcePath("logisticsCover").Set("ZTO", cover);
        });
        TLogisticsCompanyApi::Insert(QStringLiteral("1"), QStringLiteral("ZTO"), QStringLiteral("中通快递"), QString(),
                                     QStringLiteral("PuTongDan"), QStringLiteral("中通"), 1, 1, QString(), QString(), &Db());
        // Only 330106 has a row before the update. Its settings differ from what the server sends,
        // so a lost or overwritten value shows up.
        Exec(QStringLiteral("INSERT INTO top_area (top_xuanzhong,top_state,top_city,top_district,top_target_id,top_zip,"
                            "top_company_names,top_judge_mode,top_admin_memo,top_rural_company,top_ems_gekou,top_ems_kind,"
                            "top_ems_code,top_lock_uid,top_alias) VALUES (0,'浙江省','杭州市','西湖区','330106','','圆通速递',"
                            "'GuDing','备注','韵达','1','2','3','','我的别名')"));
    }
    void TearDown() override
    {
        // Port 0 means the gateway was never started, as after a skip, and there is nothing to
        // stop.
        if (port)
            StopGateway(sim);
        ShippedDbTest::TearDown();
    }
    // Returns nine columns in the order of the SELECT, so index 3 is the courier names and 8 the
    // alias. A missing row gives an empty list, which tests use to show that an area has no row.
    QStringList Row(const QString &code)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_state,top_city,top_district,top_company_names,top_judge_mode,top_admin_memo,"
                                "top_rural_company,top_ems_code,top_alias FROM top_area WHERE top_target_id = :code"))
            .Bind(QStringLiteral(":code"), code)
            .Open();
        QStringList row;
        if (!q.Eof())
            for (int i = 0; i < 9; ++i)
                row << q.Data().Field(i).AsString();
        return row;
    }
    // Reads the first field without checking for a row, so it suits queries such as COUNT(*) that
    // return one in any case.
    int Count(const QString &sql)
    {
        TAqApi q(Db());
        q.SetSql(sql).Open();
        return q.Data().Field(0).AsInteger();
    }

    TVendorSim sim;
    std::shared_ptr<TTestSession> session = std::make_shared<TTestSession>();
    quint16 port = 0;
};

TEST_P(CloudDockTest, RebuildsTheAreasKeepingTheSellersSettingsAndImportsTheCoverage)
{
    TOrderPoller poller;
    TPlainProgressView view;
    const TCloudDockUpdate::TResult result = TCloudDockUpdate(&Db(), &poller).Run(view);
    EXPECT_TRUE(poller.Enabled());
    // Seven areas come in and three rows go out: 330106, 330108 and 441900. The two provinces, the
    // city that has counties and the township get none.
    EXPECT_EQ(result.Areas, 3);
    // The server sent another alias for this county, yet the seller's own alias and courier
    // settings remain.
    EXPECT_EQ(Row(QStringLiteral("330106")),
              (QStringList{QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("圆通速递"),
                           QStringLiteral("GuDing"), QStringLiteral("备注"), QStringLiteral("韵达"), QStringLiteral("3"),
                           QStringLiteral("我的别名")}));
    EXPECT_EQ(Row(QStringLiteral("330108")).value(8), QStringLiteral("滨江,O'Brien"));  // a new county: the server's names
    // There was no earlier row to take settings from, so the courier names start empty.
    EXPECT_EQ(Row(QStringLiteral("330108")).value(3), QString());
    EXPECT_EQ(Row(QStringLiteral("441900")).value(1), QStringLiteral("东莞市"));  // a city without counties
    EXPECT_TRUE(Row(QStringLiteral("330106001")).isEmpty());
    // The area tree in memory must know the county as well, not just the table.
    EXPECT_TRUE(TAreaItem::Root()->ByCode(QStringLiteral("330108")));

    // 100 entries fill a page: a second, empty one ends the courier.
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("LogisticsCoverGet")).size(), 2);
    // All 100 entries are stored, including the 99 whose codes are not in the area list.
    EXPECT_EQ(result.CoverRows, 100);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), 100);
    // A coverage entry carries only a code and two remarks, so the province and district names
    // must have been looked up from the areas.
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_state,top_district,top_cover_remark FROM top_logistics_partner WHERE top_target_id = '330108'")).Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Data().Field(0).AsString(), QStringLiteral("浙江省"));
    EXPECT_EQ(q.Data().Field(1).AsString(), QStringLiteral("滨江区"));
    EXPECT_EQ(q.Data().Field(2).AsString(), QStringLiteral("全境派送"));
}

// The coverage is rebuilt from the vendor's, and the seller's own print values of each area of the courier
// — the sorting code, its address keywords, the transit station — stay with that area. A courier whose
// coverage did not come whole keeps its rows as they were.
TEST_P(CloudDockTest, TheSellersSortingCodesKeywordsAndStationsSurviveTheCoverageImport)
{
    // This row has old remarks, which the import should replace, next to the seller's values,
    // which it should keep. The selection mark and the lock are set so that their reset can be
    // seen.
    Exec(QStringLiteral("INSERT INTO top_logistics_partner (top_company_code,top_company_name,top_target_id,top_cover_remark,"
                        "top_uncover_remark,top_state,top_city,top_district,top_datoubi,top_xuanzhong,top_key_value,top_zhandian,"
                        "top_lock_uid) VALUES ('ZTO','中通快递','330108','旧','旧','浙江省','杭州市','滨江区','杭滨',1,'网商路=杭网',"
                        "'杭州中转','me')"));
    // 999999 is outside the imported codes, so this row should go although it has a sorting code.
    Exec(QStringLiteral("INSERT INTO top_logistics_partner (top_company_code,top_company_name,top_target_id,top_cover_remark,"
                        "top_uncover_remark,top_state,top_city,top_district,top_datoubi,top_xuanzhong,top_key_value,top_zhandian,"
                        "top_lock_uid) VALUES ('ZTO','中通快递','999999','旧','旧','','','','不再派送',0,'','','')"));
    // Returns six columns in SELECT order, or an empty list when the courier has no row for the
    // area.
    const auto row = [this](const char *area) {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_cover_remark,top_datoubi,top_key_value,top_zhandian,top_xuanzhong,top_lock_uid "
                                "FROM top_logistics_partner WHERE top_company_code = 'ZTO' AND top_target_id = :a"))
            .Bind(":a", QString::fromLatin1(area))
            .Open();
        QStringList values;
        if (!q.Eof())
            for (int i = 0; i < 6; ++i)
                values << q.Data().Field(i).AsString();
        return values;
    };
    TPlainProgressView view;
    // The update also runs without a poller; a null pointer is accepted.
    TCloudDockUpdate(&Db(), nullptr).Run(view);
    // The remark is new and the sorting code, keywords and station are the old ones. The selection
    // mark is back to 0 and the lock is empty, so those two are not carried over.
    EXPECT_EQ(row("330108"), (QStringList{QStringLiteral("全境派送"), QStringLiteral("杭滨"), QStringLiteral("网商路=杭网"),
                                          QStringLiteral("杭州中转"), QStringLiteral("0"), QString()}));
    EXPECT_TRUE(row("999999").isEmpty()) << "an area the courier no longer covers goes";
    // Exactly 100 means that 330108 was replaced and not added a second time.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), 100);

    // The next update's coverage reply fails: the courier keeps every row it has.
    Exec(QStringLiteral("UPDATE top_logistics_partner SET top_datoubi = '留下' WHERE top_target_id = '330108'"));
    sim.SetFault(QStringLiteral("LogisticsCoverGet"), SimFaultFromJson(TJson::Parse(QByteArray(R"({"code":-1,"times":1})"))));
    // A failed coverage reply does not end the run with an exception, unlike a failed area page.
    TCloudDockUpdate(&Db(), nullptr).Run(view);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), 100);
    EXPECT_EQ(row("330108").value(1), QStringLiteral("留下"));
}

TEST_P(CloudDockTest, AFailedAreaPageLeavesTheTableAndGivesThePollerBack)
{
    sim.SetFault(QStringLiteral("AreaBatchGet"), SimFaultFromJson(TJson::Parse(QByteArray(R"({"code":-1})"))));
    TOrderPoller poller;
    TPlainProgressView view;
    // The exception reaches the caller, so the poller has to be given back on that path too.
    EXPECT_ANY_THROW(TCloudDockUpdate(&Db(), &poller).Run(view));
    EXPECT_TRUE(poller.Enabled());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_area")), 1);
    // The areas come first, and their failure stops the run before any courier is asked for.
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("LogisticsCoverGet")).size(), 0);
}

TEST_P(CloudDockTest, AnEmptyFirstPageChangesNothing)
{
    // Replaces the seven areas from the set-up with none. An empty reply must not be taken as an
    // order to clear the table.
    sim.WithState([](TSimState &state) { state.data.Set("areas", TJson::Array()); });
    TPlainProgressView view;
    const TCloudDockUpdate::TResult result = TCloudDockUpdate(&Db(), nullptr).Run(view);
    EXPECT_EQ(result.Areas, 0);
    EXPECT_EQ(Row(QStringLiteral("330106")).value(3), QStringLiteral("圆通速递"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_area")), 1);
}

// Tests written with TEST_P run only when their suite is instantiated, so without this line none
// of the above would run.
VELMORA_DB_TEST_SUITE(CloudDockTest);

} // namespace
