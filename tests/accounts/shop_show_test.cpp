// The shop list on both backends against vendor-sim: each shop's state from its token's end (an offline
// shop always running, a shop that is not loaded without a job), states kept across a reload unless the
// token ran out since, "Shop.Changed" refreshing its row, the polling order swapped in the table, the
// shops and the list and kept by a new window, deletes that the server refuses keeping the shops (the
// batch delete too), and the per-shop settings.
#include "accounts/shop_show_controller.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "data/query/mem_table.h"
#include "data/shops/shop_api.h"
#include "platform/shops/shop_service.h"
#include "runtime/workers.h"
#include "shop_windows_test.h"
#include "support/wait_until.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/taobao_methods.h"

namespace {

const QString ListedNick = QString::fromUtf8(SimTaobao::Nick);

class ShopShowTest : public ShopWindowsTest {
protected:
    std::unique_ptr<TShopShowController> NewList()
    {
        auto list = std::make_unique<TShopShowController>(Dm(), prompts);
        list->Hooks().now = [this] { return now; };
        return list;
    }
    bool Settled(TShopShowController &list)
    {
        return WaitUntil([&] { return list.PendingStatusJobs() == 0; });
    }
    QString Cell(TShopShowController &list, const QString &nick, const char *field)
    {
        const TMemTable &rows = list.Rows();
        for (int row = 0; row < rows.RecordCount(); ++row)
            if (rows.Value(row, QStringLiteral("top_seller_nick")).toString() == nick)
                return rows.Value(row, QString::fromLatin1(field)).toString();
        return QStringLiteral("<no row>");
    }
    QStringList Nicks(TShopShowController &list)
    {
        QStringList nicks;
        for (int row = 0; row < list.Rows().RecordCount(); ++row)
            nicks << list.Rows().Value(row, QStringLiteral("top_seller_nick")).toString();
        return nicks;
    }
    IShopItemPtr Loaded(const QString &nick)
    {
        return TTaobaoShopPlatformService::Instance()->GetShopService()->ByPlatformAccount(nick);
    }
    // A second authorised Taobao shop of the account, loaded by the renewed session.
    void AuthoriseSecondShop(const QString &nick, qint64 lifetimeSeconds)
    {
        TVlmHelper::GetCurrent().AuthUrl(QStringLiteral("Top"));
        LogIntoShop(nick, lifetimeSeconds);
        QString state;
        sim.WithState([&](TSimState &s) {
            const TJson &states = s.data["accounts"]["authStates"];
            state = states.NameAt(states.Count() - 1);
        });
        ASSERT_TRUE(TVlmHelper::GetCurrent().AuthConfirm(QStringLiteral("Top"), state)->GetSuccess());
        ASSERT_TRUE(TVlmHelper::GetCurrent().Relogin());
        ASSERT_TRUE(Loaded(nick));
    }

