// do_exception_tid_api.h — the order audit ("订单体检"): the rules that flag orders waiting to be shipped
// for a person to look at before a waybill is printed (top_exception_status 1 with the reason in
// top_exception_memo), the seller's keyword rules among them, and the marking operations they and the
// courier assignment use. Most rules look at the parcel groups with an order still to be audited (the
// audit scope) and mark whole groups or a buyer's orders in it; each answers the number of keys (buyers,
// orders or groups) it marked, or the rows it changed where said.
#pragma once

#include <QString>
#include <QStringList>

#include "orders/pipeline/audit/audit_scope_rows.h"

#include <functional>
#include <map>
#include <set>
#include <memory>

class TAqApi;
class TDbConnection;
class TSqlDialect;
class TWideCache;

// Which groups a buyer's orders are marked in: the audit scope, or the scope widened by the buyer's
// orders received in the last day (rule 7).
enum class TAuditScope { Pending, PendingOrRecentlyReceived };

class TDoExceptionTidApi {
public:
    // The memo that keeps an order out of every rule ("approved for good").
    static inline const QString ApprovedForGood = QStringLiteral("彻底审核通过");

    // The reasons, one per rule (15 writes the keyword rules' own).
    static inline const QString RefundAfterPrint = QStringLiteral("打印拿货单或快递单后有退款");
    static inline const QString PrintedAndUnprinted = QStringLiteral("同旺旺即有未打印又有已打印订单");
    static inline const QString SameBuyerOtherAddress = QStringLiteral("同旺旺不同收货地址,可用右键--合并同一个人订单");
    static inline const QString SameAddressOtherBuyer = QStringLiteral("同收货地址不同旺旺,可用右键--合并同一个人订单");
    static inline const QString BuyerHasRefund = QStringLiteral("买家有退款订单");
    static inline const QString SameBuyerOtherShop = QStringLiteral("同旺旺不同卖出店铺,可用右键--合并同一个人订单");
    static inline const QString SameBuyerOtherStatus = QStringLiteral("同买家旺旺,存在多种订单状态的订单");
    static inline const QString CourierNotInTemplates =
        QStringLiteral("买家留言或卖家备注的快递,在本地模板库中不存在,可联系买家是否更改快递");
    static inline const QString GroupOtherCouriers = QStringLiteral("同一个人的订单,识别出来不同的快递");
    static inline const QString ClosedLineInCart = QStringLiteral("购物车中存在交易关闭的订单");
    static inline const QString GroupOtherAuditStates = QStringLiteral("序号相同,订单待审核状态不同");
    static inline const QString UnpaidAtTaobao = QStringLiteral("同买家在淘宝上还有未付款的订单");
    static inline const QString RefusingMessage = QStringLiteral("买家留言中含_拒收,不要,不到,别发,不发,勿,发票_关键词");
    static inline const QString SameAddressOtherReceiver = QStringLiteral(
        "同买家旺旺,同收货地址,不同收货人.可能是公司团购,默认是分开发多个包裹,如需统一发一个包裹,可以选中-右键-合并订单");
    static inline const QString CodSeveralOrders = QStringLiteral("货到付款同买家拍了多个订单");
    static inline const QString ChangedAfterPrint = QStringLiteral("打印后订单信息发生变更");
    static inline const QString OtherProvinceInAddress = QStringLiteral("地址中包含非收件人省份信息");
    static inline const QString TmallSpotCheck = QStringLiteral("针对天猫抽检,同一个人、同标题、同销售属性购买2件的,归类到待审核中");
    // The words of a buyer message that refuse the parcel (rule 13).
    static const QStringList &RefusingWords();

    // connection nullptr: the data module's main connection.
    explicit TDoExceptionTidApi(TDbConnection *connection = nullptr);
    ~TDoExceptionTidApi();

    // Called after each marked row of rules 2 to 16, so that a window stays responsive.
    void SetYield(std::function<void()> yield) { FYield = std::move(yield); }
    // Before the first rule of a run: the order tables' planning statistics, where a bulk load left them
    // missing or stale (once for this object).
    void PrepareStatistics();

    // One audit run (the window's, a bench's): its rules rewrite tens of thousands of order rows in a few
    // statements, so the connection's cache is widened for it (TWideCache) and put back at its end; and the
    // orders the comparing rules look at are read once for the whole run (TAuditScopeRows), where a rule
    // run alone reads them for itself.
    class TRun {
    public:
        explicit TRun(TDoExceptionTidApi &api);
        ~TRun();
        TRun(const TRun &) = delete;
        TRun &operator=(const TRun &) = delete;

    private:
        TDoExceptionTidApi &FApi;
        std::unique_ptr<TWideCache> FCache;
    };

    // --- marking; each answers the rows changed
    // Every order of the group, whatever its state.
    int MarkExceptionStatusMemoByXuhao(qint64 xuhao, int status, const QString &memo);
    // The buyer's orders whose group is in the scope; nothing for an empty buyer id.
    int MarkExceptionStatusMemoByBuyerId(const QString &buyerId, int status, TAuditScope scope, const QString &memo);
    // The orders with that plain receiver name and address whose group is in the audit scope.
    int MarkExceptionStatusMemoByReceiverAddress(const QString &receiverName, const QString &receiverAddress,
                                                 const QString &memo, int status);
    int MarkExceptionStatusMemoByTid(const QString &tid, int status, const QString &memo);
    int MarkExceptionStatusMemoByTradeId(int status, const QString &memo, qint64 tradeId);

