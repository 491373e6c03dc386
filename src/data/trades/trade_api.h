// trade_api.h — the order (trade) table: one row per order, grouped into parcels by top_xuhao; the insert
// with all four receiver families, the existence, change and merge checks, the updates from the
// marketplace, the order attributes in "top_attrs" and the buyer register "top_consumer".
#pragma once

#include "data/table_api.h"
#include "platform/privacy/privacy_values.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class IOrderItem;
class IShopItem;
class TGroupNumbers;
class TMergeMemo;
enum class TMainTabEnum : quint8;

// The values of one top_trade row as the insert writes them; columns the insert always writes empty
// (day number, sender, print route, weights) are not here.
struct TTradeRecord {
    bool XuanZhong = false;
    qint64 XuHao = 0;
    bool PrintLogisticsStatus = false;
    TDateTime PrintLogisticsTime;
    bool PrintInvoiceStatus = false;
    TDateTime PrintInvoiceTime;
    QString Tid;
    QString SourceTid;
    QString Status;
    QString BuyerMessage;
    QString ShippingType;
    QString SellerMemo;
    TDateTime PayTime;
    TDateTime Modified;
    QString SellerFlag = QStringLiteral("0");
    QString TradeFrom;
    QString SellerNick;
    QString BuyerNick;
    QString BuyerId;
    QString Type;
    TDateTime Created;
    Currency PostFee;
    Currency Payment;
    QString ReceiverState;
    QString ReceiverCity;
    QString ReceiverDistrict;
    QString ReceiverTown;
    QString ReceiverZip;
    TDateTime ConsignTime;
    QString BuyerEmail;
    QString TargetId;
    QString CompanyName;
    QString CompanyCode;
    QString CompanyReason;
    QString OutSid;
    bool ExceptionStatus = false;
    QString ExceptionMemo;
    QString GiftItemName;
    QString InvoiceInfo;
    QString CustomMemo;
    QString AgentNick;
    QString ShopKind;
    QString TraceStatus;
    QString TemplateCode;
    QString TemplateName;
    QString PrintType;
    QString PackageCenterCode;
    QString PackageCenterName;
    QString ShortAddress;
    QString LockUid;
    QString CodCode;
    Currency ExpressAgencyFee;
    qint64 PackageId = 0;
    QString PrivacyKey;
    TDateTime SynchroTime;  // not set: the time of the insert
    TDateTime ShipEndTime;
    TDateTime ExpectEndTime;
};

// One row of a multi-row trade insert, with the receiver families of Insert.
struct TTradeInsertRow {
    TTradeRecord Row;
    TPrivacyValues Encrypt, Masked, Search;
    QString SearchHash;  // when the caller has it already (SearchHash of the row); empty: worked out
};

enum class TTradeCheckStatusItem : quint8 { tcsExists, tcsChanged, tcsBackground, tcsPrinted, tcsException, tcsWaitSend };
using TTradeCheckStatus = quint8;
inline bool HasCheckStatus(TTradeCheckStatus set, TTradeCheckStatusItem item) { return set & (1u << unsigned(item)); }

// What the change test reads of a stored order.
struct TStoredTradeCheck {
    qint64 GroupNo = 0;
    TDateTime Modified;
    QString Status;
    bool Printed = false;
    bool Exception = false;
    QString ReceiverPrint;  // plain name, address, phone, mobile, state, city, district run together
};

// What the store of a page already knows when it asks CanMerge.
struct TMergeHints {
    bool BuyerLocked = false;     // the caller's transaction holds the buyer's lock
    bool KnownNew = false;        // the order is not stored (tested under that lock)
    bool NoCandidate = false;     // no stored row carries the order's receiver hash or blank-hash address
    // What the page's earlier merge tests learnt of the groups (see merge_memo.h); nullptr: ask everything.
    TMergeMemo *Memo = nullptr;
};

struct TTradeMergeInfo {
    bool IsExists = false;
    bool IsMerged = false;
    qint64 GroupNo = 0;
    int CompanyCount = 0;
    TDateTime MinDeliveryTime;
    TDateTime MinExpectEndTime;
};

