/*
 * Takes a session from shown window to working program in one pass that cannot be repeated. Run
 * needs a configured database before sign-in, and signed-in shops before the nick conversion, so
 * the order of its steps is part of the logic. It stops early when there is no database, after a
 * repair, when sign-in fails or when a quit is requested, and the outcome then stays unfinished.
 * Errors in the later database steps are caught one by one and logged, so they cost a feature but
 * not the session. The helper steps work through the main controller's data module and return row
 * counts for the log.
 */
#include "orders/workspace/main/login_sequence.h"

#include "data/client_dm.h"
#include "data/connection/db_error.h"
#include "data/schema/database_setup.h"
#include "data/schema/table_defs.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/main/startup_log.h"
#include "platform/areas/area_loader.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/buyer_nick_converter.h"
#include "platform/orders/order_service.h"
#include "platform/session/progress_view.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "runtime/quit_signals.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QElapsedTimer>
#include <QHash>

namespace {

const QString LogTag = QStringLiteral("启动");
const QString TutorialUrl = QStringLiteral("https://www.velmora.net/videos/vlm/video.html");
const QString Ali1688Kind = QStringLiteral("Aop");
// Shortest time between two progress updates in the nick conversion, so that a long list does not
// spend its time repainting.
constexpr int ProgressEveryMs = 100;

QString ErrorText(const std::exception &e)
{
    // The two database exception types carry their own text in Message(), so they are tried before
    // the general ExceptionMessage.
    if (const auto *database = dynamic_cast<const EDatabaseError *>(&e))
        return database->Message();
    if (const auto *schema = dynamic_cast<const ESchemaError *>(&e))
        return schema->Message();
    return ExceptionMessage(e);
}

// The first run's embedded database, built from the vendor's table definitions.
bool BuildFirstDatabase(TfrmClientDm &dm)
{
    const TDbConnectionSettings settings = TDatabaseSetup::EmbeddedSettings();
    LogStartupStep(QStringLiteral("首次运行：创建内置数据库 %1").arg(settings.File()));
    const IProgressViewPtr progress = CreateProgressView();
    progress->SetFlags(ProgressFlag(TProgressFlag::pfProgress));
    progress->ShowProgress(QStringLiteral("更新数据库"), QStringLiteral("正在连接数据库准备更新……"), 0);
    try {
        const TDatabaseSetup::TResult result = TDatabaseSetup::Build(dm, settings, nullptr, progress);
        progress->Hide();
        LogStartupStep(QStringLiteral("数据库已按表定义建好（%1，数据表 %2 张）").arg(result.Source).arg(result.Tables));
    } catch (const std::exception &e) {
        TLog::Error(LogTag, QStringLiteral("无法创建数据库：%1").arg(ErrorText(e)));
        // The false travels through EnsureDatabase to Run, which ends the program with exit code
        // 1.
        return false;
    }
    // The connection is saved only once Build has returned without throwing. Saving it earlier
    // would let a failed build pass for a configured database at the next start.
    TGlobalApi::SetSqlConToIni(settings.ServerType, settings.ServerName, settings.Authentication, settings.UserName,
                               settings.Password, settings.DatabaseName);
    TGlobalApi::SetDbConnected(true);
    // Raised after the settings are stored and the connected flag is set, so handlers of the
    // signal find both in place.
    TDatabaseSetup::RaiseInitialized();
    LogStartupStep(QStringLiteral("数据库初始化完成（System.Database.Initialized）"));
    return true;
}

} // namespace

TLoginSequence::TLoginSequence(TMainController &main) : FMain(main)
{
    // The default hooks capture this object, so they must not outlive it, and a copy of the
    // sequence would still act on the original. Callers may replace them through Hooks() before
    // Run.
    FHooks.EnsureDatabase = [this] {
        switch (TDatabaseSetup::State()) {
        case TDatabaseSetup::TState::Configured: return true;
        case TDatabaseSetup::TState::Missing: return BuildFirstDatabase(FMain.Dm());
        case TDatabaseSetup::TState::Damaged: break;
        }
        // Not a first run: this PC may work on a database it shares with others, which a new empty one
        // would silently replace. The seller names the database again.
        TLog::Error(LogTag, QStringLiteral("setup.ini 的数据库连接设置 [SqlServer] 已损坏（缺少数据库服务器名）"));
        FMain.Prompts().Error(DamagedConnectionTitle, DamagedConnectionText);
        if (FHooks.ConnectionDialog)
            FHooks.ConnectionDialog();
        // The dialog hook returns nothing, so the state is read again to learn the result. A
        // dialog closed without a valid entry, or no dialog at all, leaves the state unconfigured
        // and gives false.
        const bool named = TDatabaseSetup::State() == TDatabaseSetup::TState::Configured;
        Step(named ? QStringLiteral("已重新设置数据库连接") : QStringLiteral("未设置数据库连接，程序结束"));
        return named;
    };
    FHooks.DownloadAreas = [this](IProgressView &progress) {
        return TVlmHelper::GetCurrent().ReinitAreas(FMain.Dm(), &progress);
    };
}

