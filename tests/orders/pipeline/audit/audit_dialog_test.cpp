// The audit run without its window (its switches, the order of the run, the counts and what it tells the
// main window) and the seller's keyword rule windows (the add/edit checks, the batch entry, moving,
// deleting, and the rules exported and imported), on both backends.
#include "orders/pipeline/audit/do_exception_tid_controller.h"
#include "orders/pipeline/audit/physical_key_show_controller.h"

#include "data/db_test.h"
#include "data/grids/grid_model.h"
#include "data/query/aq_api.h"
#include "data/schema_test_support.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/json.h"
#include "test_prompts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives each test its own settings files and a controller whose callbacks are recorded: the rules
// in the order they ran, the tab captions and the number of refreshes.
class AuditDialogTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        ini = std::make_unique<TIniApi>(dir.filePath("setup.ini"));
        settings = std::make_unique<TLocalSettings>(dir.filePath("config.settings"));
        controller = std::make_unique<TDoExceptionTidController>(ini.get(), settings.get(), &Db());
        // Changed can be called several times while one rule is running. A rule is noted only when
        // it differs from the last one, so each run of it appears once.
        controller->Changed = [this] {
            for (int n = 1; n <= TDoExceptionTidController::RuleCount; ++n)
                if (controller->Result(n).State == TDoExceptionTidController::TState::Running &&
                    (ran.isEmpty() || ran.last() != n))
                    ran << n;
        };
        controller->SetAuditTabCaption = [this](const QString &caption) { captions << caption; };
        controller->RefreshOrders = [this] { ++refreshes; };
    }
    // Of the three orders T1 and T2 are each caught by one rule. T3 has nothing to object to and
    // must not be counted.
    void Seed()
    {
        // A refund after printing (rule 1) and a refusing buyer in another group (rule 13); the message
        // names no courier, so rule 8 leaves it alone whichever marketplaces an earlier test registered.
        Exec("INSERT INTO top_trade (top_trade_id, top_tid, top_xuhao, top_status, top_print_logistics_status, "
             "top_print_invoice_status, top_exception_status, top_exception_memo, top_buyer_message) VALUES "
             "(1, 'T1', 1, 'WAIT_SELLER_SEND_GOODS', 1, 0, 0, '', ''), "
             "(2, 'T2', 2, 'WAIT_SELLER_SEND_GOODS', 0, 0, 0, '', '别发货了'), "
             "(3, 'T3', 3, 'WAIT_SELLER_SEND_GOODS', 0, 0, 0, '', '')");
        // Rule 1 needs both halves: the refund asked for on this line and the printed logistics
        // status of T1 above.
        Exec("INSERT INTO top_order (top_tid, top_xuhao, top_oid, top_status, top_refund_status, top_title, top_num) VALUES "
             "('T1', 1, 'O1', 'WAIT_SELLER_SEND_GOODS', 'WAIT_SELLER_AGREE', '衬衫', 1)");
    }

    // The controller holds plain pointers to the two settings objects. Members are destroyed in
    // reverse order, so it goes before them, and the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<TIniApi> ini;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<TDoExceptionTidController> controller;
    QList<int> ran;
    QStringList captions;
    int refreshes = 0;
};
VELMORA_DB_TEST_SUITE(AuditDialogTest);

} // namespace

TEST_P(AuditDialogTest, AFreshSettingsFileTicksTheFirstRuleAndADownloadIsAuditedByIt)
{
    controller->FormShow();
    for (int n = 1; n <= TDoExceptionTidController::RuleCount; ++n)
        EXPECT_EQ(controller->Checked(n), n == 1) << n;
    EXPECT_TRUE(controller->GetNeedCheck()) << "the box shows the first rule on: the check follows a download";

    controller->SetChecked(1, false);
    // The default is true, so false can only come from a value that was written. The checks for
    // rules 18 and 13 use the opposite default for the same reason.
    EXPECT_FALSE(ini->ReadBool(TDoExceptionTidController::Section, "DoRefundAfterPrinted", true)) << "written at the click";
    EXPECT_FALSE(controller->GetNeedCheck());
    controller->SetChecked(18, true);
    EXPECT_TRUE(settings->BoolByPath("Trade.Exceptions.ProvinceMismatch", false)) << "the last rule is a local setting";
    EXPECT_TRUE(controller->GetNeedCheck());
    controller->SetChecked(18, false);
    controller->SetChecked(13, true);
    EXPECT_TRUE(ini->ReadBool(TDoExceptionTidController::Section, "DoBuyerMessageContainNoKeywordTidEnabled", false));

    // A window shown again reads its boxes from the switches.
    TDoExceptionTidController other(ini.get(), settings.get(), &Db());
    other.FormShow();
    EXPECT_FALSE(other.Checked(1));
    EXPECT_TRUE(other.Checked(13));
}