// What the marketplace changed on a stored order (the update of the order download).
struct TTradeApiUpdate {
    QString Tid;
    TDateTime Modified;
    QString Status;
    QString SellerMemo;
    QString SellerFlag;  // empty: flag and buyer message stay as stored
    QString ReceiverState, ReceiverCity, ReceiverDistrict, ReceiverTown, ReceiverAddress, ReceiverZip, TargetId;
    QString ReceiverName, ReceiverMobile, ReceiverPhone;
    QString BuyerMessage;
    QString PlainName, PlainMobile, PlainPhone, PlainAddress;
    TDateTime SynchroTime;  // not set: now
    QString PrivacyKey;
};

// What the order editor saves of a stored order. The receiver values come apart in UpdateByTid's three
// records. A text holding U+FEFF (an amount without a value) leaves its column as stored: the editor
// passes only what the seller changed, so what another PC wrote meanwhile stays.
struct TTradeEditUpdate {
    static inline const QString Unchanged = QString(QChar(0xFEFF));
    QString Tid;
    QString Status = Unchanged;
    QString BuyerMessage = Unchanged;
    QString SellerMemo = Unchanged;
    QString SellerFlag = Unchanged;
    // The order's shop, whose nick keys the local cipher and whose kind the receiver's forms follow; both
    // are written only when the seller chose another shop.
    QString SellerNick;
    QString ShopKind;
    bool ShopChanged = true;
    QString BuyerNick = Unchanged;
    QString BuyerId = Unchanged;
    QString ReceiverState = Unchanged, ReceiverCity = Unchanged, ReceiverDistrict = Unchanged;
    QString ReceiverTown = Unchanged;
    QString ReceiverZip = Unchanged;
    QString TargetId = Unchanged;
    QString CompanyName = Unchanged, CompanyCode = Unchanged, OutSid = Unchanged;
    std::optional<Currency> PostFee, Payment, ExpressAgencyFee;
    QString InvoiceInfo = Unchanged, CustomMemo = Unchanged;
    QString ConsignTime;  // empty: stays as stored
    QString PrivacyTail;  // the extension of the receiver's virtual number
    QString PrivacyKey = Unchanged;
};

class IDBProvider;

class TTradeApi : public TMyTableXuanZhongApi {
public:
    // connection nullptr: the data module's main connection. The object keeps its statements prepared
    // for its lifetime, so the order download keeps one object for a whole download.
    explicit TTradeApi(TDbConnection *connection = nullptr);
    ~TTradeApi() override;

    // The order attribute types of the system's own.
    static constexpr int AttrAssignedCourier = 14;
    static constexpr int AttrTmallDirect = 1;
    static constexpr int AttrStoreCode = 15;
    static constexpr int AttrLocalSellerMemo = 300;
    static constexpr int AttrHomeDelivery = 302;
    static constexpr int AttrCourierBlocked = 14000;

