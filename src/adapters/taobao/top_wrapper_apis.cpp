/*
 * Turns typed arguments into "name=value" lines, posts them under a method name through
 * TTopApi::MyPostGoApi and hands the reply text back unparsed. The usual path is Lines, then Go;
 * the offline and online sends share Send, and the order downloads pass their reply through
 * Downloaded on the way out. The two Jz methods take another path: they find the shop by nick and
 * call its Rest with HTTP pairs, and the consignment first runs the query to learn what the order
 * supports. Between calls the code keeps only a constant alphabet, so a caller need not run one
 * wrapper before another.
 */
#include "adapters/taobao/top_wrapper_apis.h"

#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/crypto.h"

#include <utility>

namespace {

using TArgs = std::initializer_list<std::pair<const char *, QString>>;

// Taobao's names are written here as the marketplace writes them and go out in camel case.
QString Line(const char *name, const QString &value)
{
    // The value is appended exactly as given, so a caller that needs a JSON string must quote it
    // first, as Send does. An empty value still makes a line, which then ends in a bare "=".
    return SnakeToCamelCase(QString::fromLatin1(name)) + u'=' + value;
}

// Makes one line per pair, in the order the caller wrote them. Empty values are kept, so a
// parameter that must be absent when empty has to be added by hand behind a check, as Send,
// TaobaoLogisticsTraceSearch and TaobaoRefundsReceiveGet do.
QStringList Lines(TArgs args)
{
    QStringList lines;
    // The pairs live in a temporary array of the caller. Line builds new strings from them, so the
    // returned list does not depend on that array.
    for (const auto &[name, value] : args)
        lines << Line(name, value);
    return lines;
}

// A shipment is sent once: a lost reply may hide one the marketplace already made.
QString RunOnce()
{
    // The name comes from RunOnceParam and skips Line, so the camel-case conversion does not touch
    // it.
    return QString::fromLatin1(RunOnceParam) + QStringLiteral("=true");
}

// Last step of the wrappers that do not go through a shop's Rest. The method name must be plain
// Latin-1 text. Nick and key are both strings, so swapping them would compile without a warning.
QString Go(const QString &nick, const QString &key, const char *method, const QStringList &lines)
{
    // MyPostGoApi takes the lines first and then nick and key, a different order from this
    // function's own. The "taobao-v8" tag is the same for every method sent from here.
    return TTopApi::MyPostGoApi(lines, nick, key, QString::fromLatin1(method), QStringLiteral("taobao-v8"));
}

// Only an answer that came back reaches the security audit.
QString Downloaded(const QString &answer)
{
    // Callers write Downloaded(Go(...)), and the inner call is evaluated first, so an exception
    // from it leaves before anything is reported. Without a worker instance the report is skipped
    // and the caller still gets its answer.
    if (TTaobaoYchWorker *worker = TTaobaoYchWorker::Instance())
        worker->ReportOrder(QStringLiteral("下载订单"), answer);
    // The reply goes back unchanged, which lets a download be wrapped in this call without
    // affecting what its caller parses.
    return answer;
}

// Two distributor couriers Taobao knows under another code.
QString SendCompanyCode(const QString &code, bool both)
{
    // This code is replaced whatever the flag says. The match is exact: with a space around it the
    // code would pass through unchanged, which is why TaobaoWlbOrderJzConsign trims before
    // calling.
    if (code == QLatin1String("2608021499_235"))
        return QStringLiteral("DISTRIBUTOR_12017865");
    // Send passes true and the Jz consignment passes false. So "CN7000001003751" becomes
    // "DISTRIBUTOR_13211725" on an offline or online send, but goes out as it is in a consignment.
    if (both && code == QLatin1String("CN7000001003751"))
        return QStringLiteral("DISTRIBUTOR_13211725");
    // Other codes, the empty one included, are returned as they came.
    return code;
}

// Waybill and sub-order numbers travel as JSON strings for both sends: as numbers they would lose their
// leading zeros, and numbers longer than a double holds would lose digits.
QString Send(const char *method, const QString &nick, const QString &key, const QString &tid,
             const QString &subTid, const QString &isSplit, const QString &outSid, const QString &companyCode,
             const QString &senderId, const QString &cancelId, const QString &feature, const QString &sellerIp)
{
    QStringList lines{Line("tid", tid)};
    // The check has to come before the quoting: an empty subTid would otherwise travel as a quoted
    // empty string instead of being left out.
    if (!subTid.isEmpty())
        lines << Line("sub_tid", DoubleQuotedStr(subTid));
    // Only outSid and subTid are quoted, so a waybill 0012345 goes out as "0012345" with both
    // zeros, while tid is sent bare. The other values here go out even when empty. The run-once
    // line must stay in this list, since both real shipments are built here.
    lines << Line("is_split", isSplit) << Line("out_sid", DoubleQuotedStr(outSid))
          << Line("company_code", SendCompanyCode(companyCode, true)) << Line("sender_id", senderId)
          << Line("cancel_id", cancelId) << Line("feature", feature) << Line("seller_ip", sellerIp) << RunOnce();
    return Go(nick, key, method, lines);
}

// Shared body of the order list and the order detail list, which take the same twelve filters and
// differ only in the method name. A filter added here reaches both.
QString LogisticsOrders(const char *method, const QString &nick, const QString &key, const QString &fields,
                        const QString &tid, const QString &buyerNick, const QString &status,
                        const QString &sellerConfirm, const QString &receiverName, const QString &startCreated,
                        const QString &endCreated, const QString &freightPayer, const QString &type,
                        const QString &pageNo, const QString &pageSize)
{
    // Filters the caller leaves empty are still sent, as names with nothing after the "=".
    return Go(nick, key, method,
              Lines({{"fields", fields}, {"tid", tid}, {"buyer_nick", buyerNick}, {"status", status},
                     {"seller_confirm", sellerConfirm}, {"receiver_name", receiverName},
                     {"start_created", startCreated}, {"end_created", endCreated}, {"freight_payer", freightPayer},
                     {"type", type}, {"page_no", pageNo}, {"page_size", pageSize}}));
}

// Finds the shop whose platform account is the given nick. The callers use the result without a
// null check, so they depend on RaiseShopError leaving by an exception.
IShopItemPtr TopWrapperApisTaobaoShop(const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    // Each lookup yields null when the one before it did, so the single check below covers a
    // missing platform, a missing shop service and an unknown nick. All three give the user the
    // same message.
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
    if (!shop)
        RaiseShopError(-1, QStringLiteral("店铺未授权或授权已过期，请重新授权"));
    return shop;
}

// Looks up a courier's full name for the consignment. Unlike the shop lookup it raises no error
// here: an unknown code, or a missing platform or courier service, gives an empty string, and the
// caller then leaves the name out.
QString CompanyName(const QString &code)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr company = couriers ? couriers->ByCode(code) : nullptr;
    return company ? company->GetFullName() : QString();
}

} // namespace

