/*
 * Gives back the waybill numbers of the orders locked by the current user and blanks the print
 * data of their groups, in two ways. The parallel run reads and filters rows on the calling
 * thread, hands the rest to a job group, and receives the workers' results through a locked list
 * which the calling thread empties. The sequential run does everything in one loop. In both, the
 * group clearing, log, counters and callbacks stay on the thread that called Start. A shop has to
 * be chosen first: Nick for the parallel run, SetShopService and then ShopIndex for the sequential
 * one.
 */
#include "print_windows/numbers/waybill_cancel_controller.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/session/vlm_helper.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_service.h"
#include "print_engine/data/print_api.h"
#include "runtime/json.h"
#include "runtime/workers.h"

#include <QSet>
#include <QThread>

namespace {

const QString CancelTopKind = QStringLiteral("Top");

// A null connection means the client's main one. It is resolved at each use, not stored, so a
// controller built without a connection does not touch the main one until it needs it.
TDbConnection &CancelDb(TDbConnection *db)
{
    return db ? *db : TfrmClientDm::Instance().MainConnection();
}

// The recycled group's waybill data cleared, as a print's marks are written.
void CancelClearGroup(TDbConnection &db, qint64 group)
{
    // The write is addressed by group number, not by waybill number. A group that gives back two
    // numbers in the sequential run is therefore written twice with the same blanks.
    TPrintApi(&db).MarkAfterHotOutSidByXuHao(group, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                                             QString(), QString(), QString(), QString(), QString(), TPrintTypeEnum::NoneHot,
                                             QString(), QString(), QString());
}

// The usage statistic of a run: the numbers given back count against the prints, in all and per courier.
void CancelReportStatics(const QString &platform, int total, const QHash<QString, int> &byCompany)
{
    // Without a session helper the figures are still reported, under an empty user name.
    IVlmHelper *helper = IVlmHelper::Current();
    const QString user = helper ? helper->GetUserName() : QString();
    // Counts go out negated. With 5 numbers given back, 3 by courier A and 2 by courier B, the
    // calls carry -5 for the platform, -3 for platform.A and -2 for platform.B.
    ShopPlatformServices().ReportStatics(user, QStringLiteral("Prints"), platform, -total);
    for (auto it = byCompany.cbegin(); it != byCompany.cend(); ++it)
        ShopPlatformServices().ReportStatics(user, QStringLiteral("Prints"), platform + u'.' + it.key(), -it.value());
}

} // namespace

// ---- Cainiao, in parallel ------------------------------------------------------------------------------

struct TWlbCaiNiaoCancelController::TRow {
    // Shared by all orders printed on one waybill. Together with OutSid it forms the key that
    // keeps a number from being queued twice.
    qint64 Group = 0;
    QString Tid, BuyerNick, OutSid, ShopKind, CompanyCode;
    IShopItemPtr Shop;
    IOrderItemPtr Order;
};

TWlbCaiNiaoCancelController::TWlbCaiNiaoCancelController(TDbConnection *db, std::function<void(const QString &)> inform)
    : FDb(db), FInform(std::move(inform))
{
}

TDbConnection &TWlbCaiNiaoCancelController::Db() const
{
    return CancelDb(FDb);
}

// Fills the shop list and preselects Nick from the ini setting. Start reads Nick again, so the
// caller may replace it between the two calls.
void TWlbCaiNiaoCancelController::Open()
{
    FShops = TShopApi(&Db()).GetSellerNickListByShopKind(CancelTopKind).split(u',', Qt::SkipEmptyParts);
    Nick = TIniApi().ReadString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"));
}

// The progress counter doubles as the line number in the log: the fourth message is written as "4"
// directly followed by its text. FLog, FProgress and OnChanged have no lock, so workers must go
// through Post instead of calling this.
void TWlbCaiNiaoCancelController::AddLine(const QString &text)
{
    ++FProgress;
    FLog += QString::number(FProgress) + text + QStringLiteral("\r\n");
    if (OnChanged)
        OnChanged();
}

