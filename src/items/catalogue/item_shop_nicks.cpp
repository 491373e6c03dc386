/*
 * Turns the comma lists of shops stored with items into one uniform form and into the labels of a
 * tree. Refresh passes each stored value through Normalise, writes the changed ones back and
 * groups the results by label. Normalise asks a resolver for the platform of every entry;
 * RegistryResolver supplies one that searches the platform registry whenever it is called.
 */
#include "items/catalogue/item_shop_nicks.h"

#include "data/items/item_api.h"
#include "platform/shops/shop_platform_services.h"

#include <QMap>

#include <algorithm>

TItemShopNicks::TResolver TItemShopNicks::RegistryResolver()
{
    return [](const QString &nick, const QString &code, QString &foundCode, QString &shortName) {
        TShopPlatformServices &registry = ShopPlatformServices();
        // An entry that carries a code is looked up by that code alone; an unknown code is not
        // retried by nick.
        if (!code.isEmpty()) {
            const IShopPlatformServicePtr platform = registry.ByCode(code);
            if (!platform)
                return false;
            foundCode = platform->GetCode();
            shortName = platform->GetShortName();
            return true;
        }
        for (int i = 0; i < registry.GetCount(); ++i) {
            const IShopPlatformServicePtr platform = registry.GetItems(i);
            const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
            if (shops && shops->ByPlatformAccount(nick)) {
                foundCode = platform->GetCode();
                shortName = platform->GetShortName();
                return true;
            }
        }
        return false;
    };
}

TItemShopNicks::TNormalised TItemShopNicks::Normalise(const QString &value, const TResolver &resolver)
{
    QStringList entries = value.split(u',', Qt::SkipEmptyParts);
    // With amy known on platform P1 as Shop and bob unknown, "bob,amy" is sorted to amy, bob,
    // stored as "amy|P1,bob" and shown as "amy(Shop)".
    std::sort(entries.begin(), entries.end());
    QStringList stored, shown;
    bool known = false;
    for (const QString &entry : std::as_const(entries)) {
        const qsizetype bar = entry.indexOf(u'|');
        const QString nick = bar < 0 ? entry : entry.left(bar);
        const QString code = bar < 0 ? QString() : entry.mid(bar + 1);
        QString foundCode, shortName;
        if (resolver && resolver(nick, code, foundCode, shortName)) {
            known = true;
            stored << nick + u'|' + foundCode;
            shown << nick + u'(' + shortName + u')';
        } else {
            stored << entry;
        }
    }
    TNormalised result;
    result.Stored = stored.join(u',');
    result.Display = shown.join(u',');
    // A list without a known entry is left as written, even if sorting reordered it.
    result.Changed = known && !result.Stored.isEmpty() && result.Stored != value;
    return result;
}

QList<TItemShopNode> TItemShopNicks::Refresh(TItemApi &items, const TResolver &resolver)
{
    // Keyed by the lower-case text: one node per display text however its letters are cased.
    QMap<QString, TItemShopNode> nodes;
    for (const QString &value : items.GetSellerNickValues()) {
        const TNormalised n = Normalise(value, resolver);
        if (n.Changed)
            items.ReplaceSellerNick(value, n.Stored);
        if (n.Display.isEmpty())
            continue;
        TItemShopNode &node = nodes[n.Display.toLower()];
        if (node.Display.isEmpty())
            node.Display = n.Display;
        // Labels leave out unknown shops, so "amy|P1" and "amy|P1,bob" share the node amy(Shop),
        // which keeps both values.
        if (!node.StoredValues.contains(n.Stored))
            node.StoredValues << n.Stored;
    }
    // QMap hands its values out in key order, which gives the case-blind sorting.
    return nodes.values();
}
