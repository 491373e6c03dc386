/*
 * Answers the functions that a report template calls while a waybill prints. Register announces
 * the function names to the report engine and routes its calls to Call, which first tries
 * CallActive, using the order the processor is printing. When that order cannot answer,
 * CallDatabase runs the same function against the local database on the provider's worker. A true
 * from CallActive is final even if the value is empty, so a text switched off in the settings
 * stays blank instead of being fetched from the database.
 */
#include "print_engine/fast_print/report_helper.h"

#include "data/table_api.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/invoice.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_order_texts.h"
#include "report/report_engine.h"

namespace {
// The order itself comes first, then its sub-orders, so numbering in the texts below starts with
// the main order. The order must not be null, as callers dereference every entry.
std::vector<IOrderItemPtr> WithSubOrders(const IOrderItemPtr &order)
{
    std::vector<IOrderItemPtr> all{order};
    for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
        all.push_back(sub);
    return all;
}

// The default applies when the argument is absent or an invalid variant; a value that is present,
// even an empty string, is converted and overrides it.
bool BoolArg(const QVariantList &a, int i, bool def)
{
    return i < a.size() && a[i].isValid() ? a[i].toBool() : def;
}
}  // namespace

TfrxReportHelper::TfrxReportHelper(ILocalWaybillPrintProcessor &processor, std::shared_ptr<IPrintProvider> provider,
                                   std::optional<TPrintSettings> settings)
    : FProcessor(processor), FProvider(std::move(provider)), FSettings(settings ? *settings : TPrintSettings::Read())
{
    if (FSettings.OrderListEnabled) {
        // The line format is assembled once, here. With format "[商家编码]", delimiter ";", wrapping,
        // the sequence number and the title fallback all on, it becomes "[打印序号][商家编号或标题];"
        // followed by a line break. The first replacement leaves "[二级商家编码]" alone because its
        // search text includes the opening bracket. With the order list disabled the format stays
        // empty, which OrderList takes as off.
        FOrderListFormat = FSettings.OrderListFormat + FSettings.OrderListDelimiter;
        if (!FSettings.OrderListNotWrap)
            FOrderListFormat += QStringLiteral("\r\n");
        if (FSettings.OrderListFrontXuhao)
            FOrderListFormat = QStringLiteral("[打印序号]") + FOrderListFormat;
        if (FSettings.TitleIfOuterIidEmpty)
            FOrderListFormat.replace(QStringLiteral("[商家编码]"), QStringLiteral("[商家编号或标题]"));
        if (FSettings.OuterIidIfOuterSidEmpty)
            FOrderListFormat.replace(QStringLiteral("[二级商家编码]"), QStringLiteral("[二级商家编码或商家编码]"));
        FOrderListSortFields = FSettings.LogisticsCompanyOrderByField;
    }
}

// The handler captures this helper and FEngine keeps a plain pointer to the engine, neither owning
// the other. The helper must outlive the engine's last function call, and the engine must outlive
// the helper's last use of FEngine.
void TfrxReportHelper::Register(TReportEngine &engine)
{
    // One catalogue with the print data's user functions: the same names mean the same values.
    const TJson catalogue = TJson::Parse(TPrintApi::GetFunJson());
    for (int i = 0; i < catalogue.Count(); ++i)
        engine.RegisterFunction(catalogue[i].ValueByName(QStringLiteral("FuncName")),
                                catalogue[i].ValueByName(QStringLiteral("Category")),
                                catalogue[i].ValueByName(QStringLiteral("Description")));
    FEngine = &engine;
    engine.SetFunctionHandler([this](const QString &name, const QVariantList &arguments) { return Call(name, arguments); });
}

// Once registered, a name the engine does not know gives an invalid variant, and a wrong argument
// count raises before anything is evaluated. Without Register there is no declaration to check
// against, so the call goes straight to evaluation.
QVariant TfrxReportHelper::Call(const QString &name, const QVariantList &arguments)
{
    if (FEngine) {
        const TReportFunctionDecl *decl = const_cast<TReportEngine *>(FEngine)->Functions().Find(name);
        if (!decl)
            return QVariant();
        if (int(decl->Params.size()) != arguments.size())
            RaiseShopError(-1, QStringLiteral("%1 函数的参数个数不正确，期望:%2，实际:%3").arg(name).arg(decl->Params.size()).arg(arguments.size()));
    }
    QVariant result;
    if (CallActive(name, arguments, result))
        return result;
    return CallDatabase(name, arguments);
}

QVariant TfrxReportHelper::CallDatabase(const QString &name, const QVariantList &arguments)
{
    // The print data's functions answer from the local database, on the engine's worker and connection.
    QVariant result;
    const TPrintSettings settings = FSettings;
    // The job writes to result and reads other locals by reference, so this relies on
    // RunOnConnection returning only after the job has ended.
    FProvider->RunOnConnection([&](TDbConnection &db) {
        TPrintApi api(&db);
        api.SetUserId(TableApiSession::CurrentUserId());
        api.SetSettings(settings);
        result = api.MyUserFunAddFrx(name, arguments);
    });
    return result;
}