// The workers' way to report. Group 0, the default, delivers a log line alone; any other group
// tells Drain that the number was given back and the group has to be cleared.
void TWlbCaiNiaoCancelController::Post(const QString &line, qint64 group, const QString &companyCode)
{
    QMutexLocker guard(&FResultsLock);
    FResults.push_back({line, group, companyCode});
}

// Runs on the thread of Start and turns posted results into database writes, counts and log lines.
// Recycle itself makes no use of Db(), which keeps the controller's connection on one thread.
void TWlbCaiNiaoCancelController::Drain()
{
    std::vector<TResult> results;
    {
        // The lock is held just for the swap. Clearing groups and calling OnChanged happen after
        // it is released, so a slow write or repaint does not hold up workers that want to post.
        QMutexLocker guard(&FResultsLock);
        results.swap(FResults);
    }
    for (const TResult &result : results) {
        // The group is cleared before its line is logged, so a success shown to the user already
        // has its marks removed.
        if (result.Group != 0) {
            CancelClearGroup(Db(), result.Group);
            ++FRecycled;
            ++FByCompany[result.CompanyCode];
        }
        AddLine(result.Line);
    }
}

// Runs in four steps: find the printing shop, filter the locked orders into rows, let workers
// recycle them while this thread drains and pumps messages, then drain once more and report. It
// returns after the workers are done, because their jobs capture this.
void TWlbCaiNiaoCancelController::Start()
{
    // ProcessMessages can dispatch another start request while a run is still on the stack. That
    // nested call must leave here, before the resets below wipe the log and counters in use.
    if (FRunning)
        return;
    FRunning = true;
    // Resets FRunning on every way out, the early return for a missing shop and exceptions
    // included. Otherwise one failed run would block all later ones.
    struct TEnd {
        bool &running;
        ~TEnd() { running = false; }
    } end{FRunning};
    // A stop from an earlier run is forgotten here, so a stop request counts only when it arrives
    // after this point.
    FIsStop = false;
    FLog.clear();
    FProgress = FProgressMax = FRecycled = 0;
    FByCompany.clear();
    const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(CancelTopKind);
    const IShopServicePtr taobaoShops = taobao ? taobao->GetShopService() : nullptr;
    FPrintShop = taobaoShops ? taobaoShops->ByPlatformAccount(Nick.trimmed()) : nullptr;
    if (!FPrintShop) {
        if (FInform)
            FInform(QStringLiteral("指定的店铺 %1 没有找到，尝试重启后再试。").arg(Nick.trimmed()));
        return;
    }
    const QString uid = TTradeApi(&Db()).UserId();
    TAqApi q(Db());
    // The second condition on top_lock_uid matters when the user id is empty: without it the query
    // would pick up the orders nobody has locked.
    q.SetSql(QStringLiteral("select top_xuhao,top_tid,top_buyer_nick,top_out_sid,top_shop_kind,top_company_code,top_print_shop,"
                            "top_seller_nick,top_status from top_trade where top_lock_uid = :uid and top_lock_uid <> '' "
                            "order by top_print_shop,top_out_sid"))
        .Bind(":uid", uid)
        .Open();
    std::vector<std::shared_ptr<TRow>> rows;
    IShopPlatformServicePtr platform;
    QString platformKind;
    QSet<QString> queued;
    const QString dashes = QStringLiteral("----------");
    for (; !q.Eof(); q.Next()) {
        ++FProgressMax;
        auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        auto row = std::make_shared<TRow>();
        row->Group = q.FieldByName(QStringLiteral("top_xuhao")).AsInt64();
        row->Tid = f("top_tid");
        row->BuyerNick = f("top_buyer_nick");
        row->OutSid = f("top_out_sid");
        row->ShopKind = f("top_shop_kind");
        row->CompanyCode = f("top_company_code");
        const QString printShop = f("top_print_shop");
        const QString head = dashes + row->BuyerNick + dashes + row->OutSid + dashes;
        // An order without a recorded print shop is let through. One printed by another shop is
        // refused, and the lookup below merely picks the message: a known Taobao shop is named as
        // a mismatch, an unknown one means the number is not a Cainiao number.
        if (!printShop.isEmpty() && printShop != FPrintShop->GetPlatformAccount()) {
            if (taobaoShops->ByPlatformAccount(printShop))
                AddLine(head + QStringLiteral("回收失败:打单店铺 ") + printShop + QStringLiteral(" 与当前店铺不一致。") + dashes
                        + QStringLiteral("自动跳过"));
            else
                AddLine(head + QStringLiteral("回收失败:该单号非菜鸟电子面单号。"));
            continue;
        }
        // Keeps the platform of the previous row, so a run of orders from one platform needs a
        // single lookup.
        if (!platform || platformKind != row->ShopKind) {
            platform = ShopPlatformServices().ByCode(row->ShopKind);
            platformKind = row->ShopKind;
        }
        if (!platform) {
            AddLine(head + QStringLiteral("回收失败: 打单店铺 ") + printShop + QStringLiteral(" 所属平台不受支持。"));
            continue;
        }
        const IShopServicePtr shops = platform->GetShopService();
        row->Shop = shops ? shops->ByPlatformAccount(f("top_seller_nick")) : nullptr;
        if (!row->Shop) {
            AddLine(head + QStringLiteral("回收失败: 订单店铺 ") + f("top_seller_nick") + QStringLiteral(" 未找到。\r\n") + dashes
                    + QStringLiteral("自动跳过"));
            continue;
        }
        // Orders without a number are passed over without a log line, though they were counted in
        // FProgressMax.
        if (row->OutSid.isEmpty())
            continue;
        // The orders of one group share its number: it is given back once.
        if (queued.contains(QString::number(row->Group) + u'|' + row->OutSid))
            continue;
        // The key holds the whole OutSid text. Two orders of group 7 with "111,222" share the key
        // "7|111,222" and become one row, whose numbers are later cancelled in a single call.
        queued.insert(QString::number(row->Group) + u'|' + row->OutSid);
        // Orders are built here, before the workers start, and each row has its own object. A
        // worker can then set the courier on its order without touching another row's.
        row->Order = row->Shop->GetOrderService()->CreateOrder(row->Tid);
        if (auto base = std::dynamic_pointer_cast<TBaseOrderItem>(row->Order))
            base->SetBuyerNick(row->BuyerNick);
        row->Order->SetLogisticsNo(row->OutSid);
        row->Order->SetGroupNo(QString::number(row->Group));
        // Carries the courier code to Recycle, which reads it back from the order's tags.
        row->Order->GetTags().SetValue(QStringLiteral("companyCode"), row->CompanyCode);
        rows.push_back(row);
    }
    TJobGroup group;
    for (const auto &row : rows)
        group.Add([this, row](TJob &) { Recycle(row); });
    group.Run(MaxWorkers);
    // Polls instead of blocking, so results appear and a stop can be taken while the workers run.
    // The 20 ms pause keeps the loop from spinning.
    while (!group.WaitFor(0)) {
        Drain();
        if (ProcessMessages)
            ProcessMessages();
        QThread::msleep(20);
    }
    // Picks up results posted between the last drain inside the loop and the end of the final job.
    Drain();
    if (FIsStop)
        FLog += QStringLiteral("===============程序停止===============\r\n");
    // Progress counts log lines, not orders, and falls short when orders were skipped in silence
    // or as duplicates. It is set to the maximum so that the bar ends full.
    FProgress = FProgressMax;
    CancelReportStatics(CancelTopKind, FRecycled, FByCompany);
    if (OnChanged)
        OnChanged();
}