    // --- the rules, in the order the audit run calls them
    int DoRefundAfterPrintCheck();                                        // 1, rows changed
    int DoSameBuyerNickTidExistWeiAndYiPrintStatusTid();                  // 2
    int DoSameBuyerNickNotSameReceiverAddressTid();                       // 3
    int DoSameReceiverAddressNotSameBuyerNickTid();                       // 4, rows changed
    int DoSameBuyerNickExistRefundTid();                                  // 5
    int DoSameBuyerNickNotSameSellerNickTid();                            // 6
    int DoSameBuyerNickExistOtherStatusTid();                             // 7
    int DoBuyerMessageAndSellerMemoCompanyNameNotInClientTid();           // 8, groups
    int DoSameXuhaoNotSameCompanyNameTid();                               // 9
    int DoSameShoppingCartTidExistTradeCloseOid();                        // 10
    int DoSameXuhaoNotSameExceptionStatusTid();                           // 11
    // 12: the unpaid trades of the last 7 days of one Taobao shop; 0 for another shop kind.
    int DoSameBuyerNickExistWaitBuyerPayTidAtTaobao(const QString &sellerNick, const QString &shopKind);
    int DoBuyerMessageContainNoKeywordTid();                              // 13
    int DoSameBuyerNickAndReceiverAddressNotSameReceiverNameTid();        // 14
    int DoCustomPhysicalKeyTid();                                         // 15, rows changed
    int DoCodSameBuyerNickHaveManyTid();                                  // 16
    int DoModifiedAfterPrinted();                                         // 17, orders selected
    int DoReceiverProvinceMismatch();                                     // 18
    // "天猫抽检归类待审核(&Z)": groups where one title and sales properties add up to exactly 2 pieces.
    int DoTmallChouJian();

    // The seller's keyword rules applied once over the scope fixed before the first of them; the rows
    // changed, an order counted once for every rule that matched it. A rule whose column is not one of the
    // known columns is left out.
    int DoCustomKeyCheck();

    // An order still to be audited, of the table aliased so ("s." or empty), and the group column being
    // one of the groups in the audit scope (read once for a whole query).
    static QString PendingCondition(const QString &alias);
    static QString InScope(const QString &groupColumn);
    // The same or received (not yet confirmed) and paid in the last day.
    static QString PendingOrRecentCondition(const TSqlDialect &dialect, const QString &alias);

    // The cleaned detail address rule 18 compares (the township or the text before a province's name that
    // follows a township word dropped); exposed for its table of cases.
    static QString CleanDetailAddress(const QString &address, const QString &town);

private:
    using TRow = TAuditScopeRows::TRow;
    TDbConnection &Conn() const;
    TAqApi &Statement(int id, const QString &sql);
    void Yield();
    // The scope's orders for a rule: read for it, or kept for the run and brought up to date with the marks
    // made since; let go of at the rule's end unless a run keeps them.
    class TScopeRowsUse;
    // The columns the seller's keyword rules test, as the scope's orders read them (a text in lower case, an
    // amount as its text, the flag as it is): of the orders, or of the lines.
    QStringList KeywordColumns(bool lines) const;
    static QString KeywordColumn(const QString &field);
    // Runs a marking statement that sets the status and memo (and answers the orders it changed) and keeps
    // what it did for the scope's orders; answers the rows changed.
    int ExecMark(int status, const QString &memo, TAqApi &statement);
    // The work of a rule that marks, in one transaction; what a repeated attempt's predecessor marked is
    // forgotten with it.
    void RunMarking(const std::function<void()> &work);
    // Marks the buyers of the scope whose orders of one key (buyer id and nick, and the second column where
    // given) hold two values of the column at least, of the cash-on-delivery orders only where said; keys
    // marked (a buyer without an id is never marked).
    int MarkBuyersWhoseOrdersDiffer(int TRow::*column, TAuditScope scope, const QString &memo, int TRow::*alsoBy = nullptr,
                                    bool cashOnDeliveryOnly = false);
    // Marks the groups of the scope whose orders hold two values of the column at least; groups marked.
    int MarkGroupsWhoseOrdersDiffer(int TRow::*column, const QString &memo);
    // Marks by group the groups the query answers (its first column the group); groups marked.
    int MarkGroups(const QString &groupsSql, const QString &memo);
    // One statement for a rule's marks: every order of the groups, of the orders, or of the buyers whose
    // group is in the scope, as the single marks above would leave them one by one.
    void MarkGroupSet(const std::set<qint64> &groups, const QString &memo);
    // Every order of each group with the group's own reason.
    void MarkGroupReasons(const std::map<qint64, QString> &reasons);
    void MarkTidSet(const std::set<QString> &tids, const QString &memo);
    void MarkBuyerSet(const std::set<QString> &buyerIds, TAuditScope scope, const QString &memo);

    TDbConnection *FConnection;
    std::function<void()> FYield;
    bool FStatisticsPrepared = false;
    std::unique_ptr<TAuditScopeRows> FScopeRows;
    bool FKeepScopeRows = false;
    std::vector<TAuditScopeRows::TEcho> FEchoes;  // marks made since the scope's orders were last brought up to date
    struct TStatements;
    std::unique_ptr<TStatements> FStatements;
};