void TLoginSequence::Step(const QString &text) const
{
    LogStartupStep(text);
}

TLoginOutcome TLoginSequence::Run()
{
    TLoginOutcome outcome;
    if (FRan)
        return outcome;
    // Set before any step, because the steps open modal windows: a call that arrives while one is
    // open gets the default outcome (not finished, exit code 0, no restart) instead of a second
    // pass.
    FRan = true;

    // Settings that did not load are told before anything uses their defaults (the gateway among them).
    if (const QString fault = FMain.LocalSettings().LoadFault(); !fault.isEmpty()) {
        // A load fault is reported but does not stop the start; the sequence goes on with the
        // defaults.
        FMain.Prompts().Error(DamagedSettingsTitle, fault);
        Step(QStringLiteral("本地配置未能读取：%1").arg(fault));
    }

    // A database to work on (the connection dialog's part; a first run gets the embedded one).
    if (FHooks.EnsureDatabase && !FHooks.EnsureDatabase()) {
        // A missing database ends with code 1, while a cancelled sign-in further down keeps code
        // 0.
        outcome.ExitCode = 1;
        return outcome;
    }
    // Comes before the first-run step and the sign-in, so a repair run does neither. Without a
    // repair hook the switch is ignored and the start goes on normally.
    if (FMain.Switch(QStringLiteral("DBFix")) && FHooks.RepairDatabase)
        return FHooks.RepairDatabase();
    FirstRun();

    // The sign-in window opens the database, signs in and loads the shops.
    if (FHooks.SignIn) {
        Step(QStringLiteral("显示登录窗口"));
        // The quit request is tested after the window returns true, so a quit asked for while it
        // was open ends the sequence even though the user signed in.
        if (!FHooks.SignIn() || TerminateRequested()) {
            Step(QStringLiteral("未登录，程序结束"));
            return outcome;
        }
        Step(QStringLiteral("已登录（%1）").arg(TGlobalApi::TopUid()));
    }

    const IProgressViewPtr progress = CreateProgressView();
    // The start-up backup: "System.Database.Connected" waits for it while "System.AutoBackup" is on.
    if (FMain.LocalSettings().BoolByPath(QStringLiteral("System.AutoBackup"), false)) {
        const bool ran = FHooks.AutoBackup && FHooks.AutoBackup(*progress);
        // Set even when no backup ran, because the connected signal waits for this flag and would
        // otherwise stay held back. It must be set before RaiseConnected.
        FMain.SetAutoBackupDone(true);
        // The data module held the signal back until now.
        FMain.Dm().RaiseConnected();
        Step(ran ? QStringLiteral("已自动备份数据库") : QStringLiteral("未备份数据库（今天已备份或无备份功能）"));
    } else {
        // With automatic backup off the signal was not held back, so only the flag is set and
        // nothing is raised again.
        FMain.SetAutoBackupDone(true);
    }

    // An account that may not edit orders sees the order lines read-only.
    FMain.SetLineGridsReadOnly(!TGlobalApi::HasRight(TRight::tradeEdt));
    // A failure here costs only the number in the tab's caption.
    try {
        const int waiting = TTradeApi(&FMain.Dm().MainConnection()).GetExceptionTidCount();
        FMain.Tabs().SetCaption(TMainTabs::ExceptionIndex, QStringLiteral("等待审核订单（%1）").arg(waiting));
    } catch (const std::exception &e) {
        TLog::Error(LogTag, QStringLiteral("读取待审核订单数失败：%1").arg(ErrorText(e)));
    }
    FMain.RefreshActiveTab(AllTradeRefreshActions);

    if (FHooks.EnvironmentCheck) {
        FHooks.EnvironmentCheck();
        Step(QStringLiteral("运行环境检查完成"));
    }
    // A quit requested by now skips the remaining steps, so the login signal is not raised and the
    // stage does not become Finished.
    if (TerminateRequested())
        return outcome;

    progress->ShowProgress(QStringLiteral("正在初始化"), QStringLiteral("正在初始化地区信息库，请稍候……"));
    try {
        Step(QStringLiteral("加载行政区划代码完成（%1 条）").arg(LoadAreaTable(progress.get())));
    } catch (const std::exception &e) {
        TLog::Error(LogTag, QStringLiteral("加载行政区划代码失败：%1").arg(ErrorText(e)));
    }

    if (FHooks.StartPush)
        Step(FHooks.StartPush(TGlobalApi::TopUid()) ? QStringLiteral("推送客户端已配置并连接（%1）").arg(TGlobalApi::TopUid())
                                                    : QStringLiteral("推送客户端未连接"));
    // Needs the sign-in to be over: the conversion looks up the seller's shop among the loaded
    // shops and uses that shop's order service.
    try {
        const int converted = ConvertAli1688BuyerNicks(progress.get());
        if (converted > 0)
            Step(QStringLiteral("已转换阿里巴巴买家旺旺（%1 单）").arg(converted));
    } catch (const std::exception &e) {
        TLog::Error(LogTag, QStringLiteral("转换阿里巴巴买家旺旺失败：%1").arg(ErrorText(e)));
    }
    try {
        Step(QStringLiteral("属性表检查完成（删除重复记录 %1 条）").arg(RemoveDuplicateAttrs(progress.get())));
    } catch (const std::exception &e) {
        TLog::Error(LogTag, QStringLiteral("属性表检查失败：%1").arg(ErrorText(e)));
    }
    progress->Hide();
    TLog::Debug(LogTag, QStringLiteral("消息推送客户端启动完成"));

    // The background tasks and the window's own handlers start from here, once.
    FMain.Pool().Signal(LoginOkSignal);
    Step(QStringLiteral("登录完成（System.Login.Ok）"));
    // Shops added from now on announce themselves ("Shop.Added").
    TGlobalApi::SetLoginStage(TLoginStage::Finished);
    Step(QStringLiteral("登录流程完成"));
    outcome.Finished = true;
    return outcome;
}

