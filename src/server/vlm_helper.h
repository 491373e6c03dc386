// vlm_helper.h — the single client of the vendor's API gateway: the session tokens, the request ids,
// every gateway request, the marketplace call `Rest`, error translation, the server clock, the switches
// and the per-method call statistics.
#pragma once

#include "platform/areas/area_item.h"
#include "platform/session/captcha_usage.h"
#include "platform/model/http_pair.h"
#include "platform/session/progress_view.h"
#include "platform/session/vlm_helper.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "server/gateway_config.h"
#include "server/machine_info.h"
#include "server/request_id.h"
#include "server/vlm_request.h"
#include "server/vlm_session.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class IDBProvider;
class QImage;

// The window and control that had the focus, as the exception report sends them.
struct TActiveUiState {
    bool HasWindow = false;
    QString FormClass;
    QString FormName;
    QString FormCaption;
    bool HasControl = false;
    QString CtrlClass;
    QString CtrlName;
    QString CtrlText;
    bool CtrlIsPassword = false;  // its text is never sent
};

class IActiveUiSource {
public:
    virtual ~IActiveUiSource() = default;
    // Called on the GUI thread.
    virtual TActiveUiState ActiveUi() = 0;
};

struct TMethodStatic {
    qint32 InvokeTimes = 0;
    quint32 MinTime = 0;
    quint32 MaxTime = 0;
    quint32 TotalTime = 0;
    quint32 AvgTime() const { return InvokeTimes > 0 ? TotalTime / quint32(InvokeTimes) : 0; }
};

// Command-line switches of the gateway client, read once when the instance is created.
struct TVlmSwitches {
    bool LogLogin = false;
    bool LogRequestHeader = false;
    bool FakeResponse = false;
    bool CalcMethods = false;
    bool ReportException = true;  // off with "NoExceptionReport"

    // "-Name", "--Name" or "/Name", case-insensitive.
    static TVlmSwitches FromArguments(const QStringList &arguments);
};

class TVlmHelper : public IVlmHelper {
public:
    // The shared instance, created on first use (and registered as the platform's gateway client).
    static TVlmHelper &GetCurrent();
    // Ends the shared instance: the statistics go to "method_invokes.csv" first.
    static void DestroyCurrent();

    explicit TVlmHelper(const TVlmSwitches &switches = TVlmSwitches());
    ~TVlmHelper() override;

    // Where the gateway is; applies its connect-to routes to the HTTP pool.
    void SetConfig(const TGatewayConfig &config);
    TGatewayConfig Config() const;
    const TVlmSwitches &Switches() const { return FSwitches; }
    void SetSwitches(const TVlmSwitches &switches);

    // The sign-in that answers pre-login tokens and re-logins; none until the login unit registers one.
    void SetSession(IVlmSessionPtr session);
    IVlmSessionPtr Session() const;

    // Session values (written by the sign-in and token refresh, read by every request).
    QString GetAccessToken() const;
    // Stores the token; the user id is taken from it when it decodes to JSON with "userId".
    void SetAccessToken(const QString &token);
    QString GetRefreshToken() const;
    void SetRefreshToken(const QString &token);
    QString GetLoginSessionId() const;
    void SetLoginSessionId(const QString &token);
    qint32 GetUserId() const { return FUserId.load(); }
    void SetUserId(qint32 id) { FUserId.store(id); }
    QString GetUserName() const override;
    void SetUserName(const QString &name);
    // The public IP: asked once from the server ("VlmUserWanIp") while empty and signed in.
    QString GetWanIp();
    // The public IP as held, without asking.
    QString HeldWanIp() const;
    void SetWanIp(const QString &ip);
    // The pre-login token of the session (empty without one).
    QString PreLoginToken();
    // Renews the session after a code-3 reply to a request that sent expiredToken (empty: renew
    // whatever token is current); false without a session or when it failed. A failed refresh raises
    // its error when raise is set (the waiting call that met the expired token gets it), else is logged.
    bool Relogin(const QString &expiredToken = QString(), bool raise = false);