// Runs on a worker: checks courier, pickup state and stop flag in that order, then cancels. Its
// outcome leaves through Post, and of the state shared between workers it reads just FPrintShop,
// which Start sets beforehand, and the atomic FIsStop.
void TWlbCaiNiaoCancelController::Recycle(const std::shared_ptr<TRow> &row)
{
    const QString dashes = QStringLiteral("----------");
    const QString head = dashes + row->BuyerNick + dashes + row->OutSid + dashes;
    const QString code = row->Order->GetTags().Values(QStringLiteral("companyCode"));
    // The courier is looked up in Taobao's list whatever platform the order came from, since the
    // number was issued through the Taobao print shop.
    const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(CancelTopKind);
    const ILogisticsServicePtr couriers = taobao ? taobao->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->ByCode(code) : nullptr;
    if (!courier) {
        Post(head + QStringLiteral("回收失败: 指定快递代码 ") + code + QStringLiteral(" 对应的快递公司未找到。") + dashes + QStringLiteral("自动跳过"));
        return;
    }
    // A parcel the courier has picked up keeps its number.
    if (const IWaybillShopServicePtr own = row->Shop->GetWaybillService(); own && row->ShopKind == CancelTopKind) {
        try {
            const TWaybillState state = own->GetWaybillState(row->Order);
            // A parcel of several numbers is collected when the courier has any of them.
            const QStringList numbers = row->OutSid.split(u',', Qt::SkipEmptyParts);
            // The state counts only if it speaks of one of this row's numbers. For "111,222" a
            // collected "222" keeps both from being given back, while an answer about "333" is
            // ignored.
            if (!state.WaybillCode.isEmpty() && numbers.contains(state.WaybillCode) && state.Collected) {
                Post(head + QStringLiteral("回收失败: 物流已揽件，不能回收。") + dashes + QStringLiteral("自动跳过"));
                return;
            }
        } catch (const std::exception &e) {
            Post(head + QStringLiteral("回收失败: ") + ExceptionMessage(e) + dashes + QStringLiteral("自动跳过"));
        }
    }
    // A stop gives back no further number, also of the orders already handed to a worker.
    if (FIsStop) {
        Post(head + QStringLiteral("已停止回收，未回收"));
        return;
    }
    row->Order->SetLogisticsCompany(courier);
    try {
        // The cancel goes through the shop that printed the waybill, whereas the pickup state was
        // asked of the shop that owns the order. The two can differ.
        const IWaybillShopServicePtr service = FPrintShop->GetWaybillService();
        if (service && service->CancelWaybill(courier->GetCode(), row->OutSid))
            Post(head + QStringLiteral("回收成功"), row->Group, courier->GetCode());
        else
            Post(head + QStringLiteral("回收失败：未知错误，详情"));
    } catch (const std::exception &e) {
        // Failures become log lines here, so one rejected number does not keep the other rows from
        // being tried.
        Post(head + QStringLiteral("回收失败:") + ExceptionMessage(e) + dashes + QStringLiteral("自动跳过"));
    }
}