    // --- insert ------------------------------------------------------------------------------------------
    // Stores a downloaded or local order with all four receiver families: the as-downloaded values from
    // encrypt, the plain and the masked family both from masked, the search family and hash from search.
    void Insert(const TTradeRecord &row, const TPrivacyValues &encrypt, const TPrivacyValues &masked,
                TPrivacyValues search);
    // Several orders in multi-row statements, each as Insert stores it. callerUndoes: the caller rolls back
    // its transaction or savepoint whenever this raises, so a statement that fails half-way need not undo
    // its own rows (TBulkInsert::tuCaller, cheaper on SQLite).
    void InsertRows(const std::vector<TTradeInsertRow> &rows, bool callerUndoes = false);
    // On: the inserts write no "下载新订单" line; the caller tells the orders it kept once their
    // transaction is committed (LogInserted), so a page rolled back leaves no line of orders it did not store.
    void SetInsertLogDeferred(bool deferred) { FInsertLogDeferred = deferred; }
    static void LogInserted(const QString &sellerNick, const QString &shopKind, const QString &tid);
    // The receiver hash the merge test compares (name and address, all four parts for JD orders).
    static QString SearchHash(TPrivacyValues search, const QString &shopKind, const QString &province,
                              const QString &city, const QString &district, const QString &town,
                              const QString &privacyKey);
    // A group number nobody else has drawn, also with several PCs writing at once: every new parcel takes
    // its number here (TGroupNumbers).
    qint64 NewGroupNo();
    // Draws count group numbers ahead in one go for the next NewGroupNo calls, so the rows of a page can be
    // written later; a number drawn and never used is only a gap. EndGroupReserve, called as the caller's
    // transaction ends, drops what is left of them.
    void ReserveGroupNumbers(int count);
    void EndGroupReserve();
    // Sets up what NewGroupNo draws from; best run outside a transaction (a rolled-back one would take the
    // set-up with it). NewGroupNo does it itself when it has not run.
    void PrepareGroupNumbers();

    // Told the courier code, address and order id of an inserted or edited order with a courier, so a
    // courier-area service can check the address; no such service exists unless one registers.
    using TCourierAreaCheck = std::function<void(const QString &companyCode, const QString &province,
                                                 const QString &city, const QString &district,
                                                 const QString &maskedAddress, const QString &tid)>;
    static void SetCourierAreaCheck(TCourierAreaCheck check);
    // Told the seller nick, order id and trace event number of a Taobao order to report (the trace-state
    // pusher, registered at start-up).
    using TTracePush = std::function<void(const QString &sellerNick, const QString &tid, int event)>;
    static void SetTracePush(TTracePush push);
    // Whether an inserted order reports its trace: a downloaded Taobao trade (fixed or cash on delivery),
    // not one split off, copied or added by hand.
    static bool ReportsTrace(const TTradeRecord &row);
    // The two events of a downloaded Taobao order that reached the order system and was checked (the
    // transfer, then the check), through the registered push; the store calls it once the page committed.
    static void PushTrace(const QString &sellerNick, const QString &tid);
    static constexpr int TraceEventTransfer = 8;
    static constexpr int TraceEventCheck = 9;

    // --- existence, change and merge -------------------------------------------------------------------
    bool CheckTidExist(const QString &tid);
    bool CheckTidExist(const QString &tid, QString &existsXuHao);
    TTradeCheckStatus CheckTidExistAndModifiedChange(const QString &tid, const TDateTime &modified,
                                                     const TPrivacyValues &receiver, const QString &state,
                                                     const QString &city, const QString &district);
    // True when the order is stored with exactly this modification time, compared as the text
    // "yyyy-MM-dd HH:mm:ss"; false for an order not stored.
    bool CheckTidModifiedChange(const QString &tid, const QString &modified);
    // The spreadsheet import's merge test: the group of an unprinted order of the same seller, buyer,
    // search receiver name and status (a cash-on-delivery order only with one, any other order with the
    // same region and not one), the receiver matched by hash or, for rows stored without one, by search
    // address; exists true then. Otherwise a new group (NewGroupNo) and exists false. An empty status is
    // "WAIT_SELLER_SEND_GOODS"; an order awaiting payment always takes a new group, with exists true.
    // shopKind takes no part in the test.
    QString CheckSameSellerNickBuyerNickReceiverNameReceiverAddressTidExistAndGetXuhao(
        const QString &sellerNick, const QString &buyerNick, const QString &receiverName, const QString &state,
        const QString &city, const QString &district, const QString &receiverAddress, const QString &status,
        const QString &type, const QString &searchHash, const QString &shopKind, bool &exists);
    // The change test of several orders in one query: the stored ones by order id.
    std::map<QString, TStoredTradeCheck> StoredChecks(const QStringList &tids);
    static TTradeCheckStatus CheckStatusOf(const TStoredTradeCheck &stored, const TDateTime &modified,
                                           const TPrivacyValues &receiver, const QString &state, const QString &city,
                                           const QString &district);
    // Of the receiver hashes and search addresses given, those a stored row carries (addresses only of
    // rows stored without a hash): an order whose hash and address are in neither has nothing to merge with.
    void StoredMergeKeys(const QStringList &hashes, const QStringList &addresses, std::set<QString> &storedHashes,
                         std::set<QString> &storedBlankAddresses);
    // Whether the order is stored and which group it joins. Serialises merge decisions on one buyer of a
    // shop between connections until the caller's transaction ends.
    TTradeMergeInfo CanMerge(IOrderItem &order, const QString &searchHash, bool isManual,
                             const TMergeHints &hints = {});
    // Holds the merge lock of a buyer (see CanMerge) to the end of the caller's transaction; a page of
    // orders takes the locks of all its buyers first, in one order, so two pages cannot deadlock.
    void LockBuyer(const QString &shopKind, const QString &sellerNick, const QString &buyerNick);
    // The locks of several buyers (BuyerLockKey texts) in one statement, in a fixed order.
    void LockBuyers(const QStringList &lockKeys);
    // The shop kind (its marketplace's code) and seller nick (its name) an order of the shop is stored with.
    static QString ShopKindOf(const std::shared_ptr<IShopItem> &shop);
    static QString SellerNickOf(const std::shared_ptr<IShopItem> &shop);
    static QString BuyerLockKey(const QString &shopKind, const QString &sellerNick, const QString &buyerNick);
    // The downloaded orders among the ids (none copied, added by hand or imported) that carry the
    // marketplace's privacy key, as (order id, key): what a merge report tells the marketplace. The ids are
    // bound; the statement runs where db runs it.
    static std::vector<std::pair<QString, QString>> DownloadedPrivacyKeys(IDBProvider &db, const QStringList &tids);

