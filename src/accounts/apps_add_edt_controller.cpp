/*
 * Drives the authorisation wizard as a set of flags and texts that the view redraws on Changed. A
 * shop kind is chosen, FetchLoginPage obtains a login page with its state, and Confirm hands that
 * state back to the gateway, renews the session and waits for the shop to load. Changing the kind
 * drops the fetched page and state, so the two stay matched. The window, the browser and the
 * editor are reached through hooks, each checked before its call because it may be unset.
 */
#include "accounts/apps_add_edt_controller.h"

#include "accounts/shop_prompts.h"
#include "accounts/shop_windows.h"
#include "data/shops/shop_api.h"
#include "platform/areas/contact_data.h"
#include "platform/areas/split_address.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"
#include "runtime/workers.h"
#include "server/open_api.h"
#include "server/vlm_helper.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QString WizardTag = QStringLiteral("店铺授权");
const QString ChooseKindText = QStringLiteral("请选择店铺类型");

// The registrable part of the gateway's domain ("gw.velmora.net" → "velmora.net").
QString VendorDomain()
{
    const QStringList labels = TVlmHelper::GetCurrent().Config().domain.split(u'.', Qt::SkipEmptyParts);
    return labels.size() > 2 ? labels.mid(labels.size() - 2).join(u'.') : labels.join(u'.');
}

} // namespace

TAppsAddEdtController::TAppsAddEdtController(IShopPrompts &prompts, QObject *parent) : QObject(parent), FPrompts(prompts)
{
    // The wait between refreshes of a new shop keeps the window messages going: the jobs the shop's calls
    // need (the Pinduoduo fingerprint's fetch runs on this thread) come in meanwhile.
    FHooks.wait = [](int ms) { SleepPumpingMessages(quint32(ms)); };
}

bool TAppsAddEdtController::IsAllowedUrl(const QString &url, const TLocalSettings *settings)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // User info is refused because text before an @ can make an address read like one host while
    // it leads to another.
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    QStringList hosts;
    if (settings)
        hosts = settings->ValueByPath(AllowedHostsSetting).split(u',', Qt::SkipEmptyParts);
    // A setting of nothing but commas also falls back here, since empty parts are skipped. One
    // with blanks between the commas does not, and then no host matches.
    if (hosts.isEmpty())
        hosts << VendorDomain();
    const QString host = parsed.host().toLower();
    for (QString allowed : hosts) {
        allowed = allowed.trimmed().toLower();
        // The dot in front keeps the match on label borders: with a.net allowed, x.a.net passes
        // but xa.net does not. An empty entry, as an empty gateway domain gives, matches nothing.
        if (!allowed.isEmpty() && (host == allowed || host.endsWith(u'.' + allowed)))
            return true;
    }
    return false;
}

// Translated afresh on each call, as only the display name is stored. OpenLoginPage and Confirm
// treat an empty result as no kind chosen.
QString TAppsAddEdtController::KindCode() const
{
    return TOpenApi::GetShopKindEnByCn(FKindText);
}

void TAppsAddEdtController::AddLog(const QString &line)
{
    FLog << line;
    TLog::Info(WizardTag, line);
}

void TAppsAddEdtController::Show()
{
    FKindItems.clear();
    FKindText.clear();
    FLog.clear();
    FLastAuthUrl.clear();
    FProLoginSui.clear();
    FOpenEnabled = true;
    FConfirmEnabled = false;
    FOpenLoading = FConfirmLoading = false;
    // This has to follow the resets: ChooseKind enables the confirmation, which the lines above
    // would switch off again.
    if (FMyDoType == TDoTypeEnum::IsEdtBtn && FHooks.listedShop) {
        const TListedShop listed = FHooks.listedShop();
        const QString name = TOpenApi::GetShopKindCnByEn(listed.Kind);
        FKindItems = {name};
        ChooseKind(name);
    }
    emit Changed();
}

void TAppsAddEdtController::DropDown()
{
    if (FMyDoType == TDoTypeEnum::IsEdtBtn)
        return;
    FKindItems = TOpenApi::GetShopKindCnListStr().split(u',');
    emit Changed();
}

