/*
 * Takes a remembered or typed user through one sign-in attempt at a time and holds the state the
 * window shows. Show restores the saved user and may start a countdown, whose end calls Login just
 * as the button does. Login opens the database first, then Login2020 talks to the gateway, answers
 * its captcha requests and loads the shops. FAccepted becomes true only after that, and Login then
 * saves the user and emits Done. Dialogs go through FPrompts and most outside effects through
 * FHooks, so both can be replaced.
 */
#include "accounts/user_login_controller.h"

#include "accounts/account_text.h"
#include "runtime/command_line.h"
#include "accounts/login_audit.h"
#include "accounts/login_user_info.h"
#include "accounts/security_verify.h"
#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"
#include "data/schema/sql_api.h"
#include "data/shops/shop_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "runtime/quit_signals.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>


namespace {

const QString LoginTag = QStringLiteral("登录");
const QString UserInfo = QString::fromLatin1(TLoginUserInfo::Section);
const QString DefaultCaption = QStringLiteral("用户登录");
// Pages of the maker (settings of config.settings, these by default).
const QString HelpSearchUrl = QStringLiteral("https://www.velmora.net/search?keyword=%1");
const QString WhatsNewUrl = QStringLiteral("https://www.velmora.net/whatsnew");


// Accepts "true" in any letter case or exactly "1"; an empty text, "yes" or " 1" counts as false.
bool TrueText(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

} // namespace

namespace {
bool DefaultRaisesLoginOk = true;
} // namespace

// The constructor copies this value, so a change reaches controllers made afterwards and leaves
// existing ones as they are.
void TUserLoginController::SetDefaultRaisesLoginOk(bool raises)
{
    DefaultRaisesLoginOk = raises;
}

// Fills the hooks that need no window. The ones that show a dialog stay empty and are tested
// before each call, but openDatabase, loadShops, endProcess, quitApplication and openUrl are
// called untested, so a replacement for these must not be empty.
TUserLoginController::TUserLoginController(TfrmClientDm &dm, ILoginPrompts &prompts, QObject *parent)
    : QObject(parent), FDm(dm), FPrompts(prompts), FArguments(CurrentArguments()),
      FCaption(DefaultCaption), FRaisesLoginOk(DefaultRaisesLoginOk)
{
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &TUserLoginController::Tick);

    FHooks.openDatabase = [this] {
        // Read before the old connection is closed, so an exception while reading leaves that
        // connection as it was.
        const TDbConnectionSettings settings = ReadSqlServerSettings();
        FDm.MyCloseCon();
        FDm.MyOpenCon(settings);
    };
    FHooks.updateNeeded = [] {
        const TLocalSettings *local = TLocalSettings::Current();
        // Without local settings the database counts as not initialized, which alone is enough to
        // ask for the update window.
        const bool initialized = local && local->BoolByPath(QStringLiteral("Upgrade.Database.Initialized"));
        try {
            // True when the server reports an update or the database is not initialized. No update
            // with an initialized database gives !(true && true), which is false.
            return !(TVlmHelper::GetCurrent().NeedUpdate() == false && initialized);
        } catch (const std::exception &e) {
            TLog::Warning(LoginTag, QStringLiteral("检查更新失败：%1").arg(ExceptionMessage(e)));
            // When the check itself fails, the local flag decides alone: an initialized database
            // lets the sign-in go on without the update window.
            return !initialized;
        }
    };
    FHooks.loadShops = [this] { FDm.AddShops(); };
    // The program ends through its event loop: the windows' close steps and the exit line still run.
    FHooks.endProcess = [](int code) { TerminateApplication(code); };
    FHooks.quitApplication = [] { QCoreApplication::exit(0); };
    FHooks.openUrl = [](const QString &url) { PostOpenUrl(url); };
}

TUserLoginController::~TUserLoginController() = default;

QString TUserLoginController::Setting(const QString &path, const QString &def) const
{
    const TLocalSettings *local = TLocalSettings::Current();
    return local ? local->ValueByPath(path, def) : def;
}

