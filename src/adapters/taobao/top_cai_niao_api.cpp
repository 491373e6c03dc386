/*
 * Turns typed e-waybill records into JSON, posts them through TTopApi::MyPostGoApi and hands the
 * reply text back in a reference parameter. The ToJson overloads nest like the records do. A
 * request for new waybills then loses its local members and gets camel-cased names before it is
 * written as a "name=value" line. The methods are static and keep no state between calls, so they
 * can be called in any order. The group reads at the end query the local order tables by shipment
 * number and clear their outputs first, so a group without rows leaves them empty.
 */
#include "adapters/taobao/top_cai_niao_api.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/json.h"

#include <algorithm>

namespace {

// An empty list comes out as an empty array rather than a missing member.
TJson Strings(const QStringList &values)
{
    TJson list = TJson::Array();
    for (const QString &value : values)
        list.Add(value);
    return list;
}

TJson ToJson(const TItem &value)
{
    TJson json = TJson::Object();
    json.Add("name", value.name);
    json.Add("count", value.count);
    return json;
}

TJson ToJson(const TAddressDto &value)
{
    TJson json = TJson::Object();
    json.Add("province", value.province);
    json.Add("city", value.city);
    json.Add("district", value.district);
    json.Add("town", value.town);
    json.Add("detail", value.detail);
    return json;
}

TJson ToJson(const TOrderInfoDto &value)
{
    TJson json = TJson::Object();
    json.Add("order_channels_type", value.order_channels_type);
    json.Add("trade_order_list", Strings(value.trade_order_list));
    return json;
}

// This address names its parts "area" and "address_detail" where TAddressDto has "district" and
// "detail", so the two overloads cannot stand in for each other.
TJson ToJson(const TWayBillAddress &value)
{
    TJson json = TJson::Object();
    json.Add("province", value.province);
    json.Add("city", value.city);
    json.Add("area", value.area);
    json.Add("town", value.town);
    json.Add("address_detail", value.address_detail);
    return json;
}

// Must stay below the TWayBillAddress overload it calls, because that file-local overload has no
// earlier declaration.
TJson ToJson(const TAddressPair &value)
{
    TJson json = TJson::Object();
    json.Add("shipping_address", ToJson(value.shipping_address));
    json.Add("consignee_address", ToJson(value.consignee_address));
    json.Add("trade_order_code", value.trade_order_code);
    return json;
}

// The members of the window's own bookkeeping ("__company_code" …) stay on this side: camel-cased they
// would lose the mark that keeps them out of a request.
void DropLocalMembers(TJson &json)
{
    // Counts down because RemoveAt shifts the later members: going up, the second of two
    // neighbouring "__" members would be skipped.
    if (json.IsObject())
        for (int i = json.Count() - 1; i >= 0; --i)
            if (json.NameAt(i).startsWith(QLatin1String("__")))
                json.RemoveAt(i);
    // Descends into objects and arrays alike, which is how the members inside each entry of the
    // trade-order array are reached from the root. A plain value ends the recursion.
    for (int i = 0; json.IsContainer() && i < json.Count(); ++i)
        DropLocalMembers(json.ItemAt(i));
}

QString Compact(const TJson &json)
{
    return json.ToString();
}

// Joins without escaping anything: name "cpCode" and value "ABC" give "cpCode=ABC". JSON values
// may hold further "=" signs, so only the first one separates name from value.
QString TopCaiNiaoApiLine(const char *name, const QString &value)
{
    return QString::fromLatin1(name) + u'=' + value;
}

// The single way out for the wrappers below. Note that MyPostGoApi takes the lines first and then
// nick and key, while the wrappers take nick and key first; all are strings or string lists, so
// keep the order in mind when editing.
QString TopCaiNiaoApiGo(const QString &nick, const QString &key, const char *method, const QStringList &lines)
{
    return TTopApi::MyPostGoApi(lines, nick, key, QString::fromLatin1(method), QStringLiteral("taobao-v8"));
}

} // namespace

