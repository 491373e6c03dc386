/*
 * Turns a pasted memo into an enciphered shop attribute, and the shops of the registered platforms
 * into a text for transfer. For the transfer, the result of MigrationShops feeds
 * ShopMigrationJson, whose text feeds EncryptShopMigration; DecryptShopMigration undoes that last
 * step with the same key and IV. No state is held here between calls: the key and IV are looked up
 * again for each use.
 */
#include "orders/workspace/commands/tool_centre_actions.h"

#include "data/client_dm.h"
#include "platform/privacy/cipher_settings.h"
#include "platform/privacy/douyin_app_pair.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/crypto.h"
#include "runtime/json.h"

#include <QStringList>

namespace ToolCentre {

namespace {

// The migration cipher: the key text's bytes as they stand (16: AES-128), the IV from its hex digits.
QByteArray MigrationKey() { return TCipherSettings::Value(QStringLiteral("ShopMigrationKey")).toUtf8(); }
// CBC takes an IV of one AES block, 16 bytes, so this setting has to hold 32 hex digits.
QByteArray MigrationIv() { return QByteArray::fromHex(TCipherSettings::Value(QStringLiteral("ShopMigrationIv")).toLatin1()); }

} // namespace

QString StoreDouyinAppPair(TfrmClientDm &dm, const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    // Lines after the third are ignored. Blank ones are already gone, so "a", "", "b", "c" still
    // gives account a and pair b, c.
    if (lines.size() < 3)
        return DouyinBindTooFew;
    // The account and the value go to the database as values: no text of the memo becomes SQL.
    dm.UpdateAttribute(QStringLiteral("top_shop"), lines[0], DouyinAppPairAttribute, EncryptDouyinAppPair(lines[1], lines[2]));
    return QString();
}

QList<TMigrationShop> MigrationShops(const std::function<void(int percent)> &progress)
{
    // The shops are gathered before the filter runs, because the percentage needs their total.
    std::vector<std::pair<IShopPlatformServicePtr, IShopItemPtr>> all;
    for (int i = 0; i < ShopPlatformServices().GetCount(); ++i) {
        const IShopPlatformServicePtr platform = ShopPlatformServices().GetItems(i);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        if (!shops)
            continue;
        for (const IShopItemPtr &shop : *shops->GetSnapshot())
            all.emplace_back(platform, shop);
    }
    QList<TMigrationShop> listed;
    int handled = 0;
    for (const auto &[platform, shop] : all) {
        // Counted before the filter, so skipped shops move the progress too: three shops report
        // 33, 66 and 100 whichever of them are listed.
        ++handled;
        if (shop && platform->GetCode() != QStringLiteral("NoShop") && shop->GetIsClient() && !shop->GetIsDeleting()
            && shop->GetShopType() == 1) {
            const QString account = shop->GetPlatformAccount();
            // A shop without a name shows its account twice, as in "P-acc(acc)".
            const QString name = shop->GetName().isEmpty() ? account : shop->GetName();
            listed.append({shop->GetId(), platform->GetName() + u'-' + account + u'(' + name + u')'});
        }
        if (progress)
            progress(handled * 100 / int(all.size()));
    }
    return listed;
}

QString ShopMigrationJson(const QString &token, const QList<TMigrationShop> &shops, const TDateTime &now)
{
    TJson document = TJson::Object();
    document.Add(QStringLiteral("typeId"), TJson(QStringLiteral("velmora")));
    document.Add(QStringLiteral("token"), TJson(token));
    document.Add(QStringLiteral("escapedTime"), TJson(now.AddSeconds(1800).ToString()));
    TJson list = TJson::Array();
    for (const TMigrationShop &shop : shops) {
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("id"), TJson(shop.Id));
        entry.Add(QStringLiteral("name"), TJson(shop.Name));
        list.Add(std::move(entry));
    }
    document.Add(QStringLiteral("shopList"), std::move(list));
    return document.ToString(true);
}

QString EncryptShopMigration(const QString &json)
{
    // UTF-8 keeps Chinese shop names intact through the cipher; Base64 is plain ASCII, so Latin-1
    // loses nothing.
    return QString::fromLatin1(AesCbcEncrypt(MigrationKey(), MigrationIv(), json.toUtf8()).toBase64());
}

QString DecryptShopMigration(const QString &text)
{
    QByteArray plain;
    if (!AesCbcDecrypt(MigrationKey(), MigrationIv(), QByteArray::fromBase64(text.toLatin1()), plain))
        return QString();
    return QString::fromUtf8(plain);
}

} // namespace ToolCentre