// ---- any platform, one after the other -------------------------------------------------------------------

TWaybillCancelController::TWaybillCancelController(TDbConnection *db) : FDb(db), FTemplates(std::make_shared<TJson>(TJson::Object()))
{
    // Templates are read once, at construction. Later changes to the table are not seen by this
    // controller.
    TAqApi q(Db());
    q.SetSql(QStringLiteral("select top_company_code,top_company_name,top_company_short_name,top_template_code,top_template_name,top_exts "
                            "from top_logistics_company order by top_logistics_company_id"))
        .Open();
    for (; !q.Eof(); q.Next()) {
        auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        TJson company = TJson::Object();
        company.Add(QStringLiteral("code"), f("top_company_code"));
        company.Add(QStringLiteral("name"), f("top_company_name"));
        company.Add(QStringLiteral("shortName"), f("top_company_short_name"));
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("company"), company);
        TJsonParseError error;
        const TJson exts = TJson::Parse(f("top_exts"), &error);
        // Unparsable or non-object extras are left out and the entry keeps its company part, so
        // TemplateCompanyCode then falls back to the template's own courier.
        if (error.ok && exts.IsObject())
            entry.Add(QStringLiteral("exts"), exts);
        FTemplates->Set(f("top_template_code"), entry);
    }
}

