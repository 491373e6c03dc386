/*
 * Turns one marketplace reply into a tree of couriers' branches, their value-added services and
 * the attributes of each service. The static Create fetches the reply and hands each courier to
 * LoadSubscription, which keeps the branches that pass the brand filter and has each kept one load
 * its services, which in turn load their attributes. Children receive a pointer to their parent
 * taken from weak_from_this, and that is empty while a constructor runs. Plain fields are
 * therefore read in the constructors, and children are made by a separate load call once the
 * parent is held by a shared pointer.
 */
#include "adapters/taobao/taobao_waybill_subscribes.h"

#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "runtime/log.h"

#include <cmath>
#include <limits>

namespace {

const QString TaobaoWaybillSubscribesLogTag = QStringLiteral("菜鸟电子面单");

// The marketplace writes its member names with underscores; they arrive in camel case.
const TJson &TaobaoWaybillSubscribesMember(const TJson &json, const char *snakeName)
{
    return json[SnakeToCamelCase(QString::fromLatin1(snakeName))];
}

// A missing path yields a shared null value instead of a null pointer, so the loops below can ask
// for Count() without a check. The static keeps that reference valid after the return; a found
// node lives only as long as the document it belongs to.
const TJson &Path(const TJson &json, const char *path)
{
    const TJson *node = json.ItemByPath(QString::fromLatin1(path));
    static const TJson none;
    return node ? *node : none;
}

qint32 IntMember(const TJson &json, const char *snakeName, qint32 def = 0)
{
    const TJson &value = TaobaoWaybillSubscribesMember(json, snakeName);
    return value.IsNull() ? def : qint32(value.AsInt64(def));
}

} // namespace

std::shared_ptr<TTaobaoShopLogisticsSubscribes> TTaobaoShopLogisticsSubscribes::Create(const IShopItemPtr &shop,
                                                                                       const QString &brandCode,
                                                                                       const QString &companyCode)
{
    // Must be a shared object before LoadSubscription runs, since the branches take their owner
    // from weak_from_this.
    auto list = std::make_shared<TTaobaoShopLogisticsSubscribes>(shop, brandCode, companyCode);
    THttpPairs params;
    if (!companyCode.isEmpty())
        params.push_back(HttpPair(QStringLiteral("cpCode"), companyCode, true, false, true));
    const TJson reply = shop->Rest(QStringLiteral("CainiaoWaybillIiSearch"), params);
    // Refers into reply, which therefore has to stay alive until the loop is done.
    const TJson &couriers = Path(reply, "waybillApplySubscriptionCols.waybillApplySubscriptionInfoList");
    for (int i = 0; i < couriers.Count(); ++i)
        list->LoadSubscription(&couriers[i]);
    return list;
}

TTaobaoShopLogisticsSubscribes::TTaobaoShopLogisticsSubscribes(const IShopItemPtr &shop, const QString &brandCode,
                                                               const QString &companyCode)
    : TBaseWaybillSubscribes(shop, companyCode, brandCode)
{
}

void TTaobaoShopLogisticsSubscribes::LoadSubscription(const TJson *courier)
{
    // Only the null case clears. A courier that is given adds to what is already there, which lets
    // Create call this once per courier.
    if (!courier) {
        Clear();
        return;
    }
    const QString companyCode = TaobaoWaybillSubscribesMember(*courier, "cp_code").AsString();
    // The clamp keeps the cast inside 0 to 4: a type of 7 becomes 4, and a missing one becomes 0.
    const auto nodeType = TLogisticsNodeType(qBound(0, IntMember(*courier, "cp_type"), 4));
    // The list answers for the last courier read; each branch keeps its own courier.
    SetIdent(companyCode);
    SetNodeType(nodeType);
    const auto self = std::dynamic_pointer_cast<IWaybillSubscribes>(weak_from_this().lock());
    const TJson &branches = Path(*courier, "branchAccountCols.waybillBranchAccountList");
    const QString brand = GetBrandCode();
    for (int i = 0; i < branches.Count(); ++i) {
        auto entry = std::make_shared<TTaobaoShopLogisticsSubscribeItem>(self, branches[i]);
        entry->SetCompany(companyCode, nodeType);
        const QString entryBrand = entry->GetBrandCode();
        // An empty filter also keeps branches whose own brand is empty, through the first
        // comparison. With the filter "" a branch marked "" or "default" stays and one marked "X"
        // goes; with "X" only the last of these stays.
        if (entryBrand == brand || brand == QLatin1String("*")
            || (brand.isEmpty() && entryBrand == QLatin1String("default"))) {
            // Runs after the filter, so services of rejected branches are not parsed, and after
            // make_shared, because the services need the entry as their owner.
            entry->LoadServices(branches[i]);
            Add(entry);
        }
    }
}

