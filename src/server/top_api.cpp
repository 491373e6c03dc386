/*
 * Calls Taobao methods for a seller's shop through the gateway client and translates between
 * Taobao's codes and the texts or ids used by the program. A call goes from the seller's account
 * to the shop's id, then to the gateway, and a marketplace error is looked up through the gateway
 * again to decide between another try and an exception. The code tables are constant pair lists
 * searched in order, in either direction. Only the two template lookups go on to the database when
 * their table has no answer.
 */
#include "server/top_api.h"

#include "data/client_dm.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/crypto.h"
#include "server/vlm_helper.h"

#include <utility>

namespace {

using TPairs = std::initializer_list<std::pair<const char *, const char *>>;

// An initializer_list merely refers to its elements, but one initialised as a named variable keeps
// its array alive as long as itself, so these tables last for the whole program. A TPairs built
// inside a function and returned would not.
const TPairs OrderTypes = {{"fixed", "一口价"},     {"cod", "货到付款"},   {"fenxiao", "分销平台"},
                           {"jingxiao", "经销平台"}, {"step", "分阶段付款"}, {"auction", "拍卖订单"},
                           {"tmall_i18n", "天猫国际"}, {"nopaid", "0元试用订单"}};
const TPairs TopApiStatuses = {{"TRADE_NO_CREATE_PAY", "没有创建支付宝交易"},
                         {"WAIT_BUYER_PAY", "等待买家付款"},
                         {"WAIT_SELLER_SEND_GOODS", "买家已付款"},
                         {"WAIT_BUYER_CONFIRM_GOODS", "卖家已发货"},
                         {"TRADE_BUYER_SIGNED", "买家已签收,货到付款专用"},
                         {"TRADE_FINISHED", "交易成功"},
                         {"TRADE_CLOSED", "付款以后用户退款成功,交易自动关闭"},
                         {"TRADE_CLOSED_BY_TAOBAO", "付款以前,卖家或买家主动关闭交易"},
                         {"TRADE_PLATFORM_STORE", "平台直送交易"}};
const TPairs Flags = {{"0", "灰色"}, {"1", "红色"}, {"2", "黄色"}, {"3", "绿色"}, {"4", "蓝色"}, {"5", "紫色"}};
const TPairs RefundStatuses = {{"WAIT_SELLER_AGREE", "买家已经申请退款,等待卖家同意"},
                               {"WAIT_BUYER_RETURN_GOODS", "卖家已经同意退款,等待买家退货"},
                               {"WAIT_SELLER_CONFIRM_GOODS", "买家已经退货,等待卖家确认收货"},
                               {"SELLER_REFUSE_BUYER", "卖家拒绝退款"},
                               {"CLOSED", "退款关闭"},
                               {"SUCCESS", "退款成功"},
                               {"NO_REFUND", "无退款"}};
// Distribution trade statuses mapped to the ordinary trade statuses. The pairs that map a code to
// itself are needed: a code missing from the table comes back as an empty string, not unchanged.
const TPairs FenXiaoTrades = {{"WAIT_BUYER_PAY", "WAIT_BUYER_PAY"},
                              {"WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS"},
                              {"WAIT_BUYER_CONFIRM_GOODS", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"TRADE_FINISHED", "TRADE_FINISHED"},
                              {"TRADE_CLOSED", "TRADE_CLOSED"},
                              {"WAIT_BUYER_CONFIRM_GOODS_ACOUNTED", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"WAIT_SELLER_SEND_GOODS_ACOUNTED", "WAIT_SELLER_SEND_GOODS"},
                              {"PAY_ACOUNTED_GOODS_CONFIRM", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"PAY_WAIT_ACOUNT_GOODS_CONFIRM", "WAIT_BUYER_CONFIRM_GOODS"}};
// The same mapping for the lines of a distribution order, which have more states. For example
// "WAIT_CONFIRM_SEND_GOODS" becomes "WAIT_BUYER_CONFIRM_GOODS", and both refund states become
// "TRADE_CLOSED"; GetOrderRefundStatusByFenXiao() keeps those two apart.
const TPairs FenXiaoOrders = {{"WAIT_BUYER_PAY", "WAIT_BUYER_PAY"},
                              {"WAIT_CONFIRM", "WAIT_BUYER_PAY"},
                              {"WAIT_CONFIRM_WAIT_SEND_GOODS", "WAIT_SELLER_SEND_GOODS"},
                              {"WAIT_CONFIRM_SEND_GOODS", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"WAIT_CONFIRM_GOODS_CONFIRM", "TRADE_FINISHED"},
                              {"WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS"},
                              {"WAIT_BUYER_CONFIRM_GOODS", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"WAIT_BUYER_CONFIRM_GOODS_ACOUNTED", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"CONFIRM_WAIT_SEND_GOODS", "WAIT_SELLER_SEND_GOODS"},
                              {"CONFIRM_SEND_GOODS", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"TRADE_REFUNDED", "TRADE_CLOSED"},
                              {"TRADE_REFUNDING", "TRADE_CLOSED"},
                              {"TRADE_FINISHED", "TRADE_FINISHED"},
                              {"TRADE_CLOSED", "TRADE_CLOSED"},
                              {"PAY_ACOUNTED_GOODS_CONFIRM", "WAIT_BUYER_CONFIRM_GOODS"},
                              {"PAY_WAIT_ACOUNT_GOODS_CONFIRM", "WAIT_BUYER_CONFIRM_GOODS"}};
// Id, template code; the first pair wins in both directions.
const TPairs Templates = {
    {"901", "CxZJS"},     {"401", "CxYUNDA"},   {"1101", "CxGTO"},      {"1301", "CxDBKD"},
    {"701", "CxEMS"},     {"1401", "CxQFKD"},   {"801", "CxPOSTB"},     {"1001", "CxUC"},
    {"1601", "CxEYB"},    {"201", "CxSTO"},     {"34725", "CxRFD"},     {"1501", "CxSF"},
    {"301", "CxZTO"},     {"101", "CxYTO"},     {"601", "CxTTKDEX"},    {"501", "CxHTKY"},
    {"1201", "CxFAST"},   {"75104", "C3ZJS"},   {"76303", "C3YUNDA"},   {"75504", "C3GTO"},
    {"75304", "C3DBKD"},  {"76503", "C3EMS"},   {"76802", "C3QFKD"},    {"75704", "C3POSTB"},
    {"75105", "C3UC"},    {"75404", "C3EYB"},   {"75402", "C3STO"},     {"75603", "C3RFD"},
    {"74805", "C3ZTO"},   {"72417", "C3YTO"},   {"76403", "C3TTKDEX"},  {"74606", "C3HTKY"},
    {"74806", "C3FAST"},  {"183119", "CxANE56"}, {"183020", "C3ANE56"}, {"251315", "CxANE56Cluster"},
    {"181603", "CxKuaYue"}, {"182004", "C3KuaYue"}, {"250621", "CxDBKDCluster"}, {"250621", "C3DBKDCluster"},
    {"249422", "C3XFWL"}, {"249128", "CxXFWL"}, {"250934", "C3BESTQJT"}, {"250934", "C3BESTQJTCluster"}};

// The vendor's relay addresses when the local settings name none.
const char *const BuiltInRelays[] = {
    "http://top.velmora.net:8003/jserver/webapi/", "https://top.velmora.net/jserver/webapi/",
    "http://203.0.113.21/jserver/webapi/",         "http://203.0.113.22/jserver/webapi/",
    "http://203.0.113.23/jserver/webapi/",         "http://203.0.113.24/jserver/webapi/"};

// Looks a pair up by its first member and returns the second, or def when none matches. The search
// is linear and stops at the first hit, so the order of a table matters where a key is repeated:
// template id "250621" gives "CxDBKDCluster", not "C3DBKDCluster".
QString ByLeft(const TPairs &pairs, const QString &left, Qt::CaseSensitivity cs, const QString &def = QString())
{
    for (const auto &[l, r] : pairs)
        if (QString::fromUtf8(l).compare(left, cs) == 0)
            return QString::fromUtf8(r);
    return def;
}

// The reverse lookup. Several keys may share one right-hand text, and then the first of them is
// returned. Both "CxDBKDCluster" and "C3DBKDCluster" lead to "250621", so going to the id and back
// can change the code.
QString ByRight(const TPairs &pairs, const QString &right, Qt::CaseSensitivity cs, const QString &def = QString())
{
    for (const auto &[l, r] : pairs)
        if (QString::fromUtf8(r).compare(right, cs) == 0)
            return QString::fromUtf8(l);
    return def;
}

// Raises the shop error with the reply's own error text as the third argument, next to the message
// chosen by the caller. It does not return, which lets MyPostGoApi() go on without an else after
// it.
[[noreturn]] void RaiseReply(int code, const QString &message, const IVlmResponsePtr &reply)
{
    RaiseShopError(code, message, reply->GetErrorText());
}

} // namespace