// Restores the saved user first, so the window has its texts before the stored database values are
// read and the update check, which can open a modal window, begins.
void TUserLoginController::Show()
{
    TIniApi ini;
    // Also read when it is not used: one saved under the shipped key moves under this installation's own.
    const QString saved = TLoginUserInfo::ReadSavedPassword(ini);
    const QString lastUid = ini.ReadString(UserInfo, QStringLiteral("LoginLastUid"));
    if (!lastUid.isEmpty()) {
        // A saved user that fails the check leaves the box empty, and the test below then starts
        // no countdown.
        FUserText = TLoginUserInfo::IsValidUid(lastUid) ? lastUid : QString();
        // Loading the setting asks nothing.
        FAutoLogin = ini.ReadBool(UserInfo, QStringLiteral("AutoLogin"), false);
        if (FAutoLogin) {
            FPasswordText = saved;
            if (!FUserText.isEmpty())
                StartCountdown();
        } else {
            emit FocusPassword();
        }
        const QString user = CommandSwitchValue(FArguments, QStringLiteral("U:"));
        const QString password = CommandSwitchValue(FArguments, QStringLiteral("P:"));
        // Both switches must be given; one alone changes nothing. The fields are assigned directly
        // because SetUserText and SetPasswordText would stop the countdown that may just have
        // started.
        if (!user.isEmpty() && !password.isEmpty()) {
            FUserText = user;
            FPasswordText = password;
        }
    } else {
        FUserText.clear();
        emit FocusUser();
    }
    FUserList = TLoginUserInfo::ReadUidList(ini);
    emit Changed();

    // The stored database into the session.
    TGlobalApi::SetServerType(ini.ReadString(QStringLiteral("SqlServer"), QStringLiteral("ServerType")));
    TGlobalApi::SetAuthentication(ini.ReadString(QStringLiteral("SqlServer"), QStringLiteral("Authentication")));
    TGlobalApi::SetServerName(ini.ReadEncrypted(QStringLiteral("SqlServer"), QStringLiteral("ServerName")));
    TGlobalApi::SetSqlUserName(ini.ReadEncrypted(QStringLiteral("SqlServer"), QStringLiteral("Username")));
    TGlobalApi::SetSqlPassword(ini.ReadEncrypted(QStringLiteral("SqlServer"), QStringLiteral("Password")));
    TGlobalApi::SetDataBaseName(ini.ReadEncrypted(QStringLiteral("SqlServer"), QStringLiteral("DataBaseName")));

    TLog::Debug(LoginTag, QStringLiteral("检查是否需要更新程序或数据库..."));
    // An empty hook counts as no update needed.
    if (!FHooks.updateNeeded || !FHooks.updateNeeded()) {
        TLog::Info(LoginTag, QStringLiteral("当前已是新版本，不需要更新"));
    } else {
        TLog::Info(LoginTag, QStringLiteral("准备更新程序或数据库..."));
        if (FHooks.showUpdate)
            FHooks.showUpdate();
    }
    emit FocusPassword();
}

// With 4 as the start, the ticks show 3, 2 and 1, and the fourth brings the tag to 0 and signs in,
// about four seconds after the start.
void TUserLoginController::StartCountdown()
{
    FTag = AutoLoginSeconds;
    FTimer.start();
}

void TUserLoginController::StopCountdown()
{
    FTimer.stop();
}

void TUserLoginController::RestoreCaption()
{
    FCaption = DefaultCaption;
    emit Changed();
}

void TUserLoginController::Tick()
{
    // Returns before the tag is lowered, so the countdown pauses while the window is inactive and
    // goes on from the same number.
    if (!FPrompts.IsActive())
        return;
    --FTag;
    if (FTag >= 1) {
        FCaption = QString::number(FTag) + QStringLiteral("秒后自动登录");
        emit Changed();
        return;
    }
    if (FAutoLogin) {
        FCaption = QStringLiteral("正在自动登录");
        FTimer.stop();
        emit Changed();
        Login();
    }
}

void TUserLoginController::SetUserText(const QString &text)
{
    // The same text again is no edit and must not cancel the countdown; a real change does, since
    // the user is about to sign in with something else.
    if (text == FUserText)
        return;
    FUserText = text;
    StopCountdown();
    RestoreCaption();
}

void TUserLoginController::SetPasswordText(const QString &text)
{
    if (text == FPasswordText)
        return;
    FPasswordText = text;
    StopCountdown();
    RestoreCaption();
}

void TUserLoginController::SetAutoLoginByUser(bool checked)
{
    if (checked == FAutoLogin)
        return;
    if (checked) {
        // On No the flag stays false, and the Changed below makes the window take the tick out of
        // its box again.
        FAutoLogin = FPrompts.Ask(QStringLiteral("安全警告"),
                                  QStringLiteral("！！！安全提醒！！！\r\n启用此选项将记录密码并自动登录系统，这在多个\r\n"
                                                 "用户共用同一电脑时可能会产生一些安全问题。\r\n是否真正启用？"),
                                  ILoginPrompts::TIcon::Warning);
    } else {
        FAutoLogin = false;
        StopCountdown();
        FCaption = DefaultCaption;
    }
    emit Changed();
}

