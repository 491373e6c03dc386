// jop_remin_api.h — the signed requests of JD's logistics open platform for partner-courier waybills
// (the alpha methods) and for the seller's vendor information, handed to the JD relay call, with the
// request and result records the partner-courier print window and the waybill usage window use. The
// vendor no longer relays these methods: every call fails with -98 "方法不再受支持", and the windows say so.
#pragma once

#include "runtime/currency.h"
#include "runtime/json.h"
#include "server/jop_api.h"

#include <QString>

struct TJingDongWaybillAddress {
    QString provinceName;
    QString cityName;
    QString countryName;      // district
    QString countrysideName;  // town
    QString address;
    QString contact;
    QString phone;
    QString mobile;

    TJson ToJson() const;
};

// One waybill request; its JSON holds one member per field, in this order.
struct RJingDongWaybillRequest {
    int waybillType = 0;
    int waybillCount = 0;
    QString providerCode;
    QString branchCode;
    QString settlementCode;
    QString salePlatform;
    QString platformOrderNo;
    QString vendorCode;
    QString vendorName;
    QString vendorOrderCode;
    TJingDongWaybillAddress fromAddress;
    TJingDongWaybillAddress toAddress;
    Currency weight;
    Currency volume;
    QString goodsName;
    int promiseTimeType = 0;
    int payType = 0;
    Currency goodsMoney;
    Currency shouldPayMoney;
    bool needGuarantee = false;
    Currency guaranteeMoney;
    int receiveTimeType = 0;
    QString expressPayMethod;
    QString expressType;

    TJson ToJson() const;
};

// The number and the sorting data of one waybill.
struct RJingDongSomeData {
    QString waybillCode, bigShotCode, bigShotName, gatherCenterCode, gatherCenterName, branchCode, branchName,
        secondSectionCode, thirdSectionCode, packageNo, orderSign, road, fromBranchCode, fromBranchName, fromCrossCode,
        fromTabletrolleyCode, toBranchCode, toBranchName, toCrossCode, toTabletrolleyCode;

    void Clear() { *this = RJingDongSomeData(); }
    // The sorting fields (bigShotCode … toTabletrolleyCode) from JD's "resultInfo.data" object.
    void LoadSorting(const TJson &data);
};

// Holds no state: every call builds its own objects, so the jobs of one run may share one instance.
class TJopReminApi : public TJopApi {
public:
    static inline const QString Version = QStringLiteral("2.0");

    // The request text of one call: the compact parameter JSON URL-encoded, the token as it is, the
    // timestamp URL-encoded, and the MD5 signature over the unencoded values between two app secrets.
    static QString BuildRequest(const QString &method, const TJson &parameters, const QString &accessToken,
                                const QString &timestamp, const QString &appKey, const QString &appSecret);
    static QString Signature(const QString &method, const QString &parameterJson, const QString &accessToken,
                             const QString &timestamp, const QString &appKey, const QString &appSecret);
    // "Jop" → "0010001", "Top" → "0010002", any other kind → "0030001".
    static QString GetSalePlatformByShopKind(const QString &shopKind);

    // Each returns the relay's reply text; the relay's failure propagates.
    QString JingdongSellerVenderInfoGet(const QString &accessToken) const;
    QString JingdongLdopAlphaProviderSignSuccess(const QString &accessToken, const QString &vendorCode) const;
    QString JingdongLdopAlphaVendorStockQueryByProviderCode(const QString &accessToken, const QString &vendorCode,
                                                            const QString &branchCode, const QString &providerCode) const;
    QString JingdongLdopAlphaWaybillReceive(const QString &accessToken, const RJingDongWaybillRequest &request) const;
    QString JingdongLdopAlphaVendorBigshotQuery(const QString &accessToken, const QString &waybillCode,
                                                const QString &providerCode) const;
    QString JingdongLdopAlphaWaybillUnbind(const QString &accessToken, const QString &providerCode,
                                           const QString &waybillCodeList, const QString &platformOrderNo,
                                           const QString &operatorTime, const QString &operatorName) const;

private:
    QString Invoke(const QString &method, const TJson &parameters, const QString &accessToken) const;
};