// Differs from TaobaoLogisticsOnlineSend only in the method name. Quoting, the courier code
// replacement and the run-once mark all happen in Send, so a change there affects both.
QString TTopLogisticsApi::TaobaoLogisticsOfflineSend(const QString &nick, const QString &key, const QString &tid,
                                                     const QString &subTid, const QString &isSplit,
                                                     const QString &outSid, const QString &companyCode,
                                                     const QString &senderId, const QString &cancelId,
                                                     const QString &feature, const QString &sellerIp)
{
    // Eleven strings are passed by position, and the compiler cannot notice two that changed
    // places. Keep this order in step with Send's parameters.
    return Send("TaobaoLogisticsOfflineSend", nick, key, tid, subTid, isSplit, outSid, companyCode, senderId,
                cancelId, feature, sellerIp);
}

// Takes the same path as the offline send, including both courier code replacements.
QString TTopLogisticsApi::TaobaoLogisticsOnlineSend(const QString &nick, const QString &key, const QString &tid,
                                                    const QString &subTid, const QString &isSplit,
                                                    const QString &outSid, const QString &companyCode,
                                                    const QString &senderId, const QString &cancelId,
                                                    const QString &feature, const QString &sellerIp)
{
    return Send("TaobaoLogisticsOnlineSend", nick, key, tid, subTid, isSplit, outSid, companyCode, senderId,
                cancelId, feature, sellerIp);
}