void TUserLoginController::DropDown()
{
    FUserList = TLoginUserInfo::ReadUidList(TIniApi());
    emit Changed();
}

void TUserLoginController::ChooseUser(const QString &uid)
{
    SetUserText(uid);
    if (!uid.trimmed().isEmpty())
        emit FocusPassword();
}

// Connects the database, signs in through Login2020 and saves the user on success. Login2020
// handles its own failures, so the outcome is read from FAccepted afterwards.
void TUserLoginController::Login()
{
    // The button, Enter and the countdown all lead here, and the dialogs below run event loops of
    // their own, so a second call can arrive while the first still waits. It is dropped.
    if (FBusy)
        return;
    FBusy = true;
    StopCountdown();
    FLoginEnabled = false;
    FCaption = QStringLiteral("正在登录……");
    emit Changed();

    bool connected = true;
    try {
        FHooks.openDatabase();
        TGlobalApi::SetDbConnected(true);
    } catch (const std::exception &e) {
        connected = false;
        // A database error carries its text in Message(); other exceptions go through
        // ExceptionMessage.
        const QString error = dynamic_cast<const EDatabaseError *>(&e)
                                  ? static_cast<const EDatabaseError &>(e).Message()
                                  : ExceptionMessage(e);
        TLog::Error(LoginTag, QStringLiteral("数据库连接失败：%1").arg(error));
        FPrompts.Inform(DefaultCaption, QStringLiteral("数据库连接失败，请设置数据库连接！\n") + error,
                        ILoginPrompts::TIcon::Error);
        if (FHooks.showConnectionDialog)
            FHooks.showConnectionDialog();
        // The connection dialog returns nothing, so its success is read from the session flag.
        // When the flag is false the sign-in cannot go on and the program ends.
        if (!TGlobalApi::DbConnected()) {
            FPrompts.Inform(DefaultCaption, QStringLiteral("数据库连接失败，软件自动退出！"), ILoginPrompts::TIcon::Error);
            // The default hook ends the program through the event loop, so control comes back
            // here. FLoginEnabled is still false, which keeps the button off until the program is
            // gone.
            FHooks.endProcess(0);
            FBusy = false;
            return;
        }
        connected = true;
    }
    if (connected) {
        TLog::Info(LoginTag, QStringLiteral("数据库连接成功"));
        try {
            TGlobalApi::HardWareInit();
        } catch (const std::exception &) {
            // A failed hardware query does not stop the sign-in. All four values are replaced,
            // including those read before the failure, and the security id below becomes
            // "Unknown|Unknown".
            TGlobalApi::SetBoardCode(QStringLiteral("Unknown"));
            TGlobalApi::SetBoardName(QStringLiteral("Unknown"));
            TGlobalApi::SetDiskCode(QStringLiteral("Unknown"));
            TGlobalApi::SetDiskName(QStringLiteral("Unknown"));
        }
        TLog::Info(LoginTag, QStringLiteral("初始化硬件信息完成"));
        TGlobalApi::SetSecurityId(TGlobalApi::BoardCode() + '|' + TGlobalApi::DiskCode());
        TLog::Info(LoginTag, QStringLiteral("开始登录"));

        Login2020();

        // Both must hold: the session flag says the gateway accepted the user, FAccepted that the
        // steps after it finished too. A failed attempt leaves the saved user as it was.
        if (TGlobalApi::LoggedIn() && FAccepted) {
            TIniApi ini;
            const QString uid = TGlobalApi::TopUid();
            FUserList = TLoginUserInfo::Rotated(TLoginUserInfo::ReadUidList(ini), uid);
            ini.WriteString(UserInfo, QStringLiteral("LoginLastUid"), uid);
            // The list is stored as one text with "#" between the users, so "a" and "b" become
            // "a#b".
            ini.WriteString(UserInfo, QStringLiteral("LoginUidList"), FUserList.join(u'#'));
            if (FAutoLogin)
                ini.WriteString(UserInfo, QStringLiteral("LoginPk"), TLoginUserInfo::EncryptPassword(FPasswordText));
            // Written in both cases, because Show puts the saved password into the box and starts
            // the countdown only when this flag is set.
            ini.WriteBool(UserInfo, QStringLiteral("AutoLogin"), FAutoLogin);
            TLog::Info(LoginTag, QStringLiteral("登录已完成"));
        }
    }
    // Only a failed attempt gives the caption and the button back; after a success they stay as
    // they are until the window closes.
    if (!FAccepted) {
        FCaption = DefaultCaption;
        FLoginEnabled = true;
    }
    FBusy = false;
    emit Changed();
    // Emitted last, once the user is saved and FBusy is cleared, because the window closes on it.
    if (FAccepted)
        emit Done();
}