    // Sign-in, token refresh, rights and the account's shops (vlm_helper_login.cpp).
    // Signs in with what the user typed. Not silent: true or the gateway error raised; silent: false
    // when the sign-in failed.
    bool Login(const QString &userName, const QString &password, const QString &smsCode, const QString &imgCode,
               bool silent, const QString &securityId);
    // Renews the session when the token the caller sent (empty: whatever token is current) is still
    // the current one: by the refresh token, else by a silent sign-in with the stored account. Callers
    // that meet an expired token together wait for one renewal; the sign-in's own calls never renew.
    bool RenewSession(const QString &expiredToken = QString());
    // A fresh pre-login token for calls made before a session exists (valid for 60 s).
    QString GetPreloginToken();
    QString GetPreloginToken(const TVlmRequest &) { return GetPreloginToken(); }
    // The rights of the signed-in account into the session state; a staff account asks the gateway.
    void RefreshRights();
    // The account's shops into the platform services' shop lists, with their tokens from the sign-in.
    void RefreshShops();
    // The sign-in the gateway client uses for pre-login tokens and re-logins after code 3.
    static IVlmSessionPtr NewLoginSession(TVlmHelper &helper);
    // The account password, kept enciphered under a key of this instance.
    QString GetPassword() const;
    void SetPassword(const QString &password);
    QString GetSecurityId() const;
    QString GetVerifyMobiles() const;
    QHash<qint32, QString> GetShopTokens() const;
    quint32 GetLoginTimes() const;
    TDateTime GetLoginTime() const;
    TDateTime GetLoginErrorTime() const;

    // Requests.
    TVlmRequestPtr NewRequest(const QString &method, const QString &gateway);
    // A full-URL request that always carries the pre-login token.
    TVlmRequestPtr NewUrlRequest(const QString &url, const QString &path);
    QString GatewayUrl(const QString &gateway, const QString &method);
    QString AppendUserId(const QString &url) const;
    TRequestId &RequestId() { return FRequestId; }

    // The marketplace call. Without callback it waits and returns the reply; with one it returns nullptr
    // and the callback gets the reply on the GUI thread. Raises only -2 (parameters) and -104 (token).
    IVlmResponsePtr Rest(const QString &method, const THttpPairs &params, const QString &gateway,
                         const TVlmRequestCallback &callback = {}, bool paramsAsContent = true) override;
    // Parameters as "name=value" lines: form fields, or with paramsAsContent members of a JSON body.
    IVlmResponsePtr Rest(const QString &method, const QStringList &params, bool paramsAsContent,
                         const TVlmRequestCallback &callback, const QString &gateway);
    // As above; context, when not null, replaces the JSON parameters (a context alone gives the body).
    IVlmResponsePtr Rest(const QString &method, const QStringList &params, bool paramsAsContent,
                         const TVlmRequestCallback &callback, const QString &gateway, const TJson &context);

    void ReportStatics(const QString &sender, const QString &topic, const QString &tag, double value) override;
    QString ReportException(const std::exception &e) override;

    // Error translation by the server's rules for a marketplace error; true when a rule applied.
    bool GetErrorTranslation(const QString &method, const QString &code, const QString &subCode,
                             QString &message, int &internalCode);
    // The internal code of a rule's "internalCode" name (case-insensitive; -99 when unknown).
    static int InternalErrorCode(const QString &name);

    // The program's build time as "yyyy-MM-dd HH:mm:ss" (sent as the client version).
    static QString BuildTime();

