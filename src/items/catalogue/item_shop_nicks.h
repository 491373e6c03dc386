// item_shop_nicks.h — an item's shops as top_seller_nick stores them (a comma list of entries, each a seller
// nick, "|" and the platform code; older writers stored bare nicks) and as the item window's shop tree
// shows them (each nick followed by its platform's short name in parentheses). Entries of shops that no
// loaded platform knows are kept as they stand (the shop may be connected again), only left out of what
// the tree shows.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TItemApi;

struct TItemShopEntry {
    QString Nick;
    QString Code;       // the platform's code; empty when no platform was found
    QString ShortName;  // the platform's short name
};

// One node of the shop tree: what it shows and the stored values of the items under it.
struct TItemShopNode {
    QString Display;
    QStringList StoredValues;
};

class TItemShopNicks {
public:
    // Finds the platform of an entry: with a code the platform of that code; without, the first platform
    // (in registration order) whose shop list holds a shop of that nick. False when none.
    using TResolver = std::function<bool(const QString &nick, const QString &code, QString &foundCode, QString &shortName)>;
    // The platform registry of the program.
    static TResolver RegistryResolver();

    struct TNormalised {
        QString Stored;   // the value to store (entries sorted, known ones in the entry form)
        QString Display;  // what the tree shows; empty when no entry is known
        bool Changed = false;  // Stored differs from the value and some entry was known
    };
    static TNormalised Normalise(const QString &value, const TResolver &resolver);

    // Normalises every item's value (rewriting those that change) and gives the tree's nodes, sorted
    // without regard to case, one per display text.
    static QList<TItemShopNode> Refresh(TItemApi &items, const TResolver &resolver);
};
