// The staff accounts against vendor-sim: the list merged from the staff reply and the rights reply, the
// 28 rights submitted in their order with the repeat-print password, deletion, the staff editor's rules
// (the 25-character id, the password kept when the placeholder stays, a password taken as typed), and a
// signed-in staff account refused by the window and by the server.
#include "account_test.h"

#include "accounts/user_show_controller.h"
#include "accounts/user_zi_add_edt_controller.h"
#include "data/query/mem_table.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

namespace {

class TRecordedStaffPrompts : public IStaffPrompts {
public:
    void Inform(const QString &text) override { informed << text; }
    void Error(const QString &text) override { errors << text; }
    bool Ask(const QString &text) override
    {
        asked << text;
        return yes;
    }
    // Title and prompt are joined with "|" into the same list as the yes/no questions, so one
    // comparison checks both. A null secret means the input was cancelled, while an empty but
    // non-null one would count as entered.
    bool InputSecret(const QString &title, const QString &prompt, QString &value) override
    {
        asked << title + "|" + prompt;
        value = secret;
        return !secret.isNull();
    }
    // These lists only grow during a test: last() is the newest text, and an empty list proves
    // that nothing was shown since the test began.
    QStringList informed, errors, asked;
    bool yes = true;
    QString secret;
};

class UserShowTest : public AccountTest {
protected:
    // Returns void because ASSERT macros can only be used in a function without a return value.
    void SignInAs(const QString &user, const QString &password)
    {
        ASSERT_TRUE(TVlmHelper::GetCurrent().Login(user, password, QString(), QString(), false, QString()));
    }
    // Adds a staff account through the editor.
    bool AddStaff(const QString &name, const QString &password, const QString &mobile, const QString &memo)
    {
        // A new editor for each call, so nothing typed in an earlier, refused attempt carries over
        // into the next.
        TUserZiAddEdtController editor(staffPrompts);
        editor.Prepare(QStringLiteral("Add"));
        editor.staffName = name;
        editor.password = password;
        editor.mobile = mobile;
        editor.memo = memo;
        return editor.Save();
    }
    // Gives the zero-based row of a full account id, or -1 when it is absent. Look the row up
    // again after a Reload instead of keeping the old number.
    int RowOf(const QString &uid)
    {
        TMemTable &table = dm->UserShowFmt();
        for (int row = 0; row < table.RecordCount(); ++row)
            if (table.Value(row, QStringLiteral("top_uid")).toString() == uid)
                return row;
        return -1;
    }
    // Copies the password out while inside the simulator's state callback. An unknown account
    // gives an empty string, so the tests also use this to tell whether an account still exists.
    QString SimPassword(const QString &userName)
    {
        QString password;
        sim.WithState([&](TSimState &state) {
            if (const TSimAccount *account = state.AccountByName(userName))
                password = account->password;
        });
        return password;
    }

