/*
 * Holds the choices for printing Cainiao waybills and starts the prints. Choosing a template or a
 * shop leads through ShopChange, which loads the shop's subscribed addresses, to AddressChange,
 * which loads the services of the chosen address. Run checks these choices, prepares the custom
 * area file and the printer, and hands a settings object to TCaiNiaoBatchPrint off the
 * user-interface thread. DirectPrintOrder takes another way: it prints one given order through a
 * waybill service, sharing the template extension, the custom fields and the layout file with Run.
 * User contact goes through optional callbacks, so the class also works without a window.
 */
#include "print_windows/cainiao/cai_niao_socket_controller.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "adapters/taobao/taobao_waybill_subscribes.h"
#include "adapters/taobao/top_cai_niao_api.h"
#include "data/client_dm.h"
#include "adapters/taobao/cainiao_print_dialect.h"
#include "data/print/cainiao_print.h"
#include "data/print/print_program_task.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/fast_print/client_print_processor.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/data/custom_area_values.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/waybill_marks.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/top_api.h"
#include "tasks/taobao_all_tracer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace {

const QString SocketLogTag = QStringLiteral("菜鸟批量打印");
const QString PrinterSection = QStringLiteral("PrintTopLogisticsCompany");

// Null for an empty nick and when the platform or its shop service is not there, so callers test
// the result before use.
IShopItemPtr SocketTaobaoShop(const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops && !nick.isEmpty() ? shops->ByPlatformAccount(nick) : nullptr;
}

// Text that does not parse, or parses to something other than an object, becomes an empty object.
// Callers can read members at once, or test Count() == 0 for "no such row", without handling a
// parse error.
TJson SocketJson(const QString &text)
{
    TJson json;
    if (!json.TryParse(text.toUtf8()) || !json.IsObject())
        return TJson::Object();
    return json;
}

// Full-width characters of a typed value become their half-width forms.
QString SocketHalfWidth(QString text)
{
    for (QChar &c : text) {
        // The ideographic space lies outside the shifted block and is handled by itself. The other
        // full-width forms stand 0xFEE0 above their ASCII characters: "１" is 0xFF11, and 0xFF11 -
        // 0xFEE0 = 0x31, "1".
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(ushort(c.unicode() - 0xFEE0));
    }
    return text;
}

// An address entry's text without its balance, which changes with every print.
QString SocketWithoutBalance(const QString &text)
{
    // "A1|Main(余额:120)|Road 5" becomes "A1|Main|Road 5". The match ends at the first closing
    // bracket after the balance, so brackets later in the address stay.
    static const QRegularExpression balance(QStringLiteral("\\(余额:[^)]*\\)"));
    return QString(text).remove(balance);
}

// The printer settings of a template the printer dialog writes.
QStringList SocketPrinterSettings(const QString &code)
{
    // The values come in a fixed order, so ConfigurePrinter can compare the list from before the
    // printer dialog with the one after it and see whether anything was changed.
    TIniApi ini;
    QStringList values;
    for (const char *key : {"AssignPrinter", "OffsetTop", "OffsetLeft", "CpLogoUp", "CpLogoDown"})
        values << ini.ReadString(code, QString::fromLatin1(key));
    return values;
}

} // namespace

TCaiNiaoSocketController::TCaiNiaoSocketController(TPrompts prompts) : FPrompts(std::move(prompts))
{
    PackageBy = QStringLiteral("纸箱");
}

TCaiNiaoSocketController::~TCaiNiaoSocketController() = default;

QStringList TCaiNiaoSocketController::PackageEntries()
{
    return {QStringLiteral("纸箱"), QStringLiteral("木架"), QStringLiteral("托盘"), QStringLiteral("编织袋"),
            QStringLiteral("泡沫"), QStringLiteral("气泡膜"), QStringLiteral("缠绕膜"), QStringLiteral("其他")};
}

QStringList TCaiNiaoSocketController::GoodsEntries()
{
    return {QStringLiteral("文件票据"), QStringLiteral("电子产品"), QStringLiteral("衣物"), QStringLiteral("食品"),
            QStringLiteral("药品"), QStringLiteral("书籍"), QStringLiteral("化妆品")};
}

void TCaiNiaoSocketController::Message(const QString &text)
{
    if (FPrompts.message)
        FPrompts.message(text);
}

void TCaiNiaoSocketController::Log(const QString &text)
{
    // The text is kept before it is passed on, so FLog is complete even when no OnLog is set;
    // PrintGroup depends on that.
    FLog += text;
    if (OnLog)
        OnLog(text);
}

void TCaiNiaoSocketController::Changed()
{
    if (OnChanged)
        OnChanged();
}

// --- the template -----------------------------------------------------------------------------------------

QList<QPair<QString, QString>> TCaiNiaoSocketController::Templates()
{
    QList<QPair<QString, QString>> list;
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_template_code,top_template_name FROM top_logistics_company WHERE top_template_code LIKE 'C%' "
                            "ORDER BY top_company_code,top_template_code"))
        .Open();
    TPrintApi print;
    // The query narrows by the first letter of the code only; the print type decides, and codes of
    // another type are left out although they begin with "C".
    for (int r = 0; r < q.Data().RecordCount(); ++r) {
        const QString code = q.Data().Value(r, 0).toString();
        if (print.GetPrintTypeByTemplateCode(code) == TPrintTypeEnum::CaiNiaoNewHot)
            list.append({code, q.Data().Value(r, 1).toString()});
    }
    return list;
}

void TCaiNiaoSocketController::LoadTemplateExts(const QString &code)
{
    // Reads the extension alone, for DirectPrintOrder: unlike SetTemplateCode it loads no shop and
    // no addresses.
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_exts FROM top_logistics_company WHERE top_template_code = :code")).Bind(":code", code).Open();
    FTemplateExts = q.Data().RecordCount() > 0 ? SocketJson(q.Data().Value(0, 0).toString()) : TJson::Object();
}

void TCaiNiaoSocketController::SetTemplateCode(const QString &code)
{
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_company_code,top_company_name,top_template_name,top_exts FROM top_logistics_company "
                            "WHERE top_template_code = :code"))
        .Bind(":code", code)
        .Open();
    FMyTemplateCode = code;
    if (q.Data().RecordCount() > 0) {
        FMyCompanyCode = q.Data().Value(0, 0).toString();
        FMyCompanyName = q.Data().Value(0, 1).toString();
        FMyTemplateName = q.Data().Value(0, 2).toString();
        FTemplateExts = SocketJson(q.Data().Value(0, 3).toString());
    } else {
        FTemplateExts = TJson::Object();
    }
    // Comes last because the shop's subscriptions are asked for with the company code and the
    // extension's "brand_code", both set above.
    ShowingSteps();
}

// --- showing, the shop, the addresses -----------------------------------------------------------------------

void TCaiNiaoSocketController::Show()
{
    ShowingSteps();
}

