/*
 * Gets Cainiao waybill numbers for the selected order groups and prints their labels in batches.
 * Walk opens the database, goes through the group list and has PrepareGroup turn a group into an
 * entry of FBatch. PrintBatch then requests the numbers, stores them, builds the documents and
 * hands them to SendTask, repeating this once per package. MarkPrinted judges the collected
 * confirmations at the end of the batch. These steps share FBatch, FHeader, FOutcome and FResult,
 * and the database pointers they use are set up by Walk, so Walk has to be the way in.
 */
#include "print_windows/cainiao/cai_niao_batch_print.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "data/client_dm.h"
#include "data/print/cainiao_print.h"
#include "data/print/print_program_client.h"
#include "adapters/taobao/cainiao_print_dialect.h"
#include "data/print/print_task_sender.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_service.h"
#include "print_engine/data/custom_area_values.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/waybill_marks.h"
#include "print_windows/waybill/waybill_print_run.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QSet>
#include <QUuid>

#include <cmath>

namespace {

const QString BatchLogTag = QStringLiteral("菜鸟批量打印");

QString BatchGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// An asterisk anywhere counts as masking; the decision between sending a privacy key and sending
// plain text rests on this test.
bool BatchMasked(const QString &text)
{
    return text.contains(u'*');
}

// A stored plain value: the local cipher's form is opened with the shop's key.
QString BatchPlain(const QString &nick, const QString &text)
{
    return TSimpleComplexSearch::IsEncrypted(text) ? TSimpleComplexSearch(nick).DecryptText(text) : text;
}

// Each link may be absent: an unknown platform code or a platform without a shop service gives a
// null shop, which callers must test for.
IShopItemPtr BatchShop(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// Text that does not parse, or parses to something other than an object, becomes an empty object.
// PrepareGroup relies on this when it takes a count of zero as "shop not found".
TJson BatchRow(const QString &json)
{
    TJson row;
    if (!row.TryParse(json.toUtf8()) || !row.IsObject())
        return TJson::Object();
    return row;
}

// An empty head never matches. The loop that strips the town from the address depends on this:
// with an empty town it would otherwise cut nothing and run forever.
bool BatchStartsWith(const QString &text, const QString &head)
{
    return !head.isEmpty() && text.startsWith(head, Qt::CaseInsensitive);
}

} // namespace

// One group on its way through a batch. The dto is what goes into the request, and data carries
// what the log, the stored marks and the custom area need. Both live through all package rounds,
// so numbers and documents add up here.
struct TCaiNiaoBatchPrint::TEntry {
    qint64 group = 0;
    int number = 0;  // the running number in the logs
    TradeOrderInfoDto dto;
    TSomeData data;
    QStringList documents;  // every document sent for the group in this batch
};

// Both limits are forced into range here. The batch size must be at least 1 and fit one request; a
// package count of 0 would let PrintBatch reach its final marking step before any number had been
// requested.
TCaiNiaoBatchPrint::TCaiNiaoBatchPrint(TDbConnectionSettings database, TCaiNiaoBatchSettings settings, TPrompts prompts)
    : FDatabase(std::move(database)), FSettings(std::move(settings)), FPrompts(std::move(prompts))
{
    FSettings.BatchSize = std::clamp(FSettings.BatchSize, 1, MaxEntriesPerRequest);
    FSettings.PackageCount = std::max(1, FSettings.PackageCount);
}

// Defaulted here because TEntry is complete only from its definition above, and destroying the
// batch needs the complete type.
TCaiNiaoBatchPrint::~TCaiNiaoBatchPrint() = default;

// The text is kept in FLog even without a sink, so the whole log can still be read after the run.
void TCaiNiaoBatchPrint::Line(const QString &text)
{
    FLog += text;
    if (FLogSink)
        FLogSink(text);
}

void TCaiNiaoBatchPrint::Progress(int position, int maximum)
{
    if (FProgressSink)
        FProgressSink(position, maximum);
}

QString TCaiNiaoBatchPrint::Now() const
{
    return TClock::Current().Now().toString(QStringLiteral("HH:mm:ss.zzz"));
}

// The match is on the literal JSON fragment, without a space after the colon. It may sit in the
// message or in the help text, so both are searched.
bool TCaiNiaoBatchPrint::IsPackageNotReachable(const EShopException &error)
{
    const QString text = QStringLiteral("\"sub_code\":\"PACKAGE_NOT_REACHABLE\"");
    return error.Message().contains(text) || error.ErrorData().Help.contains(text);
}

// Looks for one template at any depth below the result list and returns it with camel-case names.
// An empty id, a missing list or no match gives an empty TJson.
TJson TCaiNiaoBatchPrint::FindStdTemplate(const TJson &answer, const QString &id)
{
    const TJson *list = answer.ItemByPath(QStringLiteral("result.datas.standardTemplateResultList"));
    if (!list || id.isEmpty())
        return TJson();
    // Depth first: the first object that holds the id as its "standardTemplateId".
    std::function<const TJson *(const TJson &)> walk = [&](const TJson &node) -> const TJson * {
        // An object's own fields are tested before its children, so an outer match wins over a
        // nested one. Names are converted before comparing, which lets standard_template_id and
        // standardTemplateId both match. The lambda is held in a std::function because it calls
        // itself.
        if (!node.IsContainer())
            return nullptr;
        if (node.IsObject())
            for (int i = 0; i < node.Count(); ++i)
                if (!node[i].IsContainer() && SnakeToCamelCase(node.NameAt(i)) == QLatin1String("standardTemplateId")
                    && node[i].AsString() == id)
                    return &node;
        for (int i = 0; i < node.Count(); ++i)
            if (const TJson *found = walk(node[i]))
                return found;
        return nullptr;
    };
    const TJson *found = walk(*list);
    if (!found)
        return TJson();
    TJson entry = *found;
    CamelCaseJsonNames(entry);
    return entry;
}

// Returns the key to send with the recipient, or an empty string when none is to go out. Without
// stars no key is needed; with stars an existing key is kept; failing that, the starred fields are
// decrypted through the order's shop. The recipient is changed in place, so a later package round
// works on the text already decrypted.
QString TCaiNiaoBatchPrint::ResolvePrivacyKey(TDbConnection &db, const QString &firstOrderId, const QString &platformCode,
                                              const QString &key, TUserInfoDto &recipient)
{
    // An underscore in the first order id sets the given key aside, so a masked recipient of such
    // an order goes on to the decryption below.
    QString own = firstOrderId.contains(u'_') ? QString() : key;
    const bool masked = BatchMasked(recipient.name) || BatchMasked(recipient.mobile) || BatchMasked(recipient.address.detail);
    if (!masked)
        return QString();
    if (!own.isEmpty())
        return own;
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_shop_kind,top_seller_nick,top_trade_from,top_type FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", firstOrderId)
        .Open();
    if (q.Data().RecordCount() == 0)
        return QString();
    const QString kind = q.Data().Value(0, 0).toString();
    const QString nick = q.Data().Value(0, 1).toString();
    const QString type = q.Data().Value(0, 3).toString();
    // Local orders and these two order types are not decrypted; they return an empty key and leave
    // the recipient as it stands.
    if (IsLocalTradeFrom(q.Data().Value(0, 2).toString()) || type == QLatin1String("fenxiao") || type == QLatin1String("jingxiao"))
        return QString();
    const IShopItemPtr shop = BatchShop(kind, nick);
    if (!shop)
        return QString();
    TAqApi r(db);
    r.SetSql(QStringLiteral("SELECT CASE top_source_tid WHEN '' THEN top_tid ELSE top_source_tid END orderId,top_receiver_name,"
                            "top_receiver_mobile,top_receiver_phone,top_receiver_address,top_privacy_key FROM top_trade "
                            "WHERE top_tid = :tid"))
        .Bind(":tid", firstOrderId)
        .Open();
    if (r.Data().RecordCount() == 0)
        return QString();
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    // Feature bit 0x80 decides which order id goes along with the decryption: the id passed in
    // when it is set, otherwise the source order id from the query, which falls back to top_tid
    // when the source is empty.
    const bool byFirstId = platform && (platform->GetFeatures() & 0x80) != 0;
    const TPrivacyValues plain = TShopPlatformServices::DecryptPrivacyIfNeeded(
        shop, byFirstId ? firstOrderId : r.Data().Value(0, 0).toString(), recipient.name, recipient.mobile, recipient.phone,
        recipient.address.detail, r.Data().Value(0, 1).toString(), r.Data().Value(0, 2).toString(),
        r.Data().Value(0, 3).toString(), r.Data().Value(0, 4).toString(), r.Data().Value(0, 5).toString(), 0);
    // Only fields that still hold an asterisk are replaced, so a value already plain in the
    // recipient wins over the one decrypted from the order.
    if (BatchMasked(recipient.name))
        recipient.name = plain.Name;
    if (BatchMasked(recipient.mobile))
        recipient.mobile = plain.Mobile;
    if (BatchMasked(recipient.phone))
        recipient.phone = plain.Phone;
    if (BatchMasked(recipient.address.detail))
        recipient.address.detail = plain.Address;
    Q_UNUSED(platformCode);
    return QString();
}

// Runs the list once and returns the totals. A group that appears on several rows is prepared
// once, part-sent groups are passed over, and the walk ends early on a stop request or when a
// group's shop is missing.
TCaiNiaoBatchResult TCaiNiaoBatchPrint::Walk()
{
    TDbConnection db;
    db.Open(FDatabase);
    TTradeApi trades(&db);
    trades.SetUserId(FSettings.UserId);
    TPrintApi print(&db);
    print.SetUserId(FSettings.UserId);
    print.SetMyCompanyCode(FSettings.CompanyCode);
    // These pointers refer to locals of this method. They are valid for the length of the walk and
    // are cleared before the result is returned.
    FDb = &db;
    FTrades = &trades;
    FPrint = &print;
    FResult = TCaiNiaoBatchResult();
    FBatch.clear();
    FBatchNo = 1;
    FRunningNo = 0;
    FPagedGroups.clear();
    // Confirmations are reset per run, not per batch. They can pile up across batches because each
    // document gets a fresh GUID and each group is judged by its own documents only.
    FOutcome = TWaybillPrintConfirmation();
    FWalkEnded = false;

    if (!FSettings.Silent)
        Line(QStringLiteral("开始对接菜鸟物流..........\n"));
    trades.MarkDayDateByXuanTrue();
    const TPrintList list = print.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
    FResult.Total = trades.GetXuHaoCountByXuanTrue();

    // The header: the courier, the sender's address from the branch, the contact from the Cainiao shop.
    FHeader = TWaybillCloudPrintApplyNewRequest();
    FHeader.cp_code = FSettings.CompanyCode;
    const TJson &address = FSettings.AddressRow;
    FHeader.sender.address.province = address.ValueByName(QStringLiteral("top_seller_state"));
    FHeader.sender.address.city = address.ValueByName(QStringLiteral("top_seller_city"));
    FHeader.sender.address.district = address.ValueByName(QStringLiteral("top_seller_district"));
    FHeader.sender.address.town = address.ValueByName(QStringLiteral("top_seller_town"));
    FHeader.sender.address.detail = address.ValueByName(QStringLiteral("top_seller_address"));
    FHeader.sender.name = FSettings.ShopRow.ValueByName(QStringLiteral("top_seller_name"));
    FHeader.sender.phone = FSettings.ShopRow.ValueByName(QStringLiteral("top_seller_phone")).trimmed();
    FHeader.sender.mobile = FSettings.ShopRow.ValueByName(QStringLiteral("top_seller_mobile")).trimmed();
    FHeader.brandCode = address.ValueByName(QStringLiteral("top_brand_code"));
    FHeader.need_encrypt = true;

    // Rows may repeat a group, so both sets hold groups already decided: one saves preparing a
    // group twice, the other saves asking about and logging a part-sent group again.
    QSet<qint64> handled, partSent;
    bool last3pl = false;
    const int rows = int(list.Rows.size());
    for (int i = 0; i < rows && !FWalkEnded; ++i) {
        // The stop flag is read between rows only, so a batch being printed is finished first.
        // Groups prepared but not yet sent are then left out, as the final send below also tests
        // Stopped.
        if (FStop && FStop->load()) {
            Line(QStringLiteral("===============程序停止===============\n"));
            FResult.Stopped = true;
            break;
        }
        const qint64 group = list.Rows[i];
        if (partSent.contains(group))
            continue;
        if (print.IsPartSent(group)) {
            partSent.insert(group);
            Line(QStringLiteral("\n序号 %1 购物车中商品部分已经发货，请手动拆分后再打印。\n").arg(group));
            continue;
        }
        // A repeated row skips the preparation but still reaches the batch test below, so a list
        // that ends on a repeated group sends its last batch from there.
        if (!handled.contains(group)) {
            if (!PrepareGroup(group))
                continue;
            // The flag comes from the header that PrepareGroup has just filled, so it describes
            // the group added last.
            last3pl = FHeader.three_pl_timing;
        }
        if (FWalkEnded)
            break;
        // With a batch size of 10, the tenth prepared group triggers the request. The last row
        // sends whatever has gathered, and a group with three_pl_timing is sent at once, so that
        // no later group joins its request.
        if (int(FBatch.size()) >= FSettings.BatchSize || i == rows - 1 || last3pl) {
            if (!FBatch.empty())
                PrintBatch();
            last3pl = false;
        }
        Progress(i + 1, rows);
        handled.insert(group);
    }
    // A list whose last rows were passed over still sends the groups it prepared.
    if (!FResult.Stopped && !FWalkEnded && !FBatch.empty())
        PrintBatch();
    FResult.Complete = !FResult.Stopped && !FWalkEnded;
    FResult.Printed = int(FResult.PrintedGroups.size());
    // Everything selected but not confirmed as printed counts as failed, including skipped,
    // stopped and unconfirmed groups: 5 selected and 3 printed gives 2. The floor of zero keeps
    // the figure from going negative if the counts disagree.
    FResult.Failed = std::max(0, FResult.Total - FResult.Printed);
    FDb = nullptr;
    FTrades = nullptr;
    FPrint = nullptr;
    return FResult;
}

// Builds the entry for one group and appends it to FBatch. It returns false when the group was not
// added; a missing shop also sets FWalkEnded, and missing receiver data raises a shop error
// instead of returning.
bool TCaiNiaoBatchPrint::PrepareGroup(qint64 group)
{
    const QString groupText = QString::number(group);
    const TJson order = BatchRow(FTrades->GetJsonByXuHaoJustOne(groupText, false));
    const auto v = [&order](const char *name) { return order.ValueByName(QString::fromLatin1(name)); };
    bool threePl = false;
    QString storeCode;
    TTopCaiNiaoApi::GetExtAttrs(v("top_seller_nick"), FSettings.CompanyCode, threePl, storeCode, groupText, FDb);
    // The store code and the timing flag sit in the header and so apply to the whole request.
    // Groups already waiting must go out under the old header before the next lines overwrite it;
    // if that fails, this group is not prepared.
    if (threePl && !FBatch.empty() && !PrintBatch())
        return false;
    FHeader.store_code = storeCode;
    FHeader.three_pl_timing = threePl;

    TEntry entry;
    entry.group = group;
    TSomeData &data = entry.data;
    const QString nick = v("top_seller_nick");
    data.top_seller_nick = nick;
    data.top_shop_kind = v("top_shop_kind");
    data.top_buyer_nick = v("top_buyer_nick");
    // Phone and mobile are opened with the cipher of the shop that owns the order, hence the nick
    // is read first.
    data.top_receiver_phone = BatchPlain(nick, v("top_plain_recv_phone"));
    data.top_receiver_mobile = BatchPlain(nick, v("top_plain_recv_mobile")).trimmed();
    data.top_tid = v("top_tid");
    data.top_type = v("top_type");
    data.top_created = v("top_created");
    data.top_pay_time = v("top_pay_time");
    data.top_cod_code = v("top_cod_code");
    data.top_agent_nick = v("top_agent_nick");
    data.top_trade_from = v("top_trade_from");

    TradeOrderInfoDto &dto = entry.dto;
    // The services: SF's own options from the template's section, else the window's pop-up.
    TJson services = TJson::Object();
    const bool sf = FSettings.TemplateCode == QLatin1String("CxSF") || FSettings.TemplateCode == QLatin1String("C3SF");
    if (sf) {
        TIniApi ini;
        const QString section = FSettings.TemplateCode;
        // Each service is stored as an object with a single "value" member, for example
        // {"PAYMENT-TYPE":{"value":...}}.
        const auto value = [](const TJson &v) {
            TJson object = TJson::Object();
            object.Add(QStringLiteral("value"), v);
            return object;
        };
        if (data.top_type == QLatin1String("cod"))
            services.Set(QStringLiteral("SVC-COD"), value(TJson(FPrint->MyDaiShouSum(group).ToDouble())));
        const QString timed = ini.ReadString(section, QStringLiteral("TIMED-DELIVERY"));
        if (!timed.isEmpty())
            services.Set(QStringLiteral("TIMED-DELIVERY"), value(TJson(timed)));
        const QString payment = ini.ReadString(section, QStringLiteral("PAYMENT-TYPE"));
        if (!payment.isEmpty())
            services.Set(QStringLiteral("PAYMENT-TYPE"), value(TJson(payment)));
        const QString insure = ini.ReadString(section, QStringLiteral("SVC-INSURE"));
        // Both an empty setting and exactly "0" mean no insurance entry at all; other text is
        // converted to a number.
        if (!insure.isEmpty() && insure != QLatin1String("0"))
            services.Set(QStringLiteral("SVC-INSURE"), value(TJson(insure.toDouble())));
    } else if (FSettings.HasServices) {
        services = FSettings.Services;
    }
    // The copy is taken before the cash-on-delivery amount is added below, so for templates other
    // than the two above the copied defaults hold the run's settings and not one order's amount.
    if (FSettings.CopyMode && FPrompts.copyToClipboard) {
        TJson copy = FSettings.CopiedTemplate.IsObject() ? FSettings.CopiedTemplate : TJson::Object();
        copy.Set(QStringLiteral("Defaults"), services);
        FPrompts.copyToClipboard(QString::fromUtf8(copy.ToUtf8(true)));
    }
    // The amount belongs to the group, so it is set for any cod order whichever way the services
    // were filled, and replaces a value that came in with the settings.
    if (data.top_type == QLatin1String("cod"))
        services.ForcePath(QStringLiteral("SVC-COD")).Set(QStringLiteral("value"), FPrint->MyDaiShouSum(group).ToDouble());
    if (services.Count() > 0)
        dto.logistics_services = services.ToString();

    // The group number doubles as the object id. PrintBatch matches the answer's modules to the
    // entries by this text, so it must be unique within the request.
    dto.object_id = groupText;
    TTopCaiNiaoApi::GetTradeTidArrs(groupText, dto.order_info.trade_order_list, FDb);
    TTopCaiNiaoApi::GetChannelTypeByShopKind(data.top_shop_kind, data.top_tid, dto.order_info.order_channels_type, data.top_trade_from);
    if (dto.order_info.order_channels_type == QLatin1String("TB"))
        if (TTaobaoYchWorker *audit = TTaobaoYchWorker::Instance())
            audit->ReportOrder(QStringLiteral("打印订单"), dto.order_info.trade_order_list);

    // The parcel: the run's weight and volume, else the order's.
    TPackageInfoDto &package = dto.package_info;
    package.id = v("top_package_id");
    // Below, a run-wide volume or weight applies from 1 upwards; otherwise the order's own figure
    // is scaled and cut to a whole number. A stored weight of 1.25 becomes 1250, and a stored
    // volume of 0.5 becomes 500000.
    TTopCaiNiaoApi::GetPackageItemArrs(groupText, package.items, FDb);
    package.volume = FSettings.Volume >= 1 ? FSettings.Volume : qint32(std::trunc(v("top_volumn").toDouble() * 1000000));
    package.weight = FSettings.Weight >= 1 ? FSettings.Weight : qint32(std::trunc(v("top_weight").toDouble() * 1000));
    package.packaging_description = FSettings.PackageBy;
    package.goods_description = FSettings.GoodsName;
    package.total_packages_count = FSettings.PackageCount;

    // The receiver: what a waybill cannot do without ends the run.
    TUserInfoDto &recipient = dto.recipient;
    recipient.name = BatchPlain(nick, v("top_plain_recv_name"));
    recipient.phone = BatchPlain(nick, v("top_plain_recv_phone")).trimmed();
    recipient.mobile = BatchPlain(nick, v("top_plain_recv_mobile")).trimmed();
    TAddressDto &to = recipient.address;
    to.province = v("top_receiver_state");
    to.city = v("top_receiver_city");
    to.district = v("top_receiver_district");
    to.town = v("top_receiver_town");
    to.detail = BatchPlain(nick, v("top_plain_recv_addr"));
    // One of the two numbers is enough. Mobile and phone were trimmed above, so a value of blanks
    // counts as missing.
    if (recipient.phone.isEmpty() && recipient.mobile.isEmpty())
        RaiseShopError(-2, QStringLiteral("收件人电话或手机号不能为空，请检查数据。"));
    if (to.province.isEmpty())
        RaiseShopError(-2, QStringLiteral("收件人省份不能为空，请检查数据。"));
    if (to.city.isEmpty())
        RaiseShopError(-2, QStringLiteral("收件人城市不能为空，请检查数据。"));
    // A town repeated at the front of the detail is removed as often as it occurs: town "AB" with
    // detail "ABAB 12" leaves " 12". The comparison ignores case.
    while (BatchStartsWith(to.detail, to.town))
        to.detail = to.detail.mid(to.town.size());
    // If stripping used up the whole detail, the town moves into its place, because the detail is
    // required and the town is not. Only when both are empty does the check below raise the error.
    if (to.detail.isEmpty()) {
        to.detail = to.town;
        to.town.clear();
    }
    if (to.detail.isEmpty())
        RaiseShopError(-2, QStringLiteral("收件人详细地址不能为空，请检查数据。"));
    const QString company = FSettings.CompanyCode;
    // For these couriers, or when the template asks for it, an empty town is worked out from the
    // detail. This has to follow the stripping, which would otherwise cut the derived town out of
    // the detail again.
    if (to.town.isEmpty()
        && (company == QLatin1String("XFWL") || company == QLatin1String("BESTQJT") || company == QLatin1String("SURE")
            || FSettings.TemplateExts.BoolByName(QStringLiteral("decode_township"))))
        to.town = TWaybillPrintRun::TownshipOf(to.detail);
    // The stored privacy key goes into the field that matches the platform. It is provisional:
    // PrintBatch passes it through ResolvePrivacyKey, which may clear it, before each request.
    if (!IsLocalTradeFrom(data.top_trade_from)) {
        if (data.top_shop_kind == QLatin1String("Top"))
            recipient.oaid = v("top_privacy_key");
        else if (data.top_shop_kind == QLatin1String("Aop"))
            recipient.caid = v("top_privacy_key");
    }

    dto.template_url = FSettings.StdTemplateUrl;
    dto.__waybill_code = v("top_out_sid");
    dto.__company_code = v("top_company_code");
    dto.__platform_code = data.top_shop_kind;

    // The order's shop: the sender of its waybill unless the branch's address is.
    const TJson shop = BatchRow(TShopApi(FDb).GetJsonBySellerNickShopKind(nick, data.top_shop_kind));
    if (shop.Count() == 0) {
        if (FPrompts.message)
            FPrompts.message(QStringLiteral("此订单对应的店铺，在店铺授权表中不存在，请核查！"));
        // Ends the whole walk and not just this group. Entries still waiting in the batch are not
        // sent, since Walk skips its final send once this flag is set.
        FWalkEnded = true;
        return false;
    }
    const auto s = [&shop](const char *name) { return shop.ValueByName(QString::fromLatin1(name)); };
    data.top_shop_url = s("top_shop_url");
    data.top_shop_name = s("top_shop_name");
    data.top_seller_name = s("top_seller_name");
    data.top_seller_phone = s("top_seller_phone");
    data.top_seller_mobile = s("top_seller_mobile");
    data.top_seller_state = s("top_seller_state");
    data.top_seller_city = s("top_seller_city");
    data.top_seller_district = s("top_seller_district");
    data.top_seller_address = s("top_seller_address");
    // A "Top" shop with its own seller id uses that; any other case takes the id from the branch's
    // address row. Text that is not a number becomes 0 in the conversion below.
    const QString sellerId = data.top_shop_kind == QLatin1String("Top") && !s("top_seller_id").isEmpty()
                                 ? s("top_seller_id")
                                 : FSettings.AddressRow.ValueByName(QStringLiteral("top_seller_id"));
    data.top_seller_id = sellerId.toLongLong();
    dto.user_id = data.top_seller_id;
    // The number is given only once nothing can fail any more, so the log numbers have no gaps.
    // The move comes last because dto and data refer into entry.
    entry.number = ++FRunningNo;
    FBatch.push_back(std::move(entry));
    return true;
}

// Takes out of the batch the order ids that the error message names. A group left without ids
// loses its selection mark and its entry; a group with other ids stays. The result is true only if
// an id was removed, so a retry always works on a smaller request and the retries must end.
bool TCaiNiaoBatchPrint::DropUnreachableOrders(const QString &message)
{
    bool removed = false;
    for (auto it = FBatch.begin(); it != FBatch.end();) {
        QStringList &ids = it->dto.order_info.trade_order_list;
        const int before = int(ids.size());
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](const QString &id) { return !id.isEmpty() && message.contains(id); }),
                  ids.end());
        removed = removed || int(ids.size()) != before;
        if (ids.isEmpty()) {
            // The last two values are passed in one call, so a percent sign in the buyer's name is
            // not taken for a placeholder when the message is filled in.
            Line(QStringLiteral("\n%1 %2----------%3 ----------生成单号失败:\n%4\n").arg(Now()).arg(it->number).arg(it->data.top_buyer_nick, message));
            FTrades->MarkXuanByXuHao(QString::number(it->group), false);
            it = FBatch.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

// Collects the values for the label's custom area. It can run only after the round's numbers were
// read and written, since it needs the current waybill number and the day number returned by that
// write.
TJson TCaiNiaoBatchPrint::Macros(const TEntry &entry, int pageNo, const QString &dayNo)
{
    const TSomeData &d = entry.data;
    TCustomAreaOrder order;
    order.Group = entry.group;
    order.PageNo = QString::number(pageNo);
    order.TotalPages = QString::number(FResult.Total);
    order.ShopAccount = d.top_seller_nick;
    order.ShopName = d.top_shop_name;
    order.ShopUrl = d.top_shop_url;
    order.OrderId = d.top_tid;
    order.Created = d.top_created;
    order.Paid = d.top_pay_time;
    order.BuyerNick = d.top_buyer_nick;
    order.DayNo = dayNo;
    order.WaybillNo = d.top_out_sid;
    order.CompanyName = FSettings.CompanyName;
    // A distribution order names its distributor, any other order its own shop's account.
    order.Distributor = d.top_type == QLatin1String("fenxiao") ? d.top_agent_nick : d.top_seller_nick;
    order.CodCode = d.top_cod_code;
    return CustomAreaValues(order, TCustomAreaTexts::OfGroup(*FPrint, entry.group));
}

// Sends one task and reports in two parts. An unsuccessful reply shows its message and leaves
// answered false with a true result; an error in the outcome returns false; success gives true for
// both. The owners list runs parallel to documents and holds indexes into FBatch, so the batch
// must not change between building the documents and this call.
bool TCaiNiaoBatchPrint::SendTask(const QList<TPrintDocumentSpec> &documents, const QList<int> &owners, bool &answered)
{
    answered = false;
    TCaiNiaoPrintClient &channel = TfrmClientDm::Instance().CaiNiaoPrint();
    TJson command = TJson::Object();
    command.Add(QStringLiteral("cmd"), QStringLiteral("print"));
    command.Add(QStringLiteral("requestID"), channel.CaiNiaoJiaoHuChuShiHuaReturnGuid());
    command.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    TPrintTaskSpec spec;
    spec.taskId = BatchGuid();
    spec.printer = FSettings.Printer;
    spec.documents = documents;
    command.Add(QStringLiteral("task"), TCainiaoPrintDialect::Instance().BuildTask(spec));
    const QStringList ids = TPrintTaskSender::DocumentIds(spec);

    TWaybillPrintConfirmation outcome;
    const TCaiNiaoPrintXiangYing reply = channel.CaiNiaoSendTask(command, ids, outcome);
    FOutcome.Merge(outcome);
    // Every document sent belongs to its group, whatever became of it.
    for (int i = 0; i < owners.size(); ++i)
        FBatch[size_t(owners[i])].documents << ids[i];
    if (!reply.MessageIsOk) {
        if (FPrompts.message)
            FPrompts.message(reply.MessageContent);
        if (!reply.MessageHelp.isEmpty() && FPrompts.openUrl)
            FPrompts.openUrl(reply.MessageHelp);
        return true;
    }
    answered = true;
    if (!outcome.Error.isEmpty()) {
        Line(QStringLiteral("%1 发送打印任务到打印机失败，程序退出，失败原因：%2\n").arg(Now(), outcome.Error));
        return false;
    }
    return true;
}

// Sorts the batch's groups by the state of all their documents over all rounds. Only a batch that
// finished its last round can mark groups as printed; every other group is logged, and those
// without a confirmation are also listed in the result.
void TCaiNiaoBatchPrint::MarkPrinted(bool lastRoundDone)
{
    QList<qint64> groups;
    for (const TEntry &entry : FBatch) {
        const TWaybillPrintState state = FOutcome.StateOf(entry.documents);
        if (lastRoundDone && state == TWaybillPrintState::wpsPrinted) {
            groups << entry.group;
            continue;
        }
        const bool unconfirmed = state == TWaybillPrintState::wpsUnconfirmed;
        if (unconfirmed)
            FResult.UnconfirmedGroups << entry.group;
        Line(QStringLiteral("%1 序号 %2 ---- %3 ---- %4\n")
                 .arg(Now())
                 .arg(entry.group)
                 .arg(entry.data.top_buyer_nick,
                      unconfirmed ? QStringLiteral("打印结果未确认，可能已经打印，未标记已打印")
                                  : QStringLiteral("打印失败，未标记已打印")));
    }
    if (groups.isEmpty())
        return;
    TWaybillMarks(*FPrint).MarkPrinted(groups, TWaybillMarks::TPrinted::CaiNiao, TDateTime::FromQDateTime(TClock::Current().Now()));
    FResult.PrintedGroups << groups;
}

// Runs one request, store and print round per package for the current batch and always leaves
// FBatch empty. It returns false when the request or the print task failed; a task that was not
// answered ends the rounds but still returns true.
bool TCaiNiaoBatchPrint::PrintBatch()
{
    if (!FSettings.Silent) {
        Line(QStringLiteral("\n==========第 %1 批次.....开始==========\n").arg(FBatchNo));
        Line(Now() + QStringLiteral(" 开始获取快递单号..........\n"));
    }
    bool ok = true;
    bool marked = false;
    int round = 0;
    const QString nick = FSettings.ShopNick;
    TIniApi ini;
    const bool useNodeAddr = ini.ReadBool(FSettings.TemplateCode, QStringLiteral("UseNodeAddr"));
    while (true) {
        // round counts the requests made so far. With a package count of 2 the loop requests and
        // prints at 0 and 1 and arrives here at 2, the only place where groups can be marked as
        // printed.
        if (round >= FSettings.PackageCount) {
            MarkPrinted(true);
            marked = true;
            break;
        }
        for (TEntry &entry : FBatch) {
            if (round > 0) {
                // Later rounds need a different package id. "5" becomes "6" for the second
                // package, while an empty or non-numeric id counts as 0 and becomes "1".
                bool number = false;
                const qint64 id = entry.dto.package_info.id.toLongLong(&number);
                entry.dto.package_info.id = QString::number((number ? id : 0) + 1);
            }
            TUserInfoDto &recipient = entry.dto.recipient;
            const bool top = entry.dto.__platform_code == QLatin1String("Top");
            QString &key = top ? recipient.oaid : recipient.caid;
            key = ResolvePrivacyKey(*FDb, entry.dto.order_info.trade_order_list.value(0), entry.dto.__platform_code, key, recipient);
        }
        ++round;
        // The list is rebuilt for every request, because entries may have been dropped and package
        // ids and keys have changed since the last one.
        FHeader.trade_order_info_dtos.clear();
        for (const TEntry &entry : FBatch)
            FHeader.trade_order_info_dtos.push_back(entry.dto);
        FResult.RequestSizes << int(FBatch.size());
        QString answerText;
        try {
            TTopCaiNiaoApi::CainiaoWaybillIiGet(nick, FSettings.ShopKey, answerText, FHeader);
        } catch (const EShopException &error) {
            const QString message = error.ErrorData().Help.isEmpty() || error.Message().contains(error.ErrorData().Help)
                                        ? error.Message()
                                        : error.Message() + u' ' + error.ErrorData().Help;
            // The order of the tests matters: the drop changes the batch, and the check for an
            // empty one must see the result. Counting the round back keeps the repeated request
            // from using up one of the packages.
            if (IsPackageNotReachable(error) && DropUnreachableOrders(message) && !FBatch.empty()) {
                --round;
                continue;
            }
            Line(QStringLiteral("获取菜鸟单号失败: %1\n").arg(message));
            ok = false;
            break;
        }
        TJson answer;
        // The result of the parse is not needed: text that cannot be parsed yields no module list
        // and is caught by the test below.
        answer.TryParse(answerText.toUtf8());
        const TJson *modules = answer.ItemByPath(QStringLiteral("modules.moduleList"));
        if (answerText.isEmpty() || !modules || modules->Count() == 0) {
            Line(QStringLiteral("淘宝获取单号接口异常,返回数据为空.....程序停止\n"));
            ok = false;
            break;
        }
        // The numbers of the round; a group without one leaves the batch.
        QHash<QString, int> positions;
        // The answer need not keep the request's order, so modules are found by object id. If an
        // id occurs twice, the later module wins.
        for (int m = 0; m < modules->Count(); ++m)
            positions.insert((*modules)[m].ValueByName(QStringLiteral("objectId")), m);
        int position = 0;
        for (auto it = FBatch.begin(); it != FBatch.end();) {
            ++position;
            TSomeData &d = it->data;
            const auto found = positions.constFind(it->dto.object_id);
            if (found == positions.constEnd()) {
                Line(QStringLiteral("%1 %2----------买家旺旺（%3）----------单号没有返回,自动跳过\n").arg(Now()).arg(position).arg(d.top_buyer_nick));
                FTrades->MarkXuanByXuHao(it->dto.object_id, false);
                it = FBatch.erase(it);
                continue;
            }
            const TJson &module = (*modules)[*found];
            d.top_parent_out_sid = module.ValueByName(QStringLiteral("parentWaybillCode"));
            d.top_out_sid = module.ValueByName(QStringLiteral("waybillCode"));
            d.logistics_service = it->dto.logistics_services;
            // The list grows over the rounds with the parent number first and no repeats. Parent
            // "P1" with number "P1" gives "P1,"; a second round with "P1" and "P2" gives "P1,P2,".
            // The last comma is cut off before storing.
            if (d.top_out_sid_list.isEmpty() && !d.top_parent_out_sid.isEmpty())
                d.top_out_sid_list = d.top_parent_out_sid + u',';
            if (!d.top_out_sid_list.split(u',', Qt::SkipEmptyParts).contains(d.top_out_sid))
                d.top_out_sid_list += d.top_out_sid + u',';
            const QString shown = d.top_parent_out_sid.isEmpty() ? d.top_out_sid : d.top_parent_out_sid + QStringLiteral(" : ") + d.top_out_sid;
            Line(QStringLiteral("%1 %2----------%3---------- %4 ----------生成单号成功\n").arg(Now()).arg(position).arg(d.top_buyer_nick, shown));
            ++it;
        }
        // No group got a number, so there is nothing to store or print; ok stays true.
        if (FBatch.empty())
            break;

        if (!FSettings.Silent)
            Line(Now() + QStringLiteral(" 开始生成打印任务..........\n"));
        // The numbers of the round written first, with the groups' day numbers: an issued number is never lost.
        QList<TPrintApi::TGroupWaybillMark> marks;
        for (const TEntry &entry : FBatch) {
            QString numbers = entry.data.top_out_sid_list;
            if (numbers.endsWith(u','))
                numbers.chop(1);
            const TUserInfoDto &sender = FHeader.sender;
            TPrintApi::TGroupWaybillMark mark =
                TPrintApi::TGroupWaybillMark::Of(entry.group, numbers, sender.name, sender.phone, sender.mobile, sender.address.province,
                                                 sender.address.city, sender.address.district, sender.address.detail);
            mark.PrintServices = entry.data.logistics_service;
            marks << mark;
        }
        TWaybillMarks::TBatch common;
        common.CompanyCode = FSettings.CompanyCode;
        common.CompanyName = FSettings.CompanyName;
        common.TemplateCode = FSettings.TemplateCode;
        common.TemplateName = FSettings.TemplateName;
        common.PrintType = TPrintTypeEnum::CaiNiaoNewHot;
        common.PrintNode = FSettings.AddressRow.ValueByName(QStringLiteral("top_name"));
        common.PrintShop = nick;
        const QHash<qint64, QString> dayNumbers = TWaybillMarks(*FPrint).WriteNumbers(marks, common);
        // The documents in the batch's order.
        QList<TPrintDocumentSpec> documents;
        QList<int> owners;
        // The loop runs by index because owners stores the entry's position for SendTask.
        for (int e = 0; e < int(FBatch.size()); ++e) {
            TEntry &entry = FBatch[size_t(e)];
            TSomeData &d = entry.data;
            // A group gets its page number at its first round and keeps it. The third group to get
            // a number is page 3 on every one of its labels, also in later batches' count.
            if (!FPagedGroups.contains(entry.group))
                FPagedGroups << entry.group;
            const int pageNo = int(FPagedGroups.indexOf(entry.group)) + 1;

            TPrintDocumentInput input;
            input.DocumentId = BatchGuid();
            // The lookup cannot miss here, since entries without a module were erased above. It
            // points into answer, which lives until the end of the round.
            input.PrintData = (*modules)[positions.value(entry.dto.object_id)][QStringLiteral("printData")];
            input.TemplateUrl = FSettings.StdTemplateUrl;
            input.Encrypted = true;
            // With UseNodeAddr set, the document names no sender of its own; otherwise it carries
            // the name and address of the order's shop.
            if (!useNodeAddr) {
                TPrintSender from;
                from.name = d.top_seller_name;
                from.phone = d.top_seller_phone;
                from.mobile = d.top_seller_mobile;
                from.province = d.top_seller_state;
                from.city = d.top_seller_city;
                from.district = d.top_seller_district;
                from.detail = d.top_seller_address;
                input.Sender = from;
            }
            input.CustomTemplateUrl = FSettings.CustomAreaUrl;
            TJson fields = CainiaoCustomArea::BuildData(FSettings.CustomFields, Macros(entry, pageNo, dayNumbers.value(entry.group)));
            // Every custom field is turned into trimmed text, numbers included.
            for (int f = 0; f < fields.Count(); ++f)
                fields.ItemAt(f) = TJson(fields[f].AsString().trimmed());
            input.CustomData = fields;
            documents << TCainiaoPrintDialect::Instance().BuildDocument(input);
            owners << e;
            Line(QStringLiteral("%1 %2----------%3---------- %4 ----------预备成功\n")
                     .arg(Now())
                     .arg(positions.value(entry.dto.object_id) + 1)
                     .arg(d.top_buyer_nick,
                          d.top_parent_out_sid.isEmpty() ? d.top_out_sid : d.top_parent_out_sid + QStringLiteral(" : ") + d.top_out_sid));
        }

        if (!FSettings.Silent)
            Line(Now() + QStringLiteral(" 开始发送打印任务到打印机..........\n"));
        // At most ten documents go in one task.
        bool answered = true, sent = true;
        // Documents and owners are cut at the same offsets, so they stay parallel. With 23
        // documents and 10 per task, the tasks hold 10, 10 and 3 and the log shows 10, 20 and 23.
        // The first failed or unanswered task stops the rest.
        for (int from = 0; from < documents.size() && sent && answered; from += MaxDocumentsPerTask) {
            sent = SendTask(documents.mid(from, MaxDocumentsPerTask), owners.mid(from, MaxDocumentsPerTask), answered);
            if (sent && answered)
                Line(QStringLiteral("%1 %2----------发送任务到打印机成功\n").arg(Now()).arg(std::min<int>(from + MaxDocumentsPerTask, documents.size())));
        }
        if (!sent) {
            ok = false;
            break;
        }
        if (!answered)
            break;
    }
    // A batch that ended early keeps its numbers; none of its groups counts as printed.
    if (!marked)
        MarkPrinted(false);
    if (!FSettings.Silent)
        Line(QStringLiteral("\n==========第 %1 批次.....完成==========\n").arg(FBatchNo));
    // Clearing the batch is what lets Walk start the next one and keeps its final send from
    // printing these groups again.
    ++FBatchNo;
    FBatch.clear();
    return ok;
}