// Signs in at the gateway, runs the risk check, then loads rights and shops. Success is told by
// FAccepted alone; a plain return, as after a cancelled captcha, leaves it false and Login opens
// the window for another try.
void TUserLoginController::Login2020()
{
    ILoginAudit &audit = ILoginAudit::Current();
    const QString uid = FUserText.trimmed();
    try {
        audit.ReportAction(QStringLiteral("login"));
        const QString password = FPasswordText;
        QString imgCode, smsCode;
        TVlmHelper &helper = TVlmHelper::GetCurrent();
        for (;;) {
            try {
                // The first round sends both codes empty. If the gateway answers 101, the image
                // dialog fills imgCode and the next round sends it; the loop repeats until a call
                // returns without an exception.
                helper.Login(uid, password, smsCode, imgCode, false, audit.GetSecurityId());
                break;
            } catch (const EShopException &e) {
                // Cleared before a new dialog, so a used code is not sent twice and two empty
                // codes after the switch mean that this dialog was cancelled.
                imgCode.clear();
                smsCode.clear();
                switch (e.Code()) {
                case 101:
                case 102:
                    ImageCaptchaVerify(uid, TCaptchaUsage::cuLogin, QString(), imgCode);
                    break;
                case 103:
                case 104:
                    SmsCaptchaVerify(uid, helper.GetVerifyMobiles(), QString(), smsCode, TCaptchaUsage::cuLogin);
                    break;
                case 105:
                    // Queued instead of shown at once, so it does not hold up the SMS dialog
                    // opened on the next line.
                    FPrompts.InformLater(QStringLiteral("验证失败"), QStringLiteral("您输入的验证码错误，请检查后重新输入"),
                                         ILoginPrompts::TIcon::Error);
                    SmsCaptchaVerify(uid, QString(), QString(), smsCode, TCaptchaUsage::cuLogin);
                    break;
                default:
                    // Leaves the loop for the outer EShopException handler, which reports the
                    // failure to the audit and shows it.
                    throw;
                }
                // A cancelled dialog ends the sign-in without a word.
                if (imgCode.isEmpty() && smsCode.isEmpty())
                    return;
            }
        }

        // The tests run from left to right, so the dialog opens only when the server turns the
        // check on and the risk is above 0.5; a risk of exactly 0.5 passes without it.
        if (TrueText(helper.GetServerSettings(QStringLiteral("Ych.RiskCheck"))) && audit.RiskLevel() > 0.5 &&
            !YchVerify(helper.GetUserName())) {
            TGlobalApi::SetLoggedIn(false);
            FHooks.quitApplication();
            return;
        }
        // Must come before loadShops, so that the rows added here are in "top_shop" when the shops
        // are read from it.
        if (HasCommandSwitch(FArguments, QStringLiteral("BindServerShops")))
            BindServerShops();
        helper.RefreshRights();
        FHooks.loadShops();

        // Set only after rights and shops are loaded, as an exception from either must leave the
        // attempt failed.
        FAccepted = true;
        // The nicks are limited to loaded shops here because the lists are filled by now. The
        // failure report below takes all rows, since the attempt may have ended before the shops
        // were loaded.
        audit.ReportLogin(uid, TaobaoShopNicks(true), QStringLiteral("登录操作成功完成。"), QStringLiteral("success"));
        if (FRaisesLoginOk)
            Workers().Signal(QStringLiteral("System.Login.Ok"));
    } catch (const EShopException &e) {
        audit.ReportLogin(uid, TaobaoShopNicks(false), e.Message(), QStringLiteral("fail"));
        HandleFailure(e);
    } catch (...) {
        // Any other error (the database while the shops load, the rights, a dialog) ends this attempt and
        // leaves the window open for the next one; it never ends the program.
        const QString error = ErrorText(std::current_exception());
        TGlobalApi::SetLoggedIn(false);
        // Taken back because the audit report or the signal can still throw after the flag was
        // set.
        FAccepted = false;
        TLog::Error(LoginTag, QStringLiteral("登录失败：%1").arg(error));
        // An audit that fails as well is ignored, so the user still gets the message below.
        try {
            audit.ReportLogin(uid, QString(), error, QStringLiteral("fail"));
        } catch (...) {
        }
        FPrompts.Inform(QStringLiteral("登录失败"), QStringLiteral("登录未成功：") + error, ILoginPrompts::TIcon::Error);
    }
}