// A shipment with no waybill, courier or sub-order, so it does not use Send and needs no quoting.
QString TTopLogisticsApi::TaobaoLogisticsDummySend(const QString &nick, const QString &key, const QString &tid,
                                                   const QString &feature, const QString &sellerIp)
{
    // It still counts as a shipment, so the run-once mark is added by hand after the ordinary
    // lines. The temporary list it is appended to lives until Go returns.
    return Go(nick, key, "TaobaoLogisticsDummySend",
              Lines({{"tid", tid}, {"feature", feature}, {"seller_ip", sellerIp}}) << RunOnce());
}

QString TTopLogisticsApi::TaobaoLogisticsPartnersGet(const QString &nick, const QString &key,
                                                     const QString &serviceType, const QString &sourceId,
                                                     const QString &targetId, const QString &goodsValue,
                                                     const QString &isNeedCarriage)
{
    // All five values are sent, empty or not, so the caller decides what a blank one means to the
    // marketplace.
    return Go(nick, key, "TaobaoLogisticsPartnersGet",
              Lines({{"service_type", serviceType}, {"source_id", sourceId}, {"target_id", targetId},
                     {"goods_value", goodsValue}, {"is_need_carriage", isNeedCarriage}}));
}

// The nick serves twice: it selects the account for the call and is also sent as the seller_nick
// parameter.
QString TTopLogisticsApi::TaobaoLogisticsTraceSearch(const QString &nick, const QString &key, const QString &tid,
                                                     const QString &isSplit, const QString &subTid)
{
    QStringList lines = Lines({{"tid", tid}, {"seller_nick", nick}, {"is_split", isSplit}});
    // The sub-order goes out only when given, and unquoted, unlike in Send. A caller that wants
    // quotes here has to add them itself.
    if (!subTid.isEmpty())
        lines << Line("sub_tid", subTid);
    return Go(nick, key, "TaobaoLogisticsTraceSearch", lines);
}

QString TTopLogisticsApi::TaobaoLogisticsOrdersGet(const QString &nick, const QString &key, const QString &fields,
                                                   const QString &tid, const QString &buyerNick,
                                                   const QString &status, const QString &sellerConfirm,
                                                   const QString &receiverName, const QString &startCreated,
                                                   const QString &endCreated, const QString &freightPayer,
                                                   const QString &type, const QString &pageNo,
                                                   const QString &pageSize)
{
    // The method name is the only thing that sets this call apart from the detail query below.
    return LogisticsOrders("TaobaoLogisticsOrdersGet", nick, key, fields, tid, buyerNick, status, sellerConfirm,
                           receiverName, startCreated, endCreated, freightPayer, type, pageNo, pageSize);
}

QString TTopLogisticsApi::TaobaoLogisticsOrdersDetailGet(const QString &nick, const QString &key,
                                                         const QString &fields, const QString &tid,
                                                         const QString &buyerNick, const QString &status,
                                                         const QString &sellerConfirm, const QString &receiverName,
                                                         const QString &startCreated, const QString &endCreated,
                                                         const QString &freightPayer, const QString &type,
                                                         const QString &pageNo, const QString &pageSize)
{
    // Same filters in the same order as TaobaoLogisticsOrdersGet.
    return LogisticsOrders("TaobaoLogisticsOrdersDetailGet", nick, key, fields, tid, buyerNick, status,
                           sellerConfirm, receiverName, startCreated, endCreated, freightPayer, type, pageNo,
                           pageSize);
}

