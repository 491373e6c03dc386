// apps_add_edt_controller.h — the authorisation wizard "店铺授权" without its window: the shop kind, the
// marketplace's login page that the vendor's OAuth gateway hands out (opened in the system's browser, and
// only when it is a web page of the vendor's hosts), the confirmation that binds the shop to the account,
// the renewed session that loads it, and the hand-over to the shop editor (a new shop) or "Shop.Changed"
// (a renewal of the listed shop). An offline shop needs only a name. No token the server hands out is
// shown or logged. TfrmAppsAddEdt shows it; tests drive it.
#pragma once

#include "accounts/shop_add_edt_controller.h"
#include "server/global_api.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class IShopPrompts;
class TLocalSettings;

class TAppsAddEdtController : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("店铺授权");
    static constexpr int RefreshTries = 5;
    static constexpr int RefreshWaitMs = 1000;
    // The local setting naming the hosts a login page may be on (comma list; a host counts with its
    // subdomains); empty or absent: the domain of the vendor's gateway.
    static inline const QString AllowedHostsSetting = QStringLiteral("Shop.Authorize.AllowedHosts");

    struct TListedShop {
        QString Kind;
        QString Nick;
    };
    struct THooks {
        std::function<TListedShop()> listedShop;              // the shop list's current row (renewals)
        std::function<bool(const QString &url)> openUrl;      // the system's browser; false when it could not
        // The shop editor in add mode with these fields, on behalf of the shop list, modal; true when saved.
        std::function<bool(const QString &sellerId, const TShopEditorFields &fields)> showEditor;
        std::function<void(bool accepted)> close;             // the window closes with that result
        std::function<void(int ms)> wait;                     // the pause before each refresh of the new shop
    };

    explicit TAppsAddEdtController(IShopPrompts &prompts, QObject *parent = nullptr);

    THooks &Hooks() { return FHooks; }
    TDoTypeEnum MyDoType() const { return FMyDoType; }
    void SetMyDoType(TDoTypeEnum value) { FMyDoType = value; }

    // Every show starts from an empty kind and log; a renewal presets the listed shop's kind.
    void Show();
    // The drop-down's items (every kind's display name while adding, the one kind of a renewal).
    QStringList KindItems() const { return FKindItems; }
    void DropDown();
    QString KindText() const { return FKindText; }
    void ChooseKind(const QString &text);

    // "打开授权登录网页".
    void OpenLoginPage();
    // A click on "登录授权": the kept login page's address to the clipboard (a page obtained first).
    void CopyLink();
    // "授权成功后确认"; a click while one runs does nothing. A gateway refusal is raised.
    void Confirm();
    // The window closes (also by Esc).
    void Close();

    bool OpenEnabled() const { return FOpenEnabled; }
    bool ConfirmEnabled() const { return FConfirmEnabled; }
    bool OpenLoading() const { return FOpenLoading; }
    bool ConfirmLoading() const { return FConfirmLoading; }
    const QStringList &LogLines() const { return FLog; }
    // The login page's "state": which authorisation the server is to confirm.
    QString ProLoginSui() const { return FProLoginSui; }
    bool HasLoginPage() const { return !FLastAuthUrl.isEmpty(); }

    // Whether url is a web page (http or https) on one of the allowed hosts.
    static bool IsAllowedUrl(const QString &url, const TLocalSettings *settings);

signals:
    void Changed();

private:
    QString KindCode() const;
    void AddLog(const QString &line);
    // Gets the login page, keeps it and its state; raises the gateway's error.
    void FetchLoginPage();
    void AddOfflineShop(const QString &kindText);

    IShopPrompts &FPrompts;
    THooks FHooks;
    TDoTypeEnum FMyDoType = TDoTypeEnum::IsAddBtn;
    QStringList FKindItems;
    QString FKindText;
    QString FLastAuthUrl;
    QString FProLoginSui;
    bool FShopEditing = false;
    bool FOpenEnabled = true;
    bool FConfirmEnabled = false;
    bool FOpenLoading = false;
    bool FConfirmLoading = false;
    QStringList FLog;
};