    TDateTime now = TDateTime::Now();
};

TEST_P(ShopShowTest, EachShopShowsTheStateOfItsTokenAndAnOfflineShopAlwaysRuns)
{
    EXPECT_EQ(NewList()->PendingStatusJobs(), 0);
    AddShopRow(QStringLiteral("Top"), ListedNick);
    AddShopRow(QStringLiteral("Top"), QStringLiteral("未加载的店"));
    AddShopRow(QStringLiteral("NoShop"), QStringLiteral("线下店"));
    AddShopRow(QStringLiteral("Xyz"), QStringLiteral("未知平台店"));
    Dm().AddShops();
    const auto list = NewList();
    list->ReloadShops();
    // Only the loaded online shop waits for its job.
    EXPECT_EQ(Cell(*list, ListedNick, "top_shop_status"), "刷新中……");
    EXPECT_EQ(Cell(*list, ListedNick, "top_session_end"), "正在获取……");
    EXPECT_EQ(Cell(*list, QStringLiteral("线下店"), "top_shop_status"), "Runing");
    EXPECT_EQ(Cell(*list, QStringLiteral("线下店"), "top_session_end"), "");
    EXPECT_EQ(Cell(*list, QStringLiteral("未加载的店"), "top_shop_status"), "ApiExpire");
    EXPECT_EQ(Cell(*list, QStringLiteral("未知平台店"), "top_shop_status"), "ApiExpire");
    ASSERT_TRUE(Settled(*list));
    EXPECT_EQ(Cell(*list, ListedNick, "top_shop_status"), "Runing");
    EXPECT_EQ(Cell(*list, ListedNick, "top_session_end"), QString::fromLatin1(SimLogin::SeededTokenEnd));
    EXPECT_EQ(TShopShowController::StatusText("Runing"), "正常运行");
    EXPECT_EQ(TShopShowController::StatusText("LoginExpire"), "安全验证过期，点此验证");
    EXPECT_EQ(TShopShowController::KindName("NoShop"), "无网店线下使用");
    EXPECT_EQ(TShopShowController::Columns().size(), 18u);
}

TEST_P(ShopShowTest, AReloadKeepsTheStatesUnlessATokenRanOutMeanwhileAndShopChangedRefreshesTheRow)
{
    AddShopRow(QStringLiteral("Top"), ListedNick);
    AuthoriseSecondShop(QStringLiteral("一小时店"), 3600);
    AddShopRow(QStringLiteral("Top"), QStringLiteral("一小时店"));
    const auto list = NewList();
    list->ReloadShops();
    ASSERT_TRUE(Settled(*list));
    EXPECT_EQ(Cell(*list, QStringLiteral("一小时店"), "top_shop_status"), "Runing");
    const QString end = Cell(*list, QStringLiteral("一小时店"), "top_session_end");
    EXPECT_EQ(end, Loaded(QStringLiteral("一小时店"))->GetAccessTokenExpireTime().ToString());

    // Shown again: nothing is asked again.
    list->ReloadShops();
    EXPECT_EQ(list->PendingStatusJobs(), 0);
    EXPECT_EQ(Cell(*list, QStringLiteral("一小时店"), "top_session_end"), end);

    // Two hours on the token has run out: its kept "running" is not kept.
    now = now.AddSeconds(7200);
    list->ReloadShops();
    EXPECT_EQ(list->PendingStatusJobs(), 1);
    ASSERT_TRUE(Settled(*list));
    EXPECT_EQ(Cell(*list, QStringLiteral("一小时店"), "top_shop_status"), "LoginExpire");
    EXPECT_EQ(Cell(*list, QStringLiteral("一小时店"), "top_session_end"), "");
    EXPECT_EQ(Cell(*list, ListedNick, "top_shop_status"), "Runing");

    // The shop authorised again: "Shop.Changed" puts its row back to work, the list left on it.
    Loaded(QStringLiteral("一小时店"))->SetAccessTokenExpireTime(now.AddDays(30));
    list->SetCurrent(0);
    Workers().Signal(QStringLiteral("Shop.Changed"), ShopSignalParams(Loaded(QStringLiteral("一小时店")), QStringLiteral("Top")));
    ASSERT_TRUE(WaitUntil([&] { return Cell(*list, QStringLiteral("一小时店"), "top_shop_status") == "Runing"; }));
    EXPECT_EQ(list->Rows().Value(QStringLiteral("top_seller_nick")).toString(), QStringLiteral("一小时店"));

    // A shop of no row: logged, and its job still runs.
    const IShopItemPtr stray = TTaobaoShopPlatformService::Instance()->GetShopService()->Add();
    stray->SetPlatformAccount(QStringLiteral("不在列表"));
    stray->SetId(999);
    list->RefreshShopStatus(stray, false, false);
    EXPECT_EQ(list->PendingStatusJobs(), 1);
    EXPECT_TRUE(Settled(*list));
}

TEST_P(ShopShowTest, MovingAShopSwapsThePollingPlacesInTheTableTheShopsAndTheList)
{
    const qint64 first = AddShopRow(QStringLiteral("Top"), ListedNick);
    AddShopRow(QStringLiteral("NoShop"), QStringLiteral("线下店"));
    AddShopRow(QStringLiteral("Top"), QStringLiteral("第三店"));
    Dm().AddShops();
    const auto list = NewList();
    list->ReloadShops();
    ASSERT_TRUE(Settled(*list));
    EXPECT_EQ(Nicks(*list), (QStringList{ListedNick, QStringLiteral("线下店"), QStringLiteral("第三店")}));
    const int mainPlace = Loaded(ListedNick)->GetPollState()->SeqNo;

    list->SetCurrent(0);
    list->MoveUp();  // the first row stays
    EXPECT_EQ(Nicks(*list).first(), ListedNick);
    list->MoveDown();
    EXPECT_EQ(Nicks(*list), (QStringList{QStringLiteral("线下店"), ListedNick, QStringLiteral("第三店")}));
    EXPECT_EQ(list->Current(), 1);
    EXPECT_GT(Loaded(ListedNick)->GetPollState()->SeqNo, mainPlace);
    list->MoveDown();
    list->MoveDown();  // the last row stays
    EXPECT_EQ(Nicks(*list), (QStringList{QStringLiteral("线下店"), QStringLiteral("第三店"), ListedNick}));
    EXPECT_EQ(Loaded(QStringLiteral("第三店"))->GetPollState()->SeqNo, mainPlace + 1);

    // The table holds the order: a new window (after a restart) lists it so.
    const auto again = NewList();
    again->ReloadShops();
    EXPECT_EQ(Nicks(*again), (QStringList{QStringLiteral("线下店"), QStringLiteral("第三店"), ListedNick}));
    QStringList polled;
    Dm().QueryList(QStringLiteral("SELECT top_seller_nick FROM top_shop ORDER BY top_poll_order"), polled, true);
    EXPECT_EQ(polled, Nicks(*again));
    EXPECT_TRUE(Settled(*again));

    // Shops that share a place (older data) get places of their own, then trade them.
    Exec(QStringLiteral("UPDATE top_shop SET top_poll_order = 4"));
    Exec(QStringLiteral("UPDATE top_shop SET top_poll_order = 3 WHERE top_shop_id = %1").arg(first));
    again->ReloadShops();
    EXPECT_EQ(Nicks(*again).first(), ListedNick);
    again->SetCurrent(1);
    const QString moved = Nicks(*again)[1];
    again->MoveDown();
    EXPECT_EQ(Nicks(*again)[2], moved);
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(DISTINCT top_poll_order) FROM top_shop")).toInt(), 3);
}

TEST_P(ShopShowTest, ADeleteTheServerRefusesKeepsTheShopAndAnAcceptedOneRemovesItEverywhere)
{
    AddShopRow(QStringLiteral("Top"), ListedNick);
    AddShopRow(QStringLiteral("NoShop"), QStringLiteral("线下店"));
    Dm().AddShops();
    Exec(QStringLiteral("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES ('top_shop', 'Top/%1', 7, 'x')").arg(ListedNick));
    const auto list = NewList();
    list->ReloadShops();
    ASSERT_TRUE(Settled(*list));
    // Another account took the shop over at the server meanwhile.
    sim.WithState([](TSimState &s) {
        TJson &shops = s.data.ForcePath(QStringLiteral("login.shops"));
        TJson moved = shops[QString::fromUtf8(SimLogin::MainUser)][0];
        shops.ForcePath(QString::fromUtf8(SimLogin::MainUser)).RemoveAt(0);
        shops.ForcePath(QStringLiteral("other-seller")).Add(moved);
    });

    list->SetCurrent(0);
    prompts.askAnswers = {false};
    list->DeleteCurrent();  // "否": nothing happens
    EXPECT_EQ(sim.CountFor("UserShopDelete"), 0);
    prompts.askAnswers = {true};
    list->DeleteCurrent();
    EXPECT_EQ(prompts.asked.last(), "店铺授权|是否确定删除此店铺？");
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("不属于当前账号")) << prompts.errors[0].toStdString();
    EXPECT_EQ(list->Rows().RecordCount(), 2);
    EXPECT_TRUE(Loaded(ListedNick));
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_shop")).toInt(), 2);