// Writes total_packages_count even when it is 1; CainiaoWaybillIiGet removes that value later,
// while CainiaoWaybillIiUpdate sends it as it stands.
TJson ToJson(const TPackageInfoDto &value)
{
    TJson json = TJson::Object();
    json.Add("id", value.id);
    TJson items = TJson::Array();
    for (const TItem &item : value.items)
        items.Add(ToJson(item));
    json.Add("items", items);
    json.Add("volume", value.volume);
    json.Add("weight", value.weight);
    json.Add("total_packages_count", value.total_packages_count);
    json.Add("packaging_description", value.packaging_description);
    json.Add("goods_description", value.goods_description);
    return json;
}

TJson ToJson(const TUserInfoDto &value)
{
    TJson json = TJson::Object();
    json.Add("address", ToJson(value.address));
    json.Add("mobile", value.mobile);
    json.Add("name", value.name);
    json.Add("phone", value.phone);
    json.Add("oaid", value.oaid);
    json.Add("caid", value.caid);
    json.Add("tid", value.tid);
    return json;
}

TJson ToJson(const TradeOrderInfoDto &value)
{
    TJson json = TJson::Object();
    json.Add("user_id", value.user_id);
    json.Add("logistics_services", value.logistics_services);
    json.Add("object_id", value.object_id);
    json.Add("order_info", ToJson(value.order_info));
    json.Add("package_info", ToJson(value.package_info));
    json.Add("recipient", ToJson(value.recipient));
    json.Add("template_url", value.template_url);
    // The bookkeeping members are written here too, so this JSON is not ready to send: a caller
    // that posts it must run DropLocalMembers first, as CainiaoWaybillIiGet does.
    json.Add("__company_code", value.__company_code);
    json.Add("__waybill_code", value.__waybill_code);
    json.Add("__platform_code", value.__platform_code);
    return json;
}

TJson ToJson(const TWaybillCloudPrintApplyNewRequest &value)
{
    TJson json = TJson::Object();
    json.Add("cp_code", value.cp_code);
    json.Add("store_code", value.store_code);
    json.Add("three_pl_timing", value.three_pl_timing);
    json.Add("need_encrypt", value.need_encrypt);
    json.Add("sender", ToJson(value.sender));
    TJson entries = TJson::Array();
    for (const TradeOrderInfoDto &entry : value.trade_order_info_dtos)
        entries.Add(ToJson(entry));
    json.Add("trade_order_info_dtos", entries);
    // Already camel case in the record, unlike its neighbours.
    json.Add("brandCode", value.brandCode);
    return json;
}

TJson ToJson(const TWaybillCloudPrintUpdateRequest &value)
{
    TJson json = TJson::Object();
    json.Add("cp_code", value.cp_code);
    json.Add("logistics_services", value.logistics_services);
    json.Add("package_info", ToJson(value.package_info));
    json.Add("recipient", ToJson(value.recipient));
    json.Add("sender", ToJson(value.sender));
    json.Add("waybill_code", value.waybill_code);
    json.Add("object_id", value.object_id);
    return json;
}

TJson ToJson(const TWayBillDistributeInfoRequest &value)
{
    TJson json = TJson::Object();
    json.Add("cp_code", value.cp_code);
    TJson pairs = TJson::Array();
    for (const TAddressPair &pair : value.address_pairs)
        pairs.Add(ToJson(pair));
    json.Add("address_pairs", pairs);
    return json;
}

