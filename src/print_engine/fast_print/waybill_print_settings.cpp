/*
 * Keeps the print choices that go with one waybill template: printer, offset, logos, paper, parcel
 * texts, and the courier branch with its address and services. Setting a template starts
 * LoadSettings, which reads the local JSON settings or, when these hold no entry for it, the ini
 * file. Where a branch was remembered, the shop's subscriptions are fetched and ChooseBranch picks
 * an address from them. LoadTemplateServices must give a node its services before SetBranchNode
 * turns the stored options into the service text. SaveSettings writes the JSON entry that a later
 * load reads.
 */
#include "print_engine/fast_print/waybill_print_settings.h"

#include "data/query/database_provider.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_service.h"
#include "print_engine/fast_print/print_engine_prompts.h"
#include "print_engine/fast_print/print_provider.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <limits>

namespace {
const QString SettingsArea = QStringLiteral("快捷打印");

// An absent platform gives an empty code, which matches none of the platforms named in LoadFromIni
// and so leads to its last branch.
QString PlatformCode(const IWaybillTemplatePtr &tpl)
{
    const IShopPlatformServicePtr platform = tpl ? tpl->GetPlatform() : nullptr;
    return platform ? platform->GetCode() : QString();
}

// Accepts a value that arrives either as an object or as the JSON text of one. Anything else gives
// an empty value.
TJson ParseObject(const TJson &value)
{
    if (value.IsObject())
        return value;
    if (value.IsString())
        return TJson::Parse(value.StringValue());
    return TJson();
}
}  // namespace

// Loads nothing: stored values come in only when SetWaybillTemplate receives a different template.
// The database pointer is not owned and may be null; SetBranchNode then uses the global print
// provider.
TWaybillPrintSettings::TWaybillPrintSettings(const IWaybillTemplatePtr &tpl, IDBProvider *database)
    : FDatabase(database), FTemplate(tpl)
{
    if (tpl)
        FCopies = 1;
}

// Callers test the result for null: saving then does nothing, and loading turns to the ini file.
TLocalSettings *TWaybillPrintSettings::Settings() const
{
    return TLocalSettings::Current();
}

// Saving and loading both build their key here. With a changed prefix, existing entries would no
// longer be found and loading would fall back to the ini file.
QString TWaybillPrintSettings::SettingsPath(const QString &templateCode)
{
    return QStringLiteral("Waybill.FastPrint.") + templateCode;
}

// Compares pointers, so setting the same template object again reloads nothing and keeps values
// not yet saved.
void TWaybillPrintSettings::SetWaybillTemplate(const IWaybillTemplatePtr &tpl)
{
    if (tpl == FTemplate)
        return;
    FTemplate = tpl;
    // Loading may ask the seller (a parcel count): on the user-interface thread.
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the thread one is already on would deadlock, hence the direct call
    // there, and also when no application object exists. From another thread the caller waits
    // until loading is done, so it must not hold a lock that the user-interface thread needs.
    if (!app || QThread::currentThread() == app->thread())
        LoadSettings();
    else
        QMetaObject::invokeMethod(app, [this] { LoadSettings(); }, Qt::BlockingQueuedConnection);
}

