// waybill_api.h — the tracking table top_waybill: one row per waybill of a shipped order or of an imported
// spreadsheet row; its package state in the low four bits of top_state (16 added once the trace service
// answered for it), its trace steps as a JSON array. The tracking window's filters by package state and
// time-out, the orders the user selected, what the trace replies and pushes write, and the row commands,
// each one transaction.
#pragma once

#include "data/query/aq_api.h"
#include "data/query/data_set.h"

#include <QDate>
#include <QList>
#include <QString>


class TDatabaseProviders;
class TDbConnection;

// The nodes of the window's tree "包裹状态".
enum class TWaybillNode {
    All,             // "全部状态"
    NoInfo,          // "暂无信息"
    Unsigned,        // "未签收"
    Signed,          // "已签收"
    Problem,         // "异常件"
    AcceptTimeout,   // "揽收超时"
    TransitTimeout,  // "中转超时"
    SignTimeout,     // "派签超时"
    Returned,        // "未签退回"
};

// The three time-outs, in seconds.
struct TWaybillTimeouts {
    qint64 Accept = 24 * 3600;   // from the print (or import) time to the collection
    qint64 Transit = 24 * 3600;  // at a station
    qint64 Sign = 24 * 3600;     // from the start of the delivery to the signature
};

struct TWaybillFilter {
    TWaybillNode Node = TWaybillNode::Unsigned;
    // "top_accept_time", "top_print_time" or "top_modified"; any other name is refused.
    QString DateColumn = QStringLiteral("top_modified");
    QDate Start;
    QDate Stop;
    QString Tag;    // empty: any
    int Star = -1;  // -1: any
    TWaybillTimeouts Timeouts;
    TDateTime Now;
    // Only the rows of the orders the user holds in top_trade; no other filter applies.
    bool SelectedOrders = false;
    QString UserId;
};

// An order the user holds that has a courier and a waybill number, with what its tracking row copies.
struct TWaybillOrder {
    QString Tid;
    int XuHao = 0;
    QString ShopKind;
    QString SellerNick;
    QString TemplateCode;
    QString CompanyCode;  // the order's; AppendOrders writes the courier's internal code given here
    QString OutSid;
    TDateTime PrintTime;
    QString SenderProv, SenderCity, SenderCounty, SenderAddr, SenderName, SenderMobile, SenderPhone;
    QString ReceiverProv, ReceiverCity, ReceiverCounty, ReceiverTownship, ReceiverAddr, ReceiverName,
        ReceiverMobile, ReceiverPhone, BuyerNick;
};

// What a reply of the trace service writes on every row of one courier and number.
struct TWaybillReplyUpdate {
    QString CompanyCode;
    QString WaybillNo;
    QString Traces;  // compact JSON
    QString LastStatus;
    QString Reason;
    TDateTime LastStepTime;  // not set: stored as 1899-12-30
    TDateTime AcceptTime;
    int State = 16;  // stored as it is
};

// What a pushed item writes on the rows of one courier and number.
struct TWaybillPushUpdate {
    QString CompanyCode;
    QString WaybillNo;
    int Action = 0;     // the package state, 0..9
    bool HasSteps = false;
    int StepCount = 0;  // a list with steps also clears the reason
    QString Traces;     // compact JSON of the steps, with steps
    QString LastStatus;
    TDateTime AcceptTime;    // with steps: written when set
    TDateTime LastStepTime;  // with steps: written when set
    TDateTime Modified;
    QString Reason;     // without steps
};

// A row a push changed, as the push's status lines read it.
struct TWaybillPushedRow {
    QString Tid;
    int Star = 0;
    int State = 0;
    QString LastStatus;
    QString Reason;
    QString Traces;
};

// A correction the window's load found: the stored courier code (empty: unchanged) or state (-1: unchanged).
struct TWaybillFix {
    qint64 Id = 0;
    QString CompanyCode;
    int State = -1;
};

class TWaybillApi {
public:
    // nullptr: the data module's main connection.
    explicit TWaybillApi(TDbConnection *connection = nullptr);

    // The date the database conditions take for "not set": anything before it.
    static inline const QString UnsetBefore = QStringLiteral("2019-01-01 00:00:00");
    // How a time that is not set is written.
    static inline const QString UnsetTime = QStringLiteral("1899-12-30 00:00:00");
    static constexpr int RepliedFlag = 16;
    static constexpr int UserTagsType = 14001;

    // The condition of the filter (without WHERE) and its values.
    static QString Condition(const TWaybillFilter &filter, TDbParams &params);
    // "异常件" without the date range: the problem parcels the script bridge counts.
    static QString ProblemCondition(const TWaybillTimeouts &timeouts, const TDateTime &now, TDbParams &params);
    static bool IsDateColumn(const QString &column);

    // Every column of the filter's rows, newest first.
    TDataSet Load(const TWaybillFilter &filter);
    int Count(const QString &condition, const TDbParams &params);

    // The orders the user holds with a courier code and a waybill number.
    QList<TWaybillOrder> SelectedOrders(const QString &userId);
    // For each order its row takes the order's template, courier code, number and print time (the moment
    // now when the order has none before 2019), keeping its trace data; an order without a row gets one
    // from the order. One transaction.
    void AppendOrders(const QList<TWaybillOrder> &orders, const TDateTime &now);
    // Releases every order the user holds; the rows changed.
    int ReleaseSelectedOrders(const QString &userId);

    void ApplyFixes(const QList<TWaybillFix> &fixes);
    void ApplyReply(const QList<TWaybillReplyUpdate> &updates, const TDateTime &now);
    // What a push writes on the rows of each item's courier and number, and those rows as they are then:
    // one transaction on the connection, or on a database worker.
    static QList<TWaybillPushedRow> ApplyPush(TDbConnection &connection, const QList<TWaybillPushUpdate> &updates,
                                              const TDateTime &now);
    static QList<TWaybillPushedRow> ApplyPush(TDatabaseProviders &workers, const QList<TWaybillPushUpdate> &updates,
                                              const TDateTime &now);

    // The row commands, each on the rows of the given keys.
    void SetTag(const QList<qint64> &ids, const QString &tag);
    // Every row with the tag loses it; the rows changed.
    int ClearTag(const QString &tag);
    void SetStar(const QList<qint64> &ids, int star);
    void SetRemark(const QList<qint64> &ids, const QString &remark);
    void SetCompanyCode(const QList<qint64> &ids, const QString &code);
    int Delete(const QList<qint64> &ids);

    // The seller's courier templates in their order: code, name, short name, template code and name, and
    // the extensions (JSON text), for finding a courier by a template's names.
    TDataSet CompanyTemplates();

    // The user's tag list (the top_attrs row of type 14001), as stored.
    QString UserTags();
    void SaveUserTags(const QString &tags);

    // A time as the table stores it: not set as 1899-12-30.
    static QVariant TimeValue(const TDateTime &time);

private:
    TDbConnection &Conn() const;
    TDbConnection *FConnection;
};