// Only the main order's group number is compared, after trimming the argument. Null means the
// report asks about some other order, or none is active, and sends the call to the database.
IOrderItemPtr TfrxReportHelper::ActiveOfGroup(const QVariant &group) const
{
    const IOrderItemPtr active = FProcessor.GetActiveOrder();
    return active && active->GetGroupNo() == group.toString().trimmed() ? active : nullptr;
}

// Sub-orders count too, so a report can ask for one order out of a merged waybill. The number must
// match exactly; it is not trimmed here.
IOrderItemPtr TfrxReportHelper::ActiveOfTid(const QString &tid) const
{
    const IOrderItemPtr active = FProcessor.GetActiveOrder();
    if (!active)
        return nullptr;
    for (const IOrderItemPtr &order : WithSubOrders(active))
        if (order->GetSerialNo() == tid)
            return order;
    return nullptr;
}

// Every order gets an entry, even without a message: "hi" and an empty message give "(1) hi;(2)
// ;". Order numbers replace the counters only when the setting asks for them and autoMerge is off.
QString TfrxReportHelper::BuyerMessages(const IOrderItemPtr &order, bool autoMerge) const
{
    if (!FSettings.BuyerMessageEnabled)
        return QString();
    QString text;
    int n = 0;
    for (const IOrderItemPtr &o : WithSubOrders(order)) {
        const QString message = o->GetRemark();
        if (FSettings.MemoWithTid && !autoMerge)
            text += o->GetSerialNo() + u' ' + message + u';';
        else
            text += QStringLiteral("(%1) ").arg(++n) + message + u';';
    }
    return text;
}

// Empty memos are skipped, and with autoMerge so are repeats. The number counts memos written, not
// orders: "a", "", "a", "b" give "(1) a;(2) b;" merged and "(1) a;(2) a;(3) b;" unmerged.
QString TfrxReportHelper::SellerMemos(const IOrderItemPtr &order, bool autoMerge) const
{
    if (!FSettings.SellerMemoEnabled)
        return QString();
    QString text;
    QStringList written;
    for (const IOrderItemPtr &o : WithSubOrders(order)) {
        const QString memo = o->GetSellerRemark();
        if (memo.isEmpty() || (autoMerge && written.contains(memo)))
            continue;
        written << memo;
        text += FSettings.MemoWithTid ? o->GetSerialNo() + u' ' + memo + u';' : QStringLiteral("(%1) ").arg(written.size()) + memo + u';';
    }
    return text;
}

// A lone order gives "(1) x" without a closing semicolon, or nothing when its value is empty. With
// several orders each one keeps its place, so "x" and an empty value give "(1) x;(2) ;".
QString TfrxReportHelper::CustomMemos(const IOrderItemPtr &order, const std::function<QString(const IOrderItemPtr &)> &valueOf,
                                      bool) const
{
    const std::vector<IOrderItemPtr> all = WithSubOrders(order);
    if (all.size() == 1) {
        const QString memo = valueOf(order);
        return memo.isEmpty() ? QString() : QStringLiteral("(1) ") + memo;
    }
    QString text;
    int n = 0;
    for (const IOrderItemPtr &o : all)
        text += QStringLiteral("(%1) ").arg(++n) + valueOf(o) + u';';
    return text;
}

QString TfrxReportHelper::OrderList(const IOrderItemPtr &order, bool autoMerge) const
{
    if (FOrderListFormat.isEmpty())
        return QString();
    TWaybillOrderTexts texts;
    texts.SetOrderListTemplate(FOrderListFormat);
    TFieldSorts fields;
    ParseSortFields(FOrderListSortFields, fields);
    for (TFieldSort &field : fields)
        field.Name = field.Name.toLower();
    texts.SetSortFields(fields);
    // Equal lines print as one only when they are sorted and merging was asked for; without sort fields
    // the lines keep the goods' order.
    texts.SetMergeOrderList(fields.empty() || !autoMerge);
    QString text;
    texts.GetOrderList(order, text);
    return text;
}