void TAppsAddEdtController::ChooseKind(const QString &text)
{
    const QString kind = text.trimmed();
    if (kind.isEmpty())
        return;
    FKindText = kind;
    // The page and state belong to the former kind. If they stayed, CopyLink would hand out the
    // old address and Confirm would send the old state.
    FLastAuthUrl.clear();
    FProLoginSui.clear();
    emit Changed();
    if (TOpenApi::GetShopKindEnByCn(kind) == QLatin1String(ShopWindows::OfflineKind)) {
        AddOfflineShop(kind);
        return;
    }
    FConfirmEnabled = true;
    emit Changed();
}

void TAppsAddEdtController::AddOfflineShop(const QString &kindText)
{
    QString name;
    if (!FPrompts.Input(QStringLiteral("线下使用"), QStringLiteral("输入店铺名: "), name))
        return;
    TShopEditorFields fields;
    fields.SellerNick = name.trimmed();
    fields.ShopKind = kindText;
    // The seller id is empty because no authorised shop stands behind the entry. A declined editor
    // still closes the wizard, with a rejected result.
    const bool saved = FHooks.showEditor && FHooks.showEditor(QString(), fields);
    if (FHooks.close)
        FHooks.close(saved);
}

void TAppsAddEdtController::FetchLoginPage()
{
    const QString url = TVlmHelper::GetCurrent().AuthUrl(KindCode());
    // The page is opened in the browser and put on the clipboard: only a web page of the vendor's own
    // hosts, whatever the reply held.
    if (!IsAllowedUrl(url, TLocalSettings::Current())) {
        TLog::Error(WizardTag, QStringLiteral("授权登录网页地址不是服务商的网页，已拒绝：%1").arg(TLogMask::MaskUrl(url)));
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("服务器返回的授权登录网页地址无效，请稍后重试或联系客服。"));
    }
    // Both are stored only after the check, so a refused address leaves the former page and state
    // as a pair. Full decoding turns a state of a%2Fb into a/b.
    FLastAuthUrl = url;
    FProLoginSui = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

void TAppsAddEdtController::OpenLoginPage()
{
    FOpenEnabled = false;
    FOpenLoading = true;
    emit Changed();
    // Runs on every way out, including an exception from FetchLoginPage; otherwise the button
    // would stay disabled and its loading mark visible.
    struct TRestore {
        TAppsAddEdtController &c;
        ~TRestore()
        {
            c.FOpenEnabled = true;
            c.FOpenLoading = false;
            emit c.Changed();
        }
    } restore{*this};
    if (FKindText.isEmpty() || KindCode().isEmpty()) {
        FPrompts.Inform(Caption, ChooseKindText);
        return;
    }
    FetchLoginPage();
    // A missing hook counts as a browser that would not open. The confirmation is enabled in both
    // cases, because the login can be finished from the pasted address.
    if (!FHooks.openUrl || !FHooks.openUrl(FLastAuthUrl)) {
        FPrompts.CopyToClipboard(FLastAuthUrl);
        FPrompts.Inform(Caption, QStringLiteral("复制授权链接成功，请粘贴到浏览器地址栏里访问，然后登录店铺进行授权."));
    }
    FConfirmEnabled = true;
    AddLog(QStringLiteral("第③步----------打开授权登录网页成功.....\r\n"));
}

void TAppsAddEdtController::CopyLink()
{
    if (FLastAuthUrl.isEmpty()) {
        OpenLoginPage();
        if (FLastAuthUrl.isEmpty())
            return;
    }
    FPrompts.CopyToClipboard(FLastAuthUrl);
    FPrompts.Inform(Caption, QStringLiteral("复制授权链接成功，请粘贴到浏览器地址栏里访问，然后登录店铺进行授权."));
}

