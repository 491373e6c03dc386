/*
 * Fetches waybill numbers for the groups whose top_lock_uid is the user's id and writes them back.
 * Open prepares the shop list and the default nick; Start checks the nick and its key, reads the
 * groups and works through them in one synchronous run. For each group it asks the Taobao orders
 * for their shipments and, if an order gave no number, asks Cainiao about the whole group and
 * guesses the courier from the print template. Both steps store through Write and report through
 * Line; ProcessMessages gives the host a turn after each group.
 */
#include "print_windows/numbers/wlb_out_sid_info_controller.h"

#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/top_cai_niao_api.h"
#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/json.h"
#include "server/global_api.h"

#include <QUuid>

namespace {

const QString OutSidInfoTopKind = QStringLiteral("Top");

} // namespace

TWlbOutSidInfoController::TWlbOutSidInfoController(TDbConnection *db, std::function<void(const QString &)> inform)
    : FDb(db), FInform(std::move(inform))
{
}

TDbConnection &TWlbOutSidInfoController::Db() const
{
    // Resolved at each call, so the main connection is reached for only when a query needs it and
    // no connection was given.
    return FDb ? *FDb : TfrmClientDm::Instance().MainConnection();
}

void TWlbOutSidInfoController::Open()
{
    FLog.clear();
    FProgress = FProgressMax = 0;
    // SkipEmptyParts turns an empty answer into an empty list instead of one blank shop.
    FShops = TShopApi(&Db()).GetSellerNickListByShopKind(OutSidInfoTopKind).split(u',', Qt::SkipEmptyParts);
    Nick = TIniApi().ReadString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"));
}

void TWlbOutSidInfoController::Line(const QString &text)
{
    FLog += text + QStringLiteral("\r\n");
    // Runs in the middle of Start, once for each added line, so a handler must not take the run as
    // finished.
    if (OnChanged)
        OnChanged();
}

// Drops blanks and repeats but keeps the order: "A", "", "B", "A" is stored as "A,B". With nothing
// left it writes nothing and the group keeps what it had, which Start relies on when step 1 found
// no number.
void TWlbOutSidInfoController::Write(qint64 group, const QString &code, const QString &name, const QStringList &numbers)
{
    // Every parcel's number stays with the group, in the order the marketplace gave them.
    QStringList unique;
    for (const QString &number : numbers)
        if (!number.isEmpty() && !unique.contains(number))
            unique << number;
    if (!unique.isEmpty())
        TTradeApi(&Db()).MarkCompanyCodeNameOutSidByXuHao(QString::number(group), code, name, unique.join(u','));
}

