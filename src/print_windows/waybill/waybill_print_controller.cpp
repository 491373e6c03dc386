/*
 * Holds the state behind the waybill print window and runs the printing. The choices cascade: the
 * template gives the company, the shop gives the service, the service gives the branch addresses,
 * and the selected address gives the logistics options; changing one rebuilds what depends on it.
 * Print and Reprint meet in RunPrint, which checks these choices, stores the options, and hands
 * one settings bundle to a TWaybillPrintRun off the user-interface thread. Afterwards it takes
 * over the logs, books the stock-out and clears the order selection. Choices are remembered in the
 * INI file and in top_attrs.
 */
#include "print_windows/waybill/waybill_print_controller.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/data/waybill_marks.h"
#include "print_engine/templates/custom_template_file.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "print_windows/waybill/waybill_template_server.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString WaybillPrintSection = QStringLiteral("WaybillPrint");
const QString PrintCompanySection = QStringLiteral("PrintTopLogisticsCompany");
// The type_id in top_attrs for both the options cached per template and the options assigned to an
// order; src_table tells the two apart.
constexpr int OptionsTypeId = 30;

// A missing settings object reads as false, the same as a switch that is off.
bool ControllerBoolSetting(const QString &path)
{
    TLocalSettings *settings = TLocalSettings::Current();
    return settings && settings->BoolByPath(path, false);
}

// Gives 0.0 both for an unset path and when no settings object is current.
double ControllerFloatSetting(const QString &path)
{
    TLocalSettings *settings = TLocalSettings::Current();
    return settings ? settings->FloatByPath(path, 0.0) : 0.0;
}

// Full-width forms (U+3000, U+FF01 … U+FF5E) as their ASCII forms, trimmed.
QString ControllerAsciiText(const QString &text)
{
    // U+FF15 becomes 0xFF15 - 0xFF01 + 0x21 = 0x35, the digit 5, so numbers typed in full width
    // can be parsed by CollectOptions.
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFF01 + 0x21);
    }
    return out.trimmed();
}

// For these two node types the balance does not count: BuildAddressList shows "--" in its place
// and RunPrint skips the check for zero.
bool ControllerNetworkIsDirect(TLogisticsNodeType type)
{
    return type == TLogisticsNodeType::lntDirect || type == TLogisticsNodeType::lntDirectJoin;
}

} // namespace

QString WaybillServiceMissingText(const QString &platformName)
{
    return QStringLiteral("平台 %1 没有电子面单服务").arg(platformName);
}

TWaybillPrintController::TWaybillPrintController(TDbConnection *db, TPrompts prompts)
    : FDb(db), FPrompts(std::move(prompts))
{
}

TWaybillPrintController::~TWaybillPrintController() = default;

// A null connection given to the constructor selects the main connection of the client.
TDbConnection &TWaybillPrintController::Db() const
{
    return FDb ? *FDb : TfrmClientDm::Instance().MainConnection();
}

// The text goes to the log even when no message prompt is set.
void TWaybillPrintController::Message(const QString &text)
{
    TLog::Info(QStringLiteral("电子面单打印"), text);
    if (FPrompts.message)
        FPrompts.message(text);
}

void TWaybillPrintController::SetTemplateCode(const QString &code)
{
    // Setting the current code again changes nothing, so goods name and other edits in the window
    // survive.
    if (code == FTemplateCode)
        return;
    FTemplateCode = code;
    TIniApi ini;
    FAskPrinterFirst = ini.ReadBoolean(PrintCompanySection, QStringLiteral("PrintQianMustTipSelectPrinter"));
    FUseNodeAddress = ini.ReadBoolean(code, QStringLiteral("UseNodeAddr"));
    FGoodsName = ini.ReadString(code, QStringLiteral("GoodsName"));
    const QString packageBy = ini.ReadString(code, QStringLiteral("PackageBy"));
    // The packer keeps its present value when this template has none stored, unlike the goods
    // name, which is replaced even by an empty one.
    if (!packageBy.isEmpty())
        FPackageBy = packageBy;
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_template_name,top_company_code,top_company_name,top_exts FROM top_logistics_company "
                            "WHERE top_template_code = :code"))
        .Bind(":code", code)
        .Open();
    // Emptied before the row is read, so the extras of the previous template do not carry over
    // when there is no row or its top_exts is not a JSON object.
    FTemplateExts = TJson::Object();
    if (q.RecordCount() > 0) {
        FTemplateName = q.FieldByName(QStringLiteral("top_template_name")).AsString();
        FCompanyCode = q.FieldByName(QStringLiteral("top_company_code")).AsString();
        FCompanyName = q.FieldByName(QStringLiteral("top_company_name")).AsString();
        TJson exts;
        if (exts.TryParse(q.FieldByName(QStringLiteral("top_exts")).AsString().toUtf8()) && exts.IsObject())
            FTemplateExts = exts;
    }
    FTemplateUrl = FTemplateExts.ValueByName(QStringLiteral("standard_template_url"));
    FGoodsRequired = false;
    // A require_fields entry named GoodsDescription makes the goods name mandatory in RunPrint.
    // Its default fills in only when no name was remembered for the template.
    if (const TJson *fields = FTemplateExts.Find(QStringLiteral("require_fields")); fields && fields->IsArray()) {
        for (int i = 0; i < fields->Count(); ++i) {
            const TJson &field = (*fields)[i];
            if (field.ValueByName(QStringLiteral("name")).compare(QLatin1String("GoodsDescription"), Qt::CaseInsensitive) != 0)
                continue;
            FGoodsRequired = true;
            if (FGoodsName.isEmpty())
                FGoodsName = field.ValueByName(QStringLiteral("default"));
        }
    }
    // The branches depend on the company. If the shops were set first, BuildAddressList returned
    // early for want of a company code, so the shop is selected again to build the list now.
    if (FShopService && !FCompanyCode.isEmpty())
        SelectShop(FShopIndex);
}