TDbConnection &TWaybillCancelController::Db() const
{
    return CancelDb(FDb);
}

// Rebuilds caption and shop list and preselects a shop. Passing the same service again changes
// nothing, so a shop picked in the meantime stays picked.
void TWaybillCancelController::SetShopService(const IShopServicePtr &shops)
{
    if (shops == FShopService)
        return;
    FShopService = shops;
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    FCaption = QStringLiteral("回收") + (platform ? platform->GetName() : QString()) + QStringLiteral("电子面单");
    FShops.clear();
    for (int i = 0; shops && i < shops->GetCount(); ++i)
        if (const IShopItemPtr shop = shops->GetItems(i); shop && !shop->GetName().isEmpty())
            FShops << shop;
    std::sort(FShops.begin(), FShops.end(), [](const IShopItemPtr &a, const IShopItemPtr &b) {
        return a->GetPlatformAccount() + u'|' + a->GetName() < b->GetPlatformAccount() + u'|' + b->GetName();
    });
    // The shop that printed the selection's newest group.
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_print_shop FROM top_trade WHERE top_lock_uid = :uid AND top_lock_uid <> '' ORDER BY top_xuhao DESC ")
             + Db().Dialect().Limit(1))
        .Bind(":uid", TTradeApi(&Db()).UserId())
        .Open();
    const QString printShop = q.Eof() ? QString() : q.FieldByName(QStringLiteral("top_print_shop")).AsString();
    // Stays -1 when the newest group's print shop is not in the list. Start then does nothing
    // until the caller sets a valid index.
    ShopIndex = -1;
    for (int i = 0; i < FShops.size(); ++i)
        if (FShops[i]->GetPlatformAccount() == printShop)
            ShopIndex = i;
}

// Same order as FShops, so a position in this list can be used directly as ShopIndex.
QStringList TWaybillCancelController::ShopTexts() const
{
    QStringList texts;
    for (const IShopItemPtr &shop : FShops)
        texts << shop->GetPlatformAccount() + u'|' + shop->GetName();
    return texts;
}

QString TWaybillCancelController::TemplateCompanyCode(const QString &templateCode, const QString &platformCode) const
{
    const TJson *entry = FTemplates->Find(templateCode);
    const QString own = entry ? entry->ValueByPath(QStringLiteral("company.code"), QStringLiteral("OTHER")) : QStringLiteral("OTHER");
    const TJson *send = entry ? entry->ItemByPath(QStringLiteral("exts.send_company_code")) : nullptr;
    QString code = own;
    // An object maps platform codes to couriers. With {"Top": "A=1", "Default": "B"}, platform Top
    // gives "A=1" and, after the cut below, "A"; another platform gives "B". If neither key
    // exists, the template's own courier remains.
    if (send && send->IsObject()) {
        if (const TJson *byPlatform = send->Find(platformCode))
            code = byPlatform->AsString();
        else if (const TJson *byDefault = send->Find(QStringLiteral("Default")))
            code = byDefault->AsString();
    } else if (send && !send->IsNull()) {
        // A plain value in place of an object applies to every platform.
        code = send->AsString();
    }
    return code.section(u'=', 0, 0);
}

// Adds no number and no line break, unlike the parallel controller's version; callers put the
// breaks into their text.
void TWaybillCancelController::AddLine(const QString &text)
{
    FLog += text;
    if (OnChanged)
        OnChanged();
}