    // The guard before a courier change: false when an order's courier is the one the marketplace
    // assigned (attribute 14) and the change departs from it, unless the user confirms the risk.
    using TRiskConfirm = std::function<bool(const QString &headline, const QString &details)>;
    bool AcceptLogisticsCompany(const QString &shopKind, const QStringList &orderIds, const QString &companyCode,
                                const QString &companyName, bool promptRisk, const TRiskConfirm &confirm = {});

    // --- updates ------------------------------------------------------------------------------------------
    // The marketplace's change of a stored order, keeping a seller memo edited locally after it.
    void UpdateByApi(TTradeApiUpdate update);
    // The editor's save of a stored order (trade_api_edit.cpp). encrypt holds the user's receiver values in
    // the local cipher of the seller nick, masked their display form, search their search form; a value of
    // U+FEFF leaves its columns alone. Where the marketplace keeps receivers under its own cipher (Pinduoduo
    // and Douyin shops that encrypt, JD shops), the values are turned into its forms first, with its calls
    // made before anything is written. The plain family gets the plain value, except on the marketplaces
    // whose cipher stands in for it, where it shows the marketplace's masked form as a download stores it.
    // replaceAllSplit: every order split off the same marketplace order takes the values. The courier
    // out-of-range mark (attribute 14000) goes, and the courier-area check hears of the order.
    void UpdateByTid(const TTradeEditUpdate &update, TPrivacyValues encrypt, TPrivacyValues masked,
                     TPrivacyValues search, bool replaceAllSplit);
    // The three forms the editor's save takes of the user's plain receiver values: the local cipher of the
    // seller nick, the display form and the search form (the phone has none); U+FEFF stays U+FEFF.
    static void EditForms(const QString &sellerNick, const TPrivacyValues &plain, TPrivacyValues &encrypt,
                          TPrivacyValues &masked, TPrivacyValues &search);
    // One order's receiver as the user typed it, written as the editor's save writes it (every value in
    // its four families, the marketplace's forms where it keeps them; U+FEFF leaves a value as stored),
    // with its region, town and region code.
    void MarkReceiverByTid(const QString &tid, const TPrivacyValues &plain, const QString &state, const QString &city,
                           const QString &district, const QString &town, const QString &targetId);
    // The display form of receiver values as the insert stores it: plain ones masked, masked ones, ciphers
    // and the unset marker as they are.
    static TPrivacyValues MaskedForm(const TPrivacyValues &values);
    // Tells the registered courier-area service of an order with a courier.
    static void CheckCourierAreaOf(const QString &companyCode, const QString &province, const QString &city,
                                   const QString &district, const QString &maskedAddress, const QString &tid);
    void UpdateBuyerMessageSellerMemoSellerFlagByTidMainFenXiao(const QString &tid, const QString &buyerMessage,
                                                                 const QString &sellerMemo, const QString &sellerFlag);
    // A stored order a spreadsheet row names: whether it exists, and whether the row may join it (an
    // unprinted order of that offline shop), with its group and amounts.
    struct TSheetJoin {
        bool Exists = false;
        bool Joinable = false;
        QString Group;
        Currency Payment, Fee, PostFee;
    };
    TSheetJoin SheetJoinOf(const QString &tid, const QString &shopKind, const QString &sellerNick);
    // Amounts from a spreadsheet: exact only the order itself, otherwise the order and the orders split
    // off it.
    int MarkPaymentExpressAgencyFeePostFeeByTid(const QString &tid, const Currency &payment,
                                                const Currency &expressAgencyFee, const Currency &postFee,
                                                bool exact);