void TWaybillPrintController::SetShopService(const IShopServicePtr &shops)
{
    if (shops == FShopService)
        return;
    FShopService = shops;
    FShops.clear();
    FShopIndex = -1;
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    // The caption takes the template name as it stands at this moment, so the template has to be
    // set before the shops for its name to appear.
    FCaption = QStringLiteral("打印") + (platform ? platform->GetName() : QString()) + QStringLiteral("电子面单-") + FTemplateName;
    if (shops)
        for (int i = 0; i < shops->GetCount(); ++i) {
            // Shops without a name or without a waybill service are left out, so FShopIndex counts
            // positions in FShops and not in the shop service.
            const IShopItemPtr shop = shops->GetItems(i);
            if (shop && !shop->GetName().isEmpty() && shop->GetWaybillService())
                FShops << shop;
        }
    // Sorts by the same text that ShopTexts returns, so the texts appear in order and a position
    // among them is an index into FShops.
    std::sort(FShops.begin(), FShops.end(), [](const IShopItemPtr &a, const IShopItemPtr &b) {
        return a->GetPlatformAccount() + u'|' + a->GetName() < b->GetPlatformAccount() + u'|' + b->GetName();
    });
    const QString last = TIniApi().ReadString(WaybillPrintSection, GetPlatformCode() + QStringLiteral("_LastShop"));
    // The first shop is the fallback when the remembered account is gone. Without any shop the
    // index is -1, which makes SelectShop clear the addresses.
    int chosen = FShops.isEmpty() ? -1 : 0;
    for (int i = 0; i < FShops.size(); ++i)
        if (FShops[i]->GetPlatformAccount() == last)
            chosen = i;
    SelectShop(chosen);
}

QStringList TWaybillPrintController::ShopTexts() const
{
    QStringList texts;
    for (const IShopItemPtr &shop : FShops)
        texts << shop->GetPlatformAccount() + u'|' + shop->GetName();
    return texts;
}

// Without a selected shop the account is empty.
QString TWaybillPrintController::GetShopAccount() const
{
    return FShopIndex >= 0 && FShopIndex < FShops.size() ? FShops[FShopIndex]->GetPlatformAccount() : QString();
}

// The code is the prefix of the INI keys for the last shop and the default address, which keeps
// the choices of different platforms apart.
QString TWaybillPrintController::GetPlatformCode() const
{
    const IShopPlatformServicePtr platform = FShopService ? FShopService->GetPlatformService() : nullptr;
    return platform ? platform->GetCode() : QString();
}

// An unknown account returns false and leaves the present selection as it was.
bool TWaybillPrintController::SelectShopByAccount(const QString &account)
{
    for (int i = 0; i < FShops.size(); ++i)
        if (FShops[i]->GetPlatformAccount() == account) {
            SelectShop(i);
            return true;
        }
    return false;
}

void TWaybillPrintController::SelectShop(int index)
{
    // An index outside the list becomes -1; the addresses go and the buttons are switched off, so
    // nothing of the previous shop can still be chosen.
    FShopIndex = index >= 0 && index < FShops.size() ? index : -1;
    if (FShopIndex < 0) {
        FAddresses.clear();
        FAddressIndex = -1;
        FButtonsEnabled = false;
        return;
    }
    // SetService ignores a service it already holds. Forgetting it first forces the address list
    // to be rebuilt even when the same shop is selected again.
    FService.reset();
    SetService(FShops[FShopIndex]->GetWaybillService());
}

void TWaybillPrintController::SetService(const IWaybillShopServicePtr &service)
{
    if (service == FService)
        return;
    FService = service;
    // The buttons stay off until BuildAddressList has found and selected an address.
    FButtonsEnabled = false;
    FSubscribes.reset();
    // Bit 1 shows the preview and bit 2 the package count: a value of 3 shows both, 2 just the
    // count. Without a service both are hidden.
    const quint8 features = service ? service->GetCompanyFeatures(FCompanyCode) : 0;
    FPreviewVisible = (features & 1) != 0;
    FPackageCountVisible = (features & 2) != 0;
    BuildAddressList();
}

void TWaybillPrintController::OpenAddressList()
{
    if (FPrompts.addressList)
        FPrompts.addressList();
    // Priorities and switches may have changed: the branches are listed anew.
    FService.reset();
    SelectShop(FShopIndex);
}

