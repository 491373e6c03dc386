// The error window: the error text at once, the report and the solutions the vendor answers with (against
// vendor-sim), each solution record's line, the header when there is none, the help link of a domain error
// offered only when it is an address, the menu's signals, and the restart as a new process only after the
// seller said yes.
#include "orders/workspace/main/exception_form.h"

#include "platform/model/shop_exception.h"
#include "sim_test.h"
#include "support/wait_until.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Hooks that answer as told and record what the window asked for.
struct TExceptionHooks {
    // These defaults describe a report that was given an id and an answer that succeeded with no
    // records. The lambdas read the fields when they run, so a test may change them after the
    // hooks were handed over, as the restart test does with yes.
    QString reportId = QStringLiteral("E-1");
    bool success = true;
    TJson solutions = TJson::Array();
    QStringList raised, opened;
    int restarts = 0;
    bool yes = false;
    QStringList asked;

    // The lambdas capture this object's address, so it has to outlive the form or controller that
    // receives them. The tests declare it before the form or controller, which makes it the last
    // of the two to be destroyed.
    TExceptionController::THooks Hooks()
    {
        TExceptionController::THooks hooks;
        hooks.Report = [this](const std::exception &) { return reportId; };
        // The callback runs inside the request itself, before this hook returns, so code that uses
        // it must be ready for an answer that needs no waiting.
        hooks.Solutions = [this](const QString &, std::function<void(bool, const TJson &)> answer) { answer(success, solutions); };
        hooks.Raise = [this](const QString &signal) { raised << signal; };
        hooks.OpenHelp = [this](const QString &caption, const QString &url) { opened << caption + u' ' + url; };
        // The question is recorded before the answer is given, so a refused question is counted
        // too.
        hooks.Ask = [this](const QString &, const QString &question) {
            asked << question;
            return yes;
        };
        hooks.Restart = [this] { ++restarts; };
        return hooks;
    }
};

// The name becomes part of the test's name, so it must be unique in the table and use letters,
// digits and underscores only, as GoogleTest requires. The record is JSON text, and the line is
// the exact text expected for it.
struct TSolutionCase {
    const char *name;
    const char *record;
    const char *line;
};
// The rows pin how a status is read: "FIXED" in capitals must act like "fixed", and "wontfix"
// without text falls back to a sentence that sends the seller to support. Another status gives its
// bare text without the two leading spaces, or an empty line when it has none.
const TSolutionCase SolutionCases[] = {
    {"FixedAloneIsOneLine", R"({"status":"fixed","fixedTime":"2026-11-01"})", "  该问题已经于 2026-11-01 修复"},
    {"FixedWithVersionAndText", R"({"status":"FIXED","fixedTime":"2026-11-01","fixedVer":"2.1.0","solution":"请升级"})",
     "  该问题已经于 2026-11-01 修复，请更新程序到 2.1.0 以后的版本解决此问题。\r\n更多说明：请升级"},
    {"WontfixWithText", R"({"status":"wontfix","solution":"请重装打印组件"})", "  请重装打印组件"},
    {"WontfixWithoutText", R"({"status":"wontfix"})", "  该问题暂不修复，请联系客服解决此问题。"},
    {"AnyOtherStatusIsItsText", R"({"status":"open","solution":"处理中"})", "处理中"},
    {"NothingToSay", R"({"status":"open"})", ""},
};

class SolutionTextTest : public testing::TestWithParam<TSolutionCase> {};

TEST_P(SolutionTextTest, EachRecordGivesItsLine)
{
    EXPECT_EQ(TExceptionController::SolutionText(TJson::Parse(QByteArray(GetParam().record))), QString::fromUtf8(GetParam().line));
}

// Without this name function GoogleTest would number the cases; with it a failure names the row,
// such as NothingToSay.
INSTANTIATE_TEST_SUITE_P(Table, SolutionTextTest, testing::ValuesIn(SolutionCases),
                         [](const testing::TestParamInfo<TSolutionCase> &i) { return std::string(i.param.name); });

TEST(ExceptionFormTest, TheErrorShowsAtOnceAndTheSolutionsAsTheyArrive)
{
    TExceptionHooks hooks;
    hooks.solutions.Add(TJson::Parse(QByteArray(R"({"status":"fixed","fixedTime":"2026-11-01"})")));
    hooks.solutions.Add(TJson::Parse(QByteArray(R"({"status":"open"})")));
    TfrmException form(hooks.Hooks());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("未知错误"));
    EXPECT_EQ(form.Header()->text(), TExceptionController::WaitingText);
    // The pointer is kept in a variable because the repeat further down has to pass the very same
    // exception object; a second make_exception_ptr would create a different one.
    const std::exception_ptr error = std::make_exception_ptr(std::runtime_error("数据库连接已断开"));
    form.SetError(error, QStringLiteral("数据库连接已断开"));
    EXPECT_TRUE(form.Errors()->toPlainText().contains(QStringLiteral("【错误信息】")));
    // This holds only while no solution section follows the message. The hook answers at once, so
    // it also pins that the solutions are not in the text yet when SetError returns.
    EXPECT_TRUE(form.Errors()->toPlainText().endsWith(QStringLiteral("  数据库连接已断开")));
    ASSERT_TRUE(WaitUntil([&] { return form.Controller().Answered(); }));
    EXPECT_EQ(form.Header()->text(), TExceptionController::SolvedText);
    // The text is compared on the controller because QPlainTextEdit hands its text back with plain
    // "\n" line ends, and the "\r\n" would be lost.
    EXPECT_EQ(form.Controller().Errors(),
              QStringLiteral("\r\n【错误信息】\r\n  数据库连接已断开\r\n【解决方案】\r\n  该问题已经于 2026-11-01 修复\r\n"))
        << "the record that says nothing adds no line";
    EXPECT_EQ(form.Controller().ReportId(), QStringLiteral("E-1"));
    EXPECT_FALSE(form.OpenHelpAction()->isVisible());
    // The same error again changes nothing.
    const QString shown = form.Controller().Errors();
    // The text was copied just before this call, so a second error section or a fall back to the
    // error alone would both show up as a difference.
    form.SetError(error, QStringLiteral("数据库连接已断开"));
    EXPECT_EQ(form.Controller().Errors(), shown);
}