void TCaiNiaoSocketController::ShowingSteps()
{
    // Puts the controller in its state before a run: start allowed, closing allowed, no progress
    // and an empty log. The ini choices are read next, and ShopChange comes after them because it
    // works on FShopNick.
    FStartEnabled = true;
    FAllowFormClose = true;
    FProgress = FProgressMax = 0;
    FLog.clear();
    TIniApi ini;
    FShopNick = ini.ReadString(Section, QStringLiteral("GuanLianShop"));
    FAskPrinter = ini.ReadBool(PrinterSection, QStringLiteral("PrintQianMustTipSelectPrinter"));
    // Without a template code there is no ini section to read. GoodsName serves as its own
    // default, so a template with no stored goods name keeps the current one.
    if (!FMyTemplateCode.isEmpty()) {
        FUseNodeAddr = ini.ReadBool(FMyTemplateCode, QStringLiteral("UseNodeAddr"));
        GoodsName = ini.ReadString(FMyTemplateCode, QStringLiteral("GoodsName"), GoodsName);
    }
    // Parent-and-child templates print several parcels of one order.
    FPackageCountEnabled = FMyTemplateCode.endsWith(QStringLiteral("Cluster"), Qt::CaseInsensitive);
    FClusterHint = FPackageCountEnabled ? QStringLiteral("子母件包裹数必需大于1") : QStringLiteral("非子母件必需为1");
    // Run refuses a parent-and-child count of 1 or less, so such a template starts at 2, the
    // smallest count it takes; "Cluster" is recognised in any letter case. Other templates stay at
    // 1.
    PackageCountText = FPackageCountEnabled ? QStringLiteral("2") : QStringLiteral("1");
    ShopChange();
    Changed();
}

QStringList TCaiNiaoSocketController::ShopNicks() const
{
    return TShopApi().GetSellerNickListByShopKind(QStringLiteral("Top")).split(u',', Qt::SkipEmptyParts);
}

void TCaiNiaoSocketController::SelectShop(const QString &nick)
{
    FShopNick = nick;
    ShopChange();
    Changed();
}

bool TCaiNiaoSocketController::LeaveShopBox(const QString &text)
{
    // An empty box is accepted, as is a nick from the list. Any other text clears the chosen shop,
    // so a run cannot go on with a shop the box no longer shows.
    if (text.trimmed().isEmpty() || ShopNicks().contains(text.trimmed()))
        return true;
    Message(QStringLiteral("请下拉选择接口店铺，不要手工输入！"));
    FShopNick.clear();
    Changed();
    return false;
}

void TCaiNiaoSocketController::FreeServiceControls()
{
    // Drops the groups without storing them. Where the user's ticks must be kept,
    // CloseLogisticsServiceDialog has to be called first.
    FServiceGroups.clear();
    FHasServiceDialog = false;
}

void TCaiNiaoSocketController::ShopChange()
{
    // Must come before FSubscribe is reset further down: the services of the old address are
    // stored under a key made from its branch code.
    CloseLogisticsServiceDialog();
    const QString nick = ShopNick();
    if (nick.isEmpty())
        return;
    FreeServiceControls();
    TIniApi ini;
    ini.WriteString(Section, QStringLiteral("GuanLianShop"), nick);
    // The address is remembered for each shop by itself, under the nick plus "_DefaultNode", as
    // Close writes it.
    FDefaultNode = ini.ReadString(Section, nick + QStringLiteral("_DefaultNode"));
    const IShopItemPtr shop = SocketTaobaoShop(nick);
    if (!shop)
        return;
    // An id of 0 is taken as an expired authorization: no subscriptions are asked for. The shop
    // list opens only when a question callback exists and is answered with yes.
    if (shop->GetId() == 0) {
        const QString text = QStringLiteral("失效店铺名称：%1(%2)\r\n\r\n如果要继续操作，需要重新授权。是否立即重新授权？")
                                 .arg(shop->GetName(), shop->GetPlatformAccount());
        if (FPrompts.question && FPrompts.question(QStringLiteral("店铺授权过期"), QStringLiteral("店铺授权过期，无法获取签约信息"), text)
            && FPrompts.shopList)
            FPrompts.shopList();
        return;
    }
    // From here the old shop's results are gone. An index of -1 means "no address", so each early
    // return below leaves a state that Run stops at its address check.
    FNoSubscribeHint.clear();
    FAddresses.clear();
    FAddressIndex = -1;
    FSubscribe.reset();
    try {
        const QString brand = FTemplateExts.ValueByName(QStringLiteral("brand_code"));
        IWaybillSubscribesPtr subscribes;
        // The subscriptions are fetched off the user-interface thread and the result is used
        // directly afterwards, so this step depends on the call waiting for its work to finish.
        RunOffUiThread([&] { subscribes = TTaobaoShopLogisticsSubscribes::Create(shop, brand, FMyCompanyCode); });
        FShopSubscribes = subscribes;
        const TLogisticsNodeType type = subscribes->GetNodeType();
        // For the two direct node types no remaining count is shown; the entry text carries "--"
        // in its place.
        const bool noBalance = type == TLogisticsNodeType::lntDirect || type == TLogisticsNodeType::lntDirectJoin;
        TWlbAddApi table;
        for (int s = 0; s < subscribes->GetCount(); ++s) {
            const IWaybillSubscribeItemPtr item = subscribes->GetSubscribeItems(s);
            const QString balance = noBalance ? QStringLiteral("--") : QString::number(item->GetRemain());
            // One subscription can hold several addresses, and each gets its own entry, such as
            // "A1|Main(余额:120)|Road 5". The branch code must stay in front: Run cuts it back out
            // of the text at the first "|".
            for (const TSplitAddress &address : item->GetSplitAddress()) {
                FAddresses << TAddressEntry{QStringLiteral("%1|%2(余额:%3)|%4").arg(item->GetIdent(), item->GetDisplayName(), balance,
                                                                                  address.FullAddress()),
                                            item, address, 0, false};
                // An address not yet in top_wlb_add gets a row now. ApplyAddressPriorities reads
                // its priority from that table, and Run ends when the chosen address has no row
                // there.
                bool enabled = false;
                if (!table.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(nick, QStringLiteral("Top"), FMyCompanyCode,
                                                                                      item->GetIdent(), address.Id(),
                                                                                      item->GetDisplayName(), enabled))
                    table.Insert(QString::number(shop->GetPlatformAccountId()), nick, QStringLiteral("Top"), FMyCompanyCode,
                                 FMyCompanyName, QString::number(int(type) & 0x7F), item->GetIdent(), address.Id(),
                                 address.Province(), address.City(), address.County(), address.Township(), address.Detail(),
                                 QStringLiteral("1"), QString(), QString(), QString(), QString(), QString(),
                                 item->GetDisplayName(), item->GetBrandCode());
            }
        }
    } catch (const std::exception &error) {
        // The failure becomes a hint on the window and is not raised, so the user can choose
        // another shop.
        FNoSubscribeHint = QStringLiteral("无法获取店铺 [") + nick + QStringLiteral("] 的签约网点信息：") + ExceptionMessage(error);
        Changed();
        return;
    }
    if (FAddresses.isEmpty()) {
        FNoSubscribeHint = QStringLiteral("无法获取店铺 [") + nick + QStringLiteral("] 的签约网点信息，该店铺可能没有签约。");
        if (FPrompts.flashShop)
            FPrompts.flashShop();
        Changed();
        return;
    }
    // Sorts and removes entries, so it must run before an index is chosen; an index taken earlier
    // could point at another address.
    ApplyAddressPriorities();
    FNoSubscribeHint.clear();
    // The exact text wins over a match without the balance, so an entry that has not changed is
    // found first; the second pass runs only when the first found nothing.
    int chosen = -1;
    for (int i = 0; i < FAddresses.size() && chosen < 0; ++i)
        if (FAddresses[i].text == FDefaultNode)
            chosen = i;
    // The balance in a kept text is that of its day.
    for (int i = 0; i < FAddresses.size() && chosen < 0; ++i)
        if (!FDefaultNode.isEmpty() && SocketWithoutBalance(FAddresses[i].text) == SocketWithoutBalance(FDefaultNode))
            chosen = i;
    // When nothing matched, the first entry is taken, which after the sort is the one with the
    // lowest priority number. When all entries were hidden the index stays at -1.
    FAddressIndex = FAddresses.isEmpty() ? -1 : std::max(chosen, 0);
    AddressChange();
    Changed();
}