void TWaybillPrintController::BuildAddressList()
{
    // Everything derived from the previous branch list is dropped first, so an early return below
    // leaves an empty list and, once the subscriptions have been asked for, a hint that says why.
    FAddresses.clear();
    FAddressIndex = -1;
    FOptions.clear();
    FHint.clear();
    if (!FService || FCompanyCode.isEmpty())
        return;
    // The print program that can neither be reached nor started: the user is told, the window closes,
    // and the list is built meanwhile.
    bool reachable = true;
    // The lambda writes to a local that is read on the next line, so this relies on RunOffUiThread
    // returning only after the lambda has finished. StartClient is tried just when the program is
    // not running yet.
    RunOffUiThread([&] { reachable = FService->IsClientRunning() || FService->StartClient(); });
    if (!reachable) {
        Message(QStringLiteral("无法启动打印组件，请检查打印组件是否已经正确安装。\r\n请先下载并安装打印组件后重新尝试"));
        if (FPrompts.close)
            FPrompts.close();
    }
    const QString account = GetShopAccount();
    try {
        FSubscribes = FService->GetSubscribes(FCompanyCode);
        if (!FSubscribes || FSubscribes->GetCount() == 0) {
            FHint = QStringLiteral("无法获取店铺签约网点信息，该店铺可能没有签约。");
            return;
        }
        const bool direct = ControllerNetworkIsDirect(FSubscribes->GetNodeType());
        const bool zeroAllowed = ControllerBoolSetting(QStringLiteral("Waybill.Print.EnableZeroBranch"));
        const bool shopSender = (FService->GetCompanyFeatures(FCompanyCode) & WaybillCompanyFeature::SenderFromSubscription) != 0;
        int leftOut = 0;
        TWlbAddApi addresses(&Db());
        const IShopItemPtr shop = FShops[FShopIndex];
        const QString kind = GetPlatformCode();
        for (int s = 0; s < FSubscribes->GetCount(); ++s) {
            const IWaybillSubscribeItemPtr item = FSubscribes->GetSubscribeItems(s);
            if (!item)
                continue;
            const QString balance = direct ? QStringLiteral("--") : QString::number(item->GetRemain());
            // A branch with no balance left is skipped unless the local setting allows it. The
            // count of skipped branches later decides between the hint "no contract" and the hint
            // "recharge first".
            if (!direct && item->GetRemain() < 1 && !zeroAllowed) {
                ++leftOut;
                continue;
            }
            const auto &splits = item->GetSplitAddress();
            // Here the sender does not come from a split address, so the first usable branch gives
            // a single entry with an empty address and the loop ends. RunPrint accepts the empty
            // address for such companies.
            if (shopSender) {
                FAddresses << TAddressEntry{QStringLiteral("*|%1(余额:%2)|使用订单店铺地址").arg(item->GetDisplayName(), balance), item,
                                            TSplitAddress(), 0};
                break;
            }
            for (const TSplitAddress &split : splits) {
                bool enabled = false;
                // An address already in the table reports its stored switch through enabled. One
                // not yet known is inserted and listed at once, so new branches show up without a
                // visit to the address list.
                if (!addresses.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
                        account, kind, FCompanyCode, item->GetIdent(), split.Id(), item->GetDisplayName(), enabled)) {
                    addresses.Insert(QString::number(shop->GetId()), account, kind, FCompanyCode, FCompanyName,
                                     QString::number(int(FSubscribes->GetNodeType())), item->GetIdent(), split.Id(),
                                     split.Province(), split.City(), split.County(), split.Township(), split.Detail(),
                                     QStringLiteral("1"), QString(), QString(), QString(), QString(), QString(),
                                     item->GetDisplayName(), item->GetBrandCode());
                    enabled = true;
                }
                if (enabled)
                    FAddresses << TAddressEntry{QStringLiteral("%1|%2(余额:%3)|%4").arg(item->GetIdent(), item->GetDisplayName(), balance,
                                                                                      split.FullAddress()),
                                                item, split, 0};
            }
        }
        // With leftOut at 0 no branch was dropped for its balance, so the shop is taken to have no
        // contract; with 1 or more, branches exist but have nothing left.
        if (FAddresses.isEmpty()) {
            FHint = leftOut == 0
                ? QStringLiteral("无法获取店铺 [%1] 的签约网点信息，该店铺可能没有签约。").arg(account)
                : QStringLiteral("店铺 [%1] 没有可用的签约网点信息（余额全部为0），请先充值再打印。").arg(account);
            return;
        }
        // The priorities of the sender-address table order the entries; switched-off ones go.
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_address_id,top_show_priority FROM top_wlb_add WHERE top_seller_nick = :nick AND "
                                "top_company_code = :code"))
            .Bind(":nick", account)
            .Bind(":code", FCompanyCode)
            .Open();
        // Keyed by address id. An address without a row gets priority 0 below, which counts as
        // enabled.
        QHash<QString, int> priorities;
        for (int r = 0; r < q.RecordCount(); ++r)
            priorities.insert(q.Data().Value(r, 0).toString(), q.Data().Value(r, 1).toInt());
        for (TAddressEntry &entry : FAddresses)
            entry.priority = priorities.value(entry.address.Id(), 0);
        // Lower priorities come first, and the stable sort keeps the order of the service among
        // equal ones. Priorities 2, -1, 0 become -1, 0, 2; the loop below then removes the -1
        // entries from the front, which relies on -1 being the lowest value in use.
        std::stable_sort(FAddresses.begin(), FAddresses.end(),
                         [](const TAddressEntry &a, const TAddressEntry &b) { return a.priority < b.priority; });
        while (!FAddresses.isEmpty() && FAddresses.front().priority == -1)
            FAddresses.removeFirst();
        if (FAddresses.isEmpty()) {
            FHint = QStringLiteral("该店铺所有地址已经被禁用，请进入列表中启用相应地址");
            return;
        }
        // The key has to match the one written by RunPrint and SaveSettings. An address that has
        // since gone or been switched off falls back to the first entry.
        const QString last = TIniApi().ReadString(WaybillPrintSection, GetPlatformCode() + u'_' + account + QStringLiteral("_DefaultNode"));
        int chosen = 0;
        for (int i = 0; i < FAddresses.size(); ++i)
            if (!last.isEmpty() && FAddresses[i].address.Id() == last)
                chosen = i;
        SelectAddress(chosen);
        FButtonsEnabled = true;
    } catch (const std::exception &error) {
        // An error while asking the service or the database ends as a hint in the window instead
        // of reaching the caller. The half-built list is dropped and the buttons stay off.
        FAddresses.clear();
        FHint = QStringLiteral("无法获取店铺签约网点信息:") + QString::fromUtf8(error.what());
    }
}

