// The courier rule editors on both backends: the area default and rural couriers (selection held by one
// user, the dialogs' name cleaning, by province, export and import of the whole table, a broken file
// changing nothing), the courier templates' precedence window, the sorting codes of one courier (single,
// batch, keywords, smart codes, export and import), the lookups' coverage texts, and the batch
// recognition giving the poller's decision for the same order.
#include "orders/pipeline/couriers/area_company_rules_controller.h"
#include "orders/pipeline/couriers/company_judgement_controller.h"
#include "orders/pipeline/couriers/custom_da_tou_bi_controller.h"
#include "orders/pipeline/couriers/logistics_partner_lookup.h"

#include "data/couriers/logistics_company_api.h"
#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "data/schema_test_support.h"
#include "platform/areas/area_item.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/ini_file.h"
#include "platform/shops/shop_platform_services.h"
#include "support/fixture_platform.h"
#include "tasks/logistics_company_judgement.h"
#include "test_prompts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Each test starts from the same small data: four districts in three provinces and two couriers.
// The controllers talk to the user through FPrompts, where a test sets the answers and file names
// beforehand and reads the last message afterwards. Results are mostly read back with SQL through
// Text, so a check sees what reached the table and not what a controller still holds in memory.
class CourierRulesTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone. Without this check the
        // inserts below would go on against a database the base may not have opened.
        if (IsSkipped())
            return;
        TAreaApi areas(&Db());
        // Postcode and alias are the same for every district. The import test reads both columns
        // back later, so changing them here breaks its expectations.
        const auto add = [&](const char *state, const char *city, const char *district, const char *target) {
            areas.Insert(0, QString::fromUtf8(state), QString::fromUtf8(city), QString::fromUtf8(district),
                         QString::fromUtf8(target), QStringLiteral("310000"), QString(), QString(), QString(), QString(),
                         QString(), QString(), QString(), QStringLiteral("别名"));
        };
        // Two of the four rows lie in 杭州市, so a search for 杭州 finds exactly two, and the tests
        // take row 0 of it to be 西湖区 (330106). The other two provinces have one row each, which
        // lets a single row prove that its province was written.
        add("浙江省", "杭州市", "西湖区", "330106");
        add("浙江省", "杭州市", "桐庐县", "330122");
        add("江苏省", "南京市", "玄武区", "320102");
        add("广东省", "广州市", "从化区", "440117");
        // ZTO gets place 1 and YTO place 2. The tests below expect 中通快递 ahead of 圆通速递 until one of
        // them changes the order.
        int place = 0;
        for (const auto &[code, name] : {std::pair{"ZTO", "中通快递"}, std::pair{"YTO", "圆通速递"}})
            TLogisticsCompanyApi::Insert(QString(), QString::fromUtf8(code), QString::fromUtf8(name), QString(), QString(),
                                         QString::fromUtf8(name), 1, ++place, QStringLiteral("JingQue"), QString(), &Db());
    }
    // Gives the first column of the first row. A query without rows gives a null string, which Qt
    // compares equal to an empty one, so a check against QString() holds for a missing row as well
    // as for an empty value.
    QString Text(const QString &sql)
    {
        TAqApi q(Db());
        q.SetSql(sql).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
    TTestPrompts FPrompts;
    QTemporaryDir FDir;
};
VELMORA_DB_TEST_SUITE(CourierRulesTest);