void TCaiNiaoSocketController::ApplyAddressPriorities()
{
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_branch_code,top_address_id,top_show_priority FROM top_wlb_add WHERE top_seller_nick = :nick "
                            "AND top_company_code = :code"))
        .Bind(":nick", ShopNick())
        .Bind(":code", FMyCompanyCode)
        .Open();
    // Branch code and address id must both match, because one branch can hold several addresses.
    // An entry without a row keeps priority 0.
    for (int r = 0; r < q.Data().RecordCount(); ++r)
        for (TAddressEntry &entry : FAddresses)
            if (entry.subscribe->GetIdent() == q.Data().Value(r, 0).toString() && entry.address.Id() == q.Data().Value(r, 1).toString()) {
                entry.priority = q.Data().Value(r, 2).toInt();
                entry.enabled = entry.priority != -1;
            }
    // Entries of equal priority keep the order the subscriptions gave. Hidden ones, marked -1,
    // sort ahead of 0 and upward, so the loop below can take them from the front: 2, -1, 0, -1
    // becomes -1, -1, 0, 2 and then 0, 2.
    std::stable_sort(FAddresses.begin(), FAddresses.end(),
                     [](const TAddressEntry &a, const TAddressEntry &b) { return a.priority < b.priority; });
    while (!FAddresses.isEmpty() && FAddresses.front().priority == -1)
        FAddresses.removeFirst();
}

QString TCaiNiaoSocketController::GetAddressText() const
{
    return FAddressIndex >= 0 && FAddressIndex < FAddresses.size() ? FAddresses[FAddressIndex].text : QString();
}

int TCaiNiaoSocketController::GetAddressList(QStringList &items) const
{
    for (const TAddressEntry &entry : FAddresses)
        items << entry.text;
    return int(FAddresses.size());
}

void TCaiNiaoSocketController::SelectAddressIndex(int index)
{
    // An index out of range means "no address": AddressChange then leaves no subscription and no
    // service groups.
    FAddressIndex = index >= 0 && index < FAddresses.size() ? index : -1;
    AddressChange();
    Changed();
}

void TCaiNiaoSocketController::SelectAddress(const QString &text)
{
    int index = -1;
    for (int i = 0; i < FAddresses.size() && index < 0; ++i)
        if (FAddresses[i].text == text)
            index = i;
    SelectAddressIndex(index);
}

IWaybillShopServicePtr TCaiNiaoSocketController::GetWaybillService() const
{
    // The shop that came with the loaded subscriptions is preferred; before any are loaded it is
    // looked up by nick. The result can be null, and Run then uses its own limits.
    const IShopItemPtr shop = FShopSubscribes ? FShopSubscribes->GetShop() : SocketTaobaoShop(ShopNick());
    return shop ? shop->GetWaybillService() : nullptr;
}

// --- the service pop-up ---------------------------------------------------------------------------------------

TJson TCaiNiaoSocketController::LoadServiceOptions() const
{
    // Company code and branch code together form the key, so the choices are shared by all
    // addresses of a branch. CollectLogisticsServices writes with the same table, key and number;
    // a change here must be made there too.
    const QString key = FMyCompanyCode + u'_' + (FSubscribe ? FSubscribe->GetIdent() : QString());
    const QString stored = TfrmClientDm::Instance().QueryAttribute(QStringLiteral("top_wlb_add"), key, 30);
    TJson options;
    if (!stored.isEmpty() && options.TryParse(stored.toUtf8()) && options.IsObject())
        return options;
    // Reached when nothing usable is stored: the template's "Defaults" apply, and without them an
    // empty object, which leaves the optional services unticked.
    const TJson *defaults = FTemplateExts.Find(QStringLiteral("Defaults"));
    return defaults && defaults->IsObject() ? *defaults : TJson::Object();
}

void TCaiNiaoSocketController::AddressChange()
{
    FSubscribe.reset();
    CloseLogisticsServiceDialog();
    FreeServiceControls();
    if (FAddressIndex >= 0) {
        FSubscribe = FAddresses[FAddressIndex].subscribe;
        FServiceOptions = LoadServiceOptions();
        PackageBy = FServiceOptions.ValueByName(QStringLiteral("PackageBy"), QStringLiteral("纸箱"));
        // An address without services gets no groups and FHasServiceDialog stays false, so Run
        // sends the settings without a services part.
        if (!FSubscribe->GetServices().empty())
            RebuildDialog(FServiceOptions);
    }
}

void TCaiNiaoSocketController::RebuildDialog(const TJson &options)
{
    FServiceGroups.clear();
    // Needs a chosen subscription: FSubscribe is used without a test, and AddressChange sets it
    // just before the call.
    const QString segment = FSubscribe->GetSegment();
    for (const IWaybillLogisticsServicePtr &service : FSubscribe->GetServices()) {
        TServiceGroup group;
        group.code = service->GetIdent();
        group.name = service->GetDisplayName();
        group.description = service->GetDescription();
        group.required = service->GetIsRequired();
        // A required service is ticked whatever was stored; the others follow the "Selected" value
        // kept from last time.
        group.checked = group.required || options.BoolByPath(group.code + QStringLiteral(".Selected"));
        const bool cod = group.code == QLatin1String("SVC-COD");
        if (cod) {
            group.name += QStringLiteral("(不需设置)");
            group.enabled = false;
            // Unticked even when the service is marked required, so CollectLogisticsServices
            // passes over the group and its placeholder amount is not sent.
            group.checked = false;
        } else if (!segment.isEmpty() && group.code == segment) {
            // The service whose code equals the subscription's segment comes with the address: it
            // is ticked and locked, so SetServiceChecked cannot take it away.
            group.enabled = false;
            group.checked = true;
        } else {
            group.enabled = !group.required;
        }
        for (const ILogisticsServiceAttrPtr &attr : service->GetAttrs()) {
            TServiceAttr a;
            a.code = attr->GetIdent();
            a.name = attr->GetDisplayName();
            a.type = int(attr->GetValueType());
            const QString saved = options.ValueByPath(group.code + u'.' + a.code);
            if (a.type == 2) {
                if (const QStringList *values = attr->GetValues())
                    a.entries = *values;
                // The whole entry is looked for first, since that is the form
                // CollectLogisticsServices stores.
                for (const QString &entry : std::as_const(a.entries))
                    if (entry == saved)
                        a.value = entry;
                // A stored value may also be just the code before "=": a saved "2" selects the
                // entry "2=Door". The first such entry is taken, and without one the value stays
                // empty and is not sent.
                for (const QString &entry : std::as_const(a.entries))
                    if (a.value.isEmpty() && !saved.isEmpty() && entry.section(u'=', 0, 0) == saved)
                        a.value = entry;
            } else if (cod) {
                // Only a text to look at; being read-only, it is skipped when the values are
                // collected.
                a.value = QStringLiteral("[代收金额]");
                a.readOnly = true;
            } else {
                a.value = saved;
            }
            group.attrs << a;
        }
        FServiceGroups << group;
    }
    FHasServiceDialog = true;
}

void TCaiNiaoSocketController::SetServiceChecked(int group, bool checked)
{
    // Locked groups ignore the call, which keeps required services and the segment's service
    // ticked.
    if (group < 0 || group >= FServiceGroups.size() || !FServiceGroups[group].enabled)
        return;
    FServiceGroups[group].checked = checked;
}

