// basic_filter.h — the statement of the to-print tab's basic filter: shop or platform, flag colour, courier
// group, delivery promise, weight, a keyword in one field, provinces, and count or sum conditions per
// parcel (orders sharing top_xuhao). The panel's values become one statement over top_trade and top_order
// whose every value is bound and whose operators come from a fixed list; the preset document keeps them.
#pragma once

#include "data/query/aq_api.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TSqlDialect;

// An operator box with its value box.
struct TBasicFilterCompare {
    QString Operator;
    QString Value;
};

// What the panel holds.
struct TBasicFilterValues {
    QString SellerNick;      // FMyWeiSellerNick: the chosen shop's nick, empty for any
    QString ShopKind;        // FMyWeiShopKind: the chosen platform's code, empty for any
    QString SellerFlagText;  // the flag box ("红色"), empty for none
    QString CompanyGroup;    // the chosen courier group item ("中通快递-12"), empty for none
    QString TimePromise;     // the delivery promise box
    TBasicFilterCompare Weight;
    QString KeyField;        // "商品标题" …, empty for none
    QString KeyValue;
    bool FullWords = true;   // "精确" (true) or "模糊"
    TBasicFilterCompare OrderCount;  // "子单笔数"
    TBasicFilterCompare GoodsNum;    // "商品数量"
    TBasicFilterCompare Payment;     // "实付金额"
    TBasicFilterCompare PostFee;     // "快递邮费"
    TBasicFilterCompare TradeCount;  // "主单笔数"
    quint64 Provinces = 0;           // bit i: province item i checked

    // FMyWeiSellerFlag: the flag's number ("0" to "5"), empty without a flag (or with a text no flag has).
    QString SellerFlag() const;
};

// The statement of a filter: the whole list query (ordered by top_xuhao descending) and the condition on
// top_trade rows it amounts to, for a tab that adds a condition to its own statement.
struct TBasicFilterStatement {
    QString Sql;
    QString Condition;
    TDbParams Params;
};

class TBasicFilter {
public:
    static const QStringList &Operators();
    static const QStringList &FlagTexts();
    static const QStringList &TimePromises();
    static const QStringList &KeyFields();
    static const QStringList &Provinces();  // the 35 items in list order
    static const QStringList &OrdinaryTypes();
    // The accepted spellings of a province item ("北京" and "北京市", "河北省" and "河北" …).
    static QStringList ProvinceSpellings(const QString &item);
    // Trimmed, full-width characters turned into half-width ones.
    static QString HalfWidth(const QString &text);

    static inline const QString FuzzyEmptyMessage =
        QStringLiteral("注意: 关键词模糊查询模式不允许字段内容为空,操作终止.");
    static inline const QString PreciseEmptyQuestion =
        QStringLiteral("注意: 关键词查询没有设置字段内容, 点YES将继续按空值来查询, 点NO此次查询操作取消.");

    // The statement of the values; raises ENoticeOnlyError on a value that does not check, before any
    // query; none when the user declines to search for an empty keyword (ask answers false).
    static std::optional<TBasicFilterStatement> Build(const TBasicFilterValues &values, const TSqlDialect &dialect,
                                                      const std::function<bool(const QString &question)> &ask);

    // The preset document of the values (the shop, the courier group and the promise are not in it), and
    // the values a document gives (a missing member empties its box; those three stay as they are).
    static TJson ToPreset(const TBasicFilterValues &values);
    static void FromPreset(const TJson &preset, TBasicFilterValues &values);
};