TTaobaoShopLogisticsSubscribeItem::TTaobaoShopLogisticsSubscribeItem(const IWaybillSubscribesPtr &owner,
                                                                     const TJson &json)
    : TBaseWaybillSubscribeItem(owner, json)
{
    SetSegment(TaobaoWaybillSubscribesMember(json, "segment_code").AsString());
    // The segment has to be set first, as it is part of the identifier: branch "571" in segment
    // "A" becomes "571(A)". Two entries with one branch code but different segments thus stay
    // apart.
    SetIdent(TaobaoWaybillSubscribesMember(json, "branch_code").AsString() + u'(' + GetSegment() + u')');
    SetBrandCode(json.ValueByName(QStringLiteral("brandCode")));
    SetDisplayName(TaobaoWaybillSubscribesMember(json, "branch_name").AsString());
    SetUsed(IntMember(json, "allocated_quantity"));
    SetCanceld(IntMember(json, "cancel_quantity"));
    SetPrinted(IntMember(json, "print_quantity"));
    SetRemain(IntMember(json, "quantity"));
    // A missing status reads as 1, whereas the missing quantities above read as 0.
    SetStatus(IntMember(json, "branch_status", 1));
    QStringList codes;
    const TJson &settlement = Path(json, "customerCodeList.string");
    for (int i = 0; i < settlement.Count(); ++i)
        codes << settlement[i].AsString();
    SetSettlementCodes(codes);
    std::vector<TSplitAddress> addresses;
    const TJson &list = Path(json, "shippAddressCols.addressDtoList");
    for (int i = 0; i < list.Count(); ++i)
        addresses.emplace_back(list[i].ValueByName(QStringLiteral("province")), list[i].ValueByName(QStringLiteral("city")),
                               list[i].ValueByName(QStringLiteral("district")), list[i].ValueByName(QStringLiteral("detail")));
    SetSplitAddress(addresses);
}

void TTaobaoShopLogisticsSubscribeItem::LoadServices(const TJson &json)
{
    const auto self = std::dynamic_pointer_cast<IWaybillSubscribeItem>(weak_from_this().lock());
    TWaybillLogisticsServices services;
    const TJson &list = Path(json, "serviceInfoCols.serviceInfoDtoList");
    for (int i = 0; i < list.Count(); ++i) {
        // The same JSON node is read twice: the constructor takes the plain fields, then LoadAttrs
        // builds the attributes with the finished service as owner.
        auto service = std::make_shared<TTaobaoShopLogisticsService>(self, list[i]);
        service->LoadAttrs(list[i]);
        services.push_back(service);
    }
    SetServices(services);
}

bool TTaobaoShopLogisticsSubscribeItem::GetSupportReservation() const
{
    // Relies on SetCompany having been called; before that the code is empty and the answer is
    // false.
    return FCompanyCode == QLatin1String("SF");
}

void TTaobaoShopLogisticsSubscribeItem::SetCompany(const QString &companyCode, TLogisticsNodeType nodeType)
{
    FCompanyCode = companyCode;
    FNodeType = nodeType;
}

TTaobaoShopLogisticsService::TTaobaoShopLogisticsService(const IWaybillSubscribeItemPtr &owner, const TJson &json)
    : TBaseWaybillLogisticsService(owner)
{
    SetIdent(TaobaoWaybillSubscribesMember(json, "service_code").AsString());
    SetDisplayName(TaobaoWaybillSubscribesMember(json, "service_name").AsString());
    SetIsGroup(false);
    SetDescription(TaobaoWaybillSubscribesMember(json, "service_desc").AsString());
    SetIsRequired(TaobaoWaybillSubscribesMember(json, "required").AsBool(false));
}