// Goes through the locked orders newest group first and blocks until the last one is done.
// OnChanged fires at each log line and is the caller's one chance to repaint during the run.
void TWaybillCancelController::Start()
{
    if (ShopIndex < 0 || ShopIndex >= FShops.size())
        return;
    const IShopItemPtr shop = FShops[ShopIndex];
    const IShopPlatformServicePtr platform = FShopService->GetPlatformService();
    const QString platformCode = platform ? platform->GetCode() : QString();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const IWaybillShopServicePtr service = shop->GetWaybillService();
    FLog.clear();
    FProgress = FRecycled = 0;
    QHash<QString, int> byCompany;
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_xuhao,top_buyer_nick,top_shop_kind,top_print_platform,top_print_shop,top_company_code,"
                            "top_template_code,top_out_sid FROM top_trade WHERE top_lock_uid = :uid AND top_lock_uid <> '' "
                            "ORDER BY top_xuhao DESC"))
        .Bind(":uid", TTradeApi(&Db()).UserId())
        .Open();
    struct TRow {
        qint64 Group;
        QString BuyerNick, CompanyCode, TemplateCode, OutSid;
    };
    QList<TRow> rows;
    for (; !q.Eof(); q.Next())
        rows.append({q.FieldByName(QStringLiteral("top_xuhao")).AsInt64(), q.FieldByName(QStringLiteral("top_buyer_nick")).AsString(),
                     q.FieldByName(QStringLiteral("top_company_code")).AsString(), q.FieldByName(QStringLiteral("top_template_code")).AsString(),
                     q.FieldByName(QStringLiteral("top_out_sid")).AsString()});
    // All rows are read before the first cancel, so the maximum is known from the start.
    FProgressMax = int(rows.size());
    const IOrderItemPtr order = shop->GetOrderService()->CreateOrder(QString());
    AddLine(QStringLiteral("===============开始回收===============\r\n"));
    // The orders of a merged parcel share its numbers: each is given back once.
    QSet<QString> given;
    for (int r = 0; r < rows.size(); ++r) {
        const TRow &row = rows[r];
        const QString no = QString::number(r + 1);
        // An empty OutSid becomes a list with one empty number, so the order still gets a failure
        // line instead of vanishing from the log.
        const QStringList numbers = row.OutSid.isEmpty() ? QStringList{QString()} : row.OutSid.split(u',');
        for (const QString &number : numbers) {
            if (!number.isEmpty()) {
                // The group is part of the key: "7|111" met again on the next order of group 7 is
                // skipped, while "8|111" would be tried.
                const QString key = QString::number(row.Group) + u'|' + number;
                if (given.contains(key))
                    continue;
                given.insert(key);
            }
            order->SetLogisticsNo(number);
            const QString head = no + QStringLiteral(" --- ") + row.BuyerNick + QStringLiteral(" --- ") + number + QStringLiteral(" --- ");
            if (number.isEmpty()) {
                AddLine(head + QStringLiteral("回收失败:快递单号为空\r\n"));
                continue;
            }
            // Each row's own courier: its template's, else its own company code.
            const QString code = row.TemplateCode.isEmpty() ? row.CompanyCode : TemplateCompanyCode(row.TemplateCode, platformCode);
            const ILogisticsCompanyPtr courier = couriers && !code.isEmpty() ? couriers->Find(code) : nullptr;
            if (!courier) {
                AddLine(head + QStringLiteral("回收失败:\r\n暂时不支持该订单回收 \r\n"));
                continue;
            }
            order->SetLogisticsId(QString::number(courier->GetId()));
            order->SetLogisticsCompany(courier);
            try {
                // A refusal without an exception is turned into one, so it shares the failure line
                // below and skips the clearing and counting.
                if (!service || !service->CancelWaybill(courier->GetCode(), number))
                    throw EShopException(-1, QStringLiteral("未知错误"));
                AddLine(head + QStringLiteral("回收成功\r\n"));
                CancelClearGroup(Db(), row.Group);
                // Counts numbers, while FProgress counts orders: one order with "111,222" can add
                // 2 here and 1 there.
                ++FRecycled;
                ++byCompany[courier->GetCode()];
            } catch (const std::exception &e) {
                AddLine(head + QStringLiteral("回收失败:\r\n") + ExceptionMessage(e) + QStringLiteral("\r\n"));
            }
        }
        ++FProgress;
    }
    AddLine(QStringLiteral("\r\n===============操作完成==============="));
    CancelReportStatics(platformCode, FRecycled, byCompany);
}