TEST_P(CourierRulesTest, AreaDefaultCouriersAreSetOnTheUsersSelectionOnly)
{
    // Two controllers work on one table as two users. The selection lives in the table, as the
    // user's id in top_lock_uid, which is how one controller can see what the other has ticked.
    TAreaCompanyRulesController mine(FPrompts, TAreaRulesWindow::DefaultCouriers, &Db());
    mine.Api().SetUserId(QStringLiteral("me"));
    // The second user has prompts of its own. With shared ones, Last() could not show which of the
    // two was told about the lock.
    TTestPrompts otherPrompts;
    TAreaCompanyRulesController other(otherPrompts, TAreaRulesWindow::DefaultCouriers, &Db());
    other.Api().SetUserId(QStringLiteral("you"));

    // The search shows both 杭州 rows but ticks none, and a shown row is not a selected one: the
    // mark is refused with NoSelection.
    mine.Search(QStringLiteral("杭州"));
    ASSERT_EQ(mine.Rows().size(), 2u);
    EXPECT_FALSE(mine.MarkCompanyNames(QStringLiteral("中通快递")));
    EXPECT_EQ(FPrompts.Last(), TAreaCompanyRulesController::NoSelection);

    // The tick on 330106 has to come before the other user's search, so that the rows this search
    // loads already carry the lock of "me".
    mine.Toggle(0);
    other.Search();
    // The row another user holds is not toggled: its lock message is told.
    other.Toggle(0);
    EXPECT_TRUE(other.HeldByOther(0));
    EXPECT_TRUE(otherPrompts.Last().contains(QStringLiteral("me"))) << otherPrompts.Last().toStdString();

    // Full-width commas and spaces typed in "指定快递" are stored as one comma list.
    ASSERT_TRUE(mine.MarkCompanyNames(QStringLiteral(" 中通快递 ， 圆通速递 ")));
    // The typed text has a blank at either end and on both sides of the full-width comma. What is
    // stored has a plain comma and no blanks, so the list can be split on the comma alone.
    EXPECT_EQ(Text(QStringLiteral("SELECT top_company_names FROM top_area WHERE top_target_id = '330106'")),
              QStringLiteral("中通快递,圆通速递"));
    // 桐庐县 was shown by the same search but not ticked, so it must stay without couriers.
    EXPECT_EQ(Text(QStringLiteral("SELECT top_company_names FROM top_area WHERE top_target_id = '330122'")), QString());
    // The mark released the selection.
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_area WHERE top_lock_uid <> ''")), QStringLiteral("0"));

    // The rows of the 杭州 search are still the shown ones, so both get ticked. The refusal for the
    // empty mode must leave these ticks alone, because the next call marks the same two rows
    // without selecting them again.
    mine.SelectShown(true);
    EXPECT_FALSE(mine.MarkCompanyNamesJudgeMode(QStringLiteral("圆通速递"), QString()));
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("请选择识别模式"));
    ASSERT_TRUE(mine.MarkCompanyNamesJudgeMode(QStringLiteral("圆通速递"), QStringLiteral("GuDing")));
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_area WHERE top_judge_mode = 'GuDing' AND top_company_names = '圆通速递'")),
              QStringLiteral("2"));
    // The table keeps the key GuDing; the Chinese name is made from it for display only.
    EXPECT_EQ(TAreaCompanyRulesController::JudgeModeDisplay(QStringLiteral("GuDing")), QStringLiteral("固定模式"));

    // By province: every ticked province's rows; the full-width comma no longer joins two names into one.
    EXPECT_FALSE(mine.MarkByProvinces({}, QStringLiteral("中通快递"), QStringLiteral("BaoPiao")));
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("请选中要操作的省份"));
    // Marking by province goes by the province names and not by ticks: neither of these two rows
    // was in the last search or selected.
    ASSERT_TRUE(mine.MarkByProvinces({QStringLiteral("江苏省"), QStringLiteral("广东省")}, QStringLiteral("中通快递， 圆通速递"),
                                     QStringLiteral("BaoPiao")));
    // One check for each province: the names are read from the 江苏省 row and the mode from the 广东省
    // row. Together they show that the call did not stop after the first province.
    EXPECT_EQ(Text(QStringLiteral("SELECT top_company_names FROM top_area WHERE top_target_id = '320102'")),
              QStringLiteral("中通快递,圆通速递"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_judge_mode FROM top_area WHERE top_target_id = '440117'")), QStringLiteral("BaoPiao"));

    // Rural couriers, selected rows and by province.
    TAreaCompanyRulesController rural(FPrompts, TAreaRulesWindow::RuralCouriers, &Db());
    rural.Api().SetUserId(QStringLiteral("me"));
    // 桐庐 matches 330122 alone, so row 0 is certain to be that district. The rural courier goes to
    // its own column, top_rural_company, apart from the default couriers set above.
    rural.Search(QStringLiteral("桐庐"));
    rural.Toggle(0);
    ASSERT_TRUE(rural.MarkRuralCompany(QStringLiteral(" 圆通速递 ")));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_rural_company FROM top_area WHERE top_target_id = '330122'")), QStringLiteral("圆通速递"));
    // By province: done, then the dialog asks whether its ticks go, so that other provinces can be set.
    using TMark = TAreaCompanyRulesController::TProvinceMark;
    // Earlier questions are dropped so that the comparison with a list of one entry also proves
    // that this call asks exactly once.
    FPrompts.asked.clear();
    FPrompts.answer = true;
    EXPECT_EQ(rural.MarkRuralByProvinces({QStringLiteral("江苏省")}, QStringLiteral("中通快递")), TMark::ClearTicks);
    EXPECT_EQ(Text(QStringLiteral("SELECT top_rural_company FROM top_area WHERE top_target_id = '320102'")), QStringLiteral("中通快递"));
    EXPECT_EQ(FPrompts.asked, QStringList{QStringLiteral("乡镇村订单—按省份指定快递|操作成功,是否自动取消上方勾选的省份,以便设置其它省份")});
    // The same province is marked again and only the answer differs. Yes gives ClearTicks and no
    // gives KeepTicks, while Refused means that nothing was marked because no province was given.
    FPrompts.answer = false;
    EXPECT_EQ(rural.MarkRuralByProvinces({QStringLiteral("江苏省")}, QStringLiteral("中通快递")), TMark::KeepTicks);
    EXPECT_EQ(rural.MarkRuralByProvinces({}, QStringLiteral("中通快递")), TMark::Refused);
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("请选中要操作的省份"));
    EXPECT_EQ(rural.CourierNames(), (QStringList{QStringLiteral("中通快递"), QStringLiteral("圆通速递")}));
    // The list is asked of the class, without a controller or a database, so it does not depend on
    // top_area, which holds just three provinces here.
    EXPECT_EQ(TAreaCompanyRulesController::Provinces().size(), 35);
}