QString TTopLogisticsApi::TaobaoAreasGet(const QString &nick, const QString &key, const QString &fields)
{
    // The field list is the only parameter, and there is no paging here.
    return Go(nick, key, "TaobaoAreasGet", Lines({{"fields", fields}}));
}

QString TTopLogisticsApi::TaobaoLogisticsAddressSearch(const QString &nick, const QString &key, const QString &rdef)
{
    // The rdef value is passed on as given, and an empty one is sent too.
    return Go(nick, key, "TaobaoLogisticsAddressSearch", Lines({{"rdef", rdef}}));
}

QString TTopLogisticsApi::TaobaoLogisticsCompaniesGet(const QString &nick, const QString &key, const QString &fields,
                                                      const QString &isRecommended, const QString &orderMode)
{
    // Both filters go out even when empty, next to the field list.
    return Go(nick, key, "TaobaoLogisticsCompaniesGet",
              Lines({{"fields", fields}, {"is_recommended", isRecommended}, {"order_mode", orderMode}}));
}

// The key parameter has no name because it is not used: the call is made through the shop object
// found by nick. It stays in the signature so that the method is called like its neighbours.
QString TTopLogisticsApi::TaobaoWlbOrderJzQuery(const QString &nick, const QString &, const QString &tid)
{
    const IShopItemPtr shop = TopWrapperApisTaobaoShop(nick);
    // Rest's result is turned into UTF-8 bytes and read back as a QString, so Chinese text in the
    // reply keeps its characters.
    return QString::fromUtf8(
        shop->Rest(QStringLiteral("TaobaoWlbOrderJzQuery"), THttpPairs{HttpPair("tid", tid, true, false, true)})
            .ToUtf8());
}

// Consigns in three steps: find the shop, ask what the order supports, then send one request built
// from the arguments and that answer. If the shop lookup or the query raises an error, the
// consignment is not sent.
QString TTopLogisticsApi::TaobaoWlbOrderJzConsign(const QString &nick, const QString &key, const QString &tid,
                                                  const QString &outSid, const QString &companyCode,
                                                  const QString &senderId)
{
    const IShopItemPtr shop = TopWrapperApisTaobaoShop(nick);
    TJson offer;
    // Each consignment makes this extra remote query first. The key is passed along although the
    // query ignores it. The reply is used below only to choose an installation partner.
    offer.TryParse(TaobaoWlbOrderJzQuery(nick, key, tid).toUtf8());

    THttpPairs params;
    // An empty sender is left out entirely, whereas Send passes its sender_id even when empty.
    if (!senderId.isEmpty())
        params.push_back(HttpPair("senderId", senderId, true, false, true));
    params.push_back(HttpPair("tid", tid, true, false, true));
    THttpPair args;
    // The waybill number travels one level down, as mailNo inside jzTopArgs, and not beside tid.
    args.SetPair("jzTopArgs", THttpPairs{HttpPair("mailNo", outSid, true, false, true)}, true, false, false);
    params.push_back(args);
    const TJson *installs = offer.ItemByPath(QStringLiteral("result.insTps.instpsList"));
    // The order of the tests matters: the pointer is checked before it is used, and the count
    // before element 0 is read. The partner is added only if the order supports installation and
    // the list has an entry. With supportInstall true and two entries the first is taken; with it
    // false, or with an empty list, insTpDto is absent.
    if (offer.BoolByPath(QStringLiteral("result.supportInstall")) && installs && installs->IsArray() &&
        installs->Count() > 0) {
        THttpPair install;
        // The first entry is passed back as the JSON the query returned, with none of its fields
        // picked out or renamed.
        install.SetPair(QStringLiteral("insTpDto"), (*installs)[0]);
        params.push_back(install);
    }
    // Trimming comes first because the replacement matches exactly: " 2608021499_235 " becomes
    // "DISTRIBUTOR_12017865" only once the spaces are gone. The false keeps the second replacement
    // off.
    const QString code = SendCompanyCode(companyCode.trimmed(), false);
    THttpPairs company{HttpPair("code", code, true, true, true)};
    // The name is looked up by the code after replacement, so the name and the code in the request
    // refer to the same courier entry.
    const QString name = CompanyName(code);
    // An unknown courier is sent with its code alone; an empty name is not put in the request.
    if (!name.isEmpty())
        company.push_back(HttpPair("name", name, true, true, true));
    THttpPair courier;
    // The courier pairs are nested under lgTpDto. They must be complete before this line, since
    // company is handed over here.
    courier.SetPair("lgTpDto", company, true, false, false);
    params.push_back(courier);
    return QString::fromUtf8(shop->Rest(QStringLiteral("TaobaoWlbOrderJzConsign"), params).ToUtf8());
}