TEST(ExceptionFormTest, WithoutASolutionTheSellerIsSentToSupport)
{
    TExceptionHooks hooks;
    hooks.success = false;
    TExceptionController controller(hooks.Hooks());
    controller.SetError(std::make_exception_ptr(std::runtime_error("x")), QStringLiteral("x"));
    // A failed answer must count as answered too, otherwise the window would stay on its waiting
    // header and this wait would run out.
    ASSERT_TRUE(WaitUntil([&] { return controller.Answered(); }));
    EXPECT_EQ(controller.Header(), TExceptionController::UnsolvedText);
    EXPECT_FALSE(controller.Errors().contains(QStringLiteral("【解决方案】")));
}

TEST(ExceptionFormTest, TheMenuRaisesItsSignalsOpensTheHelpLinkAndRestartsOnlyAfterYes)
{
    TExceptionHooks hooks;
    TExceptionController controller(hooks.Hooks());
    // A plain sentence as the help text offers no link; an address does.
    controller.SetError(std::make_exception_ptr(EShopException(-1, QStringLiteral("授权失败"), QStringLiteral("请重新授权"))),
                        QStringLiteral("授权失败"));
    EXPECT_FALSE(controller.HasHelpLink());
    // This is a new exception object under the same message, so it must replace the previous error
    // and take the link from its own help text, although the displayed message is equal.
    controller.SetError(std::make_exception_ptr(EShopException(-1, QStringLiteral("授权失败"), QStringLiteral("https://www.velmora.net/help/auth"))),
                        QStringLiteral("授权失败"));
    EXPECT_TRUE(controller.HasHelpLink());
    controller.OpenHelpUrl();
    EXPECT_EQ(hooks.opened, QStringList{QStringLiteral("打开链接 https://www.velmora.net/help/auth")});

    int closed = 0;
    // The counter runs to the end of the test: the update and the contact command make 2, the
    // refused restart adds nothing, and the confirmed one makes 3.
    QObject::connect(&controller, &TExceptionController::CloseRequested, [&closed] { ++closed; });
    controller.CheckUpdate();
    controller.ContactUs();
    EXPECT_EQ(hooks.raised, (QStringList{QStringLiteral("System.Upgrade"), QStringLiteral("System.ContactUs")}));
    EXPECT_EQ(closed, 2);

    controller.RestartProgram();
    EXPECT_EQ(hooks.asked, QStringList{TExceptionController::RestartQuestion});
    EXPECT_EQ(hooks.restarts, 0) << "No: nothing happens";
    hooks.yes = true;
    controller.RestartProgram();
    EXPECT_EQ(hooks.restarts, 1);
    EXPECT_EQ(closed, 3);
}

// The window's own report and solution request against the vendor's gateway.
class ExceptionReportTest : public SimTest {};

TEST_F(ExceptionReportTest, TheErrorIsReportedAndTheServersSolutionShown)
{
    SignIn();
    // The report names this computer's push client, as the program's does.
    TVlmHelper::SetPushClientIdSource([] { return QStringLiteral("velmora-test-client"); });
    // The answer has to be in the simulator before SetError starts the report. It is stored under
    // "*" because the id that the solutions will be asked with is not known until the report has
    // been made.
    sim.WithState([](TSimState &state) {
        TJson solution = TJson::Object();
        solution.Add("status", "fixed");
        solution.Add("fixedTime", "2026-10-01");
        solution.Add("fixedVer", "3.0");
        TJson list = TJson::Array();
        list.Add(solution);
        state.data.ForcePath("exceptionSolutions").Set("*", list);
    });
    TExceptionController controller;
    controller.SetError(std::make_exception_ptr(std::runtime_error("打印组件未响应")), QStringLiteral("打印组件未响应"));
    ASSERT_TRUE(WaitFor([&] { return controller.Answered(); }, 30000));
    EXPECT_EQ(sim.CountFor("ExceptionLogAdd"), 1);
    // This ties the two requests together: the solutions must be asked for with the id that the
    // controller kept from its report.
    EXPECT_EQ(sim.RequestsFor("ExceptionSolutionGet").value(0).Param("errorId"), controller.ReportId());
    EXPECT_TRUE(controller.Errors().contains(QStringLiteral("  该问题已经于 2026-10-01 修复，请更新程序到 3.0 以后的版本解决此问题。")));
    EXPECT_EQ(controller.Header(), TExceptionController::SolvedText);
    // The source is set through a static function and would outlast this test, so it is cleared
    // for the tests that follow.
    TVlmHelper::SetPushClientIdSource(nullptr);
}

} // namespace