// Choosing a node also derives the service text, and possibly the package description, from the
// options stored for it. A null node clears the service text but leaves the package description.
void TWaybillPrintSettings::SetBranchNode(const IWaybillSubscribeItemPtr &node)
{
    if (node == FBranchNode)
        return;
    FBranchNode = node;
    if (!node) {
        FLogisticsService.clear();
        return;
    }
    const IWaybillSubscribesPtr owner = node->GetOwner();
    // The key joins company code and node ident: ABC and 12 give ABC_12. Without an owner it
    // begins with the underscore.
    const QString key = (owner ? owner->GetCompanyCode() : QString()) + u'_' + node->GetIdent();
    TJson options;
    IDBProvider &db = FDatabase ? *FDatabase : static_cast<IDBProvider &>(*GetPrintProvider());
    const QVariant val = db.QueryValue(QStringLiteral("SELECT val FROM top_attrs WHERE src_table = 'top_wlb_add' AND "
                                                      "src_key = :key AND type_id = 30"),
                                       {{QStringLiteral(":key"), key}});
    // The template's defaults stand in only when the query yields null. A stored value replaces
    // them as a whole; single options are not mixed.
    if (val.isNull()) {
        if (FTemplate)
            if (const TJson *defaults = FTemplate->GetExts().Find(QStringLiteral("Defaults")))
                options = *defaults;
    } else {
        options = TJson::Parse(val.toString());
    }
    // Without PackageBy the description set earlier stays.
    if (const TJson *packageBy = options.Find(QStringLiteral("PackageBy")))
        FPackageDescription = packageBy->AsString();

    TJson services = TJson::Object();
    // The loop starts from what the node offers, so stored options for a service or attribute it
    // does not have are dropped.
    for (const IWaybillLogisticsServicePtr &service : node->GetServices()) {
        const TJson *chosen = options.Find(service->GetIdent());
        if (!chosen)
            continue;
        for (const ILogisticsServiceAttrPtr &attr : service->GetAttrs()) {
            const TJson *value = chosen->Find(attr->GetIdent());
            if (!value)
                continue;
            TJson &member = services.ForcePath(service->GetIdent());
            switch (attr->GetValueType()) {
            case TLogisticsAttrValueType::latString:
                member.Set(QStringLiteral("value"), TJson(value->AsString()));
                break;
            case TLogisticsAttrValueType::latNumeric: {
                const double number = value->AsFloat();
                // Whole numbers are written as integers: 5.0 becomes 5, while 2.5 stays a
                // fraction. The limit lies below 2 to the power of 53, up to which a double holds
                // whole numbers exactly, and well inside qint64.
                if (value->IsInt() || (std::floor(number) == number && std::abs(number) < 9e15))
                    member.Set(QStringLiteral("value"), TJson(qint64(number)));
                else
                    member.Set(QStringLiteral("value"), TJson(number));
                break;
            }
            case TLogisticsAttrValueType::latEnum: {
                // Enum options have the form name=text, as LoadTemplateServices builds them, and
                // only the name is kept: 2=Evening gives 2. An empty name sets no value.
                const QString text = value->AsString();
                const QString name = text.section(u'=', 0, 0);
                if (!name.isEmpty())
                    member.Set(QStringLiteral("value"), TJson(name));
                break;
            }
            }
        }
    }
    // With nothing chosen this is the text of an empty object, not an empty string.
    FLogisticsService = QString::fromUtf8(services.ToUtf8(true));
}

void TWaybillPrintSettings::SaveSettings()
{
    TLocalSettings *settings = Settings();
    if (!settings || !FTemplate)
        return;
    const QString path = SettingsPath(FTemplate->GetCode());
    TJson entry = TJson::Object();
    // The shop is taken from the chosen branch rather than from FShop. Its account serves twice:
    // as recvShop and as the name of the member that holds the address id. LoadSettings follows
    // the same two steps back, so both sides must change together.
    const IWaybillSubscribesPtr owner = FBranchNode ? FBranchNode->GetOwner() : nullptr;
    const IShopItemPtr nodeShop = owner ? owner->GetShop() : nullptr;
    const QString account = nodeShop ? nodeShop->GetPlatformAccount() : QString();
    entry.Set(QStringLiteral("recvShop"), TJson(account));
    if (FBranchAddr) {
        TJson shop = TJson::Object();
        shop.Set(QStringLiteral("addrId"), TJson(FBranchAddr->GetId()));
        entry.Set(account, shop);
    }
    entry.Set(QStringLiteral("printer"), TJson(FPrinter));
    entry.Set(QStringLiteral("xOffset"), TJson(FOffset.x()));
    entry.Set(QStringLiteral("yOffset"), TJson(FOffset.y()));
    // Each logo is one bit, at the position of its enum value. Storing separate booleans keeps the
    // saved entry independent of the enum's order.
    entry.Set(QStringLiteral("topLogo"), TJson((FPrintLogos & (1u << quint8(TWaybillLogo::wlTop))) != 0));
    entry.Set(QStringLiteral("bottomLogo"), TJson((FPrintLogos & (1u << quint8(TWaybillLogo::wlBottom))) != 0));
    entry.Set(QStringLiteral("useNodeAddr"), TJson(FUseNodeAddr));
    TJson package = TJson::Object();
    package.Set(QStringLiteral("count"), TJson(FPackageCount));
    package.Set(QStringLiteral("description"), TJson(FPackageDescription));
    package.Set(QStringLiteral("goodsName"), TJson(FGoodsName));
    entry.Set(QStringLiteral("package"), package);
    // Without a paper the member is left out, and LoadSettings reads that as no paper.
    if (FPaper) {
        TJson paper = TJson::Object();
        paper.Set(QStringLiteral("width"), TJson(FPaper->GetWidth()));
        paper.Set(QStringLiteral("height"), TJson(FPaper->GetHeight()));
        entry.Set(QStringLiteral("paper"), paper);
    }
    settings->SetByPath(path, entry);
    settings->SaveLocalSettings();
}

