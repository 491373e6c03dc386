// Paper-waybill numbers assigned to the selected shipment groups in print order and in reverse, on both
// backends: consecutive numbers per group, the remembered next start, the end number, the refusals.
#include "data/db_test.h"

#include <QFile>

#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "platform/helpers/ini_api.h"
#include "print_windows/paper/create_out_sid_controller.h"

namespace {

// Ask records its question in the same list as Inform, so Said holds everything the user would
// have seen, in order. Tests remove each text with takeLast, which keeps an old message from
// satisfying a later check.
class TRecordingPrintPrompts : public IPrintPrompts {
public:
    void Inform(const QString &text) override { Said << text; }
    bool Ask(const QString &text) override
    {
        Said << text;
        return Answer;
    }
    void OpenUrl(const QString &url) override { Opened << url; }
    QStringList Said, Opened;
    bool Answer = true;
};

// The fixture gives user u1 three selected groups, one of them with two orders, and user u2 one
// more. Every order starts with the number OLD, so an untouched row can be told from a written
// one.
class CreateOutSidTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        // The remembered template and next start live in this settings file, outside the database,
        // so it is removed to keep one test's values out of the next.
        QFile::remove(TIniApi::SetupFileName());
        // The source is static and outlives the fixture, which is why TearDown puts back an empty
        // one. It decides whose locked orders a run may touch.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
        TLogisticsCompanyApi::Insert(QStringLiteral("100"), QStringLiteral("YTO"), QStringLiteral("圆通速递"),
                                     QStringLiteral("圆通"), QStringLiteral("PuTongYto"), QStringLiteral("圆通普通面单"), 1, 1,
                                     QString(), QString(), &Db());
        // Groups 3, 2, 1 selected (print order: the highest group first), group 9 of another user.
        for (const auto &[tid, group, uid] : {std::tuple{"T1", 1, "u1"}, {"T2", 2, "u1"}, {"T2b", 2, "u1"},
                                              {"T3", 3, "u1"}, {"T9", 9, "u2"}})
            Exec(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_xuanzhong,top_lock_uid,top_out_sid,"
                                "top_print_type) VALUES ('%1',%2,1,'%3','OLD','')")
                     .arg(QString::fromLatin1(tid)).arg(group).arg(QString::fromLatin1(uid)));
    }
    void TearDown() override
    {
        TableApiSession::SetUserIdSource({});
        ShippedDbTest::TearDown();
    }
    void Exec(const QString &sql) { TAqApi(Db()).SetSql(sql).ExecSql(); }
    QString OutSid(const char *tid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_tid = '%1'").arg(QString::fromLatin1(tid)))
            .toString();
    }
    QString Company(const char *tid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT top_company_name FROM top_trade WHERE top_tid = '%1'").arg(QString::fromLatin1(tid)))
            .toString();
    }
    // The callbacks capture this fixture, so a controller must not outlive its test. Controllers
    // of one test share the prompts and the counters, which add up across them.
    TCreateOutSidController Controller(TCreateOutSidController::TDirection direction)
    {
        return TCreateOutSidController(direction, {.Prompts = prompts,
                                                   .RefreshGrid = [this] { ++refreshed; },
                                                   .Progress = [this](int position, int) { progress << position; }});
    }

    TRecordingPrintPrompts prompts;
    int refreshed = 0;
    QList<int> progress;
};

} // namespace

TEST_P(CreateOutSidTest, ThreeGroupsGetConsecutiveNumbersInPrintOrderAndTheNextStartIsRemembered)
{
    TCreateOutSidController c = Controller(TCreateOutSidController::TDirection::Forward);
    // No settings file exists yet, so the later Show finds nothing stored and leaves this choice
    // on.
    c.SetRemember(true);
    c.Show();
    c.ChooseTemplate(QStringLiteral("圆通普通面单"));
    // The width of the start is kept while counting: 0001 for group 3, 0002 for group 2, 0003 for
    // group 1.
    c.SetStartNumber(QStringLiteral("0001"));
    ASSERT_TRUE(c.Start()) << prompts.Said.join(u'\n').toStdString();
    EXPECT_EQ(OutSid("T3"), "0001");
    EXPECT_EQ(OutSid("T2"), "0002");
    // Both orders of group 2 get 0002, because a number is used up per group and not per order.
    EXPECT_EQ(OutSid("T2b"), "0002");
    EXPECT_EQ(OutSid("T1"), "0003");
    // This order is selected too, but another user holds its lock.
    EXPECT_EQ(OutSid("T9"), "OLD");
    EXPECT_EQ(Company("T1"), QStringLiteral("圆通速递"));
    // The grid is refreshed once for the whole run, and progress ends at 3, counting groups,
    // although four orders were written.
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(progress.last(), 3);
    TIniApi ini;
    EXPECT_EQ(ini.ReadString(TCreateOutSidController::Section, TCreateOutSidController::LastTemplateKey), "PuTongYto");
    // The next start is the last number given plus one, 0003 + 1, stored under the template's code
    // so that each template keeps its own sequence.
    EXPECT_EQ(ini.ReadString(TCreateOutSidController::Section, QStringLiteral("PuTongYto")), "0004");

    // The next showing offers the remembered template and start.
    TCreateOutSidController again = Controller(TCreateOutSidController::TDirection::Forward);
    // A new controller has only the settings file to go by, so this shows that the values were
    // really saved.
    again.Show();
    EXPECT_TRUE(again.Remember());
    EXPECT_EQ(again.TemplateName(), QStringLiteral("圆通普通面单"));
    EXPECT_EQ(again.StartNumber(), "0004");
}