TEST_P(CourierRulesTest, AreaRulesRoundTripThroughTheirFileAndABrokenFileChangesNothing)
{
    TAreaCompanyRulesController rules(FPrompts, TAreaRulesWindow::DefaultCouriers, &Db());
    // The rules are set through the Api, past the dialogs and their name cleaning, so the names
    // are given in their stored form, with a plain comma and no blanks.
    rules.Api().MarkCompanyNamesJudgeModeByState(QStringLiteral("浙江省"), QStringLiteral("中通快递,圆通速递"), QStringLiteral("JingQue"));
    rules.Api().MarkRuralCompanyByState(QStringLiteral("江苏省"), QStringLiteral("圆通速递"));
    const QString file = FDir.filePath(QStringLiteral("areas"));
    // The chosen name has no extension and the export adds one: "areas" is written as "areas.txt".
    // The rural export below is given "rural.txt" and writes to that name unchanged.
    FPrompts.saveFile = file;
    ASSERT_TRUE(rules.Export());
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("导出成功"));
    QFile written(file + QStringLiteral(".txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The export is one JSON array on a single line. A failure prints the first 80 bytes only,
    // enough to see how the file begins without dumping the table.
    EXPECT_TRUE(bytes.startsWith("[{") && !bytes.contains('\n')) << bytes.left(80).toStdString();
    // The selection flag is written as a JSON boolean, not as a number.
    EXPECT_TRUE(bytes.contains("\"top_xuanzhong\":false"));

    // The table changes; the import brings back what the file holds.
    Exec(QStringLiteral("UPDATE top_area SET top_company_names = '', top_judge_mode = '', top_rural_company = ''"));
    // Three rows are left with blank rules and one is gone, so the import has to do both of its
    // jobs: update rows that exist and insert the one that does not. The count of 4 afterwards
    // shows that no row was doubled.
    Exec(QStringLiteral("DELETE FROM top_area WHERE top_target_id = '440117'"));
    FPrompts.openFile = file + QStringLiteral(".txt");
    ASSERT_TRUE(rules.Import());
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("导入成功"));
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_area")), QStringLiteral("4"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_company_names FROM top_area WHERE top_target_id = '330122'")),
              QStringLiteral("中通快递,圆通速递"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_judge_mode FROM top_area WHERE top_target_id = '330106'")), QStringLiteral("JingQue"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_rural_company FROM top_area WHERE top_target_id = '320102'")), QStringLiteral("圆通速递"));
    // The deleted row returns with its postcode, which can only have come from the file.
    EXPECT_EQ(Text(QStringLiteral("SELECT top_zip FROM top_area WHERE top_target_id = '440117'")), QStringLiteral("310000"));

    // The rural window's file has no postcode: the rows keep theirs, and their aliases.
    TAreaCompanyRulesController rural(FPrompts, TAreaRulesWindow::RuralCouriers, &Db());
    FPrompts.saveFile = FDir.filePath(QStringLiteral("rural.txt"));
    ASSERT_TRUE(rural.Export());
    QFile ruralFile(FPrompts.saveFile);
    ASSERT_TRUE(ruralFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ruralFile.readAll().contains("top_zip"));
    FPrompts.openFile = FPrompts.saveFile;
    ASSERT_TRUE(rural.Import());
    // An import writes over a row that exists, so a field its entry lacks must leave the column
    // alone. The postcode set in SetUp has to survive a file that does not mention top_zip.
    EXPECT_EQ(Text(QStringLiteral("SELECT top_zip FROM top_area WHERE top_target_id = '330106'")), QStringLiteral("310000"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_alias FROM top_area WHERE top_target_id = '330106'")), QStringLiteral("别名"));

    // A file with a bad entry, or one that is no JSON, is refused before any row is touched.
    const QString bad = FDir.filePath(QStringLiteral("bad.txt"));
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[{\"top_target_id\":\"330106\",\"top_state\":\"浙江省\"},\n{\"top_target_id\":\"330122\",\"top_judge_mode\":\"Nope\"}]");
    // Closing flushes the text to disk; the import opens the file by its name and would otherwise
    // find it empty or cut short.
    out.close();
    FPrompts.openFile = bad;
    EXPECT_FALSE(rules.Import());
    EXPECT_TRUE(FPrompts.Last().contains(QStringLiteral("第 2 条记录（第 2 行）"))) << FPrompts.Last().toStdString();
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_area")), QStringLiteral("4"));
    // The same file is emptied and refilled with JSON that breaks off after a colon. openFile
    // still holds its path, so the next import reads the new content.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("[{\"top_target_id\":");
    out.close();
    EXPECT_FALSE(rules.Import());
    EXPECT_TRUE(FPrompts.Last().startsWith(QStringLiteral("导入失败"))) << FPrompts.Last().toStdString();
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_area")), QStringLiteral("4"));
    // A cancelled file dialog.
    FPrompts.openFile.clear();
    // An empty file name stands for the cancelled dialog. The message is then exactly 导入失败, with
    // no record or line added.
    EXPECT_FALSE(rules.Import());
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("导入失败"));
}

TEST_P(CourierRulesTest, TheTemplatesPrecedenceWindowStoresEachEdit)
{
    // The setters take a row number as the rows stood at the last Open. Giving row 0 the
    // precedence 9 does not move it at once, so the SetEnabled(0, false) after it still reaches
    // 中通快递 and row 1 is still 圆通速递.
    TCompanyEnabledPrecedenceController window(&Db());
    window.Open();
    ASSERT_EQ(window.Rows().size(), 2u);
    EXPECT_EQ(window.Rows()[0].CompanyName, QStringLiteral("中通快递"));
    ASSERT_TRUE(window.SetPrecedence(0, 9));
    ASSERT_TRUE(window.SetEnabled(0, false));
    // The setter takes the name shown to the user: 包票模式 is accepted and stored as BaoPiao, while
    // the stored key GuDing is refused.
    ASSERT_TRUE(window.SetJudgeMode(1, QStringLiteral("包票模式")));
    EXPECT_FALSE(window.SetJudgeMode(1, QStringLiteral("GuDing")));
    // Opening again reads the table, so the checks below see stored values in their new order:
    // 圆通速递 with 2 comes before 中通快递 with 9.
    window.Open();
    EXPECT_EQ(window.Rows()[0].CompanyName, QStringLiteral("圆通速递"));
    EXPECT_EQ(window.Rows()[0].JudgeMode, QStringLiteral("BaoPiao"));
    EXPECT_FALSE(window.Rows()[1].Enabled);
    EXPECT_EQ(window.Rows()[1].Precedence, 9);
}

TEST_P(CourierRulesTest, SortingCodesOfACourierSingleBatchSmartAndThroughTheirFile)
{
    // The parts of this test build on each other. The code and keywords given to 330106 halfway
    // through are what the export writes, and they are compared again after the good import and
    // after the refused file of another courier.
    TLogisticsPartnerApi partners(&Db());
    const auto add = [&](const char *target, const char *state, const char *city, const char *district, const char *code) {
        partners.Insert(QStringLiteral("ZTO"), QStringLiteral("中通快递"), QString::fromUtf8(target), QStringLiteral("全境"),
                        QStringLiteral("无"), QString::fromUtf8(state), QString::fromUtf8(city), QString::fromUtf8(district),
                        QString::fromUtf8(code), 0, QString(), QString());
    };
    // The first two rows have no code and can be filled; the third has one that must be kept. All
    // three get the coverage texts 全境 and 无, which are read back after the import.
    add("440106", "广东省", "广州市", "天河区", "");
    add("440184", "广东省", "广州市", "从化市", "");
    add("330106", "浙江省", "杭州市", "西湖区", "杭州西湖");
    // The second courier serves 440106 too. An area code alone therefore does not name a row, and
    // each write has to keep to the window's courier.
    partners.Insert(QStringLiteral("YTO"), QStringLiteral("圆通速递"), QStringLiteral("440106"), QString(), QString(),
                    QStringLiteral("广东省"), QStringLiteral("广州市"), QStringLiteral("天河区"), QString(), 0, QString(), QString());

    TCustomDaTouBiController codes(FPrompts, QStringLiteral("ZTO"), QStringLiteral("中通快递"), &Db());
    codes.Api().SetUserId(QStringLiteral("me"));
    EXPECT_EQ(codes.Caption(), QStringLiteral("自定义【中通快递】大头笔"));
    // A search without text lists the three ZTO rows and leaves out the YTO row.
    codes.Search();
    ASSERT_EQ(codes.Rows().size(), 3u);
    // No place name contains 杭州西湖, since the city is 杭州市 and the district 西湖区. The row is found by
    // its sorting code.
    codes.Search(QStringLiteral("杭州西湖"));
    ASSERT_EQ(codes.Rows().size(), 1u);

    EXPECT_FALSE(codes.BatchDaTouBi(QStringLiteral("X")));
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("请先选中要操作的项"));
    // The smart dialog: group 1 choice 2, group 2 choice 5; the row that has a code keeps it.
    codes.Search();
    codes.SelectShown(true);
    // All three rows are ticked, but the result counts only those that received a code: 2, because
    // 330106 already had one.
    EXPECT_EQ(codes.SmartDaTouBi(2, 5), 2);
    // Each group serves its own kind of place. 天河区 is a district and takes choice 2 of group 1,
    // province and city; 从化市 is a city below 广州市 and takes choice 5 of group 2, its own name.
    EXPECT_EQ(Text(QStringLiteral("SELECT top_datoubi FROM top_logistics_partner WHERE top_target_id = '440106' AND top_company_code = 'ZTO'")),
              QStringLiteral("广东省 广州市"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_datoubi FROM top_logistics_partner WHERE top_target_id = '440184'")), QStringLiteral("从化市"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_datoubi FROM top_logistics_partner WHERE top_target_id = '330106'")), QStringLiteral("杭州西湖"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_datoubi FROM top_logistics_partner WHERE top_company_code = 'YTO'")), QString());
    // With choice 0 in group 2 the place 从化市 gets no code at all; group 1 does not step in for it.
    EXPECT_EQ(TCustomDaTouBiController::SmartCode(QStringLiteral("广东省"), QStringLiteral("广州市"), QStringLiteral("从化市"), 2, 0), QString());

    // Batch code and station on the selection; a single row's code and keywords.
    codes.Search(QStringLiteral("广州"));
    codes.SelectShown(true);
    ASSERT_TRUE(codes.BatchZhanDian(QStringLiteral("广州中转")));
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_zhandian = '广州中转'")), QStringLiteral("2"));
    codes.Search(QStringLiteral("西湖"));
    // A single row is edited by its number and needs no tick. The search just before makes row 0
    // the 西湖区 row.
    codes.SetDaTouBi(0, QStringLiteral("杭"));
    TDaTouBiKeyValueController keywords(FPrompts, codes.Rows()[0]);
    EXPECT_EQ(keywords.Place(), QStringLiteral("当前设置的位置为：浙江省 杭州市 西湖区"));
    // The equals sign parts a keyword from its code and the semicolon parts one pair from the
    // next. Either of them inside an input would make the stored text split wrongly, so both
    // inputs are checked: first a code with a semicolon, then a keyword with an equals sign.
    EXPECT_FALSE(keywords.Add(QStringLiteral("文三路"), QStringLiteral("杭;1")));
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("输入的内容中不能包含等号(=)和分号(;)"));
    EXPECT_FALSE(keywords.Add(QStringLiteral("文=三路"), QStringLiteral("杭1")));
    ASSERT_TRUE(keywords.Add(QStringLiteral(" 文三路 "), QStringLiteral("杭1")));
    ASSERT_TRUE(keywords.Add(QStringLiteral("西溪"), QStringLiteral("杭2")));
    QString k, c;
    // After Edit, the next Add replaces the line being edited instead of appending one. 西溪
    // therefore goes from 杭2 to 杭3 and the list stays at two lines.
    keywords.Edit(1, k, c);
    EXPECT_TRUE(keywords.Editing());
    ASSERT_TRUE(keywords.Add(QStringLiteral("西溪"), QStringLiteral("杭3")));
    // Lines() is the form for display, with an arrow; Joined() below is the form for storage.
    // value(1) gives an empty string if the line is missing, so the check fails without stopping
    // the program.
    EXPECT_EQ(keywords.Lines().value(1), QStringLiteral("西溪 ==========>> 杭3"));
    // The keyword controller is given no database. Its pairs reach the table only when the joined
    // text is handed back to the window here.
    codes.SetKeyValue(0, keywords.Joined());
    // The lookup joins the two columns: the code 杭, an @ sign, then the pairs with semicolons
    // between them.
    EXPECT_EQ(partners.GetDaTouBiByTargetIdCompanyCode(QStringLiteral("330106"), QStringLiteral("ZTO")),
              QStringLiteral("杭@文三路=杭1;西溪=杭3"));

    // Export, change, import: the courier's rows come back; the other courier's rows stay as they are.
    const QString file = FDir.filePath(QStringLiteral("zto"));
    FPrompts.saveFile = file;
    ASSERT_TRUE(codes.Export());
    // The rows of both couriers are overwritten. After the import, ZTO must have its values back
    // and YTO must still read 'gone', which shows that the file carries one courier only.
    Exec(QStringLiteral("UPDATE top_logistics_partner SET top_datoubi = 'gone', top_key_value = ''"));
    Exec(QStringLiteral("DELETE FROM top_logistics_partner WHERE top_target_id = '440184'"));
    FPrompts.openFile = file + QStringLiteral(".txt");
    ASSERT_TRUE(codes.Import());
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), QStringLiteral("3"));
    EXPECT_EQ(partners.GetDaTouBiByTargetIdCompanyCode(QStringLiteral("330106"), QStringLiteral("ZTO")),
              QStringLiteral("杭@文三路=杭1;西溪=杭3"));
    // This row had been deleted, so its coverage texts come from the file. Each line of the result
    // ends in a carriage return and line feed, the last one too.
    EXPECT_EQ(partners.GetRemarkListTextByTargetIdCompanyCode(QStringLiteral("440184"), QStringLiteral("ZTO")),
              QStringLiteral("top_cover_remark=全境\r\ntop_uncover_remark=无\r\n"));
    EXPECT_EQ(Text(QStringLiteral("SELECT top_datoubi FROM top_logistics_partner WHERE top_company_code = 'YTO'")), QStringLiteral("gone"));

    // A file whose keyword pairs do not split back is refused whole.
    QFile out(FDir.filePath(QStringLiteral("bad.txt")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Two equals signs leave it open where the keyword ends, so "a=b=c" is no valid pair.
    out.write("[{\"top_target_id\":\"440106\",\"top_company_code\":\"ZTO\",\"top_key_value\":\"a=b=c\"}]");
    out.close();
    FPrompts.openFile = out.fileName();
    EXPECT_FALSE(codes.Import());
    EXPECT_TRUE(FPrompts.Last().contains(QStringLiteral("第 1 条记录"))) << FPrompts.Last().toStdString();
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), QStringLiteral("3"));

    // Another courier's file: refused at its first foreign row, named by its line; neither courier's rows change.
    QFile foreign(FDir.filePath(QStringLiteral("yto.txt")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("[{\"top_target_id\":\"440106\",\"top_company_code\":\"\"},\n"
                  "{\"top_target_id\":\"440107\",\"top_company_code\":\"YTO\",\"top_datoubi\":\"圆\"}]");
    foreign.close();
    FPrompts.openFile = foreign.fileName();
    EXPECT_FALSE(codes.Import());
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("导入失败：第 2 条记录（第 2 行）属于快递 YTO，不是当前快递 ZTO 的设置，未做任何修改"));
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), QStringLiteral("3"));
    EXPECT_EQ(partners.GetDaTouBiByTargetIdCompanyCode(QStringLiteral("330106"), QStringLiteral("ZTO")),
              QStringLiteral("杭@文三路=杭1;西溪=杭3"));
    // The foreign entry was for 440107, an area YTO has no row for. A count of 1 shows that it was
    // not inserted.
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'YTO'")), QStringLiteral("1"));

    // A row without its courier's code is the window's courier's.
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Here the courier's field is absent, where the file before had it empty. Both are taken as
    // ZTO.
    foreign.write("[{\"top_target_id\":\"440106\",\"top_datoubi\":\"广\"}]");
    foreign.close();
    ASSERT_TRUE(codes.Import());
    EXPECT_EQ(Text(QStringLiteral("SELECT top_company_code FROM top_logistics_partner WHERE top_datoubi = '广'")), QStringLiteral("ZTO"));
}