void TCaiNiaoSocketController::CollectLogisticsServices(TJson &services)
{
    // The work has two results: services receives what is sent with the request, and
    // FServiceOptions receives what the boxes show next time. The two differ for choice lists,
    // where the code is sent and the whole entry is kept.
    if (!services.IsObject())
        services = TJson::Object();
    const QString segment = FSubscribe ? FSubscribe->GetSegment() : QString();
    // With a segment, a ticked service is sent even when it has no values, as an empty object. The
    // loop below handles only values and would leave such a service out.
    if (FSubscribe && !segment.isEmpty()) {
        bool segmentListed = false;
        for (const TServiceGroup &group : std::as_const(FServiceGroups)) {
            segmentListed = segmentListed || group.code == segment;
            // An unticked service is kept as such: it is not ticked again the next time.
            FServiceOptions.ForcePath(group.code).Set(QStringLiteral("Selected"), group.checked);
            if (group.checked && !services.Contains(group.code))
                services.Add(group.code, TJson::Object());
        }
        // The segment's service is sent even when the subscription does not list it among its
        // services and so no group stands for it.
        if (!segmentListed && !services.Contains(segment))
            services.Add(segment, TJson::Object());
    }
    for (const TServiceGroup &group : std::as_const(FServiceGroups)) {
        if (!group.checked)
            continue;
        for (const TServiceAttr &attr : group.attrs) {
            if (attr.readOnly)
                continue;
            // A listed entry is not converted to half-width: a changed text would no longer equal
            // its entry when RebuildDialog looks for it. Typed text is converted, so "１２" counts
            // as the number 12.
            const QString text = attr.entries.contains(attr.value) ? attr.value.trimmed() : SocketHalfWidth(attr.value).trimmed();
            if (text.isEmpty())
                continue;
            TJson &member = services.ForcePath(group.code);
            if (attr.type == 2) {
                // The entry "2=Door" is sent as "2". A value that is not in the list is sent as
                // empty text.
                member.Set(attr.code, attr.entries.contains(attr.value) ? attr.value.section(u'=', 0, 0) : QString());
            } else if (attr.type == 1) {
                // A whole number stays an integer and any other number goes as a floating-point
                // value: "12" gives 12, "1.5" gives 1.5, and text that is no number, such as
                // "abc", gives 0.
                bool whole = false;
                const qint64 integer = text.toLongLong(&whole);
                bool number = false;
                const double value = text.toDouble(&number);
                if (whole)
                    member.Set(attr.code, integer);
                else
                    member.Set(attr.code, number ? value : 0.0);
            } else {
                member.Set(attr.code, text);
            }
            // The text as entered is kept, not the sent value, so the box shows the same next
            // time.
            FServiceOptions.ForcePath(group.code).Set(attr.code, text);
        }
    }
    FServiceOptions.Set(QStringLiteral("PackageBy"), PackageBy);
    // The stored key needs the branch code, so the options are written only while a subscription
    // is chosen.
    if (FSubscribe)
        TfrmClientDm::Instance().UpdateAttribute(QStringLiteral("top_wlb_add"), FMyCompanyCode + u'_' + FSubscribe->GetIdent(), 30,
                                                 FServiceOptions.ToString(true));
}

void TCaiNiaoSocketController::CloseLogisticsServiceDialog()
{
    if (!FHasServiceDialog)
        return;
    // The collected services are thrown away: the call is made for its other effect, storing the
    // ticks and values. It must come before the groups are dropped, as it reads them.
    TJson scratch = TJson::Object();
    CollectLogisticsServices(scratch);
    FreeServiceControls();
}

// --- choices --------------------------------------------------------------------------------------------------

int TCaiNiaoSocketController::GetPackageCount() const
{
    bool ok = false;
    const int count = PackageCountText.trimmed().toInt(&ok);
    // Text that is not a whole number counts as 1, which a parent-and-child run then refuses with
    // its message.
    return ok ? count : 1;
}

void TCaiNiaoSocketController::SetPackageCount(int count)
{
    // Other templates are set back to 1 whatever is asked. For parent-and-child templates a count
    // of 1 or less is ignored and the old text stays.
    if (!FPackageCountEnabled)
        PackageCountText = QStringLiteral("1");
    else if (count > 1)
        PackageCountText = QString::number(count);
}

void TCaiNiaoSocketController::SetAskPrinter(bool value)
{
    FAskPrinter = value;
    TIniApi().WriteBool(PrinterSection, QStringLiteral("PrintQianMustTipSelectPrinter"), value);
}

void TCaiNiaoSocketController::SetUseNodeAddress(bool value)
{
    FUseNodeAddr = value;
    TIniApi().WriteBool(FMyTemplateCode, QStringLiteral("UseNodeAddr"), value);
}

QSize TCaiNiaoSocketController::GetDefaultPaperSize() const
{
    static const QRegularExpression digit(QStringLiteral("\\d"));
    // The first digit in the code decides, wherever it stands: "C1AB" gives 76 by 130 and "C3SF"
    // gives 100 by 180. A code without a digit, such as "CxSF", gets the larger size.
    const QRegularExpressionMatch first = digit.match(FMyTemplateCode);
    return first.hasMatch() && first.captured() == QLatin1String("1") ? QSize(76, 130) : QSize(100, 180);
}

// --- links ------------------------------------------------------------------------------------------------------

void TCaiNiaoSocketController::OpenAddressList()
{
    if (FPrompts.addressList)
        FPrompts.addressList();
    // The addresses are loaded again after the list closes, since their priorities come from the
    // table and may have changed.
    ShopChange();
    Changed();
}

void TCaiNiaoSocketController::OpenUsage()
{
    if (ShopNick().isEmpty()) {
        Message(QStringLiteral("请先选择一个开通菜鸟面单服务的淘宝或天猫店铺！"));
        return;
    }
    if (FPrompts.usageWindow)
        FPrompts.usageWindow(ShopNick(), FMyCompanyName);
}

void TCaiNiaoSocketController::OpenSfOptions()
{
    if (FMyTemplateCode != QLatin1String("CxSF") && FMyTemplateCode != QLatin1String("C3SF")) {
        Message(QStringLiteral("只有顺丰快递的模板才有此特殊项！"));
        return;
    }
    if (FPrompts.sfOptions)
        FPrompts.sfOptions(FMyTemplateCode);
}

void TCaiNiaoSocketController::EditTemplateOptions()
{
    TJson params = TJson::Object();
    params.Set(QStringLiteral("template"), FMyTemplateCode);
    Workers().Signal(QStringLiteral("Template.Logistics.Edit"), params);
}

// --- closing ------------------------------------------------------------------------------------------------------

void TCaiNiaoSocketController::Close()
{
    TIniApi ini;
    // The text is stored with its balance of the moment. ShopChange can still find the address
    // later, because its second pass compares without the balance.
    if (!ShopNick().isEmpty())
        ini.WriteString(Section, ShopNick() + QStringLiteral("_DefaultNode"), GetAddressText());
    if (!FMyTemplateCode.isEmpty())
        ini.WriteString(FMyTemplateCode, QStringLiteral("GoodsName"), GoodsName);
    // Stores the service choices of the address that is still selected.
    CloseLogisticsServiceDialog();
    TTradeApi().MyRefreshTable(false);
}

// --- the custom area ----------------------------------------------------------------------------------------------

