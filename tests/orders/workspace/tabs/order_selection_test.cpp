// The user's ticks in an order grid, driven without a screen: two users on two connections of one
// database, "select all" on a capped list, N rows downward, the highlighted rows, Space; and the basic
// filter's panel run into the order grid with its courier groups, clear and presets.
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"
#include "orders/workspace/filters/basic_filter_controller.h"
#include "orders/workspace/tabs/order_selection.h"

#include <QTemporaryDir>

#include "db_test.h"
#include "schema_test_support.h"
#include "workspace_test_support.h"

namespace {

const QString HeldByA = QStringLiteral("此订单目前正被【user-a】控制，请稍后再操作！");

// One user at a PC: a connection, the order list of a tab on it, the table API and the selection.
struct TUserPc {
    TUserPc(TDbConnection &connection, const QString &user, const QString &sql)
        : Connection(connection), Query(QStringLiteral("SELECT * FROM top_trade"), QStringLiteral("top_trade_id")),
          Model(Query, connection, QStringLiteral("top_trade_id"), 50), Api(&connection), Selection(Api, Prompts)
    {
        Api.SetUserId(user);
        Model.Open(sql, {});
        Selection.SetModel(&Model);
        Selection.SetPrintGrid(true);
        Selection.Raise = [this](const QString &signal) { Raised << signal; };
        Selection.AskText = [this](const QString &, const QString &, QString &text) {
            text = Answer;
            return !Answer.isNull();
        };
    }
    int RowOf(const QString &tid)
    {
        Model.FetchAll();
        for (int row = 0; row < Model.rowCount(); ++row)
            if (Model.Value(row, QStringLiteral("top_tid")).toString() == tid)
                return row;
        return -1;
    }

    TDbConnection &Connection;
    TGridQuery Query;
    TGridModel Model;
    TTradeApi Api;
    TRecordingPrompts Prompts;
    TOrderSelection Selection;
    QStringList Raised;
    QString Answer;
};

class OrderSelectionTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
    }
    // Orders T1 … Tn to print, one parcel each (Tn newest); kinds given in order, "Top" after them.
    void Orders(int count, const QStringList &kinds = {})
    {
        TTradeApi api(&Db());
        std::vector<TTradeInsertRow> rows;
        for (int i = 1; i <= count; ++i) {
            TTradeInsertRow row;
            row.Row.Tid = QStringLiteral("T%1").arg(i);
            row.Row.XuHao = i;
            row.Row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
            row.Row.ShopKind = i <= kinds.size() ? kinds.at(i - 1) : QStringLiteral("Top");
            row.Row.SellerNick = QStringLiteral("s1");
            row.Row.Type = QStringLiteral("fixed");
            rows.push_back(row);
        }
        TDbTransaction transaction(Db());
        for (size_t i = 0; i < rows.size(); i += 500)
            api.InsertRows(std::vector<TTradeInsertRow>(rows.begin() + qsizetype(i),
                                                        rows.begin() + qsizetype(std::min(rows.size(), i + 500))),
                           true);
        transaction.Commit();
    }
    // The holder of each order T1 … Tn: "A", "B" or "-".
    QString Holders()
    {
        TAqApi q(Db());
        q.SetSql("SELECT top_lock_uid, top_xuanzhong FROM top_trade ORDER BY top_xuhao").Open();
        QString out;
        for (; !q.Eof(); q.Next()) {
            const QString uid = q.FieldByName("top_lock_uid").AsString();
            const bool ticked = q.FieldByName("top_xuanzhong").AsInteger() == 1;
            out += uid.isEmpty() ? (ticked ? u'?' : u'-') : !ticked ? u'!' : uid == QLatin1String("user-a") ? u'A' : u'B';
        }
        return out;
    }
    QString PrintSql() const { return TradeViews::TabSql(TMainTabEnum::PrintTab, {}, {}, {}); }
};
VELMORA_DB_TEST_SUITE(OrderSelectionTest);