TEST_P(CourierRulesTest, TheLookupWindowsWriteTheCoverageBlocksAndChangeAGroupsCourier)
{
    TLogisticsPartnerApi partners(&Db());
    // The row has an area code but no place names, so the coverage text must be found by the code
    // alone.
    partners.Insert(QStringLiteral("ZTO"), QStringLiteral("中通快递"), QStringLiteral("330106"), QStringLiteral("全境"),
                    QStringLiteral("无"), QString(), QString(), QString(), QString(), 0, QString(), QString());
    TLogisticsPartnerLookup lookup(&Db());
    EXPECT_EQ(lookup.CoverageText(QStringLiteral("330106"), TLogisticsPartnerLookup::TStyle::ByAddress),
              QStringLiteral("==========中通快递==========\n派送范围:\n全境\n不派送范围:\n无"));
    // The same two texts in the other style: a rule of 60 equals signs, the courier's name, a
    // blank line, then each label on one line with its text.
    EXPECT_EQ(lookup.CoverageText(QStringLiteral("330106"), TLogisticsPartnerLookup::TStyle::TextShow),
              QString(60, u'=') + QStringLiteral("\n中通快递\n\n派送范围：全境\n不派送范围：无"));
    // An area that no courier has a row for gives an empty text, not a heading without content.
    EXPECT_EQ(lookup.CoverageText(QStringLiteral("320102"), TLogisticsPartnerLookup::TStyle::ByAddress), QString());
    EXPECT_EQ(lookup.SearchAreas(QStringLiteral("杭州")).size(), 2u);

    // A1 and A2 share the number 5 in top_xuhao and so form one group, while B1 has 6. Changing
    // the courier through A1 must reach two orders and leave the third.
    Exec(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_shop_kind,top_status) VALUES "
                        "('A1',5,'Top','WAIT_SELLER_SEND_GOODS'),('A2',5,'Top','WAIT_SELLER_SEND_GOODS'),"
                        "('B1',6,'Top','WAIT_SELLER_SEND_GOODS')"));
    const TLookupOrder order = lookup.OrderByTid(QStringLiteral("A1"));
    EXPECT_FALSE(lookup.ChangeCourier(FPrompts, order, QString()));
    EXPECT_EQ(FPrompts.Last(), QStringLiteral("请选择快递类型"));
    // Only the courier's name is passed in; the code YTO stored beside it is looked up from that
    // name.
    ASSERT_TRUE(lookup.ChangeCourier(FPrompts, order, QStringLiteral("圆通速递")));
    EXPECT_EQ(Text(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_company_code = 'YTO' AND top_company_name = '圆通速递'")),
              QStringLiteral("2"));
    TLookupOrder offline = order;
    offline.ShopKind = QStringLiteral("NoShop");
    EXPECT_EQ(TLogisticsPartnerLookup::TrackingLines(offline), QStringList{QStringLiteral("目前只支持淘宝/拼多多/苏宁的物流跟踪查询")});
    TLookupOrder jd = order;
    jd.ShopKind = QStringLiteral("Jop");
    EXPECT_EQ(TLogisticsPartnerLookup::TrackingLines(jd).last(), QStringLiteral("=====查询完成====="));
}