    // Client identity and hardware information (vlm_helper_identity.cpp).
    // Each value is computed on first use and kept by the instance.
    // The "hardEnvInfo" object sent with sign-ins, refreshes and upgrades; built on first use.
    TJson GetHardwareInfos();
    static TJson GetCurrentHardwareInfos() { return GetCurrent().GetHardwareInfos(); }
    // MD5 (32 lower-case hex digits) of the device text.
    QString GetDeviceId();
    // MD5 (32 upper-case hex digits) of the default-route adapter's MAC (12 hex digits) + "@vlmclient".
    QString GetLocalClientId();
    // The default-route adapter's MAC as "XX-XX-XX-XX-XX-XX" (zeros without a default route).
    QString GetWanMac();
    // The default-route adapter's IPv4 address, asked anew each time; empty without a default route.
    QString GetLocalIp();
    // The distribution's name ("Debian GNU/Linux"; "Linux" when it does not say).
    QString GetOSName();
    // Its version's major.minor, "." and the kernel release ("12.0.6.1.0-18-amd64"); a distribution
    // without a version gives the kernel release alone.
    QString GetOSVersion();
    // The program's folder with a trailing "/".
    QString GetAppPath();
    // Reports the session's disk and board codes ("HardwareInfoSet"); the reply's success flag.
    bool MarkHardwareInfo();
    // Enables a disabled systemd service and starts it when it does not run; true when it runs. Raises
    // EShopException with the system's text when systemd or the service cannot be reached.
    static bool StartService(const QString &name);
    // The computer the values come from (tests give a fake tree); forgets every kept value.
    void SetMachineInfo(const TMachineInfo &machine);
    // The text the device id digests: the machine id, the fixed disks and the PCI adapters.
    static QString DeviceText(const TMachineInfo &machine);
    // The systemctl program StartService runs (tests give a stand-in).
    static void SetSystemctlProgram(const QString &program);

private:
    struct TIdentity;
    static std::shared_ptr<TIdentity> NewIdentity();
    std::shared_ptr<TIdentity> FIdentity = NewIdentity();

public:

    // Account calls before and around the sign-in (vlm_helper_account.cpp). Each raises the gateway's
    // error when the reply fails, unless it returns the reply.
    // The gateway's code type of a usage ("LOGIN", "REGISTER" ...; empty for cuOther).
    static QString CaptchaUsageText(TCaptchaUsage usage);
    // "UserInfoGetAes": false when the account does not exist (code 101), else true with its mobile.
    bool UserExists(const QString &userName, QString &mobile);
    // "GetImgCode": the picture of a new image code (the bytes of a PNG or JPEG).
    QByteArray GetCaptchaImage(const QString &userName, TCaptchaUsage usage);
    // The send method of a usage: "SendSmsByRsa", "SendSmsByAes" or "SendSmsByExt".
    static QString CaptchaSmsMethod(TCaptchaUsage usage);
    // An SMS code sent to mobile by the usage's method; the "SendSmsByAes" sends name the user.
    void SendSmsCaptcha(const QString &userName, const QString &mobile, TCaptchaUsage usage);
    // "UserInfoGetRsa": the signed-in account's mobiles (comma text).
    QString GetCurrentUserMobile();
    IVlmResponsePtr RegisterUser(const QString &userName, const QString &password, const QString &smsCode,
                                 const QString &imgCode, const QString &remark, const QString &mobile);
    IVlmResponsePtr ResetPassword(const QString &newPassword, const QString &smsCode);
    IVlmResponsePtr RetrievePassword(const QString &userName, const QString &newPassword, const QString &smsCode,
                                     const QString &imgCode, const QString &mobile);

    // Server-side settings, areas, upgrades and the other vendor services (vlm_helper_services.cpp).
    // Loads the account's server-side settings (end of every sign-in); on success raises
    // "System.Settings.ServerReady" and loads them again 600 s later. Failures are logged, never raised.
    void LoadServerSettings();
    // Normalises the held settings and stores them at the server; failures are logged, never raised.
    void SaveServerSettings();
    // The whole settings document (a copy), and one value of it by dotted path.
    TJson GetServerSettings() const;
    QString GetServerSettings(const QString &namePath, const QString &defaultValue = QString()) const;
    // Replaces the held settings (the settings centre's edits; SaveServerSettings stores them).
    void SetServerSettings(const TJson &settings);

