// order_api.h — the order-line table top_order: the lines of a trade, written by the order download (insert
// and the upsert that follows the marketplace) with the trade's group number, and the weight and volume
// each line adds to its trade.
#pragma once

#include "data/table_api.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QString>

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
    // per line. Sn is written empty, as Upsert does.
    void InsertNew(const std::vector<TOrderLineRecord> &lines);

    // The base line id of "<id>-<n>" (n a whole number of 1 or more), else empty.
    static QString SuffixBase(const QString &oid);

private:
    TAqApi &Statement(int id, const QString &sql);
    void InsertRow(const TOrderLineRecord &line, const QString &sn);
    // The insert's values in column order.
    static QVariantList RowValues(const TOrderLineRecord &line, const QString &sn);
    void AddWeight(const TOrderLineRecord &line);

    std::map<int, std::unique_ptr<TAqApi>> FStatements;
    bool FUpdateWeight = false;
};