QString TTopApi::MyPostGoApi(QStringList canShuList, const QString &sellerNick, const QString &,
                             const QString &restUrl, const QString &gateway)
{
    // A missing platform, a missing shop service and an unknown account all end as a null shop,
    // and are reported by the same error as a shop whose id is 0. Nothing has been sent by then.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(sellerNick) : nullptr;
    if (!shop || shop->GetId() == 0)
        RaiseShopError(-1, QStringLiteral("店铺 ") + sellerNick + QStringLiteral(" 授权可能过期，请重新授权后重试。"));
    // A "shopId" line from the caller is taken out before the real one is added, so the body names
    // the shop found by sellerNick and no other. The name is compared exactly, up to the first
    // "=".
    canShuList.erase(std::remove_if(canShuList.begin(), canShuList.end(),
                                    [](const QString &line) { return line.section(u'=', 0, 0) == QLatin1String("shopId"); }),
                     canShuList.end());
    canShuList << QStringLiteral("shopId=") + QString::number(shop->GetId());

    TVlmHelper &helper = TVlmHelper::GetCurrent();
    // The loop has no end condition of its own: it ends by returning the data or by raising. Only
    // a busy reply goes round again, with the same parameters.
    for (int attempt = 1;; ++attempt) {
        // The empty callback makes Rest() wait and hand back the reply; with a callback it would
        // return null.
        const IVlmResponsePtr reply = helper.Rest(restUrl, canShuList, true, {}, gateway);
        const TJson data = reply->GetData();
        if (reply->GetSuccess())
            return QString::fromUtf8(data.ToUtf8());
        const TJson *error = data.IsObject() ? data.Find(QStringLiteral("error_response")) : nullptr;
        // Without an "error_response" object the failure has no marketplace code to translate, so
        // it is raised at once with the reply's code. The text is the reply's message when the
        // data is null or an empty object, and otherwise the data itself.
        if (!error)
            RaiseReply(reply->GetCode(),
                       data.IsNull() || (data.IsObject() && data.IsEmpty()) ? reply->GetMessage()
                                                                           : QString::fromUtf8(data.ToUtf8()),
                       reply);
        // Goes in as the marketplace's own text and comes out translated: GetErrorTranslation()
        // matches its rule against this text and then overwrites it.
        QString message = error->ValueByName(QStringLiteral("sub_msg"));
        int internalCode = -99;
        if (!helper.GetErrorTranslation(restUrl, error->ValueByName(QStringLiteral("code")),
                                        error->ValueByName(QStringLiteral("sub_code")), message, internalCode))
            RaiseReply(-99, QString::fromUtf8(error->ToUtf8()), reply);
        // -8 is ERR_FLOW_CONTROL in the gateway client's code table, the only code that is tried
        // again. With Attempts at 3, replies one and two wait and retry; the third waits too and
        // then raises. Each wait is below 15000 ms, so the waits of one call add up to less than
        // 45 seconds.
        if (internalCode != -8 || attempt >= Attempts) {
            if (internalCode == -8)
                SleepPumpingMessages(RandomBelow(BusyWaitMs));
            RaiseReply(internalCode, message, reply);
        }
        SleepPumpingMessages(RandomBelow(BusyWaitMs));
    }
}