TEST_P(CreateOutSidTest, AnEndNumberStopsAfterItsGroupAndTheReverseWindowStartsAtTheLastPrinted)
{
    TCreateOutSidController c = Controller(TCreateOutSidController::TDirection::Forward);
    c.Show();
    EXPECT_FALSE(c.Remember());
    c.SetTemplateName(QStringLiteral("圆通普通面单"));
    c.SetStartNumber(QStringLiteral("A0098"));
    // The end number is inclusive: A0098 goes to group 3, A0099 to group 2, and group 1 keeps OLD.
    // The letter in front is carried along unchanged.
    c.SetEndNumber(QStringLiteral("A0099"));
    ASSERT_TRUE(c.Start());
    EXPECT_EQ(OutSid("T3"), "A0098");
    EXPECT_EQ(OutSid("T2"), "A0099");
    EXPECT_EQ(OutSid("T1"), "OLD");
    // Remember was off, so the run stores no next start.
    EXPECT_TRUE(TIniApi().ReadString(TCreateOutSidController::Section, QStringLiteral("PuTongYto")).isEmpty());

    TCreateOutSidController reverse = Controller(TCreateOutSidController::TDirection::Reverse);
    EXPECT_EQ(reverse.Caption(), QStringLiteral("批量生成快递单号(反向)"));
    reverse.Show();
    reverse.SetTemplateName(QStringLiteral("圆通普通面单"));
    // In reverse the lowest group comes first and existing numbers are overwritten. Counting
    // carries through the nines: 0999, then 1000, then 1001.
    reverse.SetStartNumber(QStringLiteral("0999"));
    ASSERT_TRUE(reverse.Start());
    EXPECT_EQ(OutSid("T1"), "0999");
    EXPECT_EQ(OutSid("T2"), "1000");
    EXPECT_EQ(OutSid("T3"), "1001");
}

TEST_P(CreateOutSidTest, RefusalsAndAnUnreadableStartKeepWhatWasDone)
{
    TCreateOutSidController c = Controller(TCreateOutSidController::TDirection::Forward);
    c.Show();
    EXPECT_FALSE(c.Start());
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("请输入单号规则、起始单号."));
    c.SetTemplateName(QStringLiteral("没有的模板"));
    c.SetStartNumber(QStringLiteral("0001"));
    EXPECT_FALSE(c.Start());
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("请下拉选择单号规则！"));
    // An unknown template name is cleared as well as refused, so the user has to pick one from the
    // list.
    EXPECT_TRUE(c.TemplateName().isEmpty());

    TCreateOutSidController reverse = Controller(TCreateOutSidController::TDirection::Reverse);
    reverse.Show();
    EXPECT_FALSE(reverse.Start());
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("请输入初始单号和单号规则"));
    reverse.SetTemplateName(QStringLiteral("圆通普通面单"));
    // The start is written to the first group before the next number is worked out from it. "12X"
    // has no successor, so the run fails at the second group with the first already stored.
    reverse.SetStartNumber(QStringLiteral("12X"));
    EXPECT_FALSE(reverse.Start());
    EXPECT_TRUE(prompts.Said.takeLast().contains(QStringLiteral("12X")));
    // The first group got the unreadable start as it was typed; the others keep their old numbers.
    EXPECT_EQ(OutSid("T1"), "12X");
    EXPECT_EQ(OutSid("T2"), "OLD");

    // Orders of a thermal print keep their numbers: refused with the message, nothing written, and the
    // program (this test) goes on.
    Exec(QStringLiteral("UPDATE top_trade SET top_print_type = 'CaiNiaoNewHot', top_print_logistics_status = 1 WHERE top_tid = 'T3'"));
    c.SetTemplateName(QStringLiteral("圆通普通面单"));
    // The start 0001 is still set from the earlier attempt. One thermal order blocks the whole
    // selection, so group 2 stays unwritten as well.
    EXPECT_FALSE(c.Start());
    EXPECT_EQ(prompts.Said.takeLast(), TCreateOutSidController::ThermalPrintedMessage);
    EXPECT_EQ(OutSid("T3"), "OLD");
    EXPECT_EQ(OutSid("T2"), "OLD");

    Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 0, top_lock_uid = ''"));
    EXPECT_FALSE(c.Start());
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("请选中要生成单号的订单"));
}

// A template whose courier has no numbering rule would give "0" to every group after the first: refused
// before any group is written, in both directions.
TEST_P(CreateOutSidTest, ACourierWithoutANumberingRuleIsRefusedBeforeAnyGroupIsWritten)
{
    TLogisticsCompanyApi::Insert(QStringLiteral("987654"), QStringLiteral("XYZ"), QStringLiteral("某某快递"), QStringLiteral("某某"),
                                 QStringLiteral("PuTongXyz"), QStringLiteral("某某普通面单"), 1, 1, QString(), QString(), &Db());
    // Each direction has its own order and its own messages, so the refusal is checked in both,
    // and all four orders must still read OLD after each.
    for (const auto direction : {TCreateOutSidController::TDirection::Forward, TCreateOutSidController::TDirection::Reverse}) {
        TCreateOutSidController c = Controller(direction);
        c.Show();
        c.SetTemplateName(QStringLiteral("某某普通面单"));
        c.SetStartNumber(QStringLiteral("0001"));
        EXPECT_FALSE(c.Start());
        EXPECT_EQ(prompts.Said.takeLast(), TCreateOutSidController::NoRuleMessage.arg(QStringLiteral("某某普通面单")));
        for (const char *tid : {"T1", "T2", "T2b", "T3"})
            EXPECT_EQ(OutSid(tid), "OLD") << tid;
        // The counter is shared by both controllers, so 0 means that neither refusal refreshed the
        // grid.
        EXPECT_EQ(refreshed, 0);
    }
}

VELMORA_DB_TEST_SUITE(CreateOutSidTest);