TEST_P(OrderSelectionTest, ARowTickedByOneUserIsHeldAndRefusedToTheOther)
{
    Orders(4);
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TUserPc a(Db(), QStringLiteral("user-a"), PrintSql());
    TUserPc b(*second, QStringLiteral("user-b"), PrintSql());
    ASSERT_TRUE(a.Selection.ToggleRow(a.RowOf("T2")));
    EXPECT_EQ(a.Model.Value(a.RowOf("T2"), "top_lock_uid").toString(), QStringLiteral("user-a"));
    EXPECT_EQ(a.Raised, QStringList{TOrderSelection::ChangedSignal});
    // The other PC's list still shows the row free: the click finds the holder.
    EXPECT_FALSE(b.Selection.ToggleRow(b.RowOf("T2")));
    EXPECT_EQ(b.Prompts.informs, QStringList{HeldByA});
    EXPECT_TRUE(b.Raised.isEmpty());
    EXPECT_EQ(Holders(), QStringLiteral("-A--"));
    // "全选(&A)" of the other user takes only the rows nobody holds.
    EXPECT_TRUE(b.Selection.SelectAll());
    EXPECT_EQ(Holders(), QStringLiteral("BABB"));
    EXPECT_EQ(b.Model.Value(b.RowOf("T2"), "top_lock_uid").toString(), QStringLiteral("user-a"));
    // The second click unticks; then the row is free for the other.
    EXPECT_TRUE(a.Selection.ToggleRow(a.RowOf("T2")));
    EXPECT_EQ(a.Model.Value(a.RowOf("T2"), "top_xuanzhong").toInt(), 0);
    b.Model.Reload();
    EXPECT_TRUE(b.Selection.ToggleRow(b.RowOf("T2")));
    EXPECT_EQ(Holders(), QStringLiteral("BBBB"));
    // "全不选(&W)" releases only the user's own rows.
    a.Selection.SelectNone();
    EXPECT_EQ(Holders(), QStringLiteral("BBBB"));
    b.Selection.SelectNone();
    EXPECT_EQ(Holders(), QStringLiteral("----"));
}

TEST_P(OrderSelectionTest, HighlightedRowsAndRowsDownwardLeaveTheOtherUsersRows)
{
    Orders(6);
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TUserPc a(Db(), QStringLiteral("user-a"), PrintSql());
    TUserPc b(*second, QStringLiteral("user-b"), PrintSql());
    ASSERT_EQ(b.Api.MyXuanZhongByIds(true, {3}), 1);
    // Newest first: rows 0 … 5 are T6 … T1.
    EXPECT_EQ(a.Selection.TickRows(true, {0, 3, 5}), 2);
    EXPECT_EQ(Holders(), QStringLiteral("A-B--A"));
    EXPECT_EQ(a.Selection.TickRows(false, {0, 3, 5}), 2);
    EXPECT_EQ(Holders(), QStringLiteral("--B---"));

    // "向下选N条(&N)" from the second row, across the held row, past the end: to the end, "勾选成功".
    a.Model.SetCurrentRow(1);
    a.Answer = QStringLiteral("10");
    EXPECT_TRUE(a.Selection.SelectDown());
    EXPECT_EQ(Holders(), QStringLiteral("AABAA-"));
    EXPECT_EQ(a.Prompts.informs.last(), TOrderSelection::DownDone);
    EXPECT_EQ(a.Model.CurrentRow(), 5);
    // N rows only, ending on the N-th.
    a.Selection.SelectNone();
    a.Model.SetCurrentRow(0);
    a.Answer = QStringLiteral(" 2 ");
    EXPECT_TRUE(a.Selection.SelectDown());
    EXPECT_EQ(Holders(), QStringLiteral("--B-AA"));
    EXPECT_EQ(a.Model.CurrentRow(), 1);
    // Not a number, or cancelled: nothing.
    a.Answer = QStringLiteral("abc");
    EXPECT_FALSE(a.Selection.SelectDown());
    EXPECT_EQ(a.Prompts.informs.last(), QStringLiteral("'abc' 不是有效的整数"));
    a.Answer = QString();
    EXPECT_FALSE(a.Selection.SelectDown());
    EXPECT_EQ(Holders(), QStringLiteral("--B-AA"));

    // Space toggles and moves on; on the last row it stays.
    a.Model.SetCurrentRow(4);
    EXPECT_TRUE(a.Selection.SpaceKey());
    EXPECT_EQ(a.Model.CurrentRow(), 5);
    EXPECT_TRUE(a.Selection.SpaceKey());
    EXPECT_EQ(a.Model.CurrentRow(), 5);
    EXPECT_EQ(Holders(), QStringLiteral("AAB-AA"));
}

TEST_P(OrderSelectionTest, SelectAllAndSelectByKindRefuseACappedList)
{
    Orders(3001);
    Exec("UPDATE top_trade SET top_shop_kind = 'Jop' WHERE top_tid IN ('T1', 'T4', 'T7', 'T2000')");
    TTradeApi api(&Db());
    api.SetUserId(QStringLiteral("user-a"));
    TUserPc a(Db(), QStringLiteral("user-a"), TradeViews::TabSql(TMainTabEnum::AllTab, {}, {}, {}));
    EXPECT_FALSE(a.Selection.SelectAll());
    EXPECT_FALSE(a.Selection.SelectByShopKind(3));
    const QString refusal = QStringLiteral("您要操作的订单较多（共 3001 单），不支持全选功能！");
    EXPECT_EQ(a.Prompts.informs, (QStringList{refusal, refusal}));
    EXPECT_EQ(api.GetXuHaoCountByXuanTrue(), 0);
    // An unknown menu tag takes nothing.
    TUserPc f(Db(), QStringLiteral("user-a"), PrintSql());
    EXPECT_FALSE(f.Selection.SelectByShopKind(5));
}