void TTopCaiNiaoApi::CainiaoWaybillIiGet(const QString &nick, const QString &key, QString &result,
                                         const TWaybillCloudPrintApplyNewRequest &request)
{
    // Stays empty when the request has no entries; no call is made then, yet the result keeps its
    // usual shape.
    TJson modules = TJson::Array();
    if (!request.trade_order_info_dtos.empty()) {
        TJson json = ToJson(request);
        // Has to run before CamelCaseJsonNames, since it finds the local members by their leading
        // "__".
        DropLocalMembers(json);
        CamelCaseJsonNames(json);
        // The paths from here on use the camel-case names, so this step depends on the renaming
        // above: "trade_order_info_dtos" is no longer there to be found.
        TJson &entries = json.ForcePath(QStringLiteral("tradeOrderInfoDtos"));
        for (int i = 0; i < entries.Count(); ++i) {
            TJson &package = entries.ItemAt(i).ForcePath(QStringLiteral("packageInfo"));
            // A count of 1 is left out of the request; 0 or 2 and above is sent as given.
            if (package.IntByName(QStringLiteral("totalPackagesCount")) == 1)
                package.Remove(QStringLiteral("totalPackagesCount"));
        }
        const TJson reply = TJson::Parse(
            TopCaiNiaoApiGo(nick, key, "CainiaoWaybillIiGet", {TopCaiNiaoApiLine("paramWaybillCloudPrintApplyNewRequest", Compact(json))}));
        // The list is null when the reply has no such path, for example when it reports an error.
        // The result is then an empty moduleList, and the reply's own text does not reach the
        // caller.
        const TJson *list = reply.ItemByPath(QStringLiteral("modules.moduleList"));
        // Bounded by both sides: three entries and two modules give 2, two entries and three
        // modules also give 2, and a missing list gives 0.
        const int count = std::min(int(request.trade_order_info_dtos.size()), list ? list->Count() : 0);
        for (int i = 0; i < count; ++i)
            modules.Add((*list)[i]);
    }
    // Wraps the modules under the same modules.moduleList path the reply was read from, so callers
    // parse one shape whether or not a call was made.
    TJson moduleList = TJson::Object();
    moduleList.Add("moduleList", modules);
    TJson answer = TJson::Object();
    answer.Add("modules", moduleList);
    result = Compact(answer);
}

void TTopCaiNiaoApi::CainiaoWaybillIiProduct(const QString &nick, const QString &key, QString &result,
                                             const QString &cpCode)
{
    result = TopCaiNiaoApiGo(nick, key, "CainiaoWaybillIiProduct", {TopCaiNiaoApiLine("cpCode", cpCode)});
}

void TTopCaiNiaoApi::CainiaoWaybillIiCancel(const QString &nick, const QString &key, QString &result,
                                            const QString &waybillCode, const QString &cpCode)
{
    result = TopCaiNiaoApiGo(nick, key, "CainiaoWaybillIiCancel", {TopCaiNiaoApiLine("cpCode", cpCode), TopCaiNiaoApiLine("waybillCode", waybillCode)});
}

void TTopCaiNiaoApi::CainiaoWaybillIiUpdate(const QString &nick, const QString &key, QString &result,
                                            const TWaybillCloudPrintUpdateRequest &request)
{
    TJson json = ToJson(request);
    // No DropLocalMembers is needed here, because the update record and the records nested in it
    // have no "__" members.
    CamelCaseJsonNames(json);
    result = TopCaiNiaoApiGo(nick, key, "CainiaoWaybillIiUpdate", {TopCaiNiaoApiLine("paramWaybillCloudPrintUpdateRequest", Compact(json))});
}

void TTopCaiNiaoApi::CainiaoWaybillIiSearch(const QString &nick, const QString &key, QString &result,
                                            const QString &cpCode)
{
    // An empty cpCode is not held back: it is still handed over as "cpCode=".
    result = TopCaiNiaoApiGo(nick, key, "CainiaoWaybillIiSearch", {TopCaiNiaoApiLine("cpCode", cpCode)});
}

void TTopCaiNiaoApi::CainiaoCloudprintStdtemplatesGet(const QString &nick, const QString &key, QString &result)
{
    // This method takes no parameters of its own; only nick, key and the method name are passed
    // on.
    result = TopCaiNiaoApiGo(nick, key, "CainiaoCloudprintStdtemplatesGet", {});
}

void TTopCaiNiaoApi::CainiaoWaybillIiQueryByTradecode(const QString &nick, const QString &key, QString &result,
                                                      const std::vector<TWaybillDetailQueryByBizSubCodeRequest> &requests)
{
    // The whole batch goes out in one call. An empty vector is posted as well, as "paramList=[]".
    TJson list = TJson::Array();
    for (const auto &request : requests) {
        TJson entry = TJson::Object();
        entry.Add("biz_sub_code", request.biz_sub_code);
        entry.Add("object_id", request.object_id);
        list.Add(entry);
    }
    // Renames the members inside each entry, so biz_sub_code is sent as bizSubCode.
    CamelCaseJsonNames(list);
    result = TopCaiNiaoApiGo(nick, key, "CainiaoWaybillIiQueryByTradecode", {TopCaiNiaoApiLine("paramList", Compact(list))});
}