// ---- trades

QString TTopTradeApi::TaobaoTradesSoldGet(const QString &nick, const QString &key, const QString &fields,
                                          const QString &startCreated, const QString &endCreated,
                                          const QString &status, const QString &buyerNick, const QString &type,
                                          const QString &extType, const QString &rateStatus, const QString &tag,
                                          const QString &pageNo, const QString &pageSize, const QString &useHasNext)
{
    // Selects by creation time. It is the only one of the three sold-trade lists that also sends
    // buyer_nick and rate_status.
    return Downloaded(Go(nick, key, "TaobaoTradesSoldGet",
                         Lines({{"fields", fields}, {"start_created", startCreated}, {"end_created", endCreated},
                                {"status", status}, {"buyer_nick", buyerNick}, {"type", type}, {"ext_type", extType},
                                {"rate_status", rateStatus}, {"tag", tag}, {"page_no", pageNo},
                                {"page_size", pageSize}, {"use_has_next", useHasNext}})));
}

QString TTopTradeApi::TaobaoTradeGet(const QString &nick, const QString &key, const QString &fields, const QString &tid)
{
    // A single trade is reported like a list: the wrapper passes the whole reply text, not the
    // separate orders in it.
    return Downloaded(Go(nick, key, "TaobaoTradeGet", Lines({{"fields", fields}, {"tid", tid}})));
}

QString TTopTradeApi::TaobaoTradeFullinfoGet(const QString &nick, const QString &key, const QString &fields,
                                             const QString &tid)
{
    // Takes the same two parameters as TaobaoTradeGet and differs in the method name.
    return Downloaded(Go(nick, key, "TaobaoTradeFullinfoGet", Lines({{"fields", fields}, {"tid", tid}})));
}

QString TTopTradeApi::TaobaoTradeMemoAdd(const QString &nick, const QString &key, const QString &tid,
                                         const QString &memo, const QString &flag)
{
    // Memo calls return Go's reply directly, without Downloaded, because they change an order and
    // do not download one.
    return Go(nick, key, "TaobaoTradeMemoAdd", Lines({{"tid", tid}, {"memo", memo}, {"flag", flag}}));
}

QString TTopTradeApi::TaobaoTradeMemoUpdate(const QString &nick, const QString &key, const QString &tid,
                                            const QString &memo, const QString &flag, const QString &reset)
{
    // Sends what TaobaoTradeMemoAdd sends plus reset, which goes out even when empty.
    return Go(nick, key, "TaobaoTradeMemoUpdate",
              Lines({{"tid", tid}, {"memo", memo}, {"flag", flag}, {"reset", reset}}));
}

QString TTopTradeApi::TaobaoTradesSoldIncrementGet(const QString &nick, const QString &key, const QString &fields,
                                                   const QString &startModified, const QString &endModified,
                                                   const QString &status, const QString &type,
                                                   const QString &extType, const QString &tag,
                                                   const QString &pageNo, const QString &pageSize,
                                                   const QString &useHasNext)
{
    // Selects by modification time, so the window is named start_modified and end_modified.
    return Downloaded(Go(nick, key, "TaobaoTradesSoldIncrementGet",
                         Lines({{"fields", fields}, {"start_modified", startModified}, {"end_modified", endModified},
                                {"status", status}, {"type", type}, {"ext_type", extType}, {"tag", tag},
                                {"page_no", pageNo}, {"page_size", pageSize}, {"use_has_next", useHasNext}})));
}

