// trade_order_api.h — the store operations that touch an order together with its lines and attributes:
// deleting orders (one, a group, the user's selection, everything, the old ones, those left without
// lines), cleaning closed or refunded lines out of the selection, one column edited on the selected
// groups with the seller memo and flag then pushed to the marketplaces, merging a group into another
// with one receiver, the status, waybill and group marks of one order, and the rows a spreadsheet adds.
// Every write runs in one transaction: an error leaves the tables as they were and reaches the caller.
#pragma once

#include "data/table_api.h"
#include "platform/privacy/privacy_values.h"

#include <QString>
#include <QStringList>

#include <functional>

class TDataSet;

// One order of a spreadsheet import (the columns the sheet maps).
struct TExcelTradeRow {
    QString XuHao;
    QString Tid;
    TPrivacyValues SearchValues, MaskedValues, EncryptValues;
    QString ShopKind, CustomMemo, OutSid, CompanyName, BuyerEmail, ReceiverZip, ReceiverDistrict, ReceiverCity,
        ReceiverState, PayTime, Created, SellerMemo, BuyerMessage, BuyerNick, SellerNick;
};

// One line of a spreadsheet import; empty amounts and quantity count as 0.
struct TExcelOrderRow {
    QString XuHao, Tid, SkuShortTitle, PartYouFei, ShiFu, OuterSid, OuterIid, SkuPropertiesName, Num, Price,
        ShortTitle, Title, Oid;
};

// What the memo and flag push after a column edit did.
struct TMemoPushOutcome {
    int Rows = 0;         // selected orders read for the push
    int Pushed = 0;       // accepted by their marketplace
    int NoShop = 0;       // no connected shop of that kind and seller nick
    int NoUpdater = 0;    // the marketplace's order takes no memo (Pinduoduo, offline …)
    int Unsupported = 0;  // the marketplace answered that the method is no longer supported (-98)
};

class TTradeOrderApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TTradeOrderApi(TDbConnection *connection = nullptr);

    // The user whose selection the operations act on: the signed-in account unless set.
    QString UserId() const { return FUserId; }
    void SetUserId(const QString &userId) { FUserId = userId; }

    // The marketplaces' security audit of deleted orders (action "删除订单" and the rows); registered at
    // start-up, nothing is reported without one.
    using TOrderAccessReporter = std::function<void(const QString &action, const TDataSet &rows)>;
    static void SetOrderAccessReporter(TOrderAccessReporter reporter);
    // "Target=DB,Category=<category>,tid=<tid>,ShopKind=<kind>,Shop=<nick>": the tag of the audit log line.
    static QString AuditTag(const QString &category, const QString &tid, const QString &shopKind, const QString &sellerNick);

    // Refund statuses that block shipping, and the closed trade statuses.
    static const QStringList &RefundStatuses();
    static const QStringList &ClosedStatuses();

    // --- deletions ---------------------------------------------------------------------------------------
    // An order that does not exist: nothing changes, nothing is reported.
    void DeleteTradeOrderTidByTid(const QString &tid);
    void DeleteTradeOrderTidByXuhao(const QString &xuhao);
    // Every order of every group the user holds a row of, with their lines and attributes.
    void DeleteTradeOrderTidByXuanTrue();
    void DeleteAllTradeOrderTid();
    // The groups holding an order created more than days days ago (0: before now); attributes stay.
    void DeleteTidByBeforeDay(int days);
    // The held orders that have no line left.
    void DeleteTradeExistButOrderNoThisTidByXuanTrueDeTid();
    // Lines in a closed status / a refund status within the selected groups, then the orders of those
    // groups left without a line; an order that lost a line is marked "ChaiFen".
    void DeleteShoppingCartTradeClosedAllOidByXuanTrueDeXuhao();
    void DeleteShoppingCartRefundOidByXuanTrueDeXuhao();
    // Whether a line of the selected groups is refunded or closed.
    bool CheckTradeXuanTrueDeXuhaoYesOrNoContainRefundTid();
    // The clean-up of the selected groups: the lines of closed orders, the refunded lines, then the
    // orders left without a line.
    void DeleteRefundedAndClosedOfXuanTrueDeXuhao();
    // Of the orders stored more than once under one number, the rows equal to an earlier row in every
    // column but the row id go (the first stays); rows that differ in anything are kept. One statement,
    // nothing deleted and written back. Returns the rows removed.
    int RepairDuplicateTrades();

    // --- one column on the selected groups -----------------------------------------------------------------
    // doType "add" (append / add), "edit" (set), "replace" (REPLACE old by new); any other changes nothing.
    // table "top_trade" or "top_order"; field one of the columns the batch editor offers for that table
    // (anything else raises EDatabaseError before a statement runs). After a change of top_seller_memo or
    // top_seller_flag the stored memo and flag of every selected order go to its marketplace; a refusal
    // other than -98 stops the push and is raised (the local change and the rows pushed before stay).
    TMemoPushOutcome AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao(const QString &doType, const QString &table,
                                                                         const QString &newValue,
                                                                         const QString &oldValue, const QString &field);
    // The columns the batch editor offers, by table.
    static const QStringList &EditableColumns(const QString &table);
    // The memo and flag push of the selection alone.
    TMemoPushOutcome PushSellerMemoFlagByXuanTrue();

    // --- merge -------------------------------------------------------------------------------------------
    // Moves the orders and lines of the old group into the new one with the given receiver; a virtual
    // mobile number (-2) or privacy tails that do not agree (-1) raise EShopException before any write.
    void HeBingTradeOrderTidByXuhao(const QString &oldXuhao, const QString &newXuhao, QString mobile,
                                    const QString &phone, QString name, QString address, const QString &district,
                                    const QString &city, const QString &state, const QString &buyerNick);

    // --- marks of one order --------------------------------------------------------------------------------
    static void MarkTradeOrderStatusConsignTimeByTid(const QString &tid, const QString &status, const QString &consignTime,
                                                     TDbConnection *connection = nullptr);
    // The shipped order leaves the user's selection.
    void MarkTradeOrderStatusOutSidConsignTimeXuanFalseByTid(const QString &tid, const QString &status,
                                                             const QString &consignTime, const QString &outSid);
    void MarkTradeOrderXuHaoByTid(const QString &xuhao, const QString &tid);
    void UpdateXuhaoByTid(const QString &xuhao, const QString &tid) { MarkTradeOrderXuHaoByTid(xuhao, tid); }

    // --- spreadsheet rows ----------------------------------------------------------------------------------
    void ImportExcelByTrade(const TExcelTradeRow &row);
    void ImportExcelByOrder(const TExcelOrderRow &row);

private:
    TDbConnection &Conn() const;
    // The order-access report and one audit line per listed order ("批量删除买家 %s 订单 %s ").
    static void ReportDeleted(const TDataSet &rows, bool eachLine);
    void DeleteLinesByStatus(const QString &column, const QStringList &statuses);

    TDbConnection *FConnection;
    QString FUserId;
};