TEST_P(OrderSelectionTest, TheBasicFilterListsItsOrdersAndSelectsTheFreeOnes)
{
    Orders(5, {"Top", "Jop", "Jop", "Top", "Jop"});
    TTradeApi other(&Db());
    other.SetUserId(QStringLiteral("user-b"));
    other.MyXuanZhongByIds(true, {3});
    Exec("UPDATE top_trade SET top_company_name = '中通' WHERE top_tid IN ('T1', 'T2')");
    TTradeApi api(&Db());
    api.SetUserId(QStringLiteral("user-a"));
    api.MyXuanZhongByIds(true, {1});
    TRecordingPrompts prompts;
    TBasicFilterController filter(api, prompts);
    QStringList stored;
    filter.StoreCompanyName = [&](const QString &name) { stored << name; };
    int refreshed = 0;
    filter.RefreshTab = [&] { ++refreshed; };

    filter.SetShop(QString(), QStringLiteral("Jop"));
    EXPECT_EQ(filter.CompanyGroups(), (QStringList{"无法识别-2", "中通-1"}));
    filter.Values().CompanyGroup = QStringLiteral("无法识别-2");
    ASSERT_TRUE(filter.Run());
    EXPECT_EQ(stored, QStringList{QString()});
    TGridQuery *grid = Dm().GridQuery(TTableNameEnum::top_trade);
    EXPECT_EQ(grid->Sql(), filter.Statement().Sql);
    EXPECT_EQ(grid->Data().RecordCount(), 2);
    // The user's earlier row is released; the listed row another user holds stays theirs.
    EXPECT_EQ(Holders(), QStringLiteral("--B-A"));

    // A value that does not check: its message, and nothing changes.
    filter.Values().Payment = {">", "十元"};
    EXPECT_FALSE(filter.Run());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("十元 不是一个有效的实付金额值"));
    EXPECT_EQ(Holders(), QStringLiteral("--B-A"));

    // A preset keeps the panel but not the shop or courier group, and runs when applied.
    filter.Values().Payment = {};
    filter.Values().SellerFlagText = QStringLiteral("灰色");
    const TJson preset = filter.SavePreset();
    filter.Clear();
    EXPECT_EQ(prompts.informs.last(), TBasicFilterController::ClearedText);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(filter.Values().ShopKind.isEmpty());
    filter.ApplyPreset(preset);
    EXPECT_EQ(filter.Values().SellerFlagText, QStringLiteral("灰色"));
    EXPECT_EQ(grid->Data().RecordCount(), 5);
    EXPECT_EQ(Holders(), QStringLiteral("AABAA"));
}

// The main window's entries act on the active page's order list; "订单筛选" brings up the to-print page.
TEST_P(OrderSelectionTest, TheMainWindowsEntriesTickTheActivePagesList)
{
    Orders(3);
    TableApiSession::SetUserIdSource([] { return QStringLiteral("user-a"); });
    TGlobalApi::SetAllRights(true);
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    settings.Load();
    TRecordingPrompts prompts;
    {
        TMainController c(TMainServices{Dm(), settings, nullptr, {QStringLiteral("velmora")}}, prompts);
        c.Create();
        TGridQuery query(QStringLiteral("SELECT * FROM top_trade"), QStringLiteral("top_trade_id"));
        TGridModel model(query, Db(), QStringLiteral("top_trade_id"));
        model.Open(PrintSql(), {});
        c.Tabs().SetOrderList(TMainTabs::PrintIndex, {&model, [] { return QList<int>{0}; }});
        EXPECT_EQ(c.Commands().Run(QStringLiteral("miXuanZhongShadow")), TCommandOutcome::Ran);
        EXPECT_EQ(Holders(), QStringLiteral("--A"));
        EXPECT_EQ(c.Commands().Run(QStringLiteral("miXuanZhongAll")), TCommandOutcome::Ran);
        EXPECT_EQ(Holders(), QStringLiteral("AAA"));
        EXPECT_EQ(c.Commands().Run(QStringLiteral("miUnXuanZhongAll")), TCommandOutcome::Ran);
        EXPECT_EQ(Holders(), QStringLiteral("---"));
        const TMainCommand *filter = c.Commands().Find(QStringLiteral("miBasicFilter"));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(TMainCommands::PlaceOf(*filter, TCommandPlaceKind::ToolCentre), nullptr) << "the panel is the to-print page's";
        EXPECT_EQ(c.Commands().Run(QStringLiteral("miBasicFilter")), TCommandOutcome::Ran);
        c.FormClose();
    }
    TableApiSession::SetUserIdSource({});
    TGlobalApi::SetAllRights(false);
}

} // namespace