QString TTopTradeApi::TaobaoTradesSoldIncrementvGet(const QString &nick, const QString &key, const QString &fields,
                                                    const QString &startCreate, const QString &endCreate,
                                                    const QString &status, const QString &type,
                                                    const QString &extType, const QString &tag,
                                                    const QString &pageNo, const QString &pageSize,
                                                    const QString &useHasNext)
{
    // The window here is start_create and end_create, without the final "d" that
    // TaobaoTradesSoldGet uses. The names are not interchangeable, so do not copy the lines from
    // one to the other.
    return Downloaded(Go(nick, key, "TaobaoTradesSoldIncrementvGet",
                         Lines({{"fields", fields}, {"start_create", startCreate}, {"end_create", endCreate},
                                {"status", status}, {"type", type}, {"ext_type", extType}, {"tag", tag},
                                {"page_no", pageNo}, {"page_size", pageSize}, {"use_has_next", useHasNext}})));
}

// ---- tools

QString TTopToolApi::TaobaoTimeGet(const QString &nick, const QString &key)
{
    // The empty braces become an empty list: this method has no parameters of its own.
    return Go(nick, key, "TaobaoTimeGet", {});
}

// Builds a fresh random string of 32 letters and digits for each call and sends it with a flag
// that says which secret is wanted.
QString TTopToolApi::TaobaoTopSecretGet(const QString &nick, const QString &key)
{
    static const QLatin1String Alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString random;
    // The bound given to RandomBelow is the alphabet's own size, 26 + 26 + 10 = 62, so the index
    // must fall between 0 and 61. Taking it from size() keeps the two in step if the alphabet
    // changes.
    for (int i = 0; i < 32; ++i)
        random += QChar(Alphabet[int(RandomBelow(quint32(Alphabet.size())))]);
    // The key argument doubles as the flag for the distribution orders' secret.
    return Go(nick, key, "TaobaoTopSecretGet",
              {QStringLiteral("randomNum=") + random,
               QStringLiteral("isFenXiao=") + (key == QLatin1String("fenxiao") ? "true" : "false")});
}

QString TTopToolApi::TaobaoTopSdkFeedbackUpload(const QString &nick, const QString &key, const QString &type,
                                                const QString &content)
{
    // The content is sent as given, so the caller must have put it in its final form.
    return Go(nick, key, "TaobaoTopSdkFeedbackUpload", Lines({{"type", type}, {"content", content}}));
}

// ---- distribution, ratings, shop, seller

QString TTopFenXiaoApi::TaobaoFenxiaoOrdersGet(const QString &nick, const QString &key, const QString &status,
                                               const QString &startCreated, const QString &endCreated,
                                               const QString &timeType, const QString &pageNo,
                                               const QString &pageSize, const QString &purchaseOrderId,
                                               const QString &fields, const QString &tcOrderId)
{
    // These are purchase orders of the distribution side. Their reply is returned straight from Go
    // and does not pass through Downloaded.
    return Go(nick, key, "TaobaoFenxiaoOrdersGet",
              Lines({{"status", status}, {"start_created", startCreated}, {"end_created", endCreated},
                     {"time_type", timeType}, {"page_no", pageNo}, {"page_size", pageSize},
                     {"purchase_order_id", purchaseOrderId}, {"fields", fields}, {"tc_order_id", tcOrderId}}));
}

QString TTopFenXiaoApi::TaobaoFenxiaoOrderRemarkUpdate(const QString &nick, const QString &key,
                                                       const QString &purchaseOrderId, const QString &supplierMemo,
                                                       const QString &supplierMemoFlag)
{
    // The order is identified by its purchase order id, not by a tid as in the trade memo calls.
    return Go(nick, key, "TaobaoFenxiaoOrderRemarkUpdate",
              Lines({{"purchase_order_id", purchaseOrderId}, {"supplier_memo", supplierMemo},
                     {"supplier_memo_flag", supplierMemoFlag}}));
}