// Accounts are looked up only on the template's own platform. An empty account or a missing
// template, platform or service gives null, which callers treat as no shop.
IShopItemPtr TWaybillPrintSettings::ShopOf(const QString &account) const
{
    const IShopPlatformServicePtr platform = FTemplate ? FTemplate->GetPlatform() : nullptr;
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops && !account.isEmpty() ? shops->ByPlatformAccount(account) : nullptr;
}

IWaybillSubscribesPtr TWaybillPrintSettings::SubscribesOf(const IShopItemPtr &shop) const
{
    if (!shop || !FTemplate)
        return nullptr;
    // An exception is logged and turned into null, so a failed read costs the choice of branch but
    // not the rest of the settings.
    try {
        const IWaybillShopServicePtr service = shop->GetWaybillService();
        return service ? service->GetSubscribes(FTemplate->GetCompanyCode()) : nullptr;
    } catch (const std::exception &e) {
        TLog::Error(SettingsArea, QStringLiteral("读取店铺 %1 的电子面单订购信息失败:%2").arg(shop->GetPlatformAccount(), ExceptionMessage(e)));
        return nullptr;
    }
}

// Takes the first address that matches accepts, in subscription order; if none does, the very
// first address is used. True therefore means that an address was found, not that it matched: with
// two nodes of two addresses each and no match, the first node's first address is chosen. False
// leaves the branch members untouched.
bool TWaybillPrintSettings::ChooseBranch(
    const std::function<bool(const IWaybillSubscribeItemPtr &, const TSplitAddress &)> &matches, bool assign)
{
    IWaybillSubscribeItemPtr chosenItem, fallbackItem;
    std::optional<TSplitAddress> chosen, fallback;
    for (int i = 0; FSubscribes && i < FSubscribes->GetCount() && !chosen; ++i) {
        const IWaybillSubscribeItemPtr item = FSubscribes->GetSubscribeItems(i);
        if (!item)
            continue;
        // Has to come before a node is chosen, since SetBranchNode reads the node's services.
        LoadTemplateServices(FTemplate, item);
        for (const TSplitAddress &address : item->GetSplitAddress()) {
            if (!fallback) {
                fallback = address;
                fallbackItem = item;
            }
            if (matches(item, address)) {
                chosen = address;
                chosenItem = item;
                break;
            }
        }
    }
    if (!chosen) {
        chosen = fallback;
        chosenItem = fallbackItem;
    }
    if (!chosen)
        return false;
    // With assign, SetBranchNode also rebuilds the service text and may replace the package
    // description. Without it only the two members change.
    if (assign) {
        SetBranchNode(chosenItem);
        SetBranchAddr(chosen);
    } else {
        FBranchNode = chosenItem;
        FBranchAddr = chosen;
    }
    return true;
}

