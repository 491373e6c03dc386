// aop_api.h — the older 1688 client: named calls through the vendor's gateway "ali1688-v8" for one of the
// seller's 1688 shops (the gateway holds the marketplace tokens), the renewal of a 1688 shop's access
// token at the vendor's token service, the relay server list, and the tables that translate 1688
// statuses, order types, seller flags and courier codes into the system's Taobao vocabulary.
#pragma once

#include "platform/shops/shop_servers.h"
#include "server/open_api.h"

#include <QString>
#include <QStringList>

class TAopApi : public TOpenApi {
public:
    // Sends the method the 1688 path names; "access_token" lines are dropped, "shopId" added.
    static void MyPostGoApi(QStringList canShuList, const QString &sellerNick, QString &answer, const QString &aopPath);
    // "param2/1/" + namespace + "/" + API + "/" + application key.
    static QString AopPath(const QString &nameSpace, const QString &apiName);
    // "param2/1/com.alibaba.account/alibaba.account.basic/..." → "Ali1688AccountBasic".
    static QString MethodOfPath(const QString &aopPath);

    // Renews the shop's access token; false on an HTTP failure or when the shop is not in the local list.
    static bool RefreshToken(const QString &sellerNick);
    // The vendor's 1688 relay ("AopApi.php" on port 8003), one list per process.
    static IShopServersPtr GetServers();
    static void ReleaseServers();

    static QString GetAopOldStatusEnByCn(const QString &name);
    static QString GetAopStatusEnByCn(const QString &name);
    static QString GetAopOldTypeEnByCn(const QString &name);
    static QString GetAopTypeEnByCn(const QString &name);
    // Raises "订单状态转换失败！" for a status outside the table.
    static QString GetTopStatusEnByAopStatusEn(const QString &status);
    static QString GetTopRefundStatusEnByAopRefundStatusEn(const QString &status);
    static QString GetTopFlagByAop(const QString &flag);
    static QString GetTopTypeByAop(const QString &type);
    static QString GetAopCompanyIdByTopCompanyCode(const QString &code);
};

class TAopMemberApi : public TAopApi {
public:
    static void MemberGet(const QString &sellerNick, const QString &accessKey, QString &answer);
    // loginIds: separated by ",".
    static void ConvertMemberIdsByLoginIds(const QString &sellerNick, const QString &accessKey, QString &answer,
                                           const QString &loginIds);
};

class TAopCompanyApi : public TAopApi {
public:
    static void CompanyGet(const QString &sellerNick, const QString &accessKey, QString &answer,
                           const QString &returnFields, const QString &memberId);
};

class TAopLogisticsApi : public TAopApi {
public:
    static void E56LogisticsCompaniesGet(const QString &sellerNick, const QString &accessKey, QString &answer,
                                         const QString &serviceType, const QString &memberId);
    static void E56LogisticsOfflineSend(const QString &sellerNick, const QString &accessKey, QString &answer,
                                        const QString &companySendTime, const QString &systemSendTime,
                                        const QString &billNo, const QString &selfCompanyName,
                                        const QString &companyId, const QString &remarks,
                                        const QString &tradeSourceType, const QString &orderEntryIds,
                                        const QString &orderId, const QString &memberId);
};
