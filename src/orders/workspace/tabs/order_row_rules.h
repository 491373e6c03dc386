// order_row_rules.h — how the order grids paint a row from memory: who holds it, the Pinduoduo shipping
// deadline, the order's extended attributes (out of the courier's range, Tmall promise, direct delivery
// or warehouse, risk-control order), the to-print grid's tags with the time left to ship and their hints.
// The colours come from the local settings, read once and again on ReadColours; the attributes from a
// cache that a page of rows fills in one statement when the rows arrive.
#pragma once

#include "data/query/aq_api.h"
#include "platform/model/item_ext_attr.h"
#include "runtime/date_time.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class TLocalSettings;
class TDbConnection;
struct TDBGridCellStyle;
struct TDBGridTags;

// One attribute of an order as the grids paint it.
struct TSimpleItemAttr {
    IItemAttrPtr Attr;  // the definition once matched
    int Id = 0;
    QString Value;
    QRect DisplayRect;  // where its tag was drawn, relative to the cell; empty until drawn
};
using TSimpleItemAttrs = QList<TSimpleItemAttr>;

// Attributes per order number (or line key) of one table, read from top_attrs in batches.
class TOrderAttrCache {
public:
    explicit TOrderAttrCache(QString table) : FTable(std::move(table)) {}
    void Clear() { FAttrs.clear(); }
    // Reads the keys not held yet (in type order); every key asked for is held afterwards, also without
    // attributes.
    void Load(TDbConnection &connection, const QStringList &keys);
    // Memory only: null when the key was never loaded.
    const TSimpleItemAttrs *Find(const QString &key) const;
    void Update(const QString &key, const TSimpleItemAttrs &values) { FAttrs.insert(key, values); }
    int Size() const { return int(FAttrs.size()); }
    int Statements() const { return FStatements; }

    static constexpr int KeysPerStatement = 400;

private:
    QString FTable;
    QHash<QString, TSimpleItemAttrs> FAttrs;
    int FStatements = 0;
};

// The colours of the row rules; a setting that is missing or not a number gives its default.
struct TOrderRowColours {
    QColor PassedDeadline;   // "Colors.LastestShipTime.TobeExpire.Background"
    QColor DeadlineSoon;     // "Colors.LastestShipTime.Expired.Background"
    QColor OutOfRangeBack;   // "Colors.OutOfLogisticsRange.Background"
    QColor OutOfRangeFont;   // "Colors.OutOfLogisticsRange.Font"
    QColor MaybeOutFont;     // "Colors.MaybeOutOfLogisticsRange.Font"
    QColor PromiseBack;      // "Colors.TimePromise.Background"
    QColor PromiseFont;      // "Colors.TimePromise.Font"
    QColor RiskBack;         // "Colors.PddRiskOrder.Background"
    QColor RiskFont;         // "Colors.PddRiskOrder.Font"
    QColor InfoBack;         // the system's info background (direct delivery, warehouse)
    QColor HeldFont;         // the system's grey text (a row another user holds)

    static TOrderRowColours Read(const TLocalSettings &settings);
    // A colour value as stored (blue in the high byte: 0x00BBGGRR).
    static QColor FromBgr(quint32 value);
};

// What the rules read of one row.
struct TOrderRowFacts {
    QString LockUid;
    QString ShopKind;
    QString Status;
    TDateTime ShipEndTime;  // null when not set
    const TSimpleItemAttrs *Attrs = nullptr;
};

class TOrderRowRules {
public:
    // Minutes left at which a Pinduoduo deadline colours the row.
    static constexpr int DeadlineMinutes = 720;

    explicit TOrderRowRules(const TLocalSettings &settings) : FSettings(settings) { ReadColours(); }
    // The colours again (the settings changed).
    void ReadColours();
    const TOrderRowColours &Colours() const { return FColours; }

    // The row colours of the to-print, pending-review and all-orders grids.
    void Apply(const TOrderRowFacts &row, const QString &userId, const TDateTime &now, TDBGridCellStyle &style) const;
    // The stock grid: only a row another user holds (grey, struck out).
    void ApplyHeld(const TOrderRowFacts &row, const QString &userId, TDBGridCellStyle &style) const;

    // Whole minutes (truncated towards zero) from now to the deadline.
    static qint64 MinutesLeft(const TDateTime &deadline, const TDateTime &now);
    // The tag column's trailing text: "剩余" + days, hours and minutes, or "发货超时"; empty when the
    // deadline is not set.
    static QString DeadlineText(const TDateTime &deadline, const TDateTime &now);
    // The tag column: the attribute tags of an order in the registry's order (the first entry of a type
    // whose value is not the definition's default, drawn when its icon is >= 0 or -2) and the deadline
    // text. attrs get their definitions set.
    static void Tags(const IRegisteredExtAttrsPtr &registry, TSimpleItemAttrs &attrs, const TDateTime &deadline,
                     const TDateTime &now, TDBGridTags &out);

private:
    const TLocalSettings &FSettings;
    TOrderRowColours FColours;
};
