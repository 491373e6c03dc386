// order_api.h — the order-line table top_order: the lines of a trade, written by the order download (insert
// and the upsert that follows the marketplace) with the trade's group number, and the weight and volume
// each line adds to its trade.
#pragma once

#include "data/table_api.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// The values of one top_order row; weight and volume come from the SKU table, never from the caller.
struct TOrderLineRecord {
    QString Tid;
    qint64 XuHao = 0;
    QString Oid;
    QString Status;
    QString Title;
    QString ShortTitle;
    Currency Price;
    QString NumIid;
    QString ItemMealId;
    int Num = 0;
    QString RefundId;
    QString SkuId;
    QString SkuPropertiesName;
    QString ItemMealName;
    QString PicPath;
    QString RefundStatus;
    QString OuterIid;
    QString OuterSid;
    int ChuKuStatus = 0;
    QString ChuKuLog;
    Currency YingFu;
    Currency ShiFu;
    Currency YouHui;
    Currency PartYouFei;
    int CheckNum = 0;
    QString BarCode;
    QString StoreCode;
    QString SkuShortTitle;
    QString Cid;
    QString BrandId;
    QString Sn;
    TDateTime CollectTime;  // 1899-12-31 or earlier: none
};

class TOrderApi : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection. Statements stay prepared for the object's
    // lifetime; whether lines add weight to their trade ("Trade.UpdateWeightAndVolumn") is read once.
    explicit TOrderApi(TDbConnection *connection = nullptr);
    ~TOrderApi() override;

    void SetUpdateWeightAndVolumn(bool value) { FUpdateWeight = value; }
    bool UpdateWeightAndVolumn() const { return FUpdateWeight; }

    void Insert(const TOrderLineRecord &line);
    // Brings the line and its copies in split-off trades up to date; inserts the line when none matched
    // and isInsert (the trade itself was inserted by this download). Sn is written empty on insert.
    void Upsert(const TOrderLineRecord &line, bool isInsert);
    void DeleteTidByTid(const QString &tid);
    // The lines of a trade this download inserted, where no stored line can match them (no line of the
    // trade or of trades split off it is stored): multi-row inserts instead of an update and an insert
    // per line. Sn is written empty, as Upsert does. callerUndoes: as TTradeApi::InsertRows.
    void InsertNew(const std::vector<TOrderLineRecord> &lines, bool callerUndoes = false);

    // The base line id of "<id>-<n>" (n a whole number of 1 or more), else empty.
    static QString SuffixBase(const QString &oid);

    // The lighter update by marketplace data, on the line and its copies in split-off trades ("<tid>_<n>",
    // "<oid>_<n>"); bit 0 of flags keeps the stored item code, bit 1 the SKU code. Answers empty.
    QString UpdateByApi(const QString &tid, const QString &oid, const QString &status, const QString &skuId,
                        const QString &skuPropertiesName, const QString &refundStatus, const QString &outerIid,
                        const QString &outerSid, const QString &shortTitle, int flags);
    void DeleteByTidOid(const QString &tid, const QString &oid);

    void UpdateRefundStatusByTidOid(const QString &tid, const QString &oid, const QString &refundStatus);
    void MarkStatusByTid(const QString &tid, const QString &status);
    void MarkStatusRefundStatusByTidOid(const QString &tid, const QString &oid, const QString &status,
                                        const QString &refundStatus);
    void MarkCheckNumByTidOid(const QString &tid, const QString &oid, int checkNum);
    void MarkChuKuStatusLogByTidOid(const QString &tid, const QString &oid, int chuKuStatus, const QString &chuKuLog);

    // A new quantity; the line keeps the weight and volume of what is left, and its trade's totals follow.
    void MarkNumByTidOid(const QString &tid, const QString &oid, int num);
    void MarkNumYingFuShiFuYouFeiYouHuiByTidOid(const QString &tid, const QString &oid, int num, const Currency &yingFu,
                                                const Currency &shiFu, const Currency &youFei, const Currency &youHui);
    // Spreads the trade's postage (a number text) over the lines of the trade itself; the shares add up
    // to the postage exactly, the first line taking what the even share leaves over.
    void FenTanYouFeiByTid(const QString &tid, const QString &postFee);
    // Moves a line to another trade, line id and group; its weight and volume leave the old trade's totals
    // and join the new one's.
    void MarkNewTidOidXuHaoByOldTidOid(const QString &newTid, const QString &newOid, qint64 newXuHao,
                                       const QString &oldTid, const QString &oldOid);
    // Removes every occurrence of word from a text column (top_title or top_sku_properties_name) of the
    // lines of the trades the current user holds.
    void ClearColSurplusWordByXuanTrue(const QString &column, const QString &word);

    bool CheckTidOidExistByTidOid(const QString &tid, const QString &oid);
    // Whether every line of the group was scanned in full; a group number that is no integer raises
    // ENoticeOnlyError "<xuhao> 不是有效的订单序号".
    bool CheckIsAllJiaoYanOk(const QString &xuHao);

    QString GetTidByOId(const QString &oid);
    QString GetOidsByTid(const QString &tid);
    // Comma texts of a string list (items holding a blank, a comma or a double quote are quoted).
    QString GetOidListByXuHao(qint64 xuHao);
    QString GetTitleListByXuHao(qint64 xuHao);
    QString GetOnlyOneTitleByXuHao(qint64 xuHao);
    QString getTitleByXuHaoJustOne(qint64 xuHao) { return GetOnlyOneTitleByXuHao(xuHao); }
    int GetOrderRecordCountByTid(const QString &tid);
    int GetOrderRecordCountByXuhao(qint64 xuHao);
    // The group's total quantity, 0 for a group without lines.
    int GetGoodsAmountByXuhao(qint64 xuHao);

    // The line's 16 columns as JSON strings, empty when none.
    QString GetJsonByTidOid(const QString &tid, const QString &oid);
    // The goods list of a courier relay's waybill request: the group's first 5 lines, empty without lines.
    QString GetJsonByXuHaoMainZto(qint64 xuHao);

    // Shows the trade's lines in the data module's line grid.
    void OrderShowByTid(const QString &tid);

    // Delphi's comma text of a string list.
    static QString CommaText(const QStringList &items);

private:
    TAqApi &Statement(int id, const QString &sql);
    void InsertRow(const TOrderLineRecord &line, const QString &sn);
    void AddWeight(const TOrderLineRecord &line);
    void MarkNum(const QString &tid, const QString &oid, int num, const QString &amountsSql, const TDbParams &amounts);

    std::map<int, std::unique_ptr<TAqApi>> FStatements;
    bool FUpdateWeight = false;
};
