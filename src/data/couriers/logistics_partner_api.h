// logistics_partner_api.h — the couriers' routing data per destination area (top_logistics_partner): the
// big routing code printed on a waybill, keyword rules that pick a finer one from the address, the transit
// station, and what the courier's outlet covers there. Rows are selected and held like order rows.
#pragma once

#include "data/table_api.h"

#include <QString>

#include <memory>

// The coverage remarks of a courier in an area, as the courier recognition reads them.
struct TCoverageRemarks {
    bool Found = false;  // a row exists for the area and courier
    QString Cover;       // delivery-area text
    QString Uncover;     // non-delivery-area text
};

class TLogisticsPartnerApi : public TMyTableXuanZhongApi {
public:
    explicit TLogisticsPartnerApi(TDbConnection *connection = nullptr);

    void Insert(const QString &companyCode, const QString &companyName, const QString &targetId,
                const QString &coverRemark, const QString &uncoverRemark, const QString &state,
                const QString &city, const QString &district, const QString &daTouBi, int xuanZhong,
                const QString &keyValue, const QString &zhanDian);

    // True when some area has a routing code of its own.
    bool CheckCustomDaTouBiExist();
    // True when none of the courier's rows holds a routing code, keyword rules or a station the user set,
    // so a fresh download may replace them.
    bool CheckIsCanForceUpdate(const QString &companyCode);
    // True when NO row exists for the area and courier (the caller may insert one).
    bool CheckExistByTargetIdCompanyCode(const QString &targetId, const QString &companyCode);
    // The courier's rows and its sender-address attributes (keys "<code>_…"), in one transaction.
    void DeleteByCompanyCode(const QString &companyCode);
    void UpdateRemarkByCompanyCodeTargetId(const QString &companyCode, const QString &targetId,
                                           const QString &coverRemark, const QString &uncoverRemark);

    // "top_cover_remark=…" CR LF "top_uncover_remark=…" CR LF of the first row; empty without one.
    QString GetRemarkListTextByTargetIdCompanyCode(const QString &targetId, const QString &companyCode);
    // The same remarks as fields, through one statement the object keeps (the recognition asks per order).
    TCoverageRemarks GetRemarksByTargetIdCompanyCode(const QString &targetId, const QString &companyCode);
    // Routing code + "@" + keyword rules of the first row ("@" when both are empty); empty without a row.
    QString GetDaTouBiByTargetIdCompanyCode(const QString &targetId, const QString &companyCode);
    QString GetZhanDianByTargetIdCompanyCode(const QString &targetId, const QString &companyCode);

    // On every row the user holds, whatever its tick.
    int MarkDaTouBiByXuanTrue(const QString &daTouBi);
    int MarkZhanDianByXuanTrue(const QString &zhanDian);
    int MarkDaTouBiByTargetIdCompanyCode(const QString &daTouBi, const QString &targetId, const QString &companyCode);
    int MarkKeyValueByTargetIdCompanyCode(const QString &keyValue, const QString &targetId, const QString &companyCode);

    // The attribute type of a courier's sender addresses in top_attrs (src_table 'top_wlb_add').
    static constexpr int WlbAddAttrType = 30;

private:
    // The columns of the first row for the area and courier; empty when there is none.
    QStringList FirstRow(const QString &columns, const QString &targetId, const QString &companyCode);
    int Update(const QString &assignment, const QString &value, const QString &condition, TDbParams params);

    std::shared_ptr<TAqApi> FRemarkQuery;
};