    // Plain calls of "core-v4"; the reply as the gateway gave it (callbacks run on the GUI thread).
    IVlmResponsePtr GetAreas(int page, int pageSize);
    IVlmResponsePtr GetTableSchemas(int page, int pageSize);
    IVlmResponsePtr GetTableIndexes(int page, int pageSize);
    IVlmResponsePtr GetUpdates();
    IVlmResponsePtr GetWaybillTemplates(const QString &code, const QString &fields, int page, int pageSize);
    IVlmResponsePtr GetLogisticsCover(const QString &cpCode, int page, int pageSize);
    IVlmResponsePtr GetInvoiceTemplates(int page, int pageSize);
    IVlmResponsePtr GetPurchaseTemplates(int page, int pageSize);
    IVlmResponsePtr GetSaleTemplates(int page, int pageSize);
    IVlmResponsePtr GetNotifications();
    // Asynchronous only: without a callback nothing is sent.
    void GetAds(const QString &category, const TVlmRequestCallback &callback);
    // Asynchronous, and only for a signed-in account (an access token); else nothing is sent.
    void GetModules(const TVlmRequestCallback &callback);
    IVlmResponsePtr AddLogisticsNodeUser(const QString &nodeName, const QString &cpCode, const QString &nodeUser,
                                         const QString &nodePassword);
    // With a callback it returns nullptr at once; without one it waits.
    IVlmResponsePtr GetExceptionSolutions(const QString &errorId, const TVlmRequestCallback &callback = {});

    // Replaces the children of parent (the shared tree's root when null) by the server's; their number,
    // 0 when the call failed.
    int GetAreas(const TAreaItemPtr &parent);
    // Rebuilds the area tree from the server's area pages and adds the counties missing from "top_area"
    // through provider; the new tree then becomes the shared one. A failed page raises (nothing is
    // written); a cancelled view stops and writes nothing. Returns the rows added.
    int ReinitAreas(IDBProvider &provider, IProgressView *progress = nullptr);
    // Whether the server offers an update newer than this build that carries a "type".
    bool NeedUpdate();
    // One "DnsGet" per host of the comma-separated list, in order: (host, address); empty when it failed.
    THttpPairs DnsGet(const QString &hosts, const QString &method);
    // The courier outlet's usage from the legacy courier-account service (Gateway.LogisticsUsageUrl).
    IVlmResponsePtr GetLogisitcsUsage(const QString &nodeName, const QString &nodeUser);
    // Statistics, waybill reports and shop data the vendor no longer collects: they do nothing.
    void ReportWaybillPrinted(const QString &platform, const QString &shop, const QString &company,
                              const QString &waybillCode);
    void ReportWaybillCanceled(const QString &platform, const QString &shop, const QString &company,
                               const QString &waybillCode);
    bool GetShopData(qint64 shopId, TJson &data);

    // The exception report's error id: MD5 of the first three stack lines (addresses removed) and the
    // class name, written as two base-65 numbers.
    static QString ExceptionErrorId(const QStringList &stackLines, const QString &className);
    // The stack lines without their addresses, each ended by CR LF.
    static QString ExceptionErrorStack(const QStringList &stackLines);
    // The class name of an exception object ("EShopException", "std::runtime_error").
    static QString ExceptionClassName(const std::exception &e);
    // Where the report finds the window and control the user was in (registered by the application;
    // asked on the GUI thread), and the push client's id (without a source: the registered push channel's).
    static void SetActiveUiSource(std::shared_ptr<IActiveUiSource> source);
    static void SetPushClientIdSource(std::function<QString()> source);

