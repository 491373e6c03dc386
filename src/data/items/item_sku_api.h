// item_sku_api.h — the SKU table top_item_sku: one row per SKU of an item (outer iid + outer sid) with its
// stock, prices, codes, unit weight and size, and the component list of a bundle. Stock moves are done in
// the statement itself, so two PCs booking one SKU at once never lose each other's change.
#pragma once

#include "data/table_api.h"
#include "runtime/currency.h"

#include <QString>

// The values of a SKU row as the SKU window writes them. The numeric ones are texts the window holds;
// each must be a decimal number (Insert turns an empty one into 0).
struct TItemSkuRecord {
    QString OuterIid;
    QString OuterSid;
    QString PropertiesName;
    QString LocationCode;
    QString WarningValue;
    QString RealNum;
    QString LastInPrice;
    QString AvgInPrice;
    QString LastOutPrice;
    QString AvgOutPrice;
    QString BarCode;
    QString SupplyCompany;
    QString SupplyIsd;
    QString ItemHouse;
    QString ItemWeight;
    QString ItemSize;
    QString ValidDate;
    QString AdminMemo;
    QString ZuHeList;
    QString PicName;
    QString PicUrl;
    QString SkuShortTitle;
};

struct TItemWeightVolumn {
    double Weight = 0;
    double Volumn = 0;
};

class TItemSkuApi : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemSkuApi(TDbConnection *connection = nullptr);

    void Insert(const TItemSkuRecord &sku);
    // Every value but the picture name and address; numbers must be given.
    void UpdateByOuterIidSid(const TItemSkuRecord &sku);
    // Refresh from the data collected from a shop: the shop's price becomes the last stock-out price; the
    // stock only when forceUpdateRealNum.
    void UpdateByMainCaiJi(const QString &outerIid, const QString &outerSid, const QString &propertiesName,
                           const QString &lastOutPrice, const QString &realNum, const QString &picName,
                           const QString &picUrl, bool forceUpdateRealNum);
    void DeleteByOuterIidSid(const QString &outerIid, const QString &outerSid);

    bool CheckOuterIidSidExist(const QString &outerIid, const QString &outerSid);
    // True when there is no such SKU or its stored address differs.
    bool CheckPicUrlChangeByOuterIidSid(const QString &outerIid, const QString &outerSid, const QString &picUrl);

    // The item's SKU property texts joined by "|".
    QString GetPropertiesNameListByOuterIid(const QString &outerIid);
    QString GetBarCodeByOuterIidSid(const QString &outerIid, const QString &outerSid);
    // The SKU's unit weight and size times num; 0 and 0 for an unknown SKU.
    TItemWeightVolumn GetItemWeightVolumn(const QString &outerIid, const QString &outerSid, int num);
    // The SKU as a compact JSON object (its component list parsed), empty when none.
    QString GetJsonByOuterIidSid(const QString &outerIid, const QString &outerSid);
    // The same without the component list and picture name.
    QString GetJsonByBarCode(const QString &barCode);
    QString GetZuHeJsonByOutIidSid(const QString &outerIid, const QString &outerSid);
    // The stock as text, "0" for an unknown SKU.
    QString GetRealNumByOuterIidSid(const QString &outerIid, const QString &outerSid);

    // After a stock-in (stock-out) record was deleted: the average price replaced, the quantity taken back.
    void MarkAvgInPriceRealNumByDelRuKuJiLu(const QString &outerIid, const QString &outerSid, const QString &avgInPrice,
                                            const QString &inNum);
    void MarkAvgOutPriceRealNumByDelChuKuJiLu(const QString &outerIid, const QString &outerSid,
                                              const QString &avgOutPrice, const QString &outNum);
    // The SKU code (the item code for an item without SKUs) becomes the bar code.
    void MarkBarCodeByOuterIidSid(const QString &outerIid, const QString &outerSid);
    void MarkPicNameByOuterIidSid(const QString &outerIid, const QString &outerSid, const QString &picName);
    void MarkPicNameById(qint64 skuId, const QString &picName);
    // How many SKUs name this picture file.
    int CountPicNameUsers(const QString &picName);
    void DeleteById(qint64 skuId);
    // The outer id and SKU outer id of every SKU row, in table order.
    QList<QPair<QString, QString>> GetAllOuterIidSid();
    // The SKU dialog's save of an edited row: every value but the picture name and address, the outer
    // ids included; numbers must be given.
    void UpdateById(qint64 skuId, const TItemSkuRecord &sku);
    // One column of a SKU row as the SKU grid edits it in place: only the columns the grid lets the user
    // edit, a number column only a number (whole for the stock and the warning level), else code -2.
    void UpdateColumnById(qint64 skuId, const QString &column, const QVariant &value);
    static bool IsEditableColumn(const QString &column);

    // text as the number a numeric column takes; raises code -2 when it is no decimal number.
    static Currency Number(const QString &text);
};