    // --- order attributes ---------------------------------------------------------------------------------
    // Replaces the value; raises on failure (the caller decides what a lost attribute means).
    void MarkTradeAttr(const QString &tid, int typeId, const QString &value);
    QString GetTradeAttr(const QString &tid, int typeId);
    void MarkLocalSellerMemo(const QString &tid, const QString &sellerMemo);
    QString GetLocalSellerMemo(const QString &tid, TDateTime &lastModified);
    // Gives every order of the group the group's attributes (the smallest value of a type wins) and the
    // given deadlines; each order keeps its own local seller memo. One transaction.
    void MergeAttrs(qint64 groupNo, const TDateTime &latestDeliveryTime, const TDateTime &expectEndTime);
    // The same after the order tid joined the group, inside the caller's page: where the memo knows what
    // the group's other rows share, only the new order's rows are written, unless it brings a smaller
    // value or a new attribute, which goes to the whole group as above.
    void MergeAttrs(qint64 groupNo, const QString &tid, const TDateTime &latestDeliveryTime, const TDateTime &expectEndTime,
                    TMergeMemo &memo);

    // --- consumers ------------------------------------------------------------------------------------------
    static QString HashOfConsumer(const QString &shopKind, const QString &buyerNick, const QString &recvName,
                                  const QString &recvProv, const QString &recvCity, const QString &recvCounty,
                                  const QString &recvAddr);
    QString IdOfConsumer(const QString &shopKind, const QString &buyerNick, const QString &recvName,
                         const QString &recvProv, const QString &recvCity, const QString &recvCounty,
                         const QString &recvAddr);
    // Records one order of a buyer; the consumer id, empty for an order closed before payment.
    QString UpsertConsumer(const QString &shopKind, const QString &sellerNick, const QString &buyerNick,
                           const QString &buyerEmail, const QString &recvName, const QString &recvProv,
                           const QString &recvCity, const QString &recvCounty, const QString &recvAddr,
                           const QString &recvMobile, const QString &recvPhone, const QString &status,
                           const Currency &payment, const TDateTime &createTime, const TDateTime &payTime);