    // Accounts, SMS codes, captchas, staff and shops (vlm_helper_accounts.cpp). The calls that answer
    // the reply leave its flag for the window to inspect; the others raise the gateway error.
    IVlmResponsePtr AddChildUser(const QString &userName, const QString &password, const QString &remark,
                                 const QString &mobile);
    IVlmResponsePtr UpdateChildUser(const QString &userName, const QString &password, const QString &remark,
                                    const QString &mobile);
    IVlmResponsePtr DeleteChildUser(const QString &userName);
    IVlmResponsePtr GetChildUser(const QString &userName);
    IVlmResponsePtr ListUsers();
    IVlmResponsePtr ListChildRights(const QString &userName);
    // rights: (right key, value text read as a Boolean).
    IVlmResponsePtr SetChildUser(const QString &userName, const QString &mobile,
                                 const QList<QPair<QString, QString>> &rights, const QString &reprintKey,
                                 const QString &remark);
    void AddUserMobile(const QString &mobile, const QString &smsCode);
    void DeleteUserMobile(const QString &mobile);
    void EditUserMobile(const QString &oldMobile, const QString &oldSmsCode, const QString &newMobile,
                        const QString &newSmsCode);
    // The account's bound mobile, masked as "138****1234"; empty when the call fails.
    QString GetUserMobile(const QString &userName);
    // The SMS error of a failed SMS reply: a known provider "Code" -2 with the seller's text, another
    // provider answer -99 with its "Message"; a failure without the provider's answer as the gateway gave it.
    [[noreturn]] static void RaiseSmsError(const IVlmResponse &reply);
    QString AuthUrl(const QString &platformCode);
    IVlmResponsePtr AuthConfirm(const QString &platformCode, const QString &state);
    IVlmResponsePtr GetShopBaseInfo(qint64 shopId);
    // Empty reply (nullptr) without an access token.
    IVlmResponsePtr GetShops();
    void DeleteUserShops(const QList<qint64> &shopIds);
    void DeleteUserShop(qint64 shopId) { DeleteUserShops({shopId}); }
    bool AddUserShop(const QString &shopName, const QString &platformCode);
    IVlmResponsePtr SetShopData(qint64 shopId, const QString &shopName, const QString &shopUrl,
                                const QString &contactName, const QString &area, const QString &address,
                                const QString &zip, const QString &mobile, const QString &phone,
                                const QString &defaultStore, const QString &shopType);
    // "138****1234": the first three and last four characters of a longer number kept.
    static QString MaskMobile(const QString &mobile);

    // Server clock.
    // The local wall time of the runtime clock, cheap enough for every reply.
    static TDateTime LocalNow();
    void SetServerTime(const TDateTime &time);
    TDateTime GetServerTime() const;
    bool ServerTimeReady(TDateTime *time = nullptr) const;

    // Gateway marketplace names <-> platform codes; unknown: -98 with raise, else empty.
    static QString TargetShopKind(const QString &shopType, bool raise);
    static QString TargetShopType(const QString &shopKind, bool raise);

    // Per-method statistics ("CalcMethods").
    void AddMethodStatic(const QString &method, quint32 ms);
    QHash<QString, TMethodStatic> MethodStatics() const;
    // UTF-16 LE with BOM, CR LF lines, methods in name order.
    static QByteArray MethodStaticsCsv(const QHash<QString, TMethodStatic> &statics);
    bool WriteMethodStatics(const QString &path) const;

private:
    mutable std::mutex FLock;  // the session texts, the statistics and the settings
    TVlmSwitches FSwitches;
    TGatewayConfig FConfig;
    IVlmSessionPtr FSession;
    QString FAccessToken;
    QString FRefreshToken;
    QString FLoginSessionId;
    QString FUserName;
    QString FWanIp;
    std::atomic<qint32> FUserId{0};
    TRequestId FRequestId;
    QHash<QString, TMethodStatic> FMethodStatics;
    std::atomic<qint64> FServerTime{0};  // TDateTime bits
    std::atomic<qint64> FServerTick{0};
    TJson FServerSettings = TJson::Object();
    qint64 FSettingsReloadJob = 0;
    std::mutex FWanIpAskLock;  // one question to the server at a time

    // Sign-in state (vlm_helper_login.cpp).
    bool HandleLoginReply(TVlmRequest &reply, const QString &userName, const QString &password, bool byRefresh,
                          bool silent);
    bool RefreshByToken(const QString &refreshToken);
    QByteArray PreLoginKey(QByteArray *iv);
    std::mutex FRenewLock;  // one session renewal at a time
    QString FVerifyMobiles;
    QString FSecurityId;
    QByteArray FPassword;
    QByteArray FPasswordKey;  // random, made with the instance: the password never leaves the process
    QHash<qint32, QString> FShopTokens;
    QHash<qint32, TDateTime> FShopTokenEnds;
    quint32 FLoginTimes = 0;
    TDateTime FLoginTime;
    TDateTime FLoginErrorTime;
    QByteArray FPreLoginKey;
    QByteArray FPreLoginIv;
};