IShopServersPtr TTopApi::GetServers()
{
    return TopServers([] {
        std::vector<TPlatformServer> servers;
        const TLocalSettings *settings = TLocalSettings::Current();
        // The document is held in a local variable because configured points into it.
        const TJson document = settings ? settings->Document() : TJson();
        const TJson *configured = document.ItemByPath(QStringLiteral("Servers.Top"));
        if (configured && configured->IsArray())
            for (int i = 0; i < configured->Count(); ++i)
                servers.push_back(TPlatformServer::Create((*configured)[i].AsString()));
        // Covers a missing setting, one that is not an array, and an empty array. It also
        // guarantees at least one server, which front() below needs.
        if (servers.empty())
            for (const char *url : BuiltInRelays)
                servers.push_back(TPlatformServer::Create(QString::fromLatin1(url)));
        // The first address in the list becomes the primary one, so the order in the local
        // settings matters.
        servers.front().States |= pssPrimary;
        return std::make_shared<TBaseShopServers>(servers);
    });
}

QString TTopApi::GetTypeEnByCn(const QString &name) { return ByRight(OrderTypes, name, Qt::CaseSensitive); }
QString TTopApi::GetStatusEnByCn(const QString &name) { return ByRight(TopApiStatuses, name, Qt::CaseSensitive); }
// Codes are matched without regard to case, the Chinese texts of the reverse lookups exactly. An
// unknown value gives an empty string in both directions.
QString TTopApi::GetStatusCnByEn(const QString &code) { return ByLeft(TopApiStatuses, code, Qt::CaseInsensitive); }
QString TTopApi::GetSellerFlagEnByCn(const QString &name) { return ByRight(Flags, name, Qt::CaseSensitive); }
QString TTopApi::GetSellerFlagCnByEn(const QString &code)
{
    // Unlike the other lookups, this one has a default: an empty or unknown flag is shown as grey,
    // the text of flag "0".
    return ByLeft(Flags, code, Qt::CaseInsensitive, QStringLiteral("灰色"));
}
QString TTopApi::GetRefundStatusEnByCn(const QString &name) { return ByRight(RefundStatuses, name, Qt::CaseSensitive); }
QString TTopApi::GetRefundStatusCnByEn(const QString &code) { return ByLeft(RefundStatuses, code, Qt::CaseInsensitive); }
QString TTopApi::GetTradeStatusByFenXiao(const QString &status) { return ByLeft(FenXiaoTrades, status, Qt::CaseInsensitive); }
QString TTopApi::GetOrderStatusByFenXiao(const QString &status) { return ByLeft(FenXiaoOrders, status, Qt::CaseInsensitive); }