void TWlbOutSidInfoController::Start()
{
    // ProcessMessages can deliver another start while a run is under way; that nested call ends
    // here and leaves the log and progress alone.
    if (FRunning)
        return;
    FRunning = true;
    // Clears FRunning on each way out: the early returns, a stop, the normal end and an exception.
    // Without it one failed run would block later ones.
    struct TEnd {
        bool &running;
        ~TEnd() { running = false; }
    } end{FRunning};
    // A stop requested before this run must not end it at its first group.
    FIsStop = false;
    FLog.clear();
    FProgress = FProgressMax = 0;
    const QString nick = Nick.trimmed();
    if (nick.isEmpty()) {
        if (FInform)
            FInform(QStringLiteral("请选择开通菜鸟服务的淘宝或天猫店铺！"));
        return;
    }
    const QString key = TGlobalApi::GetShopKey(nick, OutSidInfoTopKind);
    if (key.isEmpty()) {
        if (FInform)
            FInform(QStringLiteral("店铺授权码不存在,请核查!"));
        return;
    }
    TTradeApi trades(&Db());
    QList<qint64> groups;
    {
        // The group numbers are copied into a list and this query goes out of scope before the
        // loop begins its own queries and writes.
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT DISTINCT top_xuhao FROM top_trade WHERE top_lock_uid = :uid AND top_lock_uid <> '' ORDER BY top_xuhao DESC"))
            .Bind(":uid", trades.UserId())
            .Open();
        for (; !q.Eof(); q.Next())
            groups << q.FieldByName(QStringLiteral("top_xuhao")).AsInt64();
    }
    FProgressMax = int(groups.size());
    const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(OutSidInfoTopKind);
    const IShopServicePtr shops = taobao ? taobao->GetShopService() : nullptr;
    const ILogisticsServicePtr couriers = taobao ? taobao->GetLogisticsService() : nullptr;
    // Used only in step 2, as the source of the templates from which the courier is guessed.
    const IShopItemPtr chosen = shops ? shops->ByPlatformAccount(nick) : nullptr;
    int n = 1;
    for (const qint64 group : std::as_const(groups)) {
        // Tested only here, so a group once begun is finished and written. A stop that arrives
        // during the last group no longer has an effect, and the run ends as completed.
        if (FIsStop) {
            Line(QStringLiteral("===============程序停止==============="));
            return;
        }
        const QString buyer = trades.GetBuyerNickByXuHao(QString::number(group));
        const QString tids = trades.GetTidListByXuHao(QString::number(group));
        // 1. The shipment each Taobao order of the group has at the marketplace.
        QStringList found;
        // One courier serves the whole group: each order whose courier is resolved overwrites
        // these, so the last such order in top_tid order decides.
        QString code, name;
        int orders = 0, shipped = 0;
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select distinct top_shop_kind,top_seller_nick,top_tid from top_trade where top_xuhao = :g order by top_tid"))
            .Bind(":g", group)
            .Open();
        for (; !q.Eof(); q.Next()) {
            ++orders;
            const IShopItemPtr shop = shops && q.FieldByName(QStringLiteral("top_shop_kind")).AsString() == OutSidInfoTopKind
                                          ? shops->ByPlatformAccount(q.FieldByName(QStringLiteral("top_seller_nick")).AsString())
                                          : nullptr;
            // An order of another platform is counted in orders but not in shipped, so it sends
            // the group on to step 2.
            if (!shop)
                continue;
            // Declared outside the try so that the failure line can still show a number read
            // before the exception.
            QString number;
            try {
                const IOrderItemPtr order = shop->GetOrderService()->CreateOrder(q.FieldByName(QStringLiteral("top_tid")).AsString());
                const auto taobaoOrder = std::dynamic_pointer_cast<ITaobaoOrderItem>(order);
                if (!taobaoOrder || !taobaoOrder->RefreshLogistics())
                    continue;
                number = order->GetLogisticsNo();
                if (number.isEmpty())
                    continue;
                if (const ILogisticsCompanyPtr courier = couriers ? couriers->ById(order->GetLogisticsId().toLongLong()) : nullptr) {
                    code = courier->GetCode();
                    name = courier->GetFullName();
                }
                Line(QString::number(n + int(found.size())) + QStringLiteral("-----") + buyer + QStringLiteral("-----") + number
                     + QStringLiteral("-----获取成功"));
                found << number.split(u',', Qt::SkipEmptyParts);
                ++shipped;
            } catch (const std::exception &e) {
                Line(QString::number(n) + QStringLiteral("-----") + buyer + QStringLiteral("-----") + number + QStringLiteral("-----获取失败: ")
                     + ExceptionMessage(e) + QStringLiteral("-----自动跳过"));
            }
        }
        Write(group, code, name, found);
        n += int(found.size());
        // 2. Cainiao's record of the numbers issued for the group's orders.
        if (orders == 0 || shipped < orders) {
            QString reply;
            try {
                TTopCaiNiaoApi::CainiaoWaybillIiQueryByTradecode(nick, key, reply,
                                                                 {{tids, QUuid::createUuid().toString(QUuid::WithoutBraces)}});
            } catch (const std::exception &e) {
                // The exception's text takes the place of the reply, which the failure lines below
                // print.
                reply = ExceptionMessage(e);
            }
            const TJson json = TJson::Parse(reply);
            const TJson *list = json.ItemByPath(QStringLiteral("modules.waybillCloudPrintWithResultDescResponseList"));
            if (!list || !list->IsArray()) {
                Line(QString::number(n) + QStringLiteral("-----") + buyer + QStringLiteral("-----获取失败,淘宝返回: ") + reply
                     + QStringLiteral("-----自动跳过"));
                ++n;
            } else if (list->Count() > 0 && (*list)[0].BoolByName(QStringLiteral("success"))) {
                // The last entry is the latest issue: a number Cainiao issued before it for the same trade was
                // superseded and is not the parcel's. A parcel of several numbers is its parent and every
                // child of that parent.
                QStringList numbers = found;
                const TJson &latest = (*list)[list->Count() - 1];
                const QString parent = latest.ValueByPath(QStringLiteral("waybillCloudPrintResponse.parentWaybillCode"));
                // For entries X without a parent, then C1 and C2 under parent P, this adds P, C1
                // and C2 and leaves X out. Without a parent only the latest entry's own number is
                // added, and only if that entry succeeded.
                if (!parent.isEmpty()) {
                    numbers << parent;
                    for (int i = 0; i < list->Count(); ++i)
                        if ((*list)[i].BoolByName(QStringLiteral("success")) &&
                            (*list)[i].ValueByPath(QStringLiteral("waybillCloudPrintResponse.parentWaybillCode")) == parent)
                            numbers << (*list)[i].ValueByPath(QStringLiteral("waybillCloudPrintResponse.waybillCode"));
                } else if (latest.BoolByName(QStringLiteral("success"))) {
                    numbers << latest.ValueByPath(QStringLiteral("waybillCloudPrintResponse.waybillCode"));
                }
                // The list began with the numbers of step 1, so the Write below passes those
                // together with Cainiao's. A number present in both stays once, at its first
                // place.
                numbers.removeDuplicates();
                // printData is JSON text held inside a string, so it needs a second parse.
                const TJson print = TJson::Parse((*list)[list->Count() - 1].ValueByPath(QStringLiteral("waybillCloudPrintResponse.printData")));
                const QString url = print.ValueByName(QStringLiteral("templateURL"));
                QString guessed, guessedName;
                const IWaybillShopServicePtr service = chosen ? chosen->GetWaybillService() : nullptr;
                try {
                    const IWaybillTemplatesPtr templates = service ? service->GetTemplates(QString()) : nullptr;
                    // The first template whose URL begins with the printed one gives the courier
                    // code, and a non-empty guess ends the loop. Null templates skip it, leaving
                    // the courier unknown.
                    for (int t = 0; templates && t < templates->GetCount() && guessed.isEmpty(); ++t)
                        if (const IWaybillTemplatePtr standard = templates->GetWaybillTemplates(t); standard && standard->GetUrl().startsWith(url))
                            guessed = standard->GetCode();
                } catch (const std::exception &) {
                    // No templates: the courier stays unknown.
                }
                if (!guessed.isEmpty()) {
                    TAqApi names(Db());
                    names.SetSql(QStringLiteral("select top_company_name from top_logistics_company where top_company_code = :code"))
                        .Bind(":code", guessed)
                        .Open();
                    // A code missing from top_logistics_company is still written, with an empty
                    // name.
                    guessedName = names.Eof() ? QString() : names.FieldByName(QStringLiteral("top_company_name")).AsString();
                }
                Write(group, guessed, guessedName, numbers);
                numbers.removeDuplicates();
                Line(QString::number(n) + QStringLiteral("-----") + buyer + QStringLiteral("-----") + numbers.join(u',')
                     + QStringLiteral("-----获取成功**快递公司为推测结果，请自行核对**"));
                ++n;
            } else {
                Line(QString::number(n) + QStringLiteral("-----") + buyer + QStringLiteral("----------获取失败,淘宝返回: ") + reply
                     + QStringLiteral("-----自动跳过"));
                ++n;
            }
        }
        // Counts groups, not numbers, to match FProgressMax. The call after it lets the host
        // repaint and take a stop before the next group.
        ++FProgress;
        if (ProcessMessages)
            ProcessMessages();
    }
    Line(QStringLiteral("\r\n===============操作完成==============="));
}