TEST_P(AuditDialogTest, TheTickedRulesRunInTheirOrderWithTheirCounts)
{
    Seed();
    Exec("INSERT INTO top_shop (top_seller_nick, top_shop_kind) VALUES ('淘宝店', 'Top')");
    controller->FormShow();
    // Every rule is ticked, so rule 12 missing from the run can only be due to the shop.
    for (int n = 1; n <= TDoExceptionTidController::RuleCount; ++n)
        controller->SetChecked(n, true);
    EXPECT_EQ(controller->SellerNicks(), QStringList({"淘宝店"}));
    controller->SetSellerNick("  ");  // no shop chosen: rule 12 does not run
    controller->Start();

    // The list is compared as a whole, so it checks the order and that no rule ran twice, besides
    // which ones ran.
    QList<int> expected;
    for (int n = 1; n <= TDoExceptionTidController::RuleCount; ++n)
        if (n != 12)
            expected << n;
    EXPECT_EQ(ran, expected);
    // A rule that was passed over has no state and no label. That differs from a rule that ran and
    // found nothing, which says 0 orders, as rule 9 does.
    EXPECT_EQ(controller->Result(12).State, TDoExceptionTidController::TState::None);
    EXPECT_TRUE(controller->Result(12).Label.isEmpty());
    EXPECT_EQ(controller->Result(1).Label, QStringLiteral("处理 1 个订单"));
    EXPECT_TRUE(controller->Result(1).Marked());
    EXPECT_EQ(controller->Result(13).Label, QStringLiteral("处理 1 个订单"));
    EXPECT_EQ(controller->Result(9).Label, QStringLiteral("处理 0 个订单"));
    EXPECT_FALSE(controller->Result(9).Marked());
    // The sum of the rules' counts: one order from rule 1 and one from rule 13.
    EXPECT_EQ(controller->Total(), 2);
    EXPECT_EQ(captions, QStringList({"等待审核订单（2）"}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(controller->ButtonsEnabled());

    // A run that marks nothing leaves the caption and still refreshes the orders.
    controller->Start();
    EXPECT_EQ(controller->Total(), 0);
    EXPECT_EQ(captions.size(), 1);
    EXPECT_EQ(refreshes, 2);
}

TEST_P(AuditDialogTest, ARuleThatFailsEndsTheRunThereAndTheButtonsComeBack)
{
    Seed();
    controller->FormShow();
    // Rule 1 is already ticked by the fresh settings file, so four rules are due: 1, 13, 15 and
    // 16.
    controller->SetChecked(13, true);
    controller->SetChecked(15, true);
    controller->SetChecked(16, true);
    // Rule 15 needs this table and fails without it. Rule 13 comes before it and is done by then;
    // rule 16 comes after it and must not start.
    Exec("DROP TABLE top_physical_key");
    // Asks the connection that the run uses, because SQLite keeps this setting per connection. The
    // statement exists only there, so on PostgreSQL it is neither run nor compared.
    const auto cacheSize = [&] {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("PRAGMA cache_size")).Open();
        return q.Data().Value(0, 0).toLongLong();
    };
    const qint64 cache = Db().Dialect().IsSqlite() ? cacheSize() : 0;
    EXPECT_ANY_THROW(controller->Start());
    if (Db().Dialect().IsSqlite()) {
        EXPECT_EQ(cacheSize(), cache) << "the run's wider page cache is given back, also after a failed rule";
    }
    EXPECT_TRUE(controller->ButtonsEnabled());
    // The failure does not take back what was done: rule 13 keeps its count, while the failed rule
    // and the one after it show nothing.
    EXPECT_EQ(controller->Result(13).Label, QStringLiteral("处理 1 个订单"));
    EXPECT_TRUE(controller->Result(15).Label.isEmpty());
    EXPECT_TRUE(controller->Result(16).Label.isEmpty());
    // The exception leaves Start before the refresh, which belongs to a run that reached its end.
    EXPECT_EQ(refreshes, 0);
}

namespace {

// Rules reads the table anew on each call and not a window's model, so it shows what was stored.
// The order of the entries is the stored order, which the tests for moving rely on.
class KeywordRulesWindowTest : public ShippedDbTest {
protected:
    QStringList Rules()
    {
        QStringList out;
        for (const TPhysicalKeyRule &rule : TPhysicalKeyApi(&Db()).Rules())
            out << rule.Field + u'|' + rule.Key + u'|' + rule.Memo;
        return out;
    }
    QTemporaryDir dir;
    TTestPrompts prompts;
};
VELMORA_DB_TEST_SUITE(KeywordRulesWindowTest);

// One attempt to add a rule and the message expected for it; the success message also stands for
// Ok returning true.
struct TAddCase {
    const char *field, *keyword, *reason, *message;
};

} // namespace

TEST_P(KeywordRulesWindowTest, TheAddDialogChecksItsTextsInOrder)
{
    TPhysicalKeyApi api(&Db());
    // The rule that the sixth case runs into.
    api.Insert("top_buyer_message", "拒收", "买家拒收");
    TPhysicalAddEditKeyController dialog(api, prompts);
    // Each refused case is in order up to the check it is meant for, so the table also fixes the
    // sequence of the checks. In the sixth the blanks around 拒收 are dropped before the comparison,
    // which makes it a duplicate.
    const std::vector<TAddCase> cases = {
        {" ", "x", "r", "请选择检测字段"},
        {"买家年龄", "x", "r", "程序异常,您输入字段,在数据库中不存在,请正确下拉选择"},
        {"买家留言", " ", "r", "请输入关键词,关键词不能为空"},
        {"旗帜颜色", "粉色", "r", "旗帜颜色范围：灰色,红色,黄色,绿色,蓝色,紫色；请重新输入."},
        {"买家留言", "别发", " ", "请输入待审核原因,不能为空."},
        {"买家留言", " 拒收 ", "r", "检测字段: 买家留言 对应关键词: 拒收 已经存在,请不要重复添加！"},
        {"旗帜颜色", "红色", "红旗", "操作成功"},
    };
    for (const TAddCase &c : cases) {
        // Starts every case afresh with the default reason, so nothing typed in the case before
        // carries over.
        dialog.StartAdd();
        EXPECT_EQ(dialog.Reason, QStringLiteral("缺货中"));
        dialog.FieldDisplay = QString::fromUtf8(c.field);
        dialog.Keyword = QString::fromUtf8(c.keyword);
        dialog.Reason = QString::fromUtf8(c.reason);
        EXPECT_EQ(dialog.Ok(), QString::fromUtf8(c.message) == QStringLiteral("操作成功")) << c.message;
        EXPECT_EQ(prompts.Last(), QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(TPhysicalAddEditKeyController::FlagHintVisible("旗帜颜色"));
    EXPECT_FALSE(TPhysicalAddEditKeyController::FlagHintVisible("买家留言"));
    // The default reason comes first, then those of the stored rules. The reason "r" is missing
    // because none of its cases was stored.
    EXPECT_EQ(dialog.ReasonChoices(), QStringList({"缺货中", "买家拒收", "红旗"}));

    // An edit of the reason alone is taken; an edit onto another rule's pair is refused.
    const std::vector<TPhysicalKeyRule> rules = api.Rules();
    // The pair of field and keyword stays the same here, so the check for duplicates must not
    // count the rule against itself.
    dialog.StartEdit(rules[0]);
    EXPECT_EQ(dialog.FieldDisplay, QStringLiteral("买家留言"));
    dialog.Reason = "拒收件";
    EXPECT_TRUE(dialog.Ok());
    // The red flag rule is moved onto the pair of rule 0. The refusal leaves it as it was, which
    // the list below shows.
    dialog.StartEdit(rules[1]);
    dialog.FieldDisplay = "买家留言";
    dialog.Keyword = "拒收";
    EXPECT_FALSE(dialog.Ok());
    EXPECT_EQ(Rules(), QStringList({"top_buyer_message|拒收|拒收件", "top_seller_flag|红色|红旗"}));

    TPhysicalKeyBatchEditController batch(api, prompts);
    batch.FieldDisplay = "商品标题";
    batch.Reason = "　 ";  // a full-width blank is no reason
    // One keyword per line. The empty line counts for nothing, which leaves three.
    batch.Keywords = "赠品\n\n 试用装 \r\n拒收";
    EXPECT_FALSE(batch.Ok());
    EXPECT_EQ(prompts.Last(), QStringLiteral("请输入有效的待审核原因。"));
    // The reason is valid now, so the refusal comes from the field: 标题 is not one of the names
    // offered.
    batch.FieldDisplay = "标题";
    batch.Reason = "赠品";
    EXPECT_FALSE(batch.Ok());
    EXPECT_EQ(prompts.Last(), QStringLiteral("请先选择一个有效的检测字段。"));
    batch.FieldDisplay = "商品标题";
    EXPECT_TRUE(batch.Ok());
    // Two rules from before and three new ones. 拒收 is accepted again because it is a duplicate
    // only together with the same field.
    EXPECT_EQ(Rules().size(), 5);
}

TEST_P(KeywordRulesWindowTest, RulesMoveDeleteAndTravelAsJsonFiles)
{
    TPhysicalKeyShowController window(prompts, &Db());
    TPhysicalKeyApi &api = window.Api();
    // The rules are stored before Open, which loads them into the grid in this order.
    api.Insert("top_title", "赠品", "含赠品");
    api.Insert("top_buyer_message", "别发", "买家拒收");
    api.Insert("top_seller_memo", "加急", "加急件");
    window.Open();
    window.SetCurrentRow(0);
    EXPECT_FALSE(window.CanMoveUp());
    window.MoveUp();  // nothing to do on the first row
    EXPECT_EQ(Rules().first(), QStringLiteral("top_title|赠品|含赠品"));
    window.MoveDown();
    EXPECT_EQ(window.CurrentRow(), 1) << "the cursor goes with the rule";
    EXPECT_EQ(Rules(), QStringList({"top_buyer_message|别发|买家拒收", "top_title|赠品|含赠品", "top_seller_memo|加急|加急件"}));
    window.SetCurrentRow(2);
    EXPECT_FALSE(window.CanMoveDown());

    // Delete asks first, and a no leaves all three rules in place.
    prompts.answer = false;
    window.Delete();
    EXPECT_EQ(Rules().size(), 3);
    prompts.answer = true;
    window.Delete();
    EXPECT_EQ(window.CurrentRow(), 1) << "the last row when the row number is gone";
    EXPECT_EQ(Rules().size(), 2);

    // Neither keyword contains 拒; the match is in the reason 买家拒收, so the search covers that
    // column too.
    window.Search("拒");
    EXPECT_EQ(window.Model().rowCount(), 1);
    // A blank search brings all rules back.
    window.Search("  ");
    EXPECT_EQ(window.Model().rowCount(), 2);

    // The name is given without an ending and the file gets .txt.
    ASSERT_TRUE(window.Export(dir.filePath("rules")));
    EXPECT_EQ(prompts.Last(), QStringLiteral("导出成功"));
    QFile exported(dir.filePath("rules.txt"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    TJson read;
    // The first three bytes are the UTF-8 mark checked above. They are not part of the JSON and
    // are cut off before parsing.
    ASSERT_TRUE(read.TryParse(bytes.mid(3)));
    ASSERT_EQ(read.Count(), 2);
    // The export follows the order after the move, so 别发 comes first.
    EXPECT_EQ(read[0].ValueByName("top_key"), QStringLiteral("别发"));

    // A file made by hand: a known rule, a new one, a column that is not testable, a duplicate pair.
    QFile hand(dir.filePath("hand.txt"));
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    // Written without the UTF-8 mark that an export has, so Import has to take both forms.
    hand.write(R"([{"top_field":"top_title","top_key":"赠品","top_exception_memo":"又一条"},
                   {"top_field":"top_outer_iid","top_key":"A-01","top_exception_memo":"停售编码"},
                   {"top_field":"top_status);DELETE FROM top_trade;--","top_key":"x","top_exception_memo":"注入"},
                   {"top_field":"top_outer_iid","top_key":"A-01","top_exception_memo":"重复"}])");
    // Writes are buffered, so the file has to be closed before Import opens it.
    hand.close();
    ASSERT_TRUE(window.Import(hand.fileName()));
    EXPECT_EQ(prompts.Last(), QStringLiteral("导入成功"));
    // Two rules and one new one. The known pair keeps its reason 含赠品, the unknown column is left
    // out, and of the two equal pairs the first one counts. None of this makes Import return
    // false.
    EXPECT_EQ(Rules(), QStringList({"top_buyer_message|别发|买家拒收", "top_title|赠品|含赠品", "top_outer_iid|A-01|停售编码"}));

    // A broken file adds nothing.
    QFile broken(dir.filePath("broken.txt"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text breaks off inside the first object. Its field and keyword could already be read,
    // yet 新 must not be stored.
    broken.write(R"([{"top_field":"top_title","top_key":"新")");
    broken.close();
    EXPECT_FALSE(window.Import(broken.fileName()));
    EXPECT_EQ(Rules().size(), 3);

    window.Clear();
    EXPECT_TRUE(Rules().isEmpty());
    EXPECT_EQ(prompts.Last(), QStringLiteral("操作成功"));
}