    // The batch delete asks the server first as well: refused, every chosen shop stays.
    list->SelectAll(true);
    prompts.askAnswers = {true};
    list->DeleteSelected();
    EXPECT_EQ(prompts.asked.last(), "店铺授权|是否确定删除？");
    EXPECT_EQ(prompts.errors.size(), 2);
    EXPECT_EQ(list->Rows().RecordCount(), 2);
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_shop")).toInt(), 2);
    EXPECT_TRUE(Loaded(ListedNick));

    // Back with its account: the single delete removes it at the server, from the platform's list, the
    // table and its attributes.
    sim.WithState([](TSimState &s) {
        TJson &shops = s.data.ForcePath(QStringLiteral("login.shops"));
        shops.ForcePath(QString::fromUtf8(SimLogin::MainUser)).Add(shops[QStringLiteral("other-seller")][0]);
    });
    list->SelectAll(false);
    list->SetCurrent(0);
    prompts.askAnswers = {true};
    list->DeleteCurrent();
    EXPECT_EQ(sim.RequestsFor("UserShopDelete").last().params["shopIds"][0].AsInt64(), SimTaobao::ShopId);
    EXPECT_FALSE(Loaded(ListedNick));
    EXPECT_EQ(Nicks(*list), QStringList{QStringLiteral("线下店")});
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_shop'")).toInt(), 0);