bool TLoginSequence::FirstRun()
{
    if (FMain.SettingsExistedAtStart())
        return false;
    // Writes the settings file whose absence marked this as a first run, so the next start returns
    // false above.
    FMain.SaveLocalSettings();
    FMain.Pool().Signal(FirstRunSignal);
    // An address in the local settings takes precedence over the built-in one.
    PostOpenUrl(FMain.LocalSettings().ValueByPath(QStringLiteral("Help.VideoUrl"), TutorialUrl));
    Step(QStringLiteral("首次运行：保存本机设置，打开视频教程（System.FirstRun）"));
    return true;
}

int TLoginSequence::LoadAreaTable(IProgressView *progress)
{
    const QString sql = QStringLiteral("SELECT top_target_id, top_state, top_city, top_district, top_alias, top_zip "
                                       "FROM top_area ORDER BY top_target_id");
    // A lambda because the same query runs again after a download.
    auto read = [&] {
        std::vector<RAreaRow> rows;
        const TDataSetPtr data = FMain.Dm().NewDataSet(sql);
        for (data->First(); !data->Eof(); data->Next()) {
            rows.push_back({data->FieldByName(QStringLiteral("top_target_id")).AsString(),
                            data->FieldByName(QStringLiteral("top_state")).AsString(),
                            data->FieldByName(QStringLiteral("top_city")).AsString(),
                            data->FieldByName(QStringLiteral("top_district")).AsString(),
                            data->FieldByName(QStringLiteral("top_alias")).AsString(),
                            data->FieldByName(QStringLiteral("top_zip")).AsString()});
        }
        return rows;
    };
    std::vector<RAreaRow> rows = read();
    // The hook's return value is not used; the second read decides. If the table is still empty,
    // the tree is built without rows and the result is 0.
    if (rows.empty() && FHooks.DownloadAreas) {
        // The hook takes a reference, so this view stands in when the caller passed no progress.
        TPlainProgressView silent;
        FHooks.DownloadAreas(progress ? *progress : silent);
        rows = read();
    }
    const TAreaItemPtr root = TAreaItem::Create();
    TAreaLoader::LoadRows(root, rows);
    // The shared root is replaced only after the new tree has been filled, so nobody reaches a
    // half-loaded tree through it.
    TAreaItem::SetRoot(root);
    TLog::Debug(LogTag, QStringLiteral("加载行政区划代码完成"));
    return int(rows.size());
}

int TLoginSequence::RemoveDuplicateAttrs(IProgressView *progress)
{
    if (progress)
        progress->ShowProgress(QStringLiteral("正在检查……"), QStringLiteral("正在检查数据库是否存在错误……"));
    // One statement that deletes only the copies: the first row of every value stays, rows other PCs and
    // the background tasks write meanwhile are never touched (emptying and refilling the table would lose
    // them).
    return TDatabaseSetup::RemoveDuplicateAttrs(FMain.Dm().MainConnection());
}