QString TTopApi::GetOrderRefundStatusByFenXiao(const QString &status)
{
    // A closed order line counts as refunded. The comparison is exact, including case, and any
    // status not named here, the empty one included, means no refund.
    if (status == QLatin1String("TRADE_REFUNDED") || status == QLatin1String("TRADE_CLOSED"))
        return QStringLiteral("SUCCESS");
    if (status == QLatin1String("TRADE_REFUNDING"))
        return QStringLiteral("WAIT_SELLER_AGREE");
    return QStringLiteral("NO_REFUND");
}

QString TTopApi::getCaiNiaoStdTemplateIdByTemplateCode(const QString &templateCode)
{
    const QString known = ByRight(Templates, templateCode, Qt::CaseSensitive);
    // The database is asked only when the table has no entry and the data module exists; without
    // the module the empty result is the answer.
    if (!known.isEmpty() || !TfrmClientDm::Exists())
        return known;
    TfrmClientDm &dm = TfrmClientDm::Instance();
    TDataSetPtr rows = dm.NewDataSet(QStringLiteral("SELECT top_exts FROM top_logistics_company WHERE top_template_code = :code"),
                                     {qMakePair(QStringLiteral(":code"), QVariant(templateCode))});
    QString id;
    // Only the row the data set stands on after opening is read. Text that is not a JSON object
    // leaves the id empty.
    if (rows && rows->RecordCount() > 0) {
        TJson exts;
        if (exts.TryParse(rows->FieldByName(QStringLiteral("top_exts")).AsString().toUtf8()) && exts.IsObject())
            id = exts.ValueByName(QStringLiteral("standard_template_id"));
    }
    // The id has been copied out by now, so the data set can go back to the data module.
    dm.ReleaseDataSet(rows);
    return id;
}

QString TTopApi::getTemplateCodeByCaiNiaoStdTemplateId(const QString &templateId)
{
    const QString known = ByLeft(Templates, templateId, Qt::CaseSensitive);
    if (!known.isEmpty() || !TfrmClientDm::Exists())
        return known;
    TfrmClientDm &dm = TfrmClientDm::Instance();
    // The LIKE only narrows the rows: it finds the id anywhere in the JSON text, so a search for
    // "7540" also brings rows that hold "75404" or have the digits in another field. The loop
    // below decides by the exact value of "standard_template_id".
    TDataSetPtr rows = dm.NewDataSet(
        QStringLiteral("SELECT top_template_code, top_exts FROM top_logistics_company WHERE %1")
            .arg(dm.Dialect().TextLike(QStringLiteral("top_exts"), QStringLiteral(":pattern"))),
        {qMakePair(QStringLiteral(":pattern"), QVariant(TSqlDialect::LikeContains(templateId)))});
    QString code;
    if (rows) {
        // Stops at the first matching row that has a template code; a matching row with an empty
        // code is passed over.
        for (rows->First(); !rows->Eof() && code.isEmpty(); rows->Next()) {
            TJson exts;
            if (exts.TryParse(rows->FieldByName(QStringLiteral("top_exts")).AsString().toUtf8()) && exts.IsObject() &&
                exts.ValueByName(QStringLiteral("standard_template_id")) == templateId)
                code = rows->FieldByName(QStringLiteral("top_template_code")).AsString();
        }
    }
    dm.ReleaseDataSet(rows);
    return code;
}