void TTopCaiNiaoApi::CainiaoWaybillIiQueryByWaybillcode(const QString &nick, const QString &key, QString &result,
                                                        const std::vector<TWaybillDetailQueryByWaybillCodeRequest> &requests)
{
    TJson list = TJson::Array();
    for (const auto &request : requests) {
        TJson entry = TJson::Object();
        entry.Add("cp_code", request.cp_code);
        entry.Add("object_id", request.object_id);
        entry.Add("waybill_code", request.waybill_code);
        list.Add(entry);
    }
    result = TopCaiNiaoApiGo(nick, key, "CainiaoWaybillIiQueryByWaybillcode", {TopCaiNiaoApiLine("paramList", Compact(list))});
}

void TTopCaiNiaoApi::TaoBaoWlbWayBillIDistributeInfo(const QString &nick, const QString &key, QString &result,
                                                     const TAddressPairDic &addressPairs, const QString &companyCode)
{
    TWayBillDistributeInfoRequest request;
    request.cp_code = companyCode;
    // Walks the sorted keys, which gives the pairs a repeatable order. The dictionary key becomes
    // trade_order_code; a code stored in the value itself is ignored, so the key is what
    // identifies a pair in the request.
    for (const QString &code : addressPairs.SortKeyList()) {
        const TAddressPair value = addressPairs.Value(code);
        TAddressPair pair;
        pair.trade_order_code = code;
        pair.shipping_address = value.shipping_address;
        pair.consignee_address = value.consignee_address;
        request.address_pairs.push_back(pair);
    }
    result = TopCaiNiaoApiGo(nick, key, "TaobaoWlbWaybillIDistributeinfo",
                {TopCaiNiaoApiLine("waybillDistributeInfoRequest", Compact(ToJson(request)))});
}

void TTopCaiNiaoApi::TaoBaoWlbWayBillISearch(const QString &nick, const QString &key, QString &result,
                                             const QString &companyCode)
{
    TJson request = TJson::Object();
    // The only member is spelled in camel case by hand, so no renaming pass follows.
    request.Add("cpCode", companyCode);
    result = TopCaiNiaoApiGo(nick, key, "TaobaoWlbWaybillISearch", {TopCaiNiaoApiLine("waybillApplyRequest", Compact(request))});
}

void TTopCaiNiaoApi::GetChannelTypeByShopKind(const QString &shopKind, const QString &, QString &channel,
                                              const QString &tradeFrom)
{
    // The local kinds are whole entries of the list: "Copy" or "Add" alone is not one of them.
    static const QStringList local{QStringLiteral("CopyAdd"), QStringLiteral("ImportExcel"), QStringLiteral("AdminAdd")};
    // Tested before the shop kind and overrides it: a "Top" order that came in through
    // "ImportExcel" answers "OTHERS", not "TB". GetTradeTidArrs relies on this to leave such an
    // order's id whole.
    if (tradeFrom == QLatin1String("ChaiFen") || local.contains(tradeFrom)) {
        channel = QStringLiteral("OTHERS");
        return;
    }
    static const std::pair<const char *, const char *> channels[] = {
        {"Top", "TB"}, {"Jop", "JD"}, {"Aop", "1688"}, {"Yop", "YHD"}, {"Sun", "SN"}, {"Pdd", "PIN_DUO_DUO"},
        {"NoShop", "OTHERS"}};
    // The answer for a kind missing from the table. The comparison is case-sensitive, so "top"
    // ends here while "Top" becomes "TB".
    channel = QStringLiteral("OTHERS");
    for (const auto &[kind, code] : channels)
        if (shopKind == QLatin1String(kind))
            channel = QLatin1String(code);
}

namespace {

// One read of a group's rows on the connection given (the data module's main one by default).
TDataSet TopCaiNiaoApiRows(TDbConnection *connection, const QString &sql, const TDbParams &params)
{
    // The data module is touched only when no connection is passed, so a caller that brings its
    // own does not depend on TfrmClientDm::Instance().
    TAqApi q(connection ? *connection : TfrmClientDm::Instance().MainConnection());
    q.SetSql(sql).Bind(params).Open();
    return q.Data();
}

} // namespace