void TTaobaoShopLogisticsService::LoadAttrs(const TJson &json)
{
    const auto self = std::dynamic_pointer_cast<IWaybillLogisticsService>(weak_from_this().lock());
    TLogisticsServiceAttrs attrs;
    const TJson &list = Path(json, "serviceAttributes.serviceAttributeDtoList");
    for (int i = 0; i < list.Count(); ++i) {
        try {
            attrs.push_back(std::make_shared<TTaobaoLogisticsServiceAttr>(self, list[i]));
        } catch (const EShopException &e) {
            // One attribute the marketplace describes badly must not cost the seller every subscription:
            // it is kept as if it came without a description.
            TLog::Error(TaobaoWaybillSubscribesLogTag, QStringLiteral("增值服务 %1 的属性 %2 描述无效：%3")
                                    .arg(GetIdent(), TaobaoWaybillSubscribesMember(list[i], "attribute_code").AsString(), e.Message()));
            // Works on a copy because the list is read-only. Without the description the second
            // construction skips the parsing, so the same error cannot come up again.
            TJson plain = list[i];
            plain.Remove(SnakeToCamelCase(QStringLiteral("type_desc")));
            attrs.push_back(std::make_shared<TTaobaoLogisticsServiceAttr>(self, plain));
        }
    }
    SetAttrs(attrs);
}

TTaobaoLogisticsServiceAttr::TTaobaoLogisticsServiceAttr(const IWaybillLogisticsServicePtr &owner, const TJson &json)
    : TBaseWaybillLogisticsServiceAttr(owner)
{
    SetIdent(TaobaoWaybillSubscribesMember(json, "attribute_code").AsString());
    SetDisplayName(TaobaoWaybillSubscribesMember(json, "attribute_name").AsString());
    const TJson &descText = TaobaoWaybillSubscribesMember(json, "type_desc");
    TJson desc;
    const bool hasDesc = !descText.IsNull();
    if (hasDesc) {
        QString error;
        // The identifier is set above so that this error can name the attribute. LoadAttrs catches
        // it and builds the attribute once more without the description.
        if (!desc.TryParse(descText.AsString().toUtf8(), &error))
            RaiseShopError(-2, QStringLiteral("增值服务属性 %1 的类型描述不是有效的JSON：%2").arg(GetIdent(), error),
                           descText.AsString());
        SetRequired(desc.BoolByName(QStringLiteral("required")));
    }
    const QString type = TaobaoWaybillSubscribesMember(json, "attribute_type").AsString().toLower();
    if (type == QLatin1String("enum")) {
        SetValueType(TLogisticsAttrValueType::latEnum);
        // Each member of the inner "desc" becomes one "name=text" line: {"1":"A","2":"B"} gives
        // "1=A" and "2=B". Without a description the list of choices gets nothing.
        if (hasDesc)
            if (const TJson *values = desc.Find(QStringLiteral("desc")))
                for (int i = 0; i < values->Count(); ++i)
                    GetValues()->append(values->NameAt(i) + u'=' + (*values)[i].AsString());
    } else if (type == QLatin1String("number")) {
        SetValueType(TLogisticsAttrValueType::latNumeric);
        if (hasDesc) {
            // A missing minimum is marked by NaN and SetMinValue is then not called, while a
            // missing maximum falls back to 4294967295. So {"max":10} sets the upper bound to 10
            // and leaves the lower one open. Without any description neither bound is touched.
            const TJson &min = desc["min"];
            const TJson &max = desc["max"];
            SetMinVal(min.IsNull() ? std::numeric_limits<double>::quiet_NaN() : min.AsFloat());
            SetMaxVal(max.IsNull() ? 4294967295.0 : max.AsFloat());
            if (!std::isnan(GetMinVal()))
                SetMinValue(GetMinVal());
            SetMaxValue(GetMaxVal());
        }
    } else {
        // Unknown and missing types end up here too and are treated as text.
        SetValueType(TLogisticsAttrValueType::latString);
    }
}