QString TTopRateApi::TaobaoTraderateAdd(const QString &nick, const QString &key, const QString &tid,
                                        const QString &oid, const QString &result, const QString &role,
                                        const QString &content, const QString &anony)
{
    // Rates a single line of a trade, named by oid together with tid.
    return Go(nick, key, "TaobaoTraderateAdd",
              Lines({{"tid", tid}, {"oid", oid}, {"result", result}, {"role", role}, {"content", content},
                     {"anony", anony}}));
}

QString TTopRateApi::TaobaoTraderateListAdd(const QString &nick, const QString &key, const QString &tid,
                                            const QString &result, const QString &role, const QString &content,
                                            const QString &anony)
{
    // Sends the same values as TaobaoTraderateAdd except oid, so it names the trade and no line of
    // it.
    return Go(nick, key, "TaobaoTraderateListAdd",
              Lines({{"tid", tid}, {"result", result}, {"role", role}, {"content", content}, {"anony", anony}}));
}

QString TTopRateApi::TaobaoTraderatesGet(const QString &nick, const QString &key, const QString &fields,
                                         const QString &rateType, const QString &role, const QString &result,
                                         const QString &pageNo, const QString &pageSize, const QString &startDate,
                                         const QString &endDate, const QString &tid, const QString &useHasNext,
                                         const QString &numIid)
{
    // The window is start_date and end_date here, unlike the created and modified names of the
    // trade lists.
    return Go(nick, key, "TaobaoTraderatesGet",
              Lines({{"fields", fields}, {"rate_type", rateType}, {"role", role}, {"result", result},
                     {"page_no", pageNo}, {"page_size", pageSize}, {"start_date", startDate}, {"end_date", endDate},
                     {"tid", tid}, {"use_has_next", useHasNext}, {"num_iid", numIid}}));
}

// ---- refunds

QString TTopRefundApi::TaobaoRefundsReceiveGet(const QString &nick, const QString &key, const QString &useHasNext,
                                               const QString &pageSize, const QString &pageNo, const QString &endModified,
                                               const QString &startModified, const QString &status,
                                               const QString &buyerNick, const QString &type, const QString &fields)
{
    // Built step by step because three filters may be left out, which Lines alone cannot do.
    QStringList lines{Line("fields", fields)};
    if (!status.isEmpty())
        lines << Line("status", status);
    // Type and buyer nick follow the same rule as status: no line at all when empty. Moving them
    // into the list below would send them blank.
    if (!type.isEmpty())
        lines << Line("type", type);
    if (!buyerNick.isEmpty())
        lines << Line("buyer_nick", buyerNick);
    // The window and paging values are always sent. Adding one list to another appends its
    // entries, so they follow the optional filters.
    lines << Lines({{"start_modified", startModified}, {"end_modified", endModified}, {"page_no", pageNo},
                    {"page_size", pageSize}, {"use_has_next", useHasNext}});
    return Go(nick, key, "TaobaoRefundsReceiveGet", lines);
}

QString TTopShopApi::TaobaoShopGet(const QString &nick, const QString &key, const QString &fields)
{
    // The nick is also sent as a parameter, since it names the shop being asked about.
    return Go(nick, key, "TaobaoShopGet", Lines({{"fields", fields}, {"nick", nick}}));
}

QString TTopShopApi::TaobaoSellercatsListGet(const QString &nick, const QString &key)
{
    // As in TaobaoShopGet, the seller is named by the nick parameter, but no field list is sent.
    return Go(nick, key, "TaobaoSellercatsListGet", Lines({{"nick", nick}}));
}

QString TTopUserApi::TaobaoUserSellerGet(const QString &nick, const QString &key, const QString &fields)
{
    // No nick goes into the lines here; it is only passed to Go as the account for the call.
    return Go(nick, key, "TaobaoUserSellerGet", Lines({{"fields", fields}}));
}
