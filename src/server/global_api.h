// global_api.h — the state of the running session that every part of the program reads: who is signed
// in and with which rights, the seller's shops with their tokens, the local database's connection
// settings, the device codes, and a few process-wide values. One session per process: everything is
// static. Values are kept behind one lock and handed out as copies, since sign-in, signal handlers and
// background workers replace them from different threads.
#pragma once

#include "platform/session/global_api.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class TSingleInstanceLock;

// The opening mode of add/edit windows.
enum class TDoTypeEnum { IsAddBtn, IsEdtBtn, IsAutoBtn };

// The per-function rights of an account, in the order of the legacy login reply.
enum class TRight : int {
    shopAdd, shopEdt,
    tradeAdd, tradeEdt, tradeDel, tradeConfirm, tradeXiazai, tradeImport, tradeExport, tradePurchase,
    tradeCount,
    printLogistics, printInvoice, templateEdt,
    fahuoBatch, fahuoScan, fahuoCheck,
    itemAdd, itemEdt, itemDel, itemInprice, itemSupply, itemRuku, itemChuku, itemCaiji, itemProfit,
    itemCount,
    crmManager,
};
inline constexpr int RightCount = 28;

struct TRightKeys {
    TRight right;
    const char *legacyKey;   // member of the legacy login reply ("top_shop_add")
    const char *gatewayKey;  // member of the gateway's rights reply ("shopAdd")
};
// The 28 rights in their fixed order.
const std::array<TRightKeys, RightCount> &RightsTable();

// The refusal every window shows for a right the account lacks.
inline constexpr const char *NoRightMessage = "您没有权限操作此功能，请联系店主开通权限！";

// The shop-list entry's status texts ("Runing" is how the servers spell it).
inline constexpr const char *ShopStatusRunning = "Runing";
inline constexpr const char *ShopStatusNearExpire = "ApiNearExpire";
inline constexpr const char *ShopStatusExpired = "ApiExpire";

class TGlobalApi {
public:
    TGlobalApi() = delete;

    // Registers the session as the platform model's IGlobalApi (start-up and tests).
    static void RegisterAsSession();
    // Back to the state of a fresh process (tests).
    static void Reset();

    // The stage of the sign-in: 0 created, 1 signing in, 2 signed in at the gateway, 3 start-up done.
    static TLoginStage LoginStage();
    static void SetLoginStage(TLoginStage stage);

    // Fills the session from the legacy server's login reply (rights, settings, shop list, tokens).
    static void LoginInit(const QString &loginJson);
    // Signs in to the legacy server again and passes its reply to LoginInit.
    static void Relogin();
    static void ReinitSession() { Relogin(); }

    // A shop's new marketplace tokens: written to the shop list and the shop object, reported to the
    // legacy server and, when publish is set, announced to the seller's other clients.
    static void UpdateShopToken(const QString &sellerNick, const QString &shopKind, const QString &sessionKey,
                                const QString &refreshKey, TDateTime apiExpire, TDateTime refreshExpire,
                                bool publishChanges);

    // Shop-list look-ups by nick and kind (exact); empty text when no entry matches.
    static QString GetShopKey(const QString &nick, const QString &kind);
    static QString GetShopRefreshKey(const QString &nick, const QString &kind);
    static QString GetSessionEnd(const QString &nick, const QString &kind);
    static QString GetLoginEnd(const QString &nick, const QString &kind);
    static QString GetShopList();
    // "nick,nick" of the first Taobao shop with an id; "," when there is none.
    static QString GetFirstRuningTopShopKey();

    // The value at a dotted path of the login reply's settings; empty when absent.
    static QString GetServerSettings(const QString &namePath);
    static TJson LoginSettings();

    static QString GetAppPath();
    static QString GetWanIp();
    // MAC of the first wired or wireless adapter as 12 upper-case hex digits; empty when none.
    static QString GetLocalMac();
    // The local time as "yyyyMMddHHmmsszzz", a unique id for new records.
    static QString GetTimestampId();
    // Whether a running process has this executable (bare name or full path, any letter case).
    static bool CheckProcessExist(const QString &fileName);
    // Sets the four device codes to "Unknown".
    static void HardWareInit();
    // Sets the six connection fields and writes section "SqlServer" of the settings file.
    static void SetSqlConToIni(const QString &serverType, const QString &serverName, const QString &authentication,
                               const QString &userName, const QString &password, const QString &dataBaseName);

    // Rights.
    static bool HasRight(TRight right);
    static void SetRight(TRight right, bool value);
    static void SetAllRights(bool value);
    // Raises the no-right message (a notice, ENoticeOnlyError) when the account lacks the right.
    static void CheckRight(TRight right);

    // Plain fields.
    static QString AppPath();
    static void SetAppPath(const QString &value);
    static QString TopUid();
    static void SetTopUid(const QString &value);
    // The password in clear text, in memory only; the servers are sent digests of it.
    static QString TopPwd();
    static void SetTopPwd(const QString &value);
    static QString TopMobile();
    static void SetTopMobile(const QString &value);
    static bool UserStatus();
    static void SetUserStatus(bool value);
    static QString UserMemo();
    static void SetUserMemo(const QString &value);
    static QString ReprintKey();
    static void SetReprintKey(const QString &value);
    static QString ShopList();
    static void SetShopList(const QString &value);
    static void SetLoginSettings(const TJson &value);
    static bool LoggedIn();
    static void SetLoggedIn(bool value);
    static bool DbConnected();
    static void SetDbConnected(bool value);
    static bool UserRegistered();
    static void SetUserRegistered(bool value);
    static QString BoardCode();
    static void SetBoardCode(const QString &value);
    static QString BoardName();
    static void SetBoardName(const QString &value);
    static QString DiskCode();
    static void SetDiskCode(const QString &value);
    static QString DiskName();
    static void SetDiskName(const QString &value);
    static QString SecurityId();
    static void SetSecurityId(const QString &value);
    static QString WanIp();
    static void SetWanIp(const QString &value);
    static QString ServerType();
    static void SetServerType(const QString &value);
    static QString ServerName();
    static void SetServerName(const QString &value);
    static QString Authentication();
    static void SetAuthentication(const QString &value);
    static QString SqlUserName();
    static void SetSqlUserName(const QString &value);
    static QString SqlPassword();
    static void SetSqlPassword(const QString &value);
    static QString DataBaseName();
    static void SetDataBaseName(const QString &value);
    // The single-instance lock this copy holds; set at start-up, released at exit or restart.
    static std::shared_ptr<TSingleInstanceLock> MutexHandle();
    static void SetMutexHandle(std::shared_ptr<TSingleInstanceLock> handle);
};