    // --- marks of printing and shipping (trade_api_marks.cpp) ------------------------------------------------
    // Group numbers and flags are the grid's numbers as text; a text that is no number raises EDatabaseError.
    // "Selected groups": every row of every group of which the user holds a row; "held rows": the user's rows.
    void MarkOutSidByXuHao(const QString &xuhao, const QString &outSid);
    void MarkOutSidByDayNo(const QString &dayNo, const QString &outSid);
    void MarkCompanyCodeNameOutSidByXuHao(const QString &xuhao, const QString &companyCode, const QString &companyName,
                                          const QString &outSid);
    void MarkCompanyCodeNameByXuhao(const QString &xuhao, const QString &companyCode, const QString &companyName);
    void MarkPackageCenterCodeNameShortAddressByXuHao(const QString &xuhao, const QString &centerCode,
                                                      const QString &centerName, const QString &shortAddress);
    void MarkPrintLogisticsStatusByXuhao(const QString &xuhao, const QString &status);
    void MarkTidPrintLogisticsStatus(const QString &xuhao, const QString &status);  // keyed by the group too
    void MarkPrintLogisticsStatusByXuanTrueDeXuhao(const QString &status);
    void MarkPrintLogisticsTimeByXuhao(const QString &xuhao, const QString &time);
    void MarkTidPrintInvoiceStatus(const QString &xuhao, const QString &status);
    void MarkStatusByXuanTrueDeXuhao(const QString &status);
    void MarkStatusByXuanTrue(const QString &status);  // selected groups as well, not only held rows
    void MarkStatusByTid(const QString &tid, const QString &status, const QString &tradeFrom);
    void MarkStatusOutSidConsignTimeByTid(const QString &tid, const QString &status, const QString &outSid,
                                          const QString &consignTime);
    void MarkConsignTimeByTid(const QString &tid, const QString &consignTime);
    void MarkSellerNickShopKindByXuanTrueDeXuhao(const QString &sellerNick, const QString &shopKind);
    void MarkExceptionStatusMemoByXuanTrueDeXuhao(const QString &exceptionStatus, const QString &exceptionMemo);
    // Only locally added or imported orders change; raises ENoticeOnlyError when no row did.
    void MarkSelectedTradeType(const QString &newType);
    static QString SelectedTradeTypeRefusal();
    void MarkSellerFlagByTid(const QString &tid, const QString &flag);
    void MarkSellerMemoFlagByTid(const QString &tid, const QString &sellerMemo, const QString &flag);
    void MarkOutSidByTid(const QString &tid, const QString &outSid);
    void MarkTraceStatusByTid(const QString &tid, const QString &traceStatus);
    void MarkCodCodeByTid(const QString &tid, const QString &codCode);
    void MarkExpressAgencyFeeByTid(const QString &tid, const QString &payment, const QString &expressAgencyFee);
    // Selecting takes only free rows, releasing only the user's own (rows held by others stay held).
    int MarkXuanByTid(const QString &tid, bool xuanZhong);
    int MarkXuanByXuHao(const QString &xuhao, bool xuanZhong);
    int UnXuanTidByXuhao(const QString &xuhao);
    int MarkXuanByXuHaoList(const QStringList &xuhaoList, bool xuanZhong);
    // The groups' rows all held by the user before they print: the free rows are taken in the statement
    // that checks the other holders, so of two users who each ticked an order of one parcel only one
    // prints it. The groups the user holds whole afterwards (nothing is taken of a group another user
    // holds a row of).
    QSet<qint64> ClaimGroupsByXuhaoList(const QList<qint64> &groups);
    // Stamps today on the unnumbered held rows / rows of a group before a print.
    void MarkDayDateByXuanTrue();
    void MarkDayDateByXuHao(const QString &xuhao);
    // The group's day number (yyyymmdd + a running number from 000001 each day); a numbered group keeps
    // its number. Drawn in one transaction under a lock, so two PCs never draw the same number. Empty
    // for a group that does not exist.
    QString MarkAndGetDayNoByXuhao(const QString &xuhao);
    // The same for the groups of a print batch under one lock, numbered in the order given, and written
    // in one statement; a group that does not exist has no entry.
    QHash<qint64, QString> MarkAndGetDayNoByXuhaoList(const QList<qint64> &groups);
    // The same numbers drawn, the new ones left for the caller to write in the statement that writes the
    // groups' waybill numbers (the search text is rewritten once, not twice). Only inside a transaction:
    // the lock lasts until it ends, so the caller writes Fresh before committing.
    struct TDrawnDayNumbers {
        QHash<qint64, QString> Numbers;  // every group that exists, drawn now or kept
        QHash<qint64, qint64> Fresh;     // the ones drawn now, not written yet
        QString Date;                    // the day they belong to ("yyyy-MM-dd")
    };
    // day: the day the numbers belong to (today when not given).
    TDrawnDayNumbers DrawDayNoByXuhaoList(const QList<qint64> &groups, const QDate &day = QDate());
    // The courier change of the held rows, each shop kind through the courier guard; false when nothing
    // was written.
    bool MarkCompanyCodeNameByXuanTrueDeXuhao(const QString &companyCode, const QString &companyName,
                                              const TRiskConfirm &confirm = {});
    // Releases the user's rows, then takes every free row of that kind in the groups the order grid shows
    // (the data module's, or the statement given with its values).
    void LockTradesByShopKind(const QString &kind);
    void LockTradesByShopKind(const QString &kind, const QString &gridSql, const TDbParams &gridParams);
    // Removes every occurrence of value from a column of the held rows; the column is one of a fixed list.
    void ClearColSurplusWordByXuanTrue(const QString &column, const QString &value);
    // Deletes the order, its lines and its attributes; logs the deletion unless disableLog.
    void DeleteByTid(const QString &tid, bool disableLog);