// Throws the stored exception again to sort it by type. The database error has to be caught first,
// as it is a std::exception too and the general handler would take it.
QString TUserLoginController::ErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EDatabaseError &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return ExceptionMessage(e);
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

// Shows the error and, if asked, its solution: a help search when the error brings none, the page
// when the help is a web address, otherwise the help as plain text.
void TUserLoginController::HandleFailure(const EShopException &e)
{
    const int chosen = FPrompts.Choose(QStringLiteral("登录失败"), QStringLiteral("登录未成功，请检查您的账号密码及网络是否正常"),
                                       QStringLiteral("\n") + e.Message(), ILoginPrompts::TIcon::Error,
                                       {QStringLiteral("确定"), QStringLiteral("解决方案")});
    // Index 1 is the solution button; 0 is the confirmation and -1 a closed box, and both end
    // here.
    if (chosen != 1)
        return;
    // A gateway error's help is its raw reply: that is no solution, the help search for the message is.
    const QString help = ShopErrorSolution(e.ErrorData());
    if (help.isEmpty()) {
        // The message is percent-encoded so that spaces and signs such as "&" stay inside the
        // keyword: "a b" is searched as "a%20b". The address may come from the settings, so it is
        // checked before it is opened.
        const QString url = Setting(QStringLiteral("Help.SearchUrl"), HelpSearchUrl)
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(e.Message())));
        if (TAccountText::IsWebUrl(url))
            FHooks.openUrl(url);
    } else if (help.contains(QLatin1String("://"))) {
        // A solution page from the server is opened only when it is a web page.
        if (TAccountText::IsWebUrl(help))
            FHooks.openUrl(help.trimmed());
        else
            FPrompts.Inform(QStringLiteral("解决方案"), help, ILoginPrompts::TIcon::Information);
    } else {
        FPrompts.Inform(QStringLiteral("解决方案"), help, ILoginPrompts::TIcon::Information);
    }
}

QString TUserLoginController::TaobaoShopNicks(bool onlyLoaded) const
{
    QStringList nicks;
    try {
        FDm.QueryList(QStringLiteral("SELECT top_seller_nick FROM top_shop WHERE top_shop_kind = :kind"), nicks, true,
                      {{QStringLiteral(":kind"), QStringLiteral("Top")}});
    } catch (const std::exception &e) {
        TLog::Warning(LoginTag, QStringLiteral("读取淘宝店铺失败：%1").arg(ExceptionMessage(e)));
        // The nicks only accompany the audit report, so a failed query gives an empty text and
        // does not fail the sign-in.
        return QString();
    }
    if (onlyLoaded) {
        const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(QStringLiteral("Top"));
        const IShopServicePtr shops = taobao ? taobao->GetShopService() : nullptr;
        QStringList loaded;
        for (const QString &nick : nicks) {
            const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
            // A nick whose shop is not in the loaded list, or has the id 0 there, is left out.
            if (shop && shop->GetId() != 0)
                loaded << nick;
        }
        nicks = loaded;
    }
    return nicks.join(u',');
}