void TWaybillPrintSettings::LoadSettings()
{
    // Cleared first, so an early return does not leave the previous template's true behind.
    FConfigReady = false;
    if (!FTemplate)
        return;
    TLocalSettings *settings = Settings();
    const QString path = SettingsPath(FTemplate->GetCode());
    // The ini file is read only when this template has no entry; the two sources are not mixed.
    if (!settings || !settings->Contains(path)) {
        LoadFromIni();
        return;
    }
    const TJson entry = settings->ItemByPath(path);
    FShop = ShopOf(entry.ValueByName(QStringLiteral("recvShop")));
    FPrinter = entry.ValueByName(QStringLiteral("printer"));
    FOffset = QPointF(float(entry.FloatByName(QStringLiteral("xOffset"))), float(entry.FloatByName(QStringLiteral("yOffset"))));
    FPrintLogos = 0;
    if (entry.BoolByName(QStringLiteral("topLogo")))
        FPrintLogos |= 1u << quint8(TWaybillLogo::wlTop);
    if (entry.BoolByName(QStringLiteral("bottomLogo")))
        FPrintLogos |= 1u << quint8(TWaybillLogo::wlBottom);
    FUseNodeAddr = entry.BoolByName(QStringLiteral("useNodeAddr"));
    // An entry without a count means one parcel.
    FPackageCount = int(entry.IntByPath(QStringLiteral("package.count"), 1));
    FPackageDescription = entry.ValueByPath(QStringLiteral("package.description"));
    FGoodsName = entry.ValueByPath(QStringLiteral("package.goodsName"));
    // The address id is stored under the shop's account, so it can be found only if the shop
    // itself was.
    QString addrId;
    if (FShop)
        if (const TJson *shop = entry.Find(FShop->GetPlatformAccount()))
            addrId = shop->ValueByName(QStringLiteral("addrId"));
    // A paper entry without measures falls back to 100 by 180, while no entry at all clears the
    // paper.
    if (const TJson *paper = entry.Find(QStringLiteral("paper")))
        FPaper = TBaseWaybillPaper::FindPaper(qint32(paper->IntByName(QStringLiteral("width"), 100)),
                                              qint32(paper->IntByName(QStringLiteral("height"), 180)));
    else
        FPaper.reset();
    if (!FSubscribes)
        FSubscribes = SubscribesOf(FShop);
    if (FSubscribes && !addrId.isEmpty()) {
        // Cleared before the choice, so a subscription list without any address ends with no
        // branch instead of the earlier one.
        FBranchNode.reset();
        FBranchAddr.reset();
        // Passes false to keep the package description read above, which SetBranchNode could
        // overwrite with the stored PackageBy.
        ChooseBranch([&addrId](const IWaybillSubscribeItemPtr &, const TSplitAddress &a) { return a.GetId() == addrId; }, false);
    }
}