    // --- lookups, selection tests and statistics (trade_api_lookups.cpp) -----------------------------------
    QString GetXuhaoByTid(const QString &tid);
    QString GetStatusByTid(const QString &tid);
    QString GetSellerMemoByTid(const QString &tid);
    QString GetBuyerNickByTid(const QString &tid);
    QString GetBuyerNickByXuHao(const QString &xuhao);
    QString GetTargetIdByXuhao(const QString &xuhao);
    QString GetOutSidByXuHao(const QString &xuhao, const QString &companyCode);
    QString GetOutSidByDayNo(const QString &dayNo);
    TDateTime GetLocalModified(const QString &tid);
    // The greatest group number plus jiaVal; with 1, a new group's number (NewGroupNo).
    QString GetMaxXuhaoJiaVal(int jiaVal);
    QString GetTidListByXuHao(const QString &xuhao);
    int GetTidCountByXuHao(const QString &xuhao);
    qint64 GetTidCountTotal();
    int GetExceptionTidCount();
    int GetTidCountByBeforeDay(int beforeDays);
    // The column is the caller's fixed choice (checked against the table's columns).
    int GetTidCountByFieldNameValue(const QString &fieldName, const QString &fieldValue);
    QString GetGoodsNames(const QString &xuhao, int &count);
    int GetMaxChaiFenNumJiaOneByTid(const QString &tid);
    QString GetTradeIdListStrByXuanTrue();
    QString GetXuHaoListStrByXuanTrue();
    QString GetOutSidListStrByXuanTrue();
    int GetXuHaoCountByXuanTrue();
    int GetXuHaoCountByXuanTrueShopKind(const QString &shopKind);
    // "top_xuhao": the rows of the held groups; "top_trade_id": the held rows; any other name raises.
    int GetXuanTrueTidTotalNumByXuhaoOrTradeId(const QString &judgeFieldName);
    bool CheckIsExceptionXuHao(const QString &xuhao);
    bool CheckTidExistByYiDaYinWeiFaHuo();
    bool CheckIncludeYiDaYinKuaiDiDanTidByXuanTrue();
    bool CheckIncludeYiDaYinFaHuoDanTidByXuanTrue();
    bool CheckCaiNiaoJingDongKuaiDiHotPrintTypeTidExistByXuanTrue();
    bool CheckQuanLianLuTidExist(bool isYiZhuanDan);
    bool CheckNewOutSidSameOldOther(const QString &xuhao, const QString &outSid);
    bool SellerMemoChanged(const QString &tid, const QString &sellerMemo);
    bool SelectionDeletable();
    QString GetJsonByTid(const QString &tid);
    QString GetJsonByXuHaoJustOne(const QString &xuhao, bool mergeIds);
    QString GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag(const QString &sellerNick,
                                                                          const QString &shopKind,
                                                                          const QString &sellerFlag);
    // Sales statistics of a time window; timeType is one of top_created, top_pay_time,
    // top_print_logistics_time, top_consign_time.
    // excludeStatus: quoted status codes joined by ",", each bound as a value.
    QString GetCompanyNamesCountListStr(const QString &sellerNick, const QString &timeType, const QString &timeStart,
                                        const QString &timeEnd, const QString &excludeStatus);
    QString GetSellerNicksSumPaymentListStr(const QString &sellerNick, const QString &timeType,
                                            const QString &timeStart, const QString &timeEnd);
    QString GetReceiverStatesCountListStr(const QString &sellerNick, const QString &timeType,
                                          const QString &timeStart, const QString &timeEnd);
    QString GetPrintLogisticsTimeListStrByStatusPrintLogisticsStatusExceptionStatus(const QString &status,
                                                                                    const QString &printStatus,
                                                                                    const QString &exceptionStatus,
                                                                                    bool isShowAll);
    QString GetExceptionMemoListStr();
    // The reasons of the orders waiting for audit, each with its number of orders, sorted by reason (the
    // pending-audit tab's reason tree).
    std::vector<std::pair<QString, int>> GetExceptionMemoCounts();
    QString GetSellerNickListStrByStatus(const QString &status);
    QString GetCompanyNameByStatusAndPrintStatus(const QString &status, const QString &printStatus);