void TTopCaiNiaoApi::GetExtAttrs(const QString &sellerNick, const QString &companyCode, bool &threePlTiming,
                                 QString &storeCode, const QString &groupNo, TDbConnection *connection)
{
    // Both outputs are reset first, so values from an earlier group cannot survive when no
    // warehouse is found. Below, they are set together: threePlTiming is true exactly when
    // storeCode is not empty.
    storeCode.clear();
    threePlTiming = false;
    const TDataSet rows = TopCaiNiaoApiRows(
        connection,
        QStringLiteral("SELECT a.type_id, a.val FROM top_attrs a WHERE a.src_table = 'top_trade' AND a.type_id = 15 "
                       "AND a.src_key IN (SELECT t.top_tid FROM top_trade t WHERE t.top_xuhao = :xuhao "
                       "AND t.top_seller_nick = :nick AND t.top_company_code = :code) ORDER BY a.src_key"),
        {qMakePair(QStringLiteral(":xuhao"), QVariant(groupNo.toLongLong())),
         qMakePair(QStringLiteral(":nick"), QVariant(sellerNick)), qMakePair(QStringLiteral(":code"), QVariant(companyCode))});
    // Runs through to the end instead of stopping at the first hit, so the value with the highest
    // src_key in the query's order wins. With "A", "" and "B" the result is "B"; with "A" and ""
    // it stays "A".
    for (int r = 0; r < rows.RecordCount(); ++r) {
        const QString value = rows.Value(r, 1).toString();
        if (rows.Value(r, 0).toInt() == 15 && !value.isEmpty()) {
            storeCode = value;
            threePlTiming = true;
        }
    }
}

void TTopCaiNiaoApi::GetTradeTidArrs(const QString &groupNo, QStringList &ids, TDbConnection *connection)
{
    ids.clear();
    const TDataSet rows = TopCaiNiaoApiRows(connection,
                                            QStringLiteral("SELECT top_tid, top_shop_kind, top_trade_from FROM top_trade "
                                                           "WHERE top_xuhao = :xuhao ORDER BY top_tid"),
                                            {qMakePair(QStringLiteral(":xuhao"), QVariant(groupNo.toLongLong()))});
    for (int r = 0; r < rows.RecordCount(); ++r) {
        QString tid = rows.Value(r, 0).toString();
        QString channel;
        GetChannelTypeByShopKind(rows.Value(r, 1).toString(), tid, channel, rows.Value(r, 2).toString());
        // Marketplace orders lose everything from the first underscore: "123_1" and "123_2" both
        // become "123". Other channels keep the full id, as the underscore may be part of it.
        if (channel == QLatin1String("TB") && tid.contains(u'_'))
            tid = tid.section(u'_', 0, 0);
        // Checked after the cut, since rows with different stored ids can end up as the same trade
        // id.
        if (!ids.contains(tid))
            ids << tid;
    }
    // The query's order may not hold once ids are cut: "123" can come before "12_1", which has
    // become "12". This is a text sort, so "10" comes before "9".
    ids.sort();
}

void TTopCaiNiaoApi::GetPackageItemArrs(const QString &groupNo, std::vector<TItem> &items, TDbConnection *connection)
{
    items.clear();
    const TDataSet rows = TopCaiNiaoApiRows(connection,
                                            QStringLiteral("SELECT top_title, top_num FROM top_order WHERE top_xuhao = :xuhao "
                                                           "ORDER BY top_order_id"),
                                            {qMakePair(QStringLiteral(":xuhao"), QVariant(groupNo.toLongLong()))});
    // The limit counts order rows, and rows with equal titles are not merged, so in a larger group
    // the rows after the first 100 by top_order_id are left out.
    for (int r = 0; r < rows.RecordCount() && items.size() < 100; ++r) {
        const QString title = rows.Value(r, 0).toString();
        // An empty title is replaced by a fixed placeholder, and a long one is cut to 100 UTF-16
        // units. A quantity that does not convert to a number becomes 0.
        items.push_back({title.isEmpty() ? QStringLiteral("商品标题为空") : title.left(100), qint32(rows.Value(r, 1).toInt())});
    }
}