// An index outside the list means no address, and FillOptions then leaves the options empty. Each
// call rebuilds the options, so edits that CollectOptions has not stored yet are lost.
void TWaybillPrintController::SelectAddress(int index)
{
    FAddressIndex = index >= 0 && index < FAddresses.size() ? index : -1;
    FillOptions();
}

// The text contains the balance, so a text kept from an earlier listing no longer matches once the
// balance has changed.
bool TWaybillPrintController::SelectAddressByText(const QString &text)
{
    for (int i = 0; i < FAddresses.size(); ++i)
        if (FAddresses[i].text == text) {
            SelectAddress(i);
            return true;
        }
    return false;
}

void TWaybillPrintController::FillOptions()
{
    FOptions.clear();
    FOptionsHint.clear();
    if (FAddressIndex < 0)
        return;
    const IWaybillSubscribeItemPtr item = FAddresses[FAddressIndex].subscribe;
    // The cache of the template and the options the marketplace assigned to this user's selected orders.
    TJson cache = TJson::Object();
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT val FROM top_attrs WHERE src_table = 'top_wlb_add' AND src_key = :code AND type_id = :type"))
        .Bind(":code", FTemplateCode)
        .Bind(":type", OptionsTypeId)
        .Open();
    if (q.RecordCount() > 0)
        cache.TryParse(q.Data().Value(0, 0).toString().toUtf8());
    // The defaults of the template stand in while nothing usable is cached. They are not merged: a
    // cache with a single entry hides all of them.
    if (!cache.IsObject() || cache.Count() == 0)
        if (const TJson *defaults = FTemplateExts.Find(QStringLiteral("Defaults")); defaults && defaults->IsObject())
            cache = *defaults;
    // Only this user's selection: another user's ticked orders are theirs to print.
    q.SetSql(QStringLiteral("SELECT DISTINCT src_key,val FROM top_attrs WHERE src_table = 'top_trade' AND type_id = :type AND "
                            "src_key IN (SELECT top_tid FROM top_trade WHERE top_xuanzhong = 1 AND top_lock_uid = :uid)"))
        .ClearParams()
        .Bind(":type", OptionsTypeId)
        .Bind(":uid", TTradeApi(&Db()).UserId())
        .Open();
    // The first order with a non-empty object sets the options for the whole run. Later orders
    // that differ are reported and ignored, because one run can carry just one set of options.
    TJson assigned = TJson::Object();
    for (int r = 0; r < q.RecordCount(); ++r) {
        TJson value;
        if (!value.TryParse(q.Data().Value(r, 1).toString().toUtf8()) || !value.IsObject())
            continue;
        if (assigned.Count() > 0 && value.ToString() != assigned.ToString()) {
            Message(QStringLiteral("订单 %1 指定的物流选项与其它订单不一致，请重新选择要打印的订单或手动确认选项。").arg(q.Data().Value(r, 0).toString()));
            continue;
        }
        assigned = value;
    }
    bool applied = false;
    for (const IWaybillLogisticsServicePtr &service : item->GetServices()) {
        TOptionService option;
        option.ident = service->GetIdent();
        option.name = service->GetDisplayName();
        option.description = service->GetDescription();
        option.required = service->GetIsRequired();
        option.valueIdent = service->GetValueIdent();
        const TJson *cached = cache.Find(option.ident);
        const TJson *asked = assigned.Find(option.ident);
        // Required services and those an order asks for are ticked here; the cache can add a tick
        // further down but does not take one away.
        option.checked = option.required || asked != nullptr;
        bool anyCached = false;
        for (const auto &attr : service->GetAttrs()) {
            TOptionAttr a;
            a.ident = attr->GetIdent();
            a.name = attr->GetDisplayName();
            a.number = attr->GetValueType() == TLogisticsAttrValueType::latNumeric;
            a.minimum = attr->GetMinValue();
            a.maximum = attr->GetMaxValue();
            a.multiplier = attr->GetMultiplier();
            // A list entry "Small=1" gives the name "Small" and the value "1"; an entry without
            // "=" serves as both. Later equals signs stay in the value, so "a=b=c" gives "b=c".
            if (const QStringList *values = attr->GetValues())
                for (const QString &value : *values) {
                    a.names << value.section(u'=', 0, 0);
                    a.values << (value.contains(u'=') ? value.section(u'=', 1) : value);
                }
            a.cached = cached && cached->IsObject() ? cached->ValueByName(a.ident) : QString();
            anyCached = anyCached || !a.cached.isEmpty();
            // The value of an order wins over the cached one. Both are kept beside the current
            // value, since CollectOptions needs them to notice a change and to restore the cache.
            a.value = a.cached;
            if (asked && asked->IsObject() && asked->Contains(a.ident)) {
                a.assigned = asked->ValueByName(a.ident);
                a.hasAssigned = true;
                a.value = a.assigned;
                applied = true;
            }
            option.attrs << a;
        }
        // A cached service without attributes was ticked, as its presence says so. One with
        // attributes counts as ticked only if at least one of them has a cached value.
        if (cached && (option.attrs.isEmpty() || anyCached))
            option.checked = true;
        FOptions << option;
    }
    if (applied)
        FOptionsHint = QStringLiteral("物流选项已经自动适配订单快递要求，请注意审核");
    // The code cached for the template comes before the one of the branch. The first code of the
    // branch's list is used only when neither gives one.
    FSettlementCode = item->GetSettlementCode();
    const TJson exts = cache[QStringLiteral("Exts")];
    if (exts.IsObject() && !exts.ValueByName(QStringLiteral("SettlementCode")).isEmpty())
        FSettlementCode = exts.ValueByName(QStringLiteral("SettlementCode"));
    else if (!item->GetSettlementCodes().isEmpty() && FSettlementCode.isEmpty())
        FSettlementCode = item->GetSettlementCodes().front();
    // Suggests a pickup window from half an hour ahead. At 14:20 the start is 14:50 and the stop
    // 16:00 the same day; at 14:40 the start is 15:10, so the stop moves to 11:00 the next day.
    const QDateTime now = TClock::Current().Now();
    FReservation = false;
    FReservationStart = now.addSecs(1800);
    FReservationStop = FReservationStart.time().hour() < 15 ? QDateTime(now.date(), QTime(16, 0))
                                                             : QDateTime(now.date().addDays(1), QTime(11, 0));
}

