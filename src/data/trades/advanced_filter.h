// advanced_filter.h — the statement of the advanced filter "高级筛选": conditions on the orders, on their
// lines and on the totals of their parcels (orders sharing top_xuhao), with the receiver searched in every
// form the stored receivers may take. Every value is bound; columns, operators, time columns and order
// marks come from the fixed lists here, so nothing the user types (nor a preset) becomes statement text.
#pragma once

#include "data/query/aq_api.h"
#include "platform/privacy/privacy_values.h"
#include "runtime/date_time.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class TSqlDialect;

// An operator box with its value box.
struct TAdvancedFilterCompare {
    QString Operator;
    QString Value;
};

// One order mark of the box "订单标记".
struct TAdvancedFilterMark {
    const char *Box;
    const char *Caption;
    int TypeId;      // the attribute type of top_attrs
    bool ValueOne;   // the attribute's value must be '1' (else: present)
    int PresetId;    // the id a preset's "tradeAttrs" holds
};

// What the window holds, with the display names already turned into codes.
struct TAdvancedFilterValues {
    // The caller's fixed conditions (empty: none).
    QString FixedPrintStatus;
    QString FixedExceptionStatus;
    QString StatusCode;       // the status box's code (or its text when it is no listed name)
    QString SellerNick;       // the shop box's text; "所有店铺" or empty: the platform boxes apply
    QString ShopKind;         // the chosen shop entry's kind code, empty when none was chosen
    QStringList Platforms;    // the ticked platform boxes' codes
    QString TypeCode;
    QString SellerFlag;       // "0" … "5", empty for none
    QString TradeSource;
    QString CompanyName;
    QString BuyerMemoType, BuyerMemo;    // "特定留言" / "无留言" / "有留言"
    QString SellerMemoType, SellerMemo;  // "特定备注" / "无备注" / "有备注"
    QString BuyerNick, BuyerName, BuyerMobile, OrderNo, LogisticsNo, Address;
    TAdvancedFilterCompare Weight, Volume;
    QList<int> Marks;         // indexes into Marks() of the ticked order marks
    quint64 Provinces = 0;    // bit n: the n-th province of Provinces()
    QString TimeColumn;       // one of TimeColumns(), empty for none
    TDateTime Start, End;
    bool FullMatch = false;   // "精确匹配"
    TAdvancedFilterCompare TradeCount, Payment, PostFee;
    QString ProductCode, Title, ShortTitle, SkuShortTitle, SkuPropertiesName, OuterIid, OuterSid;
    QString RefundGroup;      // "退款中", "退款成功", "无退款" (any other text as "无退款"), empty for none
    TAdvancedFilterCompare OrderCount, GoodsNum;
};

// What the receiver search asks of the marketplaces: the search keys of a typed value (each connected
// marketplace's index form), the JD shops' search forms of a mobile number (seller nick, form), and the
// order numbers the marketplaces' own order search finds by receiver name and mobile.
struct TAdvancedFilterSearch {
    std::function<QStringList(const QString &value, TOrderEncryptPart part)> IndexKeys;
    std::function<std::vector<std::pair<QString, QString>>(const QString &mobile)> JdMobileForms;
    std::function<QStringList(const QString &name, const QString &mobile)> OrderSearch;

    // The connected marketplaces through the platform registry.
    static TAdvancedFilterSearch Platforms();
};

struct TAdvancedFilterStatement {
    QString Sql;
    TDbParams Params;
};

class TAdvancedFilter {
public:
    static const QStringList &Operators();
    static const std::vector<TAdvancedFilterMark> &Marks();
    static const QStringList &Provinces();
    // Time types by their names: 成交时间, 付款时间, 快递单打印时间, 发货单打印时间, 发货时间.
    static const std::vector<std::pair<QString, QString>> &TimeTypes();
    static QString TimeColumnOf(const QString &name);
    // The refund states of a refund group.
    static QStringList RefundStates(const QString &group);
    static inline const QString AllShops = QStringLiteral("所有店铺");
    static inline const QString NothingChosen = QStringLiteral("请选择至少一个筛选条件");

    // The statement of the values, ordered by top_xuhao descending. Raises ENoticeOnlyError with the
    // system's text for a value that does not check or when no condition is given, before any query
    // (the marketplace searches of the receiver aside).
    static TAdvancedFilterStatement Build(const TAdvancedFilterValues &values, const TSqlDialect &dialect,
                                          const TAdvancedFilterSearch &search);
};