    // A batch of shops the server does not know needs no call: the offline shop goes locally.
    const int calls = sim.CountFor("UserShopDelete");
    list->SelectAll(true);
    prompts.askAnswers = {true};
    list->DeleteSelected();
    EXPECT_EQ(sim.CountFor("UserShopDelete"), calls);
    EXPECT_EQ(list->Rows().RecordCount(), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_shop")).toInt(), 0);
}

TEST_P(ShopShowTest, TheShopSettingsOfTheListReachTheTableAndTheLoadedShop)
{
    AddShopRow(QStringLiteral("Top"), ListedNick);
    Dm().AddShops();
    const auto list = NewList();
    list->ReloadShops();
    ASSERT_TRUE(Settled(*list));

    prompts.inputAnswers = {QStringLiteral("  JD-778  ")};
    list->SetJcodUid();
    EXPECT_EQ(prompts.inputs.last(), "京东快递签约编号|输入签约编号:|");
    EXPECT_EQ(Cell(*list, ListedNick, "top_jcod_uid"), "JD-778");
    EXPECT_EQ(Value(QStringLiteral("SELECT top_jcod_uid FROM top_shop")).toString(), "JD-778");
    EXPECT_EQ(Loaded(ListedNick)->GetTags().Values(QStringLiteral("CustomerCode")), "JD-778");
    EXPECT_EQ(prompts.informed.last(), "店铺授权|操作成功");

    prompts.inputAnswers = {QStringLiteral("不是数字")};
    list->ChangeSellerId();
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_id FROM top_shop")).toString(), "");
    prompts.inputAnswers = {QStringLiteral("9223372036854775807")};
    list->ChangeSellerId();
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_id FROM top_shop")).toString(), "9223372036854775807");
    EXPECT_EQ(Loaded(ListedNick)->GetPlatformAccountId(), 9223372036854775807LL);
    EXPECT_EQ(Cell(*list, ListedNick, "top_seller_id"), "9223372036854775807");

    Exec(QStringLiteral("INSERT INTO top_syncs (shop_kind, seller_nick, poll_type, lock_ip, lock_ttl, last_stop, last_error) "
                        "VALUES ('Top', '%1', 'BuyerAddr', '', 0, '2026-12-18 10:00:00', '')").arg(ListedNick));
    list->ResetSyncTime();
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_syncs WHERE last_stop < '1901-01-01'")).toInt(), 1);

    // Rights: a staff account without them is refused.
    list->Hooks().hasRight = [](TRight) { return false; };
    int wizards = 0;
    list->Hooks().showWizard = [&](bool) { ++wizards; };
    list->AddShop();
    list->EditShop();
    EXPECT_EQ(wizards, 0);
    EXPECT_EQ(prompts.informed.last(), QString::fromUtf8("提示|") + QString::fromUtf8(NoRightMessage));
    // A running shop's state is no link; another state opens the wizard to renew it.
    list->Hooks().hasRight = [](TRight) { return true; };
    list->StatusClicked(0);
    EXPECT_EQ(wizards, 0);
    Loaded(ListedNick)->SetAccessTokenExpireTime(TDateTime::Parse(QStringLiteral("2000-01-01 00:00:00")));
    list->RefreshShopStatus(Loaded(ListedNick), true, true);
    ASSERT_TRUE(Settled(*list));
    list->StatusClicked(0);
    EXPECT_EQ(wizards, 1);
}

VELMORA_DB_TEST_SUITE(ShopShowTest);

} // namespace