void TAppsAddEdtController::Confirm()
{
    // The wait hook may pump window messages, so a second click can arrive while the first call is
    // still on the stack.
    if (FShopEditing)
        return;
    FShopEditing = true;
    FConfirmEnabled = false;
    FConfirmLoading = true;
    emit Changed();
    // Leaves FConfirmEnabled false: after a failed confirmation, choosing a kind or opening the
    // login page enables it again. It also touches the controller after the close hook has run, so
    // that hook must not delete the controller.
    struct TRestore {
        TAppsAddEdtController &c;
        ~TRestore()
        {
            c.FShopEditing = false;
            c.FConfirmLoading = false;
            emit c.Changed();
        }
    } restore{*this};
    if (FKindText.isEmpty() || KindCode().isEmpty()) {
        FPrompts.Inform(Caption, ChooseKindText);
        return;
    }
    QString sellerId;
    TShopEditorFields fields;

    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const IVlmResponsePtr reply = helper.AuthConfirm(KindCode(), FProLoginSui);
    if (!reply->GetSuccess())
        RaiseShopError(reply->GetCode(), reply->GetMessage(), TLogMask::Scrub(reply->GetErrorText()));
    // A marketplace that reads the relayed authorisation result itself (owner, tokens, their ends) gets it
    // before the renewed session lists the shop.
    if (const auto handler = Supports<IShopAuthResultHandler>(ShopPlatformServices().ByCode(KindCode())))
        handler->HandleAuthorisation(reply->GetData());
    Workers().Signal(QStringLiteral("Shop.License.Done"));
    const qint64 shopId = reply->GetData().IntByName(QStringLiteral("shopId"), 0);
    // The renewed session brings the new shop into its platform's list.
    helper.Relogin();

    // Without a positive shopId, or when the shop is not found, sellerId and the fields stay empty
    // for the steps below.
    IShopItemPtr shop = shopId > 0 ? ShopWindows::FindShopById(shopId) : nullptr;
    if (shop) {
        // The wait comes before each try, so up to 5 x 1000 ms are requested in all. Running out
        // of tries is no error: the fields are filled from what the shop holds by then.
        for (int attempt = 0; attempt < RefreshTries; ++attempt) {
            if (FHooks.wait)
                FHooks.wait(RefreshWaitMs);
            try {
                shop->Refresh();
                break;
            } catch (const std::exception &e) {
                TLog::Warning(WizardTag, QStringLiteral("刷新店铺 %1 失败：%2").arg(shop->GetPlatformAccount(), ExceptionMessage(e)));
            }
        }
        TContactData &seller = shop->GetSeller();
        sellerId = QString::number(seller.Id());
        fields.SellerNick = shop->GetPlatformAccount();
        fields.ShopKind = TOpenApi::GetShopKindCnByEn(ShopWindows::PlatformCode(shop));
        fields.ShopName = shop->GetName().isEmpty() ? shop->GetPlatformAccount() : shop->GetName();
        fields.ShopUrl = shop->GetShopUrl();
        if (const TSplitAddress *address = seller.GetAddressEx()) {
            fields.Province = address->Province();
            fields.City = address->City();
            fields.District = address->County();
            fields.Address = address->Township() + address->Detail();
        }
        fields.Zip = seller.PostCode();
        fields.SellerName = seller.Name();
        fields.SellerPhone = seller.Phone();
        fields.SellerMobile = seller.Mobile();
    }

    if (FMyDoType == TDoTypeEnum::IsEdtBtn) {
        const TListedShop listed = FHooks.listedShop ? FHooks.listedShop() : TListedShop();
        // The user may have logged in to another shop in the browser, so the nicks must match
        // exactly before the change is announced.
        if (listed.Nick != fields.SellerNick)
            FPrompts.Error(QStringLiteral("授权失败"), QStringLiteral("授权失败，检测到您刚才授权登录的店铺和软件当前的店铺不一致！\r\n"
                                                                "请在网页里登录店铺【") +
                                                      listed.Nick + QStringLiteral("】再来授权！"));
        else
            Workers().Signal(QStringLiteral("Shop.Changed"), ShopWindows::ShopChangedParams(shop, listed.Kind, listed.Nick));
    } else if (FHooks.showEditor) {
        FHooks.showEditor(sellerId, fields);
    }
    Workers().Signal(QStringLiteral("Order.Poll.Start"));
    AddLog(QStringLiteral("第④步----------确认授权成功.....\r\n"));
    if (FHooks.close)
        FHooks.close(true);
}

// The form calls this from done, so in a successful Confirm it runs inside the close hook, before
// Confirm has returned.
void TAppsAddEdtController::Close()
{
    Workers().Clear(this);
    TShopApi().MyRefreshTable(false);
}