// Adds a row for each listed shop that has none, with one commit at the end for all platforms.
// Running it again adds nothing for shops already stored.
void TUserLoginController::BindServerShops()
{
    TDbConnection &connection = FDm.MainConnection();
    TDbTransaction transaction(connection);
    const TDateTime refundStop = TDateTime::ServerZero();
    const TDateTime pollZero = TDateTime::FromDate(QDate(1899, 12, 31));
    for (int p = 0; p < ShopPlatformServices().GetCount(); ++p) {
        const IShopPlatformServicePtr platform = ShopPlatformServices().GetItems(p);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        if (!shops)
            continue;
        for (int i = 0; i < shops->GetCount(); ++i) {
            const QString name = shops->GetItems(i)->GetPlatformAccount();
            const QString kind = platform->GetCode();
            TAqApi exists(connection);
            exists.SetSql(QStringLiteral("SELECT COUNT(*) AS n FROM top_shop WHERE top_seller_nick = :name AND "
                                         "top_shop_kind = :kind"));
            exists.Bind(":name", name).Bind(":kind", kind);
            exists.Open();
            // Nick and kind together identify a shop, so the same nick on two platforms gets two
            // rows.
            if (exists.FieldByName(QStringLiteral("n")).AsInteger() > 0)
                continue;
            // The polling place comes from the one source every new shop row takes it from: the greatest
            // row id would give a place another shop may hold already.
            const qint64 pollOrder = TShopApi::NextPollOrder(connection);
            TAqApi insert(connection);
            insert.SetSql(QStringLiteral(
                "INSERT INTO top_shop (top_seller_nick, top_shop_name, top_seller_state, top_seller_city, "
                "top_seller_district, top_seller_name, top_seller_phone, top_seller_mobile, top_seller_address, "
                "top_seller_zip, top_shop_url, top_shop_kind, top_xuanzhong, top_upload_percent, top_trace_on, "
                "top_jcod_uid, top_seller_id, top_last_refund_stop, top_type, top_poll_order, top_poll_last_start, "
                "top_poll_last_stop, top_poll_block_start, top_poll_block_stop, top_poll_block_page) VALUES (:name, "
                ":name, '', '', '', '', '', '', '', '', '', :kind, 0, 0, 0, '', '', :refund, 0, :poll, :zero, :zero, "
                ":zero, :zero, 0)"));
            // One :name fills both the nick and the shop name, and one :zero fills the four
            // polling times. The column list and the values match by position, so a new column
            // needs its value at the same place.
            insert.Bind(":name", name).Bind(":kind", kind).Bind(":refund", refundStop).Bind(":poll", pollOrder);
            insert.Bind(":zero", pollZero);
            insert.ExecSql();
        }
    }
    transaction.Commit();
}

void TUserLoginController::RegisterAccount()
{
    // Cleared first, so that a flag left by an earlier registration is not taken for a new one.
    // The result is read from this flag, not from the hook's return value.
    TGlobalApi::SetUserRegistered(false);
    if (!FHooks.showRegistration)
        return;
    FHooks.showRegistration();
    if (!TGlobalApi::UserRegistered())
        return;
    FUserText = TGlobalApi::TopUid();
    FPasswordText = TGlobalApi::TopPwd();
    emit Changed();
    Login();
}

void TUserLoginController::RetrievePassword()
{
    if (!FHooks.showRetrievePassword || !FHooks.showRetrievePassword(FUserText))
        return;
    // The dialog leaves the new credentials in the gateway client; they are copied from there and
    // used to sign in at once.
    FUserText = TVlmHelper::GetCurrent().GetUserName();
    FPasswordText = TVlmHelper::GetCurrent().GetPassword();
    emit Changed();
    Login();
}

void TUserLoginController::OnlineUpgrade()
{
    if (FHooks.showUpdate)
        FHooks.showUpdate();
}

void TUserLoginController::WhatsNew()
{
    const QString url = Setting(QStringLiteral("Help.WhatsNewUrl"), WhatsNewUrl);
    if (TAccountText::IsWebUrl(url))
        FHooks.openUrl(url);
}

// Stops the countdown while the modal dialog is open. It then goes on from 3, so the captions show
// 2 and 1 and the third tick signs in; a countdown that was not running stays stopped.
void TUserLoginController::HiddenConnectionDialog()
{
    const bool running = FTimer.isActive();
    FTimer.stop();
    if (FHooks.showConnectionDialog)
        FHooks.showConnectionDialog();
    FTag = 3;
    if (running)
        FTimer.start();
}

// Decides for the window's reject and close handlers. After an accepted sign-in the answer follows
// the session's login state without a question.
bool TUserLoginController::CanClose()
{
    if (FAccepted)
        return TGlobalApi::LoggedIn();
    // A terminate signal ends the program from any window without a question: the question is for the
    // seller's own close.
    if (TerminateRequested())
        return true;
    if (FPrompts.Ask(DefaultCaption, QStringLiteral("确定退出吗，退出后软件将关闭？"), ILoginPrompts::TIcon::Question))
        FHooks.endProcess(0);
    // Also reached after Yes: the program is then ended by the hook, not by closing this window
    // alone.
    return false;
}