    TRecordedStaffPrompts staffPrompts;
};

TEST_F(UserShowTest, TheListMergesTwoRepliesAndTheRightsGoBackInTheirOrder)
{
    TMemTable &table = dm->UserShowFmt();
    SignInAs(QStringLiteral("velmora"), QStringLiteral("velmora-pass"));
    ASSERT_TRUE(AddStaff(QStringLiteral("packer"), QStringLiteral("Pk#2026ab"), QStringLiteral("１３７００００１１１１"),
                         QStringLiteral("打包")));
    EXPECT_EQ(staffPrompts.informed.last(), QStringLiteral("增加成功"));

    TUserShowController list(table, staffPrompts);
    ASSERT_TRUE(list.Reload());
    ASSERT_EQ(table.RecordCount(), 2);  // the seeded staff account and the new one
    const int packer = RowOf(QStringLiteral("velmora:packer"));
    // Stops the test here when the row is missing, since the number is used below as a table row
    // and as an index into the requests.
    ASSERT_GE(packer, 0);
    // The staff reply gives the mobile (in ASCII form) and the memo; the new account has no rights yet.
    EXPECT_EQ(table.Value(packer, QStringLiteral("top_mobile")).toString(), QStringLiteral("13700001111"));
    EXPECT_EQ(table.Value(packer, QStringLiteral("top_user_memo")).toString(), QStringLiteral("打包"));
    EXPECT_FALSE(table.Value(packer, QStringLiteral("top_trade_add")).toBool());

    table.MoveTo(packer);
    list.SetAllRights(true);
    // Switched off after all rights were granted; the other way round, SetAllRights would turn it
    // on again. One false among the true values shows that each right travels with its own value.
    table.Edit({{QStringLiteral("top_item_inprice"), false}});
    // The blanks are there to be trimmed: "  rp-9 " is expected on the server as "rp-9", unlike a
    // login password, which keeps its blanks.
    staffPrompts.secret = QStringLiteral("  rp-9 ");
    list.SetRepeatKey();
    EXPECT_EQ(staffPrompts.asked.last(), QStringLiteral("重复打印权限|输入重复打印密码: "));
    ASSERT_TRUE(list.Submit());
    EXPECT_EQ(staffPrompts.informed.last(), TUserShowController::SubmitDone);

    const QList<TSimRequest> sets = sim.RequestsFor("UserRightsSet");
    ASSERT_EQ(sets.size(), 2);  // one per row, from the first
    // Submit sends one request per row in row order, so the row number also picks the request.
    const TSimRequest &set = sets[packer];
    EXPECT_EQ(set.Param("userName"), QStringLiteral("velmora:packer"));
    EXPECT_EQ(set.Param("reprintKey"), QStringLiteral("rp-9"));
    // The rights are the boolean parameters, so this filter drops userName and reprintKey and
    // keeps the names in the order they were sent.
    QStringList sent;
    for (int i = 0; i < set.params.Count(); ++i)
        if (set.params[i].IsBool())
            sent << set.params.NameAt(i);
    QStringList expected;
    for (const TRightKeys &keys : RightsTable())
        expected << QString::fromLatin1(keys.gatewayKey);
    // Comparing whole lists catches a missing, an extra and a misplaced right alike.
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(set.params["shopAdd"].AsBool());
    EXPECT_FALSE(set.params["itemInprice"].AsBool());

    // The rights reply brings the submitted rights back into the staff reply's rows.
    ASSERT_TRUE(list.Reload());
    const int again = RowOf(QStringLiteral("velmora:packer"));
    EXPECT_TRUE(table.Value(again, QStringLiteral("top_crm_manager")).toBool());
    EXPECT_FALSE(table.Value(again, QStringLiteral("top_item_inprice")).toBool());
    EXPECT_EQ(table.Value(again, QStringLiteral("top_repeat_key")).toString(), QStringLiteral("rp-9"));

    // Answering no must leave the row in place; the same call is then repeated with yes.
    staffPrompts.yes = false;
    table.MoveTo(again);
    EXPECT_FALSE(list.DeleteCurrent());
    EXPECT_EQ(table.RecordCount(), 2);
    staffPrompts.yes = true;
    ASSERT_TRUE(list.DeleteCurrent());
    EXPECT_EQ(staffPrompts.asked.last(), QStringLiteral("是否确定删除此员工账号？"));
    // The row leaves the table without another Reload, and the next check shows the account is
    // gone from the server too.
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_TRUE(SimPassword(QStringLiteral("velmora:packer")).isEmpty());
}

TEST_F(UserShowTest, TheEditorKeepsItsRulesAndThePasswordAsTyped)
{
    TMemTable &table = dm->UserShowFmt();
    SignInAs(QStringLiteral("velmora"), QStringLiteral("velmora-pass"));
    // Each row breaks one rule. "739164" is long enough with 6 characters but has digits only, so
    // it gets past the length check and fails on strength.
    const struct {
        const char *name, *password, *mobile, *message;
    } refused[] = {
        {"", "Pk#2026ab", "13700001111", "员工账号、登录密码、员工手机不能为空，请核查！"},
        {"a：b", "Pk#2026ab", "13700001111", "员工账号里不能包含【:】符号，请重新输入！"},
        {"packer", "Pk#2a", "13700001111", "登录密码的长度必须大于或等于6位，请重新输入！"},
        {"packer", "739164", "13700001111", "新密码强度太低，请包含至少6位大小写字母、数字或特殊符号中的两种。"},
        // "velmora:" and 18 characters are 26.
        {"abcdefghijklmnopqr", "Pk#2026ab", "13700001111", "用户账号的字符长度必须小于或等于25位，请重新输入！"},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(AddStaff(QString::fromUtf8(r.name), QString::fromUtf8(r.password), QString::fromUtf8(r.mobile), QString()))
            << r.message;
        EXPECT_EQ(staffPrompts.informed.last(), QString::fromUtf8(r.message));
    }
    // All the refusals came from the editor itself, before any request was sent.
    EXPECT_TRUE(sim.RequestsFor("UserSubAdd").isEmpty());

    // 25 characters in all, and blanks at the password's ends are part of it.
    ASSERT_TRUE(AddStaff(QStringLiteral("abcdefghijklmnopq"), QStringLiteral(" Pk#2026ab "), QStringLiteral("13700001111"), QString()));
    EXPECT_EQ(SimPassword(QStringLiteral("velmora:abcdefghijklmnopq")), QStringLiteral(" Pk#2026ab "));

    // Editing: the placeholder stands for the old password, which stays; a new one is sent.
    TUserZiAddEdtController editor(staffPrompts);
    ASSERT_TRUE(editor.Prepare(QStringLiteral("Edit"), QStringLiteral("velmora:abcdefghijklmnopq")));
    // Prepare takes the full id but shows the name without the main account's prefix.
    EXPECT_EQ(editor.staffName, QStringLiteral("abcdefghijklmnopq"));
    EXPECT_EQ(editor.password, TUserZiAddEdtController::PasswordPlaceholder());
    EXPECT_FALSE(editor.password.isEmpty());
    EXPECT_EQ(editor.SaveCaption(), QStringLiteral("修 改 员 工"));
    editor.memo = QStringLiteral("夜班");
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(staffPrompts.informed.last(), QStringLiteral("修改成功"));
    // The parameter must be left out altogether; sending the placeholder would make it the new
    // password.
    EXPECT_FALSE(sim.RequestsFor("UserSubUpdate").last().params.Contains("subPwd"));
    EXPECT_EQ(SimPassword(QStringLiteral("velmora:abcdefghijklmnopq")), QStringLiteral(" Pk#2026ab "));
    // Preparing the same editor again reads the account back from the server, which proves the
    // memo was stored.
    ASSERT_TRUE(editor.Prepare(QStringLiteral("Edit"), QStringLiteral("velmora:abcdefghijklmnopq")));
    EXPECT_EQ(editor.memo, QStringLiteral("夜班"));
    editor.password = QStringLiteral("New#2026pw");
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(SimPassword(QStringLiteral("velmora:abcdefghijklmnopq")), QStringLiteral("New#2026pw"));

    // "修改此用户(&X)" on an empty list opens the editor to add.
    TUserShowController list(table, staffPrompts);
    QString mode;
    list.OpenEditor = [&](const QString &m, const QString &) {
        mode = m;
        return false;
    };
    // False asks to edit and true to add. This test has not called Reload, so the table has no row
    // to edit even though the server holds accounts.
    list.AddOrEdit(false);
    EXPECT_EQ(mode, QStringLiteral("Add"));
    // Submit with an empty list sends nothing and still ends with its message.
    ASSERT_TRUE(list.Submit());
    EXPECT_TRUE(sim.RequestsFor("UserRightsSet").isEmpty());
    EXPECT_EQ(staffPrompts.informed.last(), TUserShowController::SubmitDone);
}

TEST_F(UserShowTest, AStaffAccountLooksButTheWindowAndTheServerRefuseItsChanges)
{
    TMemTable &table = dm->UserShowFmt();
    SignInAs(QStringLiteral("velmora:staff"), QStringLiteral("staff-pass"));
    TUserShowController list(table, staffPrompts);
    EXPECT_TRUE(list.ReadOnly());
    ASSERT_TRUE(list.Reload());
    // Replaces the editor with a failure, so an action that gets past the refusal is noticed even
    // if its message is right.
    list.OpenEditor = [](const QString &, const QString &) {
        ADD_FAILURE() << "the editor opened for a staff account";
        return false;
    };
    // Every action has its own wording, so the message also shows which check refused it.
    const struct {
        std::function<void()> action;
        const char *message;
    } actions[] = {
        {[&] { list.Submit(); }, "只有主账号有提交员工权限功能，请退出软件用主账号进行登录."},
        {[&] { list.SetAllRights(true); }, "只有主账号有此权限，请退出软件用主账号进行登录."},
        {[&] { list.SetRepeatKey(); }, "只有主账号有此权限，请退出软件用主账号进行登录，在操作."},
        {[&] { list.DeleteCurrent(); }, "只有主账号有删除员工账号的权限，请退出软件用主账号进行登录."},
        {[&] { list.AddOrEdit(false); }, "只有主账号有修改员工账号的权限，请退出软件用主账号进行登录."},
        {[&] { list.AddOrEdit(true); }, "只有主账号有增加员工账号的权限，请退出软件用主账号进行登录."},
    };
    for (const auto &a : actions) {
        a.action();
        EXPECT_EQ(staffPrompts.informed.last(), QString::fromUtf8(a.message));
    }
    // The refusal comes before any confirmation or password prompt.
    EXPECT_TRUE(staffPrompts.asked.isEmpty());

    // The server refuses the staff account's calls whatever the client does, and the editor shows it.
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    // Called on the helper directly, to get past the controller's own check and reach the
    // server's.
    EXPECT_FALSE(helper.SetChildUser("velmora:staff", "", {{"shopAdd", "true"}}, "", "")->GetSuccess());
    EXPECT_FALSE(helper.DeleteChildUser("velmora:staff")->GetSuccess());
    TUserZiAddEdtController editor(staffPrompts);
    editor.Prepare(QStringLiteral("Add"));
    // These values satisfy the editor's rules, so the refusal can only come from the server; it
    // arrives through Error, not Inform.
    editor.staffName = QStringLiteral("x");
    editor.password = QStringLiteral("Pk#2026ab");
    editor.mobile = QStringLiteral("13700001111");
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(staffPrompts.errors.last(), QStringLiteral("只有主账号可以管理员工账号"));
    EXPECT_FALSE(editor.Done());
    // The account is still there, so the refused deletion changed nothing.
    EXPECT_FALSE(SimPassword(QStringLiteral("velmora:staff")).isEmpty());
}

} // namespace
