// sale_count.h — the statements of the sales statistics "统计报表": five report types over the orders of a
// time window (goods sold, waybills per courier, payment per shop, waybills per province and courier,
// postage per courier), restricted to a shop choice and to orders that were paid and not closed. The
// grouping fields of the goods report, the time column and the shop choice come from the fixed lists here;
// every value is bound.
#pragma once

#include "data/query/aq_api.h"
#include "runtime/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class TDbConnection;
class TSqlDialect;

enum class TSaleCountType { Goods, CompanyCount, ShopPayment, StateCompanyCount, CompanyPostFee };

// The option boxes of the goods report, in the order of its select list.
enum class TSaleCountOption {
    SellerNick, Title, ShortTitle, SkuPropertiesName, OuterIid, OuterSid, Price, ShiFu, PartYouFei, SellerMemoCount
};
constexpr int SaleCountOptionCount = 10;

// The shop box's choice: every shop (-1), every shop of a platform (-2 … -9, with its kind), or one shop (0).
struct TSaleCountShop {
    int Code = -1;
    QString Kind;
    QString Nick;
};

struct TSaleCountQuery {
    TSaleCountType Type = TSaleCountType::ShopPayment;
    std::array<bool, SaleCountOptionCount> Options{};
    std::optional<TSaleCountShop> Shop;  // none: no shop condition
    QString TimeColumn;
    TDateTime Start, End;
};

struct TSaleCountStatement {
    QString Sql;
    TDbParams Params;
};

// A result as the grid, the export and the report read it.
struct TSaleCountResult {
    QStringList Columns;
    QList<QVariantList> Values;
};

class TSaleCount {
public:
    // The report types by name, in list order.
    static const std::vector<std::pair<QString, TSaleCountType>> &Types();
    static std::optional<TSaleCountType> TypeOf(const QString &name);
    static QString NameOf(TSaleCountType type);
    // 成交时间, 付款时间, 打印时间, 发货时间 and their columns.
    static const std::vector<std::pair<QString, QString>> &TimeTypes();
    static QString TimeColumnOf(const QString &name);
    // The statuses no report counts.
    static const QStringList &ExcludedStatuses();
    // The option boxes: name, ini key (empty: not stored) and caption.
    struct TOptionBox {
        const char *Box;
        const char *Key;
        const char *Caption;
    };
    static const std::array<TOptionBox, SaleCountOptionCount> &OptionBoxes();
    // The shop box's platform entries: caption, code and kind, in list order.
    static const std::vector<std::tuple<QString, int, QString>> &PlatformEntries();

    static inline const QString NoFieldsMessage = QStringLiteral("请选择参与统计的字段");

    // The statement of a report; raises ENoticeOnlyError with NoFieldsMessage for a goods report
    // without a grouping field, EDatabaseError for a time column not in the list.
    static TSaleCountStatement Build(const TSaleCountQuery &query, const TSqlDialect &dialect);
    // Runs it.
    static TSaleCountResult Run(TDbConnection &connection, const TSaleCountQuery &query);
};