// Returns false to hand the call to the database and true when result holds the answer. Names are
// compared in lower case, so a template may write them in any case. The waybill functions come
// first because they need no order number and answer even when no order is active.
bool TfrxReportHelper::CallActive(const QString &name, const QVariantList &a, QVariant &result)
{
    const QString key = name.toLower();
    const IOrderItemPtr active = FProcessor.GetActiveOrder();
    // Functions of the waybill being printed.
    if (key == QLatin1String("getpackagetext")) {
        // Package 2 of 3 prints as "2-3"; a single-package waybill prints nothing.
        result = active && active->GetPackageCount() > 1 ? QStringLiteral("%1-%2").arg(FPackageIndex).arg(active->GetPackageCount()) : QString();
        return true;
    }
    if (key == QLatin1String("getprintextattr")) {
        result = FExtAttrs.ValueByPath(a.value(0).toString());
        return true;
    }
    if (key == QLatin1String("getparentlogisticsno")) {
        result = active ? active->GetLogisticsNo().section(u',', 0, 0) : QString();
        return true;
    }
    if (key == QLatin1String("getcurrentlogisticsno")) {
        const QString all = active ? active->GetLogisticsNo() : QString();
        // Sections count from 0, and section 0 is what getparentlogisticsno returns. With "P,A,B"
        // and package index 1 this gives "A"; an index past the end gives empty text. A
        // single-package order returns its number text whole.
        result = active && active->GetPackageCount() > 1 ? all.section(u',', FPackageIndex, FPackageIndex) : all;
        return true;
    }
    if (key == QLatin1String("getpackageindex")) {
        result = FPackageIndex;
        return true;
    }
    if (key == QLatin1String("getpackagecount")) {
        result = active ? active->GetPackageCount() : 0;
        return true;
    }
    // By order number.
    if (key.endsWith(QLatin1String("bytid"))) {
        const IOrderItemPtr order = ActiveOfTid(a.value(0).toString());
        if (!order)
            return false;
        if (key == QLatin1String("mysellerflagbytid"))
            result = TWaybillOrderTexts::FlagName(order->GetFlag()) + QStringLiteral("色");
        else if (key == QLatin1String("mybuyermessagebytid"))
            result = order->GetRemark();
        else if (key == QLatin1String("mysellermemobytid"))
            result = order->GetSellerRemark();
        else
            return false;
        return true;
    }
    // By group number.
    const IOrderItemPtr order = a.isEmpty() ? nullptr : ActiveOfGroup(a.value(0));
    if (!order)
        return false;
    // Merging is on unless the second argument says otherwise.
    const bool merge = BoolArg(a, 1, true);
    if (key == QLatin1String("mysellerflag")) {
        QString text;
        TWaybillOrderTexts::GetSellerFlagText(order, text);
        result = text;
    } else if (key == QLatin1String("mybuyermessage")) {
        result = BuyerMessages(order, merge);
    } else if (key == QLatin1String("mysellermemo")) {
        result = SellerMemos(order, merge);
    } else if (key == QLatin1String("myorderlist")) {
        // The second argument is read again because here a missing value means no merging, the
        // opposite of merge above.
        result = OrderList(order, BoolArg(a, 1, false));
    } else if (key == QLatin1String("myorderrecordcount")) {
        // Counts goods lines, not pieces, over the order and its sub-orders; an order without a
        // goods list adds 0.
        int lines = 0;
        for (const IOrderItemPtr &o : WithSubOrders(order))
            lines += o->GetGoodsList() ? o->GetGoodsList()->GetCount() : 0;
        result = lines;
    } else if (key == QLatin1String("mygiftitemname")) {
        QString text;
        int n = 0;
        for (const IOrderItemPtr &o : WithSubOrders(order)) {
            const QString gift = o->GetTags().Values(QStringLiteral("top_gift_item_name"));
            // Only orders with a gift use up a number: gifts X and Y on the first and third orders
            // give "(1)X;(2)Y;".
            if (!gift.isEmpty())
                text += QStringLiteral("(%1)").arg(++n) + gift + u';';
        }
        result = text;
    } else if (key == QLatin1String("myitemmealid")) {
        QStringList ids;
        for (const IOrderItemPtr &o : WithSubOrders(order)) {
            const QString id = o->GetTags().Values(QStringLiteral("top_item_meal_id"));
            if (!id.isEmpty())
                ids << id;
        }
        result = ids.join(u',');
    } else if (key == QLatin1String("mycustommemo")) {
        result = CustomMemos(order, [](const IOrderItemPtr &o) { return o->GetTags().Values(QStringLiteral("top_custom_memo")); }, merge);
    } else if (key == QLatin1String("myinvoiceinfo")) {
        result = CustomMemos(order, [](const IOrderItemPtr &o) { return o->GetInvoice() ? o->GetInvoice()->ToString() : QString(); }, merge);
    } else if (key == QLatin1String("mytidlist")) {
        QStringList ids;
        for (const IOrderItemPtr &o : WithSubOrders(order))
            ids << o->GetSerialNo();
        result = ids.join(u',');
    } else if (key == QLatin1String("mybuyerdizhi")) {
        // The parts are joined without separators and come from the main order alone.
        result = order->GetProvince() + order->GetCity() + order->GetCounty() + order->GetTownship() + order->GetAddress();
    } else if (key == QLatin1String("mysellernick")) {
        const IShopItemPtr shop = order->GetShop();
        // The messaging id is preferred, the platform account stands in when it is empty, and an
        // order without a shop gives empty text.
        result = shop ? shop->GetIMUserId().isEmpty() ? shop->GetPlatformAccount() : shop->GetIMUserId() : QString();
    } else if (key == QLatin1String("myfulldatoubi")) {
        const QString shortAddress = order->GetTags().Values(QStringLiteral("top_short_address"));
        if (shortAddress.isEmpty())
            return false;  // the routing table of the database decides
        const QString centre = order->GetTags().Values(QStringLiteral("top_package_center_name"));
        result = centre.isEmpty() ? shortAddress : centre + u' ' + shortAddress;
    } else {
        return false;
    }
    return true;
}