    // --- grid views, tab counts and keyword search (trade_api_views.cpp) ------------------------------------
    // The views load the data module's order grid query; extFilter is a condition of the caller's own
    // (without a leading "and") with its values in extParams.
    void TradeShowByMainTab(TMainTabEnum tab, const QString &extFilter = QString(), const TDbParams &extParams = {});
    void TradeShowByPrintLogisticsStatusTimeStatusExceptionStatus(const QString &printStatus, const QString &printTime,
                                                                  const QString &status, const QString &exceptionStatus);
    // The keyword search within the status values (empty ones take no part); a match shows its group.
    void TradeShowByTabSou(const QString &printStatus, const QString &printInvoiceStatus, const QString &status,
                           const QString &exceptionStatus, const QString &keyword);
    QString GetTipByMainTab(TMainTabEnum tab);
    QString GetJsonByMainTabTidCount();
    QString GetTidAtMainTab(const QString &tid);

    // --- receiver changes of stored orders (trade_api_receiver.cpp) ---------------------------------------
    // Copies the master order's receiver to the other orders of its group (and to the marketplace where
    // it allows); the plain values are the user's, U+FEFF when unchanged.
    void MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao(
        const QString &xuhao, const QString &masterTid, const QString &plainName, const QString &plainPhone,
        const QString &plainMobile, const QString &plainAddr);
    // Region, region code and (unless empty or U+FEFF) address of one order, in all receiver families.
    void MarkReceiverStateCityDistrictTownAddressTargetIdByTid(const QString &tid, const QString &state,
                                                                const QString &city, const QString &district,
                                                                const QString &town, const QString &address,
                                                                const QString &targetId);

protected:
    // A statement of this object, prepared once and kept.
    TAqApi &Statement(int id, const QString &sql);
    // The same, the text made only the first time.
    TAqApi &Statement(int id, const std::function<QString()> &makeSql);

private:
    // The log line and the trace events of an inserted order.
    void Inserted(const TTradeRecord &row);
    TGroupNumbers &Groups();
    // MergeAttrs over the whole group; answers the attributes every row of the group then holds.
    std::map<int, QString> MergeGroupAttrs(qint64 groupNo, const TDateTime &latestDeliveryTime, const TDateTime &expectEndTime);

    std::map<int, std::unique_ptr<TAqApi>> FStatements;
    std::unique_ptr<TGroupNumbers> FGroups;
    bool FInsertLogDeferred = false;
};