QStringList TWaybillPrintController::SettlementCodes() const
{
    // A branch can offer no list and still accept a typed code, so an empty result does not mean
    // that no code is needed.
    return FAddressIndex >= 0 ? FAddresses[FAddressIndex].subscribe->GetSettlementCodes() : QStringList();
}

bool TWaybillPrintController::ReservationVisible() const
{
    return FAddressIndex >= 0 && FAddresses[FAddressIndex].subscribe->GetSupportReservation();
}

// The values are stored as given. RunPrint refuses a start day before today, and CollectOptions
// works out the stop day from the two times.
void TWaybillPrintController::SetReservation(bool on, const QDateTime &start, const QDateTime &stop)
{
    FReservation = on;
    FReservationStart = start;
    FReservationStop = stop;
}

// Written to the INI file at once, per template, so SaveSettings need not handle it.
void TWaybillPrintController::SetUseNodeAddress(bool value)
{
    FUseNodeAddress = value;
    TIniApi().WriteBool(FTemplateCode, QStringLiteral("UseNodeAddr"), value);
}

// Also written at once, but in a section shared by the templates, so the choice holds for all of
// them.
void TWaybillPrintController::SetAskPrinterFirst(bool value)
{
    FAskPrinterFirst = value;
    TIniApi().WriteBool(PrintCompanySection, QStringLiteral("PrintQianMustTipSelectPrinter"), value);
}

int TWaybillPrintController::GetPackageCount() const
{
    bool ok = false;
    const int count = FPackageCount.trimmed().toInt(&ok);
    // A text that is not a whole number counts as one package: "" and "abc" give 1, " 3 " gives 3.
    return ok ? count : 1;
}