// Sections and key names differ by platform, so a key read in one branch says nothing about the
// others. Only the paths that call ChooseBranch can end with FConfigReady true.
void TWaybillPrintSettings::LoadFromIni()
{
    TIniApi ini;
    const QString code = FTemplate->GetCode();
    const QString platform = PlatformCode(FTemplate);
    bool chosen = false;
    if (platform == QLatin1String("Top")) {
        FPackageCount = 1;
        if (code.contains(QLatin1String("Cluster"))) {
            // A parent-child waybill needs at least two parcels.
            int count = 0;
            // count starts at 0 so that the question is asked at least once. Entering 1, or text
            // such as abc that reads as 0, asks again; 4 ends the loop, and cancelling settles for
            // 2.
            while (count < 2) {
                QString value = QStringLiteral("2");
                if (!PrintEnginePrompts().Input(QStringLiteral("设置子母件包裹数"), QStringLiteral("包裹数(必需>=2)"), value, false)) {
                    count = 2;
                    break;
                }
                count = value.trimmed().toInt();
            }
            FPackageCount = count;
        }
        FShop = ShopOf(ini.ReadString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop")));
        FPrinter = ini.ReadString(code, QStringLiteral("AssignPrinter"));
        FOffset = QPointF(float(ini.ReadFloat(code, QStringLiteral("OffsetLeft"))), float(ini.ReadFloat(code, QStringLiteral("OffsetTop"))));
        FGoodsName = ini.ReadString(code, QStringLiteral("GoodsName"));
        FPrintLogos = 0;
        if (ini.ReadInteger(code, QStringLiteral("CpLogoUp")) == 1)
            FPrintLogos |= 1u << quint8(TWaybillLogo::wlTop);
        if (ini.ReadInteger(code, QStringLiteral("CpLogoDown")) == 1)
            FPrintLogos |= 1u << quint8(TWaybillLogo::wlBottom);
        FUseNodeAddr = ini.ReadBool(code, QStringLiteral("UseNodeAddr"));
        if (FShop) {
            const QString node = ini.ReadString(QStringLiteral("CaiNiaoPrint"), FShop->GetPlatformAccount() + QStringLiteral("_DefaultNode"));
            // The stored node has the form ident|full address. Everything after the first bar
            // belongs to the address, so A1|X|Y gives ident A1 and address X|Y.
            const QString ident = node.section(u'|', 0, 0);
            const QString full = node.section(u'|', 1);
            if (!FSubscribes)
                FSubscribes = SubscribesOf(FShop);
            chosen = ChooseBranch([&](const IWaybillSubscribeItemPtr &item, const TSplitAddress &a) {
                // Compares the full address text, not an id. If that text has changed since it was
                // stored, nothing matches and ChooseBranch falls back to the first address.
                return item->GetIdent() == ident && a.GetFullAddress() == full;
            }, true);
        }
    } else if (platform == QLatin1String("Jop")) {
        FPackageCount = 1;
        FPrintLogos = 0;
        FUseNodeAddr = false;
        // For codes that start with Jop only the last shop is read, with no branch, so
        // FConfigReady stays false.
        if (code.startsWith(QLatin1String("Jop"))) {
            FShop = ShopOf(ini.ReadString(QStringLiteral("JopHotPrint"), QStringLiteral("LastShop")));
        } else {
            FShop = ShopOf(ini.ReadString(QStringLiteral("JingDongPrint"), QStringLiteral("GuanLianShop")));
            const QString addrId = ini.ReadString(code, QStringLiteral("addrId"));
            FPrinter = ini.ReadString(code, QStringLiteral("printer"));
            FOffset = QPointF(float(ini.ReadFloat(code, QStringLiteral("xOffset"))), float(ini.ReadFloat(code, QStringLiteral("yOffset"))));
            const QString branch = ini.ReadString(code, QStringLiteral("branch"));
            if (!FSubscribes)
                FSubscribes = SubscribesOf(FShop);
            // Both the branch ident and the address id must match; one alone leads to the fallback
            // address.
            chosen = ChooseBranch([&](const IWaybillSubscribeItemPtr &item, const TSplitAddress &a) {
                return item->GetIdent() == branch && a.GetId() == addrId;
            }, true);
            // Has to follow ChooseBranch: with assign set, that call can rewrite FLogisticsService
            // through SetBranchNode and would replace the text made here.
            if (FTemplate->GetCompanyCode() == QLatin1String("SF"))
                FLogisticsService = SfServicesText(ini.ReadString(code, QStringLiteral("PAYMENT-TYPE")),
                                                   ini.ReadString(code, QStringLiteral("TIMED-DELIVERY")));
        }
    } else if (platform == QLatin1String("Pdd")) {
        FPackageCount = 1;
        const QString section = QStringLiteral("WaybillPrint");
        FShop = ShopOf(ini.ReadString(section, platform + QStringLiteral("_LastShop")));
        FPrinter = ini.ReadString(code, QStringLiteral("printer"));
        FOffset = QPointF(float(ini.ReadFloat(code, QStringLiteral("xOffset"))), float(ini.ReadFloat(code, QStringLiteral("yOffset"))));
        FPrintLogos = 0;
        if (ini.ReadBool(code, QStringLiteral("topLogo")))
            FPrintLogos |= 1u << quint8(TWaybillLogo::wlTop);
        if (ini.ReadBool(code, QStringLiteral("bottomLogo")))
            FPrintLogos |= 1u << quint8(TWaybillLogo::wlBottom);
        FUseNodeAddr = ini.ReadBool(code, QStringLiteral("UseNodeAddr"));
        if (FShop) {
            const QString addrId = ini.ReadString(section, platform + u'_' + FShop->GetPlatformAccount() + QStringLiteral("_DefaultNode"));
            if (!FSubscribes)
                FSubscribes = SubscribesOf(FShop);
            // The address id alone decides here, as no branch ident is stored with it.
            chosen = ChooseBranch([&](const IWaybillSubscribeItemPtr &, const TSplitAddress &a) { return a.GetId() == addrId; }, true);
        }
    } else if (!FTemplate->GetCompanyCode().startsWith(QLatin1String("Sf"))) {
        // Here the service text itself is stored and read directly instead of being derived from a
        // node. No branch is chosen on this path.
        FPrinter = ini.ReadString(code, QStringLiteral("Printer"));
        FPackageCount = ini.ReadInteger(code, QStringLiteral("PackageCount"), 1);
        FPackageDescription = ini.ReadString(code, QStringLiteral("PackageDescription"));
        FGoodsName = ini.ReadString(code, QStringLiteral("GoodsName"));
        FLogisticsService = ini.ReadString(code, QStringLiteral("LogisticsService"));
        FUseNodeAddr = ini.ReadBool(code, QStringLiteral("UseNodeAddr"));
    }
    // chosen is also true when ChooseBranch fell back to the first address, so ready means that an
    // address exists, not that the remembered one was found.
    FConfigReady = chosen && FBranchAddr.has_value();
}

// Maps the two stored words to numbers and puts them into a small JSON text: RECEIVER-PAY with
// NEXT-DAY gives {"expressPayMethod":2,"expressType":2}. Unknown or empty words give 1 for either
// number.
QString TWaybillPrintSettings::SfServicesText(const QString &paymentType, const QString &timedDelivery)
{
    static const QStringList methods = {QStringLiteral("ON-DELIVERY=1"), QStringLiteral("MONTHLY=1"),
                                        QStringLiteral("RECEIVER-PAY=2"), QStringLiteral("THIRD-PARTY-PAY=3")};
    QString pay = QStringLiteral("1");
    for (const QString &pair : methods)
        if (pair.section(u'=', 0, 0) == paymentType)
            pay = pair.section(u'=', 1);
    const QString type = timedDelivery == QLatin1String("NEXT-DAY") ? QStringLiteral("2") : QStringLiteral("1");
    // Both numbers come from the fixed values above and not from the input, so the text needs no
    // escaping.
    return QStringLiteral("{\"expressPayMethod\":") + pay + QStringLiteral(",\"expressType\":") + type + u'}';
}

// Builds services from the template's LogisticsService array and merges them into the node. A
// template without such an array leaves the node as it is. ChooseBranch calls this for each node
// it looks at, so it can run again on a node that already has its services.
void TWaybillPrintSettings::LoadTemplateServices(const IWaybillTemplatePtr &tpl, const IWaybillSubscribeItemPtr &item)
{
    if (!tpl || !item)
        return;
    const TJson *list = tpl->GetExts().Find(QStringLiteral("LogisticsService"));
    if (!list || !list->IsArray())
        return;
    TWaybillLogisticsServices services;
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        auto service = std::make_shared<TCustomWaybillLogisticsService>(item);
        service->SetIdent(entry.ValueByName(QStringLiteral("service_code")));
        service->SetDisplayName(entry.ValueByName(QStringLiteral("service_name")));
        service->SetDescription(entry.ValueByName(QStringLiteral("service_desc")));
        service->SetIsRequired(entry.BoolByName(QStringLiteral("required")));
        service->SetValueIdent(entry.ValueByName(QStringLiteral("value_ident"), QStringLiteral("value")));
        // The attributes come either as a plain array or wrapped in an object under
        // service_attribute_dto; both end up as the array read below. Any other shape gives a
        // service without attributes.
        const TJson *attrs = entry.Find(QStringLiteral("service_attributes"));
        if (attrs && attrs->IsObject())
            attrs = attrs->Find(QStringLiteral("service_attribute_dto"));
        // Hides the outer list until the end of this pass, so the JSON array cannot be reached by
        // that name below.
        TLogisticsServiceAttrs list;
        for (int k = 0; attrs && attrs->IsArray() && k < attrs->Count(); ++k) {
            const TJson &a = (*attrs)[k];
            auto attr = std::make_shared<TBaseWaybillLogisticsServiceAttr>(service);
            attr->SetIdent(a.ValueByName(QStringLiteral("attribute_code")));
            attr->SetDisplayName(a.ValueByName(QStringLiteral("attribute_name")));
            attr->SetRequired(a.BoolByName(QStringLiteral("required")));
            const TJson desc = ParseObject(a[QStringLiteral("type_desc")]);
            const QString type = a.ValueByName(QStringLiteral("attribute_type"));
            // The enum type is matched in any letter case, number only in lower case. Other types
            // keep the value type the attribute was created with.
            if (type.compare(QLatin1String("enum"), Qt::CaseInsensitive) == 0) {
                attr->SetValueType(TLogisticsAttrValueType::latEnum);
                const TJson *values = desc.Find(QStringLiteral("desc"));
                // The member name becomes the left part: a member 2 with the text Evening is
                // listed as 2=Evening, the form SetBranchNode takes apart again.
                for (int v = 0; values && v < values->Count(); ++v)
                    attr->GetValues()->append(values->NameAt(v) + u'=' + (*values)[v].AsString());
            } else if (type == QLatin1String("number")) {
                attr->SetValueType(TLogisticsAttrValueType::latNumeric);
                const TJson *min = desc.Find(QStringLiteral("min"));
                // A missing minimum is marked with NaN, which compares false with every number, so
                // test it with isnan. A missing maximum becomes a real number instead.
                attr->SetMinValue(min ? min->AsFloat() : std::numeric_limits<double>::quiet_NaN());
                const TJson *max = desc.Find(QStringLiteral("max"));
                attr->SetMaxValue(max ? max->AsFloat() : 4294967295.0);
            }
            list.push_back(attr);
        }
        service->SetAttrs(list);
        services.push_back(service);
    }
    item->MergeServices(services);
}