void TCaiNiaoSocketController::BuildCustomAreaLayout()
{
    // FMyTemplateCode and FTemplateExts must already belong to the same template, since the
    // fields, the box and the file name are all taken from them.
    const TJson fields = CainiaoCustomArea::CustomTemplate(TIniApi(), FMyTemplateCode, FTemplateExts);
    // Unnamed fields and a name seen before are left out.
    FCustomFields = TJson::Array();
    QSet<QString> seen;
    for (int i = 0; i < fields.Count(); ++i) {
        const QString name = fields[i].ValueByName(QStringLiteral("name"));
        // The first field of a name wins. Values are later matched to fields by name, so a
        // nameless or repeated field could not be filled by itself.
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        FCustomFields.Add(fields[i]);
    }
    const auto box = [this](const char *name, const char *def) {
        const QString value = FTemplateExts.ValueByName(QStringLiteral("Page.CustomArea.") + QString::fromLatin1(name));
        return value.isEmpty() ? QString::fromLatin1(def) : value;
    };
    // Built from the kept fields, so the layout and FCustomFields stay in step: the run gets the
    // file's address and the field list as a pair. A side missing from the extension takes its
    // default, for example 140 for the top.
    const QString lpml = CainiaoCustomArea::BuildLpml(FCustomFields, {box("Left", "0"), box("Top", "140"), box("Width", "100"),
                                                                     box("Height", "40")});
    // The fast-print engine's file of the template: the code never leads out of the folder.
    const QString file = CustomAreaTemplateFile(CaiNiaoTemplateDir(), FMyTemplateCode, QStringLiteral(".xml"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    // An old layout is overwritten each time. A file that cannot be opened or written raises a
    // shop error, which ends the run or the single order before anything is sent.
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(lpml.toUtf8()) < 0)
        RaiseShopError(-1, QStringLiteral("无法写入文件 %1：%2").arg(file, out.errorString()));
    // Set last, after the layout was written; DirectPrintOrder takes an empty address as the sign
    // that the layout has still to be built.
    FCaiNiaoCustomAreaUrl = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString();
}

// --- a run ----------------------------------------------------------------------------------------------------

bool TCaiNiaoSocketController::ConfigurePrinter()
{
    TIniApi ini;
    const QString code = FMyTemplateCode;
    int width = int(FTemplateExts.IntByName(QStringLiteral("Page.Width")));
    int height = int(FTemplateExts.IntByName(QStringLiteral("Page.Height")));
    // One missing side is enough to drop both: a width of 100 without a height gives the code's
    // default paper, not a mix of the two.
    if (width * height == 0) {
        width = GetDefaultPaperSize().width();
        height = GetDefaultPaperSize().height();
    }
    const QString help = TLocalSettings::Current()
                             ? TLocalSettings::Current()->ValueByPath(PrinterHelpSetting,
                                                                       QStringLiteral("https://help.velmora.net/print/cainiao-printer.html"))
                             : QStringLiteral("https://help.velmora.net/print/cainiao-printer.html");
    TCaiNiaoPrintClient &channel = TfrmClientDm::Instance().CaiNiaoPrint();
    // The printer dialog is offered once for a printer the program calls invalid: closed without a change,
    // or refused again, the run ends instead of asking forever.
    bool asked = false;
    // The command is built anew from the ini each time round, because the printer dialog writes
    // its changes there. At most one repeat can happen, as asked is set before the dialog opens.
    while (true) {
        const auto number = [&ini, &code](const char *key) {
            // A missing or blank offset counts as 0, as the dialog shows it.
            const QString text = ini.ReadString(code, QString::fromLatin1(key)).trimmed();
            return (text.isEmpty() ? QStringLiteral("0") : text).toDouble();
        };
        TJson printer = TJson::Object();
        printer.Add(QStringLiteral("name"), ini.ReadString(code, QStringLiteral("AssignPrinter")));
        printer.Add(QStringLiteral("needTopLogo"), ini.ReadString(code, QStringLiteral("CpLogoUp")) == QLatin1String("0"));
        printer.Add(QStringLiteral("needBottomLogo"), ini.ReadString(code, QStringLiteral("CpLogoDown")) == QLatin1String("0"));
        printer.Add(QStringLiteral("horizontalOffset"), number("OffsetLeft"));
        printer.Add(QStringLiteral("verticalOffset"), number("OffsetTop"));
        printer.Add(QStringLiteral("splitable"), true);
        TJson paper = TJson::Object();
        paper.Add(QStringLiteral("width"), width);
        paper.Add(QStringLiteral("height"), height);
        printer.Add(QStringLiteral("paperSize"), paper);
        TJson command = TJson::Object();
        command.Add(QStringLiteral("cmd"), QStringLiteral("setPrinterConfig"));
        command.Add(QStringLiteral("requestID"), channel.CaiNiaoJiaoHuChuShiHuaReturnGuid());
        command.Add(QStringLiteral("version"), QStringLiteral("1.0"));
        command.Add(QStringLiteral("printer"), printer);
        TCaiNiaoPrintXiangYing reply;
        RunOffUiThread([&] { reply = channel.CaiNiaoSendAndReceiveData(command.ToString()); });
        // No answer at all ends the run here with the channel's own message. A refusal from the
        // program is an answer and is handled further down.
        if (!reply.MessageIsOk) {
            Message(reply.MessageContent);
            if (!reply.MessageHelp.isEmpty() && FPrompts.openUrl)
                FPrompts.openUrl(reply.MessageHelp);
            return false;
        }
        // An answer that is not a JSON object reads as empty, so it has no "success" and is
        // treated as a refusal.
        const TJson answer = SocketJson(reply.MessageContent);
        if (answer.ValueByName(QStringLiteral("status")) == QLatin1String("success"))
            return true;
        Log(reply.MessageContent + u'\n');
        const QString msg = answer.ValueByName(QStringLiteral("msg")).trimmed();
        if (msg == QStringLiteral("无效的打印机") && !asked && !FSilenceMode && FPrompts.printerDialog) {
            asked = true;
            const QStringList before = SocketPrinterSettings(code);
            FPrompts.printerDialog(code, FMyTemplateName);
            // Only a real change of printer, offset or logo is worth another try; when the dialog
            // was closed unchanged, control falls through to the failure messages.
            if (SocketPrinterSettings(code) != before)
                continue;
        }
        Log(QStringLiteral("配置打印机失败，程序退出，失败原因：") + msg + u'\n');
        Log(QStringLiteral("教程链接：") + help + u'\n');
        Message(QStringLiteral("配置打印机失败，") + msg + QStringLiteral("；点击OK后，会自动网页弹出相关教程。"));
        if (FPrompts.openUrl)
            FPrompts.openUrl(help);
        return false;
    }
}

bool TCaiNiaoSocketController::Run(bool copyMode)
{
    // Closing is forbidden exactly while a run goes on, so the same flag keeps a second run from
    // starting inside the first.
    if (!FAllowFormClose)
        return false;
    const int packageInput = GetPackageCount();
    TTaobaoAllTracer *tracer = TTaobaoAllTracer::Current();
    if (tracer)
        tracer->BeginUpdate();
    FLog.clear();
    FProgress = FProgressMax = 0;
    FStartEnabled = false;
    FStopFlag = false;
    FAllowFormClose = false;
    FCaiNiaoStdTemplateId.clear();
    FCaiNiaoStdTemplateUrl.clear();
    FCaiNiaoCustomAreaUrl.clear();
    Changed();
    TTradeApi trades;
    // Tells the caller whether the walk was started, not whether anything printed: a failed check
    // returns false, a walk that printed nothing returns true.
    bool walked = false;
    // Every way out of a run ends it the same way.
    const auto finish = [&] {
        if (tracer)
            tracer->EndUpdate();
        FAllowFormClose = true;
        FStartEnabled = true;
        // The ticks go after every run. A second start without new ticks then ends at the
        // MyCheckXuanZhongExist check and does not print the same groups twice.
        trades.MyUnXuanZhongAll();
        Changed();
        return walked;
    };
    try {
        // The checks.
        const QString nick = ShopNick();
        if (nick.isEmpty()) {
            Message(QStringLiteral("请先选择一个开通菜鸟电子面单的淘宝或天猫店铺！"));
            return finish();
        }
        const QString key = TGlobalApi::GetShopKey(nick, QStringLiteral("Top"));
        if (key.isEmpty()) {
            Message(QStringLiteral("获取店铺授权码失败，请核查此店铺是否授权！"));
            return finish();
        }
        if (FAddressIndex < 0 || GetAddressText().isEmpty()) {
            Message(QStringLiteral("请选择一个发货地址！"));
            return finish();
        }
        // The branch code is the part before the first "|", with spaces removed: "A
        // 1|Main(余额:120)|Road 5" gives "A1". It is used with the address id to find the address
        // row.
        const QString branch = QString(GetAddressText()).remove(u' ').split(u'|').value(0);
        const TJson addressRow = SocketJson(TWlbAddApi().GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(
            nick, QStringLiteral("Top"), FMyCompanyCode, branch, FAddresses[FAddressIndex].address.Id()));
        if (addressRow.Count() == 0) {
            Message(QStringLiteral("发货地址ID不存在,请核查！"));
            return finish();
        }
        TJson shopRow = SocketJson(TShopApi().GetJsonBySellerNickShopKind(nick, QStringLiteral("Top")));
        if (shopRow.Count() == 0) {
            Message(QStringLiteral("菜鸟接口店铺不存在，请核查！"));
            return finish();
        }
        // Checked before the print program is started and the templates are fetched, so an empty
        // selection costs no outside call.
        if (!trades.MyCheckXuanZhongExist()) {
            const QString text = QStringLiteral("上一批次订单已经预览打印，为避免重复预览打印，操作终止。如需重新打印，请关闭此窗口，重新勾选订单。");
            Log(QStringLiteral("\n操作失败：\n\n") + text);
            Message(QStringLiteral("操作失败：\n") + text);
            return finish();
        }
        // The print program, started through the engine's Cainiao processor.
        bool started = false;
        const auto processor =
            std::dynamic_pointer_cast<IRPCWaybillPrintProcessor>(GetPrintProvider()->FindProcessor(QStringLiteral("CaiNiao")));
        // A missing processor, or one that is not of the remote-call kind, leaves started false
        // and ends the run with the same message as a failed start.
        if (processor)
            RunOffUiThread([&] { started = processor->StartClient(); });
        if (!started) {
            Log(QStringLiteral("连接菜鸟打印组件失败，程序退出。\n"));
            Message(QStringLiteral("连接菜鸟打印组件失败，程序退出。"));
            return finish();
        }
        Log(QStringLiteral("开始载入菜鸟官方模板..........\n"));
        QString templates;
        // Caught here and not by the outer handler, so the message names the step that failed.
        try {
            RunOffUiThread([&] { TTopCaiNiaoApi::CainiaoCloudprintStdtemplatesGet(nick, key, templates); });
        } catch (const std::exception &error) {
            Message(QStringLiteral("获取标准模板失败，程序退出。\n") + ExceptionMessage(error));
            return finish();
        }
        const IWaybillShopServicePtr service = GetWaybillService();
        const QString brand = FTemplateExts.ValueByName(QStringLiteral("brand_code"));
        int batchSize = service ? int(service->GetBatchSize(FMyCompanyCode, brand)) : 10;
        int packages = 1;
        if (FPackageCountEnabled) {
            const int limit = service ? int(service->GetMaxPackages(FMyCompanyCode, brand)) : 64;
            // With a limit of 64, counts from 2 to 64 pass. The count is refused and not adjusted,
            // because it decides how many waybill numbers a shipment asks for.
            if (packageInput <= 1) {
                Message(QStringLiteral("子母件包裹数量必需大于1"));
                return finish();
            }
            if (packageInput > limit) {
                Message(QStringLiteral("包裹数不能大于%1个").arg(limit));
                return finish();
            }
            packages = packageInput;
        }
        // The standard template of the template code among the shop's.
        FCaiNiaoStdTemplateId = TTopApi::getCaiNiaoStdTemplateIdByTemplateCode(FMyTemplateCode);
        const TJson standard = TCaiNiaoBatchPrint::FindStdTemplate(SocketJson(templates), FCaiNiaoStdTemplateId);
        // FindStdTemplate gives null when no entry has the id, and an unreadable answer was
        // already turned into an empty object, so both cases end here.
        if (!standard.IsObject()) {
            Message(QStringLiteral("获取标准模板失败，标准模板没有发现，程序退出！"));
            return finish();
        }
        FCaiNiaoStdTemplateUrl = standard.ValueByName(QStringLiteral("standardTemplateUrl"));
        // Overrides the size from the service: each shipment group then goes in a request of its
        // own.
        if (standard.IntByName(QStringLiteral("standardWaybillType")) == 4)
            batchSize = 1;
        TJson copied;
        if (copyMode) {
            copied = standard;
            copied.Set(QStringLiteral("Provider"), QStringLiteral("CaiNiao"));
        }
        // Must come before the settings are filled, as it sets both the custom fields and the file
        // address they carry.
        BuildCustomAreaLayout();
        // The printer: asked for when the seller wants it, and once more while the template has none.
        Log(QStringLiteral("开始设置打印机..........\n"));
        TIniApi ini;
        if (ini.ReadBool(PrinterSection, QStringLiteral("PrintQianMustTipSelectPrinter")) && !FSilenceMode && FPrompts.printerDialog)
            FPrompts.printerDialog(FMyTemplateCode, FMyTemplateName);
        // In silent mode no dialog opens and the missing name goes on to ConfigurePrinter, where
        // the print program's answer decides.
        if (ini.ReadString(FMyTemplateCode, QStringLiteral("AssignPrinter")).isEmpty() && !FSilenceMode) {
            if (FPrompts.printerDialog)
                FPrompts.printerDialog(FMyTemplateCode, FMyTemplateName);
            if (ini.ReadString(FMyTemplateCode, QStringLiteral("AssignPrinter")).isEmpty()) {
                Message(QStringLiteral("请选择打印机！"));
                return finish();
            }
        }
        if (!ConfigurePrinter())
            return finish();

        // The walk, off the user-interface thread.
        TCaiNiaoBatchSettings settings;
        settings.ShopNick = nick;
        settings.ShopKey = key;
        settings.TemplateCode = FMyTemplateCode;
        settings.TemplateName = FMyTemplateName;
        settings.CompanyCode = FMyCompanyCode;
        settings.CompanyName = FMyCompanyName;
        settings.TemplateExts = FTemplateExts;
        settings.AddressRow = addressRow;
        settings.ShopRow = shopRow;
        settings.StdTemplateUrl = FCaiNiaoStdTemplateUrl;
        settings.CustomAreaUrl = FCaiNiaoCustomAreaUrl;
        settings.CustomFields = FCustomFields;
        settings.BatchSize = batchSize;
        settings.PackageCount = packages;
        settings.PackageBy = PackageBy;
        settings.GoodsName = GoodsName;
        // Fractions are cut off, not rounded: 10.9 becomes 10.
        settings.Weight = int(std::trunc(ini.ReadFloat(Section, QStringLiteral("Weight"), 10)));
        settings.Volume = int(std::trunc(ini.ReadFloat(Section, QStringLiteral("Volume"), 10)));
        settings.Silent = FSilenceMode;
        settings.CopyMode = copyMode;
        settings.CopiedTemplate = copied;
        settings.Printer = ini.ReadString(FMyTemplateCode, QStringLiteral("AssignPrinter"));
        settings.UserId = trades.UserId();
        if (FHasServiceDialog) {
            settings.HasServices = true;
            // This also stores the current ticks and values, so they are kept even when the window
            // is not closed properly afterwards.
            CollectLogisticsServices(settings.Services);
        }
        TCaiNiaoBatchPrint::TPrompts prompts;
        // The walk calls this from its own thread, while windows belong to the user-interface
        // thread. The inner function takes the text by reference, so it depends on Run finishing
        // before it returns.
        prompts.message = [this](const QString &text) { TMainThread::Run([&] { Message(text); }); };
        prompts.openUrl = [this](const QString &url) {
            TMainThread::Run([&] {
                if (FPrompts.openUrl)
                    FPrompts.openUrl(url);
            });
        };
        prompts.copyToClipboard = [this](const QString &text) {
            TMainThread::Run([&] {
                if (FPrompts.copyToClipboard)
                    FPrompts.copyToClipboard(text);
            });
        };
        TCaiNiaoBatchPrint walk(TfrmClientDm::Instance().Settings(), settings, prompts);
        // The walk holds a pointer to the flag and reads it while it runs, so "停止" works from the
        // user-interface thread without a message to the walk.
        walk.SetStopFlag(&FStopFlag);
        // Post does not hold up the walk, so the line is captured by value: the function may run
        // after the sink has returned.
        walk.SetLogSink([this](const QString &line) { TMainThread::Post([this, line] { Log(line); }); });
        walk.SetProgressSink([this](int position, int maximum) {
            TMainThread::Post([this, position, maximum] {
                FProgress = position;
                FProgressMax = maximum;
                Changed();
            });
        });
        // Set before the call, so a walk that ends with an exception still counts as started.
        walked = true;
        RunOffUiThread([&] { FLast = walk.Walk(); });
        // Lines and progress posted by the walk may still be waiting. They are delivered now, so
        // that they stand in the log before the closing summary.
        TMainThread::ProcessPending();
        // A walk that did not reach its end gets no summary, no stock-out and no count in the
        // statistics.
        if (FLast.Complete) {
            if (!FSilenceMode) {
                // With 12 groups and 3 failed, the line reports 9 printed; the same difference
                // goes to the statistics below.
                Log(QStringLiteral("====================操作完成【共 %1 单，打印成功了 %2 单，失败了 %3 单】====================\n")
                        .arg(FLast.Total)
                        .arg(FLast.Total - FLast.Failed)
                        .arg(FLast.Failed));
                if (!FLast.UnconfirmedGroups.isEmpty()) {
                    QStringList groups;
                    for (qint64 group : FLast.UnconfirmedGroups)
                        groups << QString::number(group);
                    Log(QStringLiteral("[未确认] 以下序号的面单已发送到打印组件但未收到打印结果，可能已经打印，未标记为已打印，请核对后重新勾选打印: ")
                        + groups.join(u',') + u'\n');
                }
            }
            // The stock-out after printing books the groups that printed.
            TWaybillMarks::StockOutAfterPrinting(nullptr, FLast.PrintedGroups);
            const QString userId = trades.UserId();
            ShopPlatformServices().ReportStatics(userId, QStringLiteral("Prints"), QStringLiteral("Top"), FLast.Total - FLast.Failed);
            ShopPlatformServices().ReportStatics(userId, QStringLiteral("Prints"), QStringLiteral("Top.") + FMyCompanyCode,
                                                 FLast.Total - FLast.Failed);
        }
    } catch (const std::exception &error) {
        // The lines posted before the failure are delivered first, so the log shows how far the
        // walk came when the error appears.
        TMainThread::ProcessPending();
        TLog::Error(SocketLogTag, ExceptionMessage(error));
        if (FPrompts.error)
            FPrompts.error(ExceptionMessage(error));
        else
            Message(ExceptionMessage(error));
    }
    return finish();
}

bool TCaiNiaoSocketController::DirectPrint()
{
    // Without a visible window nothing has loaded the shop, the addresses and the services yet, so
    // this is done here before the run.
    if (!Visible)
        ShowingSteps();
    return Run(false);
}

void TCaiNiaoSocketController::PrintGroup(qint64 group, QStringList &log)
{
    // Silent mode keeps the printer dialog and the closing summary away. It is switched off on
    // both ways out, so a later run from the window asks again.
    FSilenceMode = true;
    try {
        TTradeApi trades;
        // Other ticks are removed first, because the run walks over the whole selection and would
        // print them too.
        trades.MyUnXuanZhongAll();
        trades.MarkXuanByXuHao(QString::number(group), true);
        Run(false);
    } catch (...) {
        FSilenceMode = false;
        throw;
    }
    // The outcome reaches the caller as log lines alone: Run's return value is not used.
    log << FLog.split(u'\n', Qt::SkipEmptyParts);
    FSilenceMode = false;
}

// --- one order without the window ----------------------------------------------------------------------------------

TWaybillPrintState TCaiNiaoSocketController::DirectPrint(const IWaybillShopServicePtr &service, const IOrderItemPtr &order,
                                                         const QString &templateCode, const QString &templateName,
                                                         const QString &companyCode, const QString &companyName,
                                                         const QString &printerName, const QString &senderAddress,
                                                         TJson printData, QStringList *logs)
{
    // Checked outside the try block, because the handler below reads the group number from order.
    if (!service || !order)
        return TWaybillPrintState::wpsFailed;
    try {
        bool started = false;
        RunOffUiThread([&] { started = service->StartClient(); });
        if (!started) {
            if (logs)
                *logs << QStringLiteral("启动菜鸟电子面单客户端失败，无法打印菜鸟电子面单。");
            return TWaybillPrintState::wpsFailed;
        }
        return DirectPrintOrder(service, order, templateCode, templateName, companyName, printerName, senderAddress,
                                std::move(printData), logs);
    } catch (const std::exception &error) {
        // One order's failure is its log line; the caller goes on with the next.
        TLog::Error(SocketLogTag, ExceptionMessage(error));
        if (logs)
            *logs << QStringLiteral("序号 %1 打印失败：%2").arg(order->GetGroupNo(), ExceptionMessage(error));
    }
    Q_UNUSED(companyCode);
    return TWaybillPrintState::wpsFailed;
}

TWaybillPrintState TCaiNiaoSocketController::DirectPrintOrder(const IWaybillShopServicePtr &service, const IOrderItemPtr &order,
                                                              const QString &templateCode, const QString &templateName,
                                                              const QString &companyName, const QString &printerName,
                                                              const QString &senderAddress, TJson printData, QStringList *logs)
{
    // The layout file and the extension are rebuilt only when the template changes.
    if (templateCode != FMyTemplateCode || FCaiNiaoCustomAreaUrl.isEmpty()) {
        // Code and extension are set before the layout is built, since BuildCustomAreaLayout reads
        // both.
        FMyTemplateCode = templateCode;
        LoadTemplateExts(templateCode);
        BuildCustomAreaLayout();
    }
    FMyTemplateCode = templateCode;
    FMyTemplateName = templateName;

    // The printer: its configuration with the template's paper, offsets and logos, made the default.
    int width = int(FTemplateExts.IntByName(QStringLiteral("Page.Width")));
    int height = int(FTemplateExts.IntByName(QStringLiteral("Page.Height")));
    if (width * height == 0) {
        width = GetDefaultPaperSize().width();
        height = GetDefaultPaperSize().height();
    }
    TIniApi ini;
    const QPointF offset(ini.ReadFloat(templateCode, QStringLiteral("OffsetLeft")), ini.ReadFloat(templateCode, QStringLiteral("OffsetTop")));
    // Each logo is one bit at the position of its enum value, so either, both or none can be set.
    // As in the dialog, "0" means the logo is printed.
    TWaybillLogos logos = 0;
    if (ini.ReadString(templateCode, QStringLiteral("CpLogoUp")) == QLatin1String("0"))
        logos |= quint8(1u << quint8(TWaybillLogo::wlTop));
    if (ini.ReadString(templateCode, QStringLiteral("CpLogoDown")) == QLatin1String("0"))
        logos |= quint8(1u << quint8(TWaybillLogo::wlBottom));
    RunOffUiThread([&] {
        // The printer's present configuration is taken as the base, so settings not touched here
        // stay as they are; a new one is made only when the printer has none.
        IWaybillPrintConfigPtr config = service->GetPrinterConfig(printerName);
        if (!config)
            config = service->NewConfig();
        // Width and height must match exactly, for example 100 by 180; when the service lists no
        // such paper, the configuration gets a null paper.
        IWaybillPaperPtr paper;
        for (const IWaybillPaperPtr &candidate : service->GetPapers()) {
            if (height <= 0)
                break;
            if (candidate->GetWidth() == width && candidate->GetHeight() == height) {
                paper = candidate;
                break;
            }
        }
        config->SetOffset(offset);
        config->SetPrintLogos(logos);
        config->SetPaper(paper);
        service->SetPrinterConfig(printerName, config);
        service->SetDefaultPrinter(int(service->GetPrinters().indexOf(printerName)));
    });

    const qint64 group = order->GetGroupNo().toLongLong();
    TTradeApi trades;

    // The sender: the given address ("province city district detail…"), else the sender's own.
    TContactData &sender = order->GetSender();
    TPrintSender from;
    // Name and phones come from the order's sender in both cases; only the address can be replaced
    // by the given one.
    from.name = sender.Name();
    from.phone = sender.Phone();
    from.mobile = sender.Mobile();
    if (!senderAddress.isEmpty()) {
        // The first three parts are province, city and district, and the rest is joined without
        // spaces: "P C D Road 5" gives the detail "Road5". Missing parts become empty text.
        const QStringList parts = senderAddress.split(u' ', Qt::SkipEmptyParts);
        from.province = parts.value(0);
        from.city = parts.value(1);
        from.district = parts.value(2);
        from.detail = parts.mid(3).join(QString());
    } else if (const TSplitAddress *split = sender.GetAddressEx()) {
        from.province = split->Province();
        from.city = split->City();
        from.district = split->County();
        from.detail = split->Detail();
    }

    // The data: every value, then each custom field with its values filled.
    TPrintApi print;
    const IShopItemPtr shop = order->GetShop();
    const TTagList &tags = order->GetTags();
    // Page number and page count fall back to "1" when the order carries no such tag, so an order
    // without tags prints as page 1 of 1.
    const auto tag = [&tags](const char *name, const char *def) {
        const QString value = tags.Values(QString::fromLatin1(name));
        return value.isEmpty() ? QString::fromLatin1(def) : value;
    };
    // An unset time prints as empty text.
    const auto time = [](const TDateTime &value) { return value.IsZero() ? QString() : value.ToString(); };
    TCustomAreaOrder of;
    of.Group = group;
    of.PageNo = tag("PageNo", "1");
    of.TotalPages = tag("PageCount", "1");
    of.ShopAccount = shop ? shop->GetPlatformAccount() : QString();
    of.ShopName = shop ? shop->GetName() : QString();
    of.ShopUrl = shop ? shop->GetShopUrl() : QString();
    of.OrderId = order->GetSerialNo();
    of.Created = time(order->GetCreateTime());
    of.Paid = time(order->GetPayTime());
    of.BuyerNick = order->GetBuyerNick();
    of.DayNo = trades.MarkAndGetDayNoByXuhao(order->GetGroupNo());
    of.WaybillNo = order->GetLogisticsNo();
    of.CompanyName = companyName;
    // A distribution order names its distributor, any other order its own shop's account.
    of.Distributor = tags.Values(QStringLiteral("top_type")) == QLatin1String("fenxiao") ? tags.Values(QStringLiteral("top_agent_nick"))
                                                                                       : of.ShopAccount;
    of.CodCode = tags.Values(QStringLiteral("top_cod_code"));
    const TJson macros = CustomAreaValues(of, TCustomAreaTexts::OfGroup(print, group));
    // All values go in first and the custom fields after them, so a field with the same name as a
    // value replaces it.
    TJson data = macros;
    const TJson fields = CainiaoCustomArea::BuildData(FCustomFields, macros);
    for (int i = 0; i < fields.Count(); ++i)
        data.Set(fields.NameAt(i), fields[i]);
    printData.Set(QStringLiteral("data"), data);

    TPrintDocumentInput input;
    input.PrintData = printData;
    input.Sender = from;
    input.CustomTemplateUrl = FCaiNiaoCustomAreaUrl;
    input.CustomData = data;
    const TJson contents = TPrintProgramTask::DocumentContents(TPrintProgramKind::Cainiao, TCainiaoPrintDialect::Instance().BuildDocument(input));
    TWaybillPrintConfirmation outcome;
    // Null when the service cannot report results for single documents. Its plain yes or no is
    // then the only outcome, and a yes counts as printed.
    const auto confirmations = std::dynamic_pointer_cast<IWaybillPrintConfirmations>(service);
    RunOffUiThread([&] {
        try {
            if (confirmations) {
                outcome = confirmations->PrintContentsConfirmed(contents);
            } else if (service->PrintContents(contents)) {
                // The text has no meaning of its own: the state below asks only whether the list
                // is empty.
                outcome.PrintedDocuments << QStringLiteral("contents");
            }
        } catch (const std::exception &e) {
            // Kept as text, so a failed send still passes through the state and log steps below
            // and does not leave the method as an exception.
            outcome.Error = ExceptionMessage(e);
        }
    });
    // The call's one document.
    const TWaybillPrintState state = !outcome.PrintedDocuments.isEmpty()       ? TWaybillPrintState::wpsPrinted
                                     : !outcome.UnconfirmedDocuments.isEmpty() ? TWaybillPrintState::wpsUnconfirmed
                                                                               : TWaybillPrintState::wpsFailed;
    // The program's own text for the document comes first; the error of the call is used when
    // there is none.
    const QString failure = outcome.FailedTexts.value(0, outcome.Error);
    // Only a confirmed print is marked. An unconfirmed one gets a line of its own in the log,
    // because the paper may already be out and a blind repeat could print it twice.
    if (state == TWaybillPrintState::wpsPrinted) {
        TPrintApi marks;
        TWaybillMarks(marks).MarkPrinted({group}, TWaybillMarks::TPrinted::CaiNiao, TDateTime::FromQDateTime(TClock::Current().Now()));
    } else if (logs) {
        if (state == TWaybillPrintState::wpsUnconfirmed)
            *logs << QStringLiteral("序号 %1 打印结果未确认，可能已经打印，未标记已打印，请核对后再决定是否重新打印").arg(order->GetGroupNo());
        else
            *logs << QStringLiteral("序号 %1 打印失败%2").arg(order->GetGroupNo(), failure.isEmpty() ? QString() : u'：' + failure);
    }
    return state;
}

// The adapter owns a controller of its own, so its template, address and log are kept apart from
// those of an open window.
TCaiNiaoSocketScanAdapter::TCaiNiaoSocketScanAdapter(TCaiNiaoSocketController::TPrompts prompts)
    : FController(std::make_unique<TCaiNiaoSocketController>(std::move(prompts)))
{
}