bool TWaybillPrintController::CollectOptions(QString &options, TJson &placeholders)
{
    // Three results grow side by side: run is sent with the waybills, cacheJson is remembered for
    // the template, and placeholders holds the display names and texts for printing. A refused
    // number returns before the cache is written.
    TJson run = TJson::Object();
    TJson cacheJson = TJson::Object();
    placeholders = TJson::Object();
    for (const TOptionService &service : FOptions) {
        if (!service.checked)
            continue;
        // The empty object matters: for a service without attributes its mere presence says that
        // it was ticked, and FillOptions reads the cache the same way.
        run.Set(service.ident, TJson::Object());
        cacheJson.Set(service.ident, TJson::Object());
        for (const TOptionAttr &attr : service.attrs) {
            QString value = ControllerAsciiText(attr.value);
            // The user changed what an order demanded. Answering no to the prompt brings the
            // demanded value back; without a prompt the change stands.
            if (attr.hasAssigned && value != attr.assigned && FPrompts.keepChangedOption && !FPrompts.keepChangedOption(value))
                value = attr.assigned;
            // An attribute without an identifier uses the one of its service. If that is empty
            // too, the value stands for the service itself and replaces the empty object in run.
            const QString ident = !attr.ident.isEmpty() ? attr.ident : service.valueIdent;
            // For an attribute set by an order the earlier cached value is written back, so the
            // demand of one order does not become the default for the next run.
            cacheJson.ForcePath(service.ident).Set(ident.isEmpty() ? service.ident : ident,
                                                   attr.hasAssigned ? attr.cached : value);
            if (value.isEmpty())
                continue;
            TJson stored = value;
            if (attr.number) {
                bool isInt = false;
                const qint64 integer = value.toLongLong(&isInt);
                bool isFloat = false;
                const double decimal = value.toDouble(&isFloat);
                if (!isInt && !isFloat) {
                    Message(QStringLiteral("物流选项 %1 的值 %2 不是有效的数值").arg(attr.name, value));
                    return false;
                }
                // The range applies to the scaled number. With a multiplier of 100, "1.5" becomes
                // 150 and is checked as 150. Whole input is rounded after scaling, so "3" with 0.5
                // gives 2, and is stored as an integer; decimal input stays a decimal.
                const double product = (isInt ? double(integer) : decimal) * attr.multiplier;
                const double checked = isInt ? std::round(product) : product;
                if (checked < attr.minimum || checked > attr.maximum) {
                    Message(QStringLiteral("物流选项 %1 的值 %2 不在有效的范围内").arg(attr.name, value));
                    return false;
                }
                stored = isInt ? TJson(qint64(checked)) : TJson(checked);
            }
            if (ident.isEmpty())
                run.Set(service.ident, stored);
            else
                run.ForcePath(service.ident).Set(ident, stored);
            // If the text equals a listed name, the part behind the "=" is printed: "Small" from
            // "Small=1" prints as "1". The run itself still carries the entered text.
            QString shown = value;
            const int at = attr.names.indexOf(value);
            if (at >= 0 && at < attr.values.size())
                shown = attr.values[at];
            placeholders.ForcePath(service.name).Set(attr.name, shown);
        }
    }
    TJson exts = TJson::Object();
    // The code is sent only if the branch offers a list or allows typing; otherwise a code left
    // over from the cache would go to a branch that has no use for it.
    if (!FSettlementCode.isEmpty() && (!SettlementCodes().isEmpty() || (FAddressIndex >= 0 && FAddresses[FAddressIndex].subscribe->GetSettlementCodeEditable())))
        exts.Set(QStringLiteral("SettlementCode"), FSettlementCode);
    if (FReservation) {
        TJson reservation = TJson::Object();
        reservation.Set(QStringLiteral("Enabled"), true);
        const QString day = FReservationStart.date().toString(QStringLiteral("yyyy-MM-dd "));
        reservation.Set(QStringLiteral("StartTime"), day + FReservationStart.time().toString(QStringLiteral("HH:mm:ss")));
        // The stop date set by the user is not used: a stop time at or before the start time means
        // the next day. From 14:50 to 16:00 stays on one day, from 15:10 to 11:00 ends on the day
        // after.
        const QDate stopDay = FReservationStop.time() > FReservationStart.time() ? FReservationStart.date()
                                                                                : FReservationStart.date().addDays(1);
        reservation.Set(QStringLiteral("StopTime"), stopDay.toString(QStringLiteral("yyyy-MM-dd ")) +
                                                        FReservationStop.time().toString(QStringLiteral("HH:mm:ss")));
        exts.Set(QStringLiteral("Reservation"), reservation);
    }
    // The cache gets the same block, but FillOptions takes just the settlement code from it; the
    // reservation starts switched off each time.
    if (exts.Count() > 0) {
        run.Set(QStringLiteral("Exts"), exts);
        cacheJson.Set(QStringLiteral("Exts"), exts);
    }
    options = run.Count() > 0 ? run.ToString() : QString();
    // A branch that lists no options skips the write, so it does not wipe what was cached for the
    // template with another branch.
    if (!FOptions.isEmpty()) {
        TAqApi q(Db());
        const QString text = cacheJson.ToString();
        const int changed = q.SetSql(QStringLiteral("UPDATE top_attrs SET val = :val WHERE src_table = 'top_wlb_add' AND "
                                                    "src_key = :code AND type_id = :type"))
                                .Bind(":val", text)
                                .Bind(":code", FTemplateCode)
                                .Bind(":type", OptionsTypeId)
                                .ExecSql();
        if (changed == 0)
            q.SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_wlb_add',:code,:type,:val)"))
                .ClearParams()
                .Bind(":code", FTemplateCode)
                .Bind(":type", OptionsTypeId)
                .Bind(":val", text)
                .ExecSql();
    }
    return true;
}

bool TWaybillPrintController::Print(bool preview)
{
    return RunPrint(preview, {});
}

bool TWaybillPrintController::Reprint()
{
    // A copy, because the run assigns FLast anew while this list is still in use.
    const QList<qint64> groups = FLast.UnconfirmedGroups;
    if (groups.isEmpty()) {
        Message(QStringLiteral("没有需要重新打印的订单"));
        return false;
    }
    return RunPrint(false, groups);
}