int TLoginSequence::ConvertAli1688BuyerNicks(IProgressView *progress)
{
    TfrmClientDm &dm = FMain.Dm();
    // Compared as text, which orders correctly as long as stamps are digit strings of equal
    // length. A stored value equal to AttrsCheckedStamp already counts as done; an empty one sorts
    // below it and lets the conversion run.
    if (dm.QueryAttribute(QStringLiteral("sysconsts"), QStringLiteral("ali1688_nick_convert")) >= AttrsCheckedStamp)
        return 0;
    // Distinct pairs are enough, since the update below changes all orders of a seller and nick at
    // once.
    const QList<TfrmClientDm::TKeyValueRow> pairs = dm.QueryKeyValues(
        QStringLiteral("SELECT DISTINCT top_seller_nick, top_buyer_nick FROM top_trade WHERE top_shop_kind = :kind "
                       "ORDER BY top_seller_nick"),
        {{QStringLiteral(":kind"), Ali1688Kind}});
    if (progress && !pairs.isEmpty())
        progress->ShowProgress(QStringLiteral("正在转换"), QStringLiteral("正在按阿里巴巴要求加密买家旺旺，请稍候 .. ."));
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(Ali1688Kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    // Ids already obtained, by nick, so a buyer who ordered from several sellers is converted by
    // one request.
    QHash<QString, QString> converted;
    bool failed = false;
    int updated = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (int row = 0; row < pairs.size(); ++row) {
        if (progress && sinceProgress.elapsed() >= ProgressEveryMs) {
            // Percent of pairs passed: row 50 of 200 gives 50 * 100 / 200 = 25.
            progress->SetProgress(row * 100 / int(pairs.size()));
            sinceProgress.restart();
        }
        const QString seller = pairs[row].value(0).second.toString();
        const QString nick = pairs[row].value(1).second.toString();
        // Skips nicks that need no work. The update below stores a masked nick containing '*', so
        // a repeated run after a partial failure passes over the orders already done.
        if (nick.isEmpty() || nick.contains(u'*') || IsOpenBuyerId(nick))
            continue;
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(seller) : nullptr;
        const bool running = shop && (shop->GetStatus() == TShopStatus::ssReady || shop->GetStatus() == TShopStatus::ssTobeExpire);
        // The cast gives null when the shop's order service cannot convert nicks.
        const auto converter = running ? std::dynamic_pointer_cast<IBuyerNickConverter>(shop->GetOrderService()) : nullptr;
        if (!converter)
            continue;
        // Empty means not converted yet, because empty ids are never put into the hash.
        QString id = converted.value(nick);
        if (id.isEmpty()) {
            try {
                id = converter->ConvertBuyerNick(nick);
            } catch (const std::exception &e) {
                // The orders keep their nick and the conversion is asked again at the next sign-in: a nick
                // stored as its own id would never be converted.
                TLog::Error(LogTag, QStringLiteral("买家旺旺 %1 加密失败：%2").arg(nick, ExceptionMessage(e)));
                failed = true;
                continue;
            }
            if (id.isEmpty()) {
                // An empty id counts as a failure like an exception: this pair keeps its nick, the
                // loop goes on, and the stamp is withheld.
                failed = true;
                continue;
            }
            converted.insert(nick, id);
        }
        // Nick and id change in one statement, so an order is not left masked without its id. The
        // nick keeps its first character: "abc" becomes "a*". The result adds up orders, not
        // pairs.
        updated += dm.ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_buyer_nick = :masked, top_buyer_id = :id "
                                                "WHERE top_buyer_nick = :nick AND top_seller_nick = :seller AND top_shop_kind = :kind"),
                                 TIsolationLevel::ilUnspecified,
                                 {{QStringLiteral(":masked"), nick.left(1) + u'*'},
                                  {QStringLiteral(":id"), id},
                                  {QStringLiteral(":nick"), nick},
                                  {QStringLiteral(":seller"), seller},
                                  {QStringLiteral(":kind"), Ali1688Kind}});
    }
    // One failed request keeps the stamp unwritten, so the next sign-in tries again.
    if (!failed) {
        dm.UpdateAttribute(QStringLiteral("sysconsts"), QStringLiteral("ali1688_nick_convert"), 0, AttrsCheckedStamp);
        if (updated > 0)
            FMain.RefreshActiveTab(0);
    }
    return updated;
}