TEST_P(CourierRulesTest, BatchRecognitionGivesThePollersDecisionForTheSameOrder)
{
    // A marketplace whose shop 店A the batch recognition finds (店B is not authorised).
    static const std::shared_ptr<TFixturePlatform> platform = [] {
        // The body runs once for each backend, and the static keeps the platform from being
        // registered a second time in the same process. Its kind, Tjp, is the one the orders below
        // carry in top_shop_kind.
        auto p = std::make_shared<TFixturePlatform>(QStringLiteral("Tjp"));
        ShopPlatformServices().Register(p);
        p->AddShop(QStringLiteral("店A"));
        return p;
    }();
    Exec(QStringLiteral("INSERT INTO top_logistics_partner (top_company_code,top_company_name,top_target_id,top_cover_remark,"
                        "top_uncover_remark,top_state,top_city,top_district,top_datoubi,top_xuanzhong,top_key_value,"
                        "top_zhandian,top_lock_uid) VALUES ('YTO','圆通速递','330106','市区全境','','','','','',0,'','','')"));
    // Four orders for the same address. J1 is the plain case, J2 belongs to a shop the platform
    // does not have, J3 has a kind for which nothing is registered, and J4 is already printed. All
    // are locked by "me", the user the window runs for.
    Exec(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_status,top_lock_uid,"
                        "top_receiver_state,top_receiver_city,top_receiver_district,top_plain_recv_addr,top_seller_memo,"
                        "top_shipping_type,top_print_logistics_status) VALUES "
                        "('J1',1,'Tjp','店A','WAIT_SELLER_SEND_GOODS','me','浙江省','杭州市','西湖区','文三路1号','','express',0),"
                        "('J2',2,'Tjp','店B','WAIT_SELLER_SEND_GOODS','me','浙江省','杭州市','西湖区','文三路1号','','express',0),"
                        "('J3',3,'Nope','店A','WAIT_SELLER_SEND_GOODS','me','浙江省','杭州市','西湖区','文三路1号','','express',0),"
                        "('J4',4,'Tjp','店A','WAIT_BUYER_PAY','me','浙江省','杭州市','西湖区','文三路1号','','26',1)"));
    TIniFile ini(FDir.filePath(QStringLiteral("setup.ini")));
    // The window and the poller both read this file, so a difference between their decisions
    // cannot come from their settings.
    ini.WriteString(QStringLiteral("DoTopCompanyJudge"), QStringLiteral("CompanyJudgeSoftAutoEnable"), QStringLiteral("1"));
    // The order objects find their area code in the area tree.
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    // Add returns the new child, so the chain nests province, city and district. The last code,
    // 330106, is the one the courier's coverage row was stored under.
    root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince)
        ->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity)
        ->Add(QStringLiteral("330106"), QStringLiteral("西湖区"), ailCounty);
    const TAreaItemPtr old = TAreaItem::Root();
    TAreaItem::SetRoot(root);
    // The area root is shared by the whole process. The destructor puts the old one back even when
    // an ASSERT leaves the test early, so that later tests do not find this small tree.
    struct TRestoreRoot {
        TAreaItemPtr old;
        ~TRestoreRoot() { TAreaItem::SetRoot(old); }
    } restore{old};
    TCompanyJudgementController window(&Db(), &ini);
    window.SetUserId(QStringLiteral("me"));
    const QStringList log = window.Run();
    // The checks below index the log from both ends; a shorter one would be read out of range.
    ASSERT_GE(log.size(), 6);
    EXPECT_EQ(log[1], QStringLiteral("  **********************开始自动识别快递派送范围****************************"));
    // A log line holds the order's number in the list, the shop, the order id and the outcome. One
    // order that fails does not end the run: J4 further down still gets its courier.
    EXPECT_TRUE(log.contains(QStringLiteral("2-----店B-----J2-----识别失败：店铺授权不存在，请重新授权店铺"))) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("1-----店A-----J1-----圆通速递-----圆通速递_软件地址库自动识别(精确模式)")))
        << log.join(u'\n').toStdString();
    // The printed order is told its courier but keeps its own.
    EXPECT_TRUE(log.contains(QStringLiteral("4-----店A-----J4-----圆通速递-----圆通速递_软件地址库自动识别(精确模式)")))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(Text(QStringLiteral("SELECT top_company_code FROM top_trade WHERE top_tid = 'J4'")), QString());
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("  **********************完成自动识别快递派送范围****************************"));

    // The poller's recognition of the same order, built as the marketplace hands it over, decides alike.
    auto order = std::make_shared<TPlainOrder>(platform->GetShopService()->ByPlatformAccount(QStringLiteral("店A")),
                                               QStringLiteral("J1"));
    // The order is put together from the values of J1's row and does not read them from the
    // database, so that both ways start from the same facts.
    order->SetStatus(osAfterPay);
    order->SetProvince(QStringLiteral("浙江省"));
    order->SetCity(QStringLiteral("杭州市"));
    order->SetCounty(QStringLiteral("西湖区"));
    order->SetAddress(QStringLiteral("文三路1号"));
    TLogisticsCompanyJudgement poller;
    poller.LoadSettings(ini);
    TCompanyJudgeBatch batch;
    // Append only puts the order into the batch; the decision is made when the batch runs. A false
    // here would mean that nothing was queued, and the results below would be empty.
    ASSERT_TRUE(poller.Append(batch, order));
    const std::vector<TCompanyJudgeResult> results = batch.Run(Db());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].CompanyCode, QStringLiteral("YTO"));
    // The window's run stored its reason with J1. Comparing that text with the poller's shows that
    // both reached the courier in the same way, not just the same courier.
    EXPECT_EQ(Text(QStringLiteral("SELECT top_company_reason FROM top_trade WHERE top_tid = 'J1'")), results[0].Reason);
}

} // namespace