bool TWaybillPrintController::RunPrint(bool preview, const QList<qint64> &reprint)
{
    // A second start during a run is turned away without a message; the window's buttons are off
    // at that time as well.
    if (FRunning)
        return false;
    // 1-3. The branch, its balance, its settlement code and the reservation.
    if (FAddressIndex < 0) {
        Message(QStringLiteral("请选择一个发货地址"));
        return false;
    }
    // A reference into FAddresses, so the list must not be rebuilt before its last use further
    // down.
    const TAddressEntry &entry = FAddresses[FAddressIndex];
    const IWaybillSubscribeItemPtr item = entry.subscribe;
    const bool direct = FSubscribes && ControllerNetworkIsDirect(FSubscribes->GetNodeType());
    if (item->GetRemain() == 0 && !direct) {
        Message(QStringLiteral("当前网点可用电子面单余额为0，请充值或切换为其它余额充足的网点。"));
        return false;
    }
    const bool settlementVisible = !item->GetSettlementCodes().isEmpty() || item->GetSettlementCodeEditable();
    // A branch with a fixed list accepts only codes from it. Where typing is allowed, the next
    // check asks just for a non-empty code, and a branch with neither needs none.
    if (!item->GetSettlementCodes().isEmpty() && !item->GetSettlementCodeEditable() && !item->GetSettlementCodes().contains(FSettlementCode)) {
        Message(QStringLiteral("请选择一个要使用的签约编号（月结卡号）"));
        return false;
    }
    if (settlementVisible && FSettlementCode.isEmpty()) {
        Message(QStringLiteral("请输入签约编号（月结卡号）"));
        return false;
    }
    if (settlementVisible)
        item->SetSettlementCode(FSettlementCode);
    // Only the days are compared, so a start earlier today passes.
    if (FReservation && FReservationStart.date() < TClock::Current().Now().date()) {
        Message(QStringLiteral("预约取件日期不能小于当前日期"));
        return false;
    }
    // 4. The print program; the run goes on either way (the service tells what it could not do). Its
    // exchanges wait for the program, so they run off the user-interface thread.
    bool running = true, installed = true;
    // Whether the program is installed is asked only if it could not be started; the answer picks
    // the message below.
    RunOffUiThread([&] {
        running = FService->IsClientRunning() || FService->StartClient();
        installed = running || FService->IsClientInstalled();
    });
    if (!running) {
        if (installed)
            Message(QStringLiteral("打印组件自动启动失败，请手动启动。如果未安装，请先安装打印组件。"));
        else if (FPrompts.question)
            FPrompts.question(QStringLiteral("未安装打印组件"), QStringLiteral("打印组件无法自动启动，可能未正确安装，是否自动打开下载链接?"));
    }
    // 5-6. Goods name and sender address.
    if (FGoodsRequired && FGoodsName.trimmed().isEmpty()) {
        Message(QStringLiteral("当前快递要求必需传递物品内容，请选择或输入正确的物品内容"));
        return false;
    }
    // A copy, so the parts filled in below do not change the entry in the list.
    TSplitAddress sender = entry.address;
    // Empty parts take the name of the level above, city before county, since the county copies
    // the city just filled in. A province "P" with nothing below it becomes P, P, P.
    if (!sender.Province().isEmpty()) {
        if (sender.City().isEmpty())
            sender.From(sender.Province(), sender.Province(), sender.County(), sender.Township(), sender.Village(), sender.Detail());
        if (sender.County().isEmpty())
            sender.From(sender.Province(), sender.City(), sender.City(), sender.Township(), sender.Village(), sender.Detail());
    }
    const bool shopSender = (FService->GetCompanyFeatures(FCompanyCode) & WaybillCompanyFeature::SenderFromSubscription) != 0;
    if (!shopSender && sender.Province().isEmpty() && sender.Detail().isEmpty()) {
        Message(QStringLiteral("未选择有效的发货地址，请从列表中选择一个。"));
        return false;
    }
    // 9. The options; a refused value ends the run before anything is sent.
    TWaybillPrintRunSettings settings;
    // This also stores the options, so they are remembered even if one of the later checks refuses
    // the run.
    if (!CollectOptions(settings.LogisticsServices, settings.PlaceholderOptions))
        return false;
    // 12. The package count.
    const int packages = GetPackageCount();
    const int limit = FService->GetMaxPackages(FCompanyCode, FTemplateExts.ValueByName(QStringLiteral("brand_code")));
    if (packages > limit) {
        Message(QStringLiteral("包裹数不能大于%1个").arg(limit));
        return false;
    }
    // 11. The custom area served to the print program.
    TIniApi().WriteString(WaybillPrintSection, GetPlatformCode() + u'_' + GetShopAccount() + QStringLiteral("_DefaultNode"), entry.address.Id());
    QString customUrl;
    const QString ext = FService->GetTemplateFileExt();
    const QString file = GetCustomTemplateFileName(FTemplateCode, ext);
    // An existing file holds the custom area the user may have edited and is left alone. A missing
    // one starts from the template's custom_template, or from an empty document that suits the
    // extension.
    if (!QFileInfo::exists(file)) {
        QString body = FTemplateExts.ValueByName(QStringLiteral("custom_template"));
        if (body.isEmpty())
            body = ext == QLatin1String(".json") ? QStringLiteral("{}") : ext == QLatin1String(".xml") ? QStringLiteral("<xml></xml>") : QString();
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(body.toUtf8());
    }
    try {
        if (const ITemplateServerPtr server = GetTemplateServer())
            customUrl = server->GetUrl(FTemplateCode);
    } catch (const std::exception &error) {
        // Printing goes on without the template server; the address of the custom area then stays
        // empty.
        TLog::Warning(QStringLiteral("电子面单打印"), QStringLiteral("模板服务无法启动：") + QString::fromUtf8(error.what()));
    }
    // 4 of the run: the template's printer, asked for once at most, so a template without a printer
    // cannot hold the run in the printer dialog.
    if (!preview) {
        // A preview leaves the printer settings untouched. If they cannot be applied to a real
        // print, this is logged and the run continues.
        bool applied = false;
        const int width = int(FTemplateExts.IntByName(QStringLiteral("Page.Width")));
        const int height = int(FTemplateExts.IntByName(QStringLiteral("Page.Height")));
        RunOffUiThread([&] { applied = ApplyPrinterSettings(FService, FTemplateCode, width, false, height); });
        if (!applied)
            TLog::Info(QStringLiteral("电子面单打印"), QStringLiteral("模板 %1 的打印设置未应用").arg(FTemplateCode));
    }

    settings.Service = FService;
    settings.TemplateCode = FTemplateCode;
    settings.TemplateName = FTemplateName;
    settings.CompanyCode = FCompanyCode;
    settings.CompanyName = FCompanyName;
    settings.BrandCode = FTemplateExts.ValueByName(QStringLiteral("brand_code"));
    settings.StandardTemplateUrl = FTemplateUrl;
    // Without an address in the template's extras, the first template the service lists for the
    // company is used. It is kept in FTemplateUrl, so the next run need not ask again.
    if (settings.StandardTemplateUrl.isEmpty())
        if (const IWaybillTemplatesPtr templates = FService->GetTemplates(FCompanyCode); templates && templates->GetCount() > 0)
            settings.StandardTemplateUrl = templates->GetWaybillTemplates(0)->GetUrl();
    FTemplateUrl = settings.StandardTemplateUrl;
    settings.CustomAreaUrl = customUrl;
    settings.Subscribe = item;
    settings.SenderAddress = sender;
    settings.UseNodeAddress = FUseNodeAddress;
    settings.PackageCount = packages;
    settings.GoodsName = FGoodsName;
    settings.PackageBy = FPackageBy;
    settings.DecodeTownship = FTemplateExts.BoolByName(QStringLiteral("decode_township"));
    settings.DefaultWeight = ControllerFloatSetting(QStringLiteral("Waybill.DefaultWeight"));
    settings.DefaultVolume = ControllerFloatSetting(QStringLiteral("Waybill.DefaultVolume"));
    settings.Preview = preview;
    settings.UserId = TTradeApi(&Db()).UserId();

    TWaybillPrintRun run(Db().Settings(), settings);
    FSuccessLog.clear();
    FFailedLog.clear();
    // The run's lines reach the window's logs on the user-interface thread.
    run.SetLogSink([this](bool failed, const QString &line) {
        // The line is captured by value because the call runs later, when the sink's argument may
        // be gone. The controller has to outlive the queued calls, as they use its members.
        QMetaObject::invokeMethod(qApp, [this, failed, line] {
            (failed ? FFailedLog : FSuccessLog) += line + u'\n';
            if (OnLog)
                OnLog(failed, line);
        }, Qt::QueuedConnection);
    });
    run.SetProgressSink([this](const QString &text, int, int) {
        QMetaObject::invokeMethod(qApp, [this, text] { FProgressText = text; }, Qt::QueuedConnection);
    });
    FRunning = true;
    FButtonsEnabled = false;
    // An exception must not leave the lambda on the other thread. It is held here and thrown again
    // at the end, after the state has been reset and the selection cleared.
    std::exception_ptr failure;
    RunOffUiThread([&] {
        try {
            // If the run throws, FLast keeps the result of the run before it.
            FLast = reprint.isEmpty() ? run.Run() : run.ReprintGroups(reprint);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Delivers the queued log lines before the logs are replaced by the run's complete ones; lines
    // arriving later would be appended a second time.
    QCoreApplication::sendPostedEvents();
    FSuccessLog = run.SuccessLog();
    FFailedLog = run.FailedLog();
    FRunning = false;
    FButtonsEnabled = true;
    // The stock-out after printing books the groups that printed (not after a run that failed).
    if (!failure && !preview) {
        // The printing is done by now, so an error here is logged and held back like one of the
        // run, and the steps below still take place.
        try {
            TWaybillMarks::StockOutAfterPrinting(&Db(), FLast.PrintedGroups);
        } catch (const std::exception &error) {
            failure = std::current_exception();
            TLog::Error(QStringLiteral("电子面单打印"), QStringLiteral("打印后自动出库失败：") + QString::fromUtf8(error.what()));
        }
    }
    // Runs after previews and failed runs too, and before the exception is thrown again, which
    // would skip it.
    TTradeApi(&Db()).MyUnXuanZhongAll();
    if (failure)
        std::rethrow_exception(failure);
    if (FLast.Stopped)
        Message(QStringLiteral("操作失败：\n上一批次订单已经预览打印，为避免重复预览打印，操作终止。如需重新打印，请关闭此窗口，重新勾选订单。"));
    // True means that the run was not stopped, not that each order printed; the failures are in
    // FFailedLog.
    return !FLast.Stopped;
}

void TWaybillPrintController::SaveSettings()
{
    // Without a shop or service the keys would lack their platform and account, so nothing is
    // written.
    if (!FService || !FShopService)
        return;
    TIniApi ini;
    ini.WriteString(WaybillPrintSection, GetPlatformCode() + QStringLiteral("_LastShop"), GetShopAccount());
    ini.WriteString(FTemplateCode, QStringLiteral("GoodsName"), FGoodsName);
    ini.WriteString(FTemplateCode, QStringLiteral("PackageBy"), FPackageBy);
    if (FAddressIndex >= 0)
        ini.WriteString(WaybillPrintSection, GetPlatformCode() + u'_' + GetShopAccount() + QStringLiteral("_DefaultNode"),
                        FAddresses[FAddressIndex].address.Id());
}
