// top_cai_niao_api.h — the Cainiao and Taobao e-waybill methods for the older print windows and the
// custom-area editor: typed request records, one wrapper per marketplace method answering the reply as
// JSON text, and the reads of a shipment group's orders (warehouse, trade ids, parcel items) from the
// local database.
#pragma once

#include "platform/helpers/dic_api.h"
#include "server/top_api.h"

#include <QString>
#include <QStringList>

#include <vector>

class TDbConnection;
class TJson;

struct TItem {
    QString name;
    qint32 count = 0;
};

struct TPackageInfoDto {
    QString id;
    std::vector<TItem> items;
    qint32 volume = 0;
    qint32 weight = 0;
    qint32 total_packages_count = 0;
    QString packaging_description;
    QString goods_description;
};

struct TAddressDto {
    QString province, city, district, town, detail;
};

struct TUserInfoDto {
    TAddressDto address;
    QString mobile, name, phone, oaid, caid, tid;
};

struct TOrderInfoDto {
    QString order_channels_type;
    QStringList trade_order_list;
};

struct TradeOrderInfoDto {
    qint64 user_id = 0;
    QString logistics_services;
    QString object_id;
    TOrderInfoDto order_info;
    TPackageInfoDto package_info;
    TUserInfoDto recipient;
    QString template_url;
    // The batch-print window's own bookkeeping; it never reaches the marketplace.
    QString __company_code;
    QString __waybill_code;
    QString __platform_code;
};

struct TWaybillCloudPrintApplyNewRequest {
    QString cp_code;
    QString store_code;
    bool three_pl_timing = false;
    bool need_encrypt = false;
    TUserInfoDto sender;
    std::vector<TradeOrderInfoDto> trade_order_info_dtos;
    QString brandCode;
};

struct TWaybillCloudPrintUpdateRequest {
    QString cp_code;
    QString logistics_services;
    TPackageInfoDto package_info;
    TUserInfoDto recipient;
    TUserInfoDto sender;
    QString waybill_code;
    QString object_id;
};

struct TWaybillDetailQueryByBizSubCodeRequest {
    QString biz_sub_code, object_id;
};

struct TWaybillDetailQueryByWaybillCodeRequest {
    QString cp_code, object_id, waybill_code;
};

struct TWayBillAddress {
    QString province, city, area, town, address_detail;
};

struct TAddressPair {
    TWayBillAddress shipping_address;
    TWayBillAddress consignee_address;
    QString trade_order_code;
};

struct TWayBillDistributeInfoRequest {
    QString cp_code;
    std::vector<TAddressPair> address_pairs;
};

// One order the batch-print window prepared for Cainiao printing.
struct TSomeData {
    qint64 top_seller_id = 0;
    QString top_seller_nick, top_shop_kind, top_shop_url, top_shop_name, top_seller_name, top_seller_phone,
        top_seller_mobile, top_seller_state, top_seller_city, top_seller_district, top_seller_address,
        top_buyer_nick, top_receiver_phone, top_receiver_mobile, top_tid, top_type, top_created, top_pay_time,
        top_cod_code, top_agent_nick, top_parent_out_sid, top_out_sid, top_out_sid_list, top_trade_from,
        logistics_service;
};

using TAddressPairDic = TDicApi<QString, TAddressPair>;

// The records as the marketplace reads them: one member per field, named as declared.
TJson ToJson(const TPackageInfoDto &value);
TJson ToJson(const TUserInfoDto &value);
TJson ToJson(const TradeOrderInfoDto &value);
TJson ToJson(const TWaybillCloudPrintApplyNewRequest &value);
TJson ToJson(const TWaybillCloudPrintUpdateRequest &value);
TJson ToJson(const TWayBillDistributeInfoRequest &value);

class TTopCaiNiaoApi : public TTopApi {
public:
    // The result holds one module per trade-order entry of the request, in order; entries the reply's list
    // does not reach get none.
    static void CainiaoWaybillIiGet(const QString &nick, const QString &key, QString &result,
                                    const TWaybillCloudPrintApplyNewRequest &request);
    static void CainiaoWaybillIiProduct(const QString &nick, const QString &key, QString &result, const QString &cpCode);
    static void CainiaoWaybillIiCancel(const QString &nick, const QString &key, QString &result,
                                       const QString &waybillCode, const QString &cpCode);
    static void CainiaoWaybillIiUpdate(const QString &nick, const QString &key, QString &result,
                                       const TWaybillCloudPrintUpdateRequest &request);
    static void CainiaoWaybillIiSearch(const QString &nick, const QString &key, QString &result, const QString &cpCode);
    static void CainiaoCloudprintStdtemplatesGet(const QString &nick, const QString &key, QString &result);
    static void CainiaoWaybillIiQueryByTradecode(const QString &nick, const QString &key, QString &result,
                                                 const std::vector<TWaybillDetailQueryByBizSubCodeRequest> &requests);
    static void CainiaoWaybillIiQueryByWaybillcode(const QString &nick, const QString &key, QString &result,
                                                   const std::vector<TWaybillDetailQueryByWaybillCodeRequest> &requests);
    static void TaoBaoWlbWayBillIDistributeInfo(const QString &nick, const QString &key, QString &result,
                                                const TAddressPairDic &addressPairs, const QString &companyCode);
    static void TaoBaoWlbWayBillISearch(const QString &nick, const QString &key, QString &result,
                                        const QString &companyCode);

    // The Cainiao order channel of one order by its shop kind and how it entered the system.
    static void GetChannelTypeByShopKind(const QString &shopKind, const QString &tid, QString &channel,
                                         const QString &tradeFrom);
    // The reads below run on connection (nullptr: the data module's main connection).
    // The shipping warehouse of a shipment group: the last non-empty one among its orders' attributes.
    static void GetExtAttrs(const QString &sellerNick, const QString &companyCode, bool &threePlTiming,
                            QString &storeCode, const QString &groupNo, TDbConnection *connection = nullptr);
    // The trade ids of a shipment group, sorted, each once.
    static void GetTradeTidArrs(const QString &groupNo, QStringList &ids, TDbConnection *connection = nullptr);
    // The parcel items of a shipment group, at most 100.
    static void GetPackageItemArrs(const QString &groupNo, std::vector<TItem> &items, TDbConnection *connection = nullptr);
};
