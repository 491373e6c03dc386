// The questions of "打印订单" before its window opens, on both backends: the refunded or closed lines of
// the selected parcels cleaned up on Yes, a reprint asked about and, for an account with a repeat-print
// password, allowed only with it; shipping lists printed before asked about.
#include "data/table_api.h"
#include "db_test.h"
#include "schema_test_support.h"
#include "orders/workspace/commands/print_command_checks.h"
#include "server/global_api.h"
#include "workspace_test_support.h"

#include <optional>

namespace {

// SetUp hands this id to the session and the test inserts its order under it. The last check
// spells 'me' out in its SQL, so change both together.
const QString ChecksMe = QStringLiteral("me");

// Answers each question by the start of its text, records the questions, the messages and the password
// boxes.
class TChecksPrompts : public IMainPrompts {
public:
    void Inform(const QString &, const QString &text) override { informs << text; }
    // The text is recorded before an answer is looked up, so an unexpected question still reaches
    // asks and fails the comparison. Without a matching answer the reply is No.
    bool Ask(const QString &, const QString &text) override
    {
        asks << text;
        for (const auto &[start, yes] : answers)
            if (text.startsWith(start))
                return yes;
        return false;
    }
    void Error(const QString &, const QString &) override {}
    void CopyToClipboard(const QString &) override {}
    bool InputSecret(const QString &title, const QString &, QString &text) override
    {
        // Recorded before the cancel check: ReprintPasswordCancelled still expects one box.
        secretBoxes << title;
        // No value means cancel and leaves text untouched; an empty string would instead count as
        // a confirmed blank entry.
        if (!secret)
            return false;
        text = *secret;
        return true;
    }

    QList<QPair<QString, bool>> answers;
    std::optional<QString> secret;
    QStringList informs, asks, secretBoxes;
};

struct TChecksCase {
    const char *name;
    const char *mark;              // the selected order's state: "" none, "refund", "printed", "listed"
    // Has no effect when mark is empty, as no answer is registered then.
    bool yes;                      // the answer to its question
    // Empty stands for an account without a password, so no password box is expected.
    const char *key;               // the account's repeat-print password
    std::optional<const char *> entry;  // what the seller types into the password box (none: cancels)
    bool prints;
    // Each case starts with two lines; only a refund answered Yes brings them down to 1.
    int linesLeft;                 // the selected order's lines afterwards
    const char *message;           // the message shown, if any
};

// The "listed" rows set a key but no entry: printing again after Yes shows that shipping lists
// never reach the password box.
const TChecksCase ChecksCases[] = {
    {"NothingToAsk", "", true, "", std::nullopt, true, 2, ""},
    {"RefundedLinesCleanedOnYes", "refund", true, "", std::nullopt, true, 1, ""},
    {"RefundedLinesKeptOnNo", "refund", false, "", std::nullopt, true, 2, ""},
    {"ReprintDeclined", "printed", false, "", std::nullopt, false, 2, ""},
    {"ReprintWithoutAPassword", "printed", true, "", std::nullopt, true, 2, ""},
    {"ReprintPasswordCancelled", "printed", true, "r-1", std::nullopt, false, 2, ""},
    {"ReprintPasswordWrong", "printed", true, "r-1", "r-2", false, 2, "重复打印密码错误，不允许操作！"},
    {"ReprintPasswordRight", "printed", true, "r-1", "r-1", true, 2, ""},
    {"ShippingListAgainDeclined", "listed", false, "r-1", std::nullopt, false, 2, ""},
    {"ShippingListAgain", "listed", true, "r-1", std::nullopt, true, 2, ""},
};

class PrintCommandChecksTest : public DbCaseTest<TChecksCase> {
protected:
    void SetUp() override
    {
        DbCaseTest<TChecksCase>::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it touches the database.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        TableApiSession::SetUserIdSource([] { return ChecksMe; });
    }
    void TearDown() override
    {
        // The key and the user id source are set through static calls and would outlive the case,
        // so both are reset before the next one.
        TGlobalApi::SetReprintKey(QString());
        TableApiSession::SetUserIdSource(nullptr);
        DbCaseTest<TChecksCase>::TearDown();
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }
};

// Stores one order with two lines, puts it in the state named by mark, scripts the answers, runs
// the checks once, then compares the result, the recorded prompts and the rows left in the
// database.
TEST_P(PrintCommandChecksTest, AsksInTheirOrderAndPrintsOnlyWhenAllowed)
{
    const TChecksCase &c = TestCase();
    TTradeRecord row;
    row.Tid = QStringLiteral("P1");
    row.XuHao = 7;
    row.ShopKind = QStringLiteral("NoShop");
    row.SellerNick = QStringLiteral("线下店");
    InsertWaitingOrder(row, ChecksMe, QStringLiteral("连衣裙"));
    // The second line shares Tid and XuHao with the order. The refund case marks only this one, so
    // cleaning leaves the other line and the order keeps its content.
    TOrderLineRecord second;
    second.Tid = row.Tid;
    second.Oid = QStringLiteral("P1-2");
    second.XuHao = row.XuHao;
    second.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    second.Title = QStringLiteral("丝巾");
    second.Num = 1;
    TOrderApi().Insert(second);
    const QString mark = QString::fromLatin1(c.mark);
    // The top_trade updates need no WHERE because the test inserts a single order.
    if (mark == QLatin1String("refund"))
        Exec(QStringLiteral("UPDATE top_order SET top_refund_status = 'SUCCESS' WHERE top_oid = 'P1-2'"));
    else if (mark == QLatin1String("printed"))
        Exec(QStringLiteral("UPDATE top_trade SET top_print_logistics_status = 1"));
    else if (mark == QLatin1String("listed"))
        Exec(QStringLiteral("UPDATE top_trade SET top_print_invoice_status = 1"));
    TGlobalApi::SetReprintKey(QString::fromLatin1(c.key));

    TChecksPrompts prompts;
    const QString question = mark == QLatin1String("refund")    ? TPrintCommandChecks::RefundQuestion
                             : mark == QLatin1String("printed") ? TPrintCommandChecks::ReprintQuestion
                             : mark == QLatin1String("listed")  ? TPrintCommandChecks::ListQuestion
                                                                : QString();
    // An empty start would match every text, since startsWith is true for an empty string, so
    // nothing is registered when no question is expected.
    if (!question.isEmpty())
        prompts.answers.append({question, c.yes});
    if (c.entry)
        prompts.secret = QString::fromLatin1(*c.entry);

    EXPECT_EQ(TPrintCommandChecks(prompts).Run(), c.prints);
    EXPECT_EQ(prompts.asks, question.isEmpty() ? QStringList() : QStringList{question});
    // The box is due only for a printed order, after Yes, with a key set. With "r-1" a wrong entry
    // "r-2" still gives one box, plus the message; a declined reprint gives none.
    const bool asksKey = mark == QLatin1String("printed") && c.yes && *c.key;
    EXPECT_EQ(prompts.secretBoxes, asksKey ? QStringList{TPrintCommandChecks::KeyTitle} : QStringList());
    // The messages are Chinese and need fromUtf8, while mark, key and entry are plain ASCII.
    EXPECT_EQ(prompts.informs, *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = 'P1'")), c.linesLeft);
    // Holds for every row, whether printing was allowed, refused or preceded by a cleanup.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid = 'me'")), 1) << "the selection stays";
}

VELMORA_DB_CASE_SUITE(PrintCommandChecksTest, TChecksCase, ChecksCases);

} // namespace
