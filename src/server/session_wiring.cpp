/*
 * Connects the data module, the table APIs and the push channel to the signed-in session for as
 * long as one object lives. The constructor installs callbacks: the shop list and account are
 * pulled on demand, topic changes go to the channel, and token reports and new sign-ins are posted
 * to workers. Push messages travel the other way, from the channel into DoShopDataChanged(). The
 * destructor takes out every callback set here, so the data module must outlive this object.
 */
#include "server/session_wiring.h"

#include "data/client_dm.h"
#include "data/table_api.h"
#include "platform/model/shop_exception.h"
#include "runtime/app_paths.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

namespace {

const QString SessionWiringLogTag = QStringLiteral("会话");

// This client among the PCs of one database: its machine and its data folder (two copies of the program
// on one machine keep two data folders), the same at every start.
QString ClientTag()
{
    // The tag is the first eight hex digits of the MD5 and, being static, is computed once, at the
    // first call.
    static const QString tag = QString::fromLatin1(
        Md5((TVlmHelper::GetCurrent().GetDeviceId() + u'|' + TAppPaths::DataDir()).toUtf8()).toHex().left(8));
    return tag;
}

} // namespace

TSessionWiring::TSessionWiring(TfrmClientDm &dm, IPushChannelPtr channel) : FDm(dm), FChannel(std::move(channel))
{
    // Rows ticked here carry the signed-in account on this client: the same account signed in on another
    // PC holds a selection of its own there. The database log's lines (top_uid) carry the account.
    TableApiSession::SetUserIdSource([] {
        const QString account = TGlobalApi::TopUid();
        // With nobody signed in the holder stays empty; the client tag alone is not used as an id.
        return account.isEmpty() ? QString() : TableApiSession::HolderOf(account, ClientTag());
    });
    TableApiSession::SetAccountSource([] { return TGlobalApi::TopUid(); });
    Workers().Wait(QStringLiteral("System.Settings.ServerReady"), [](TJob &) { ApplySupportChatUrl(); }, this, true);
    FDm.SetShopListSource([] { return TGlobalApi::GetShopList(); });
    FDm.SetTokenTopicsSink([channel = FChannel](const QStringList &topics) {
        if (channel)
            channel->Subscribe(topics, 0);
    });
    FDm.SetTokenChangedHandler([](const IShopItemPtr &shop, const QString &platformCode) {
        // The values are copied out of the shop item before the job is posted, so the worker
        // reports the tokens as they were at the change, whatever happens to the item meanwhile.
        const QString nick = shop->GetPlatformAccount();
        const QString access = shop->GetAccessToken();
        const QString refresh = shop->GetRefreshToken();
        const TDateTime accessEnd = shop->GetAccessTokenExpireTime();
        const TDateTime refreshEnd = shop->GetRefreshTokenExpireTime();
        Workers().Post([=](TJob &) {
            try {
                TGlobalApi::UpdateShopToken(nick, platformCode, access, refresh, accessEnd, refreshEnd, true);
            } catch (const std::exception &e) {
                TLog::Error(SessionWiringLogTag, QString::fromUtf8("更新店铺 %1 授权失败:%2").arg(nick, ExceptionMessage(e)));
            }
        });
    });
    FDm.SetReloginHandler(&TSessionWiring::ReloginInBackground);
    FDm.SetShopTopicsSink([channel = FChannel](const QStringList &topics, bool subscribe) {
        if (!channel)
            return;
        if (subscribe)
            channel->Subscribe(topics, 0);
        else
            channel->Unsubscribe(topics);
    });
    if (FChannel) {
        // The handler holds plain pointers: a shared pointer to the channel, kept inside the
        // channel's own handler, would keep it alive for ever. They stay valid because the
        // destructor unregisters the handler before FChannel is released.
        TfrmClientDm *dmPtr = &FDm;
        IPushChannel *channelPtr = FChannel.get();
        const auto dispatch = [dmPtr, channelPtr](const QString &topic, const QByteArray &payload) {
            dmPtr->DoShopDataChanged(topic, payload, channelPtr->ClientId());
        };
        FDispatchId = FChannel->RegisterDispatch(QStringLiteral("/Tokens/#"), dispatch);
        FShopsDispatchId = FChannel->RegisterDispatch(QStringLiteral("/Shops/#"), dispatch);
    }
}

TSessionWiring::~TSessionWiring()
{
    // Message handlers go first, since they use the data module and channel through plain
    // pointers. An id of 0 means that nothing was registered.
    if (FChannel && FDispatchId != 0)
        FChannel->UnregisterDispatch(FDispatchId);
    if (FChannel && FShopsDispatchId != 0)
        FChannel->UnregisterDispatch(FShopsDispatchId);
    FDm.SetShopTopicsSink(nullptr);
    FDm.SetReloginHandler(nullptr);
    FDm.SetTokenChangedHandler(nullptr);
    FDm.SetTokenTopicsSink(nullptr);
    FDm.SetShopListSource(nullptr);
    TableApiSession::SetUserIdSource(nullptr);
    TableApiSession::SetAccountSource(nullptr);
    // Drops the wait for the server settings that the constructor registered under this object.
    Workers().Clear(this, true);
}

void TSessionWiring::ApplySupportChatUrl()
{
    const QString url = TVlmHelper::GetCurrent().GetServerSettings(QString::fromLatin1(SupportChatUrlSetting));
    // An empty setting leaves the present link in place.
    if (!url.isEmpty())
        SetSupportChatUrl(url);
}

void TSessionWiring::ReloginInBackground()
{
    // Returns at once; a failed sign-in is only logged, so the caller does not learn of it.
    Workers().Post([](TJob &) {
        try {
            TGlobalApi::Relogin();
        } catch (const std::exception &e) {
            TLog::Error(SessionWiringLogTag, QString::fromUtf8("重新登录失败:%1").arg(ExceptionMessage(e)));
        }
    });
}
