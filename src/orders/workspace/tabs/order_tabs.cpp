/*
 * Opens the order lists of the main window's pages and keeps, for each page, the texts and
 * side-list items its view paints. All pages work on one shared top_trade grid model, so opening a
 * list for one page replaces the rows behind the others. A user's action runs a statement through
 * the trade API or that model, then AfterList loads the row attributes and sets the status text,
 * and Emit tells the view. Show is the full refresh and also fills the page's extras; the searches
 * and side-list clicks change the list without them. Objects are found by controller through Of
 * after Install, and WhenInstalled holds back handlers that come earlier.
 */
#include "orders/workspace/tabs/order_tabs.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_field_search.h"
#include "orders/workspace/main/main_controller.h"
#include "platform/session/progress_view.h"
#include "runtime/log.h"
#include "server/global_api.h"

#include <QElapsedTimer>

namespace {

const QString TabsLogTag = QStringLiteral("订单列表");
const QString TabsFetching = QStringLiteral("正在获取");

// Built anew for each use over the controller's main connection, so no trade API object is kept
// between calls.
TTradeApi TabsTrades(TMainController &main)
{
    return TTradeApi(&main.Dm().MainConnection());
}

TGridModel &TabsOrders(TMainController &main)
{
    return *main.Dm().GridModel(TTableNameEnum::top_trade);
}

// The installed pages per controller (user-interface thread only).
QHash<const TMainController *, TOrderTabs *> &TabsInstalled()
{
    static QHash<const TMainController *, TOrderTabs *> installed;
    return installed;
}

// What parts ask of the pages before they are installed, per controller, until they are (or the
// controller goes).
QMultiHash<const TMainController *, std::function<void(TOrderTabs &)>> &TabsPending()
{
    static QMultiHash<const TMainController *, std::function<void(TOrderTabs &)>> pending;
    return pending;
}

} // namespace

const QList<QPair<QString, QString>> &TOrderTabs::StatusList()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("TRADE_NO_CREATE_PAY"), QStringLiteral("没有创建支付宝交易")},
        {QStringLiteral("WAIT_BUYER_PAY"), QStringLiteral("等待买家付款")},
        {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家已付款")},
        {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), QStringLiteral("卖家已发货")},
        {QStringLiteral("TRADE_BUYER_SIGNED"), QStringLiteral("买家已签收,货到付款专用")},
        {QStringLiteral("TRADE_FINISHED"), QStringLiteral("交易成功")},
        {QStringLiteral("TRADE_CLOSED"), QStringLiteral("付款以后用户退款成功,交易自动关闭")},
        {QStringLiteral("TRADE_CLOSED_BY_TAOBAO"), QStringLiteral("付款以前,卖家或买家主动关闭交易")},
        {QStringLiteral("TRADE_PLATFORM_STORE"), QStringLiteral("平台直送交易")},
    };
    return list;
}

QString TOrderTabs::StatusOfText(const QString &text)
{
    // Compares the whole text exactly, so the trees must show the texts of StatusList unchanged:
    // "买家已付款" gives WAIT_SELLER_SEND_GOODS, while a shortened or trimmed form gives an empty code.
    for (const auto &[code, shown] : StatusList())
        if (shown == text)
            return code;
    return QString();
}

const QStringList &TOrderTabs::StockNodes()
{
    // StockNodeClicked picks its condition by position in this list, so a change of order here
    // needs the same change there.
    static const QStringList nodes{QStringLiteral("已打印未出库"), QStringLiteral("已发货未出库"), QStringLiteral("未出库的订单"),
                                   QStringLiteral("已出库的订单")};
    return nodes;
}

TOrderTabs::TOrderTabs(TMainController &main) : FMain(main)
{
    // Six is the size of FState, one entry per page index. The loading text stands until the first
    // SetTip of the page.
    for (int i = 0; i < 6; ++i)
        FState[i].Tip = TMainTabs::LoadingText;
    FState[TMainTabs::AllIndex].PrintTimesCaption = RecentPrintTimes;
}

TOrderTabs::~TOrderTabs()
{
    // If another object has since been installed for the same controller, the entry is that
    // object's and must stay.
    if (TabsInstalled().value(&FMain) == this)
        TabsInstalled().remove(&FMain);
}

TOrderTabs *TOrderTabs::Of(const TMainController &main)
{
    // A controller without an entry yields a null pointer, the hash's default value.
    return TabsInstalled().value(&main);
}

void TOrderTabs::Install()
{
    // Registered before the pending handlers run, so a handler that calls Of already finds this
    // object.
    TabsInstalled().insert(&FMain, this);
    for (int index : {TMainTabs::PrintIndex, TMainTabs::ExceptionIndex, TMainTabs::AllIndex, TMainTabs::JinXiaoCunIndex})
        FMain.Tabs().SetShowHandler(index, [this, index](TTradeRefreshActions actions) { Show(index, actions); });
    // The handlers are copied out and their entries removed before the first one runs. A handler
    // that calls WhenInstalled is then served at once and cannot change the hash while it is being
    // walked.
    const QList<std::function<void(TOrderTabs &)>> pending = TabsPending().values(&FMain);
    TabsPending().remove(&FMain);
    // values() lists the last added first.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        (*it)(*this);
}

void TOrderTabs::WhenInstalled(TMainController &main, std::function<void(TOrderTabs &)> handler)
{
    if (TOrderTabs *tabs = Of(main)) {
        handler(*tabs);
        return;
    }
    // Connected with the first waiting handler of a controller, not with each one. The lambda uses
    // the address just as a key, so it does not touch the controller that is being destroyed.
    if (!TabsPending().contains(&main))
        QObject::connect(&main, &QObject::destroyed, [at = &main] { TabsPending().remove(at); });
    TabsPending().insert(&main, std::move(handler));
}

TMainTabEnum TOrderTabs::TabOf(int index) const
{
    // A page without a tab of its own, or an index outside the page list, counts as the all-orders
    // tab. Callers for which that would be wrong test the page first, as RecomputeTip does.
    return TMainTabs::Pages().value(index).Tab.value_or(TMainTabEnum::AllTab);
}

void TOrderTabs::Emit(int index)
{
    // Changed stays empty until a view sets it. The state is kept up to date regardless, so the
    // behaviour runs without a window.
    if (Changed)
        Changed(index);
}

void TOrderTabs::Release()
{
    // A release function that was put in replaces the table API's unticking; it does not run in
    // addition to it.
    if (FRelease) {
        FRelease();
        return;
    }
    TMyTableXuanZhongApi(TTableNameEnum::top_trade, &FMain.Dm().MainConnection()).MyUnXuanZhongAll();
}

void TOrderTabs::ResetAttrs()
{
    FTradeAttrs.Clear();
    FOrderAttrs.Clear();
}

void TOrderTabs::LoadAttrs(int first, int last)
{
    TGridModel &orders = TabsOrders(FMain);
    // Without a top_tid column, as when no list is open, there is nothing to look attributes up
    // by.
    const int tidColumn = orders.ColumnOf(QStringLiteral("top_tid"));
    if (tidColumn < 0)
        return;
    QStringList tids;
    // The range is cut to the rows that exist: first -1 starts at row 0, and in a list of 40 rows
    // a last of 99 ends at row 39. For an empty list AfterList passes last as -1, so no row is
    // visited.
    for (int row = std::max(0, first); row <= last && row < orders.rowCount(); ++row)
        tids << orders.Value(row, QStringLiteral("top_tid")).toString();
    FTradeAttrs.Load(FMain.Dm().MainConnection(), tids);
}

QString TOrderTabs::CurrentSql() const
{
    // The statement names its parameters, so it can be run again only together with CurrentParams.
    return TabsOrders(FMain).Query().Sql();
}

TDbParams TOrderTabs::CurrentParams() const
{
    return TabsOrders(FMain).Query().Params();
}

void TOrderTabs::OpenList(int index)
{
    TTradeApi trades = TabsTrades(FMain);
    TTabCondition condition;
    // The filter is asked at the moment of opening, so a change to it takes effect with the next
    // list opened here, not with a Reload.
    if (index == TMainTabs::PrintIndex && FPrintCondition)
        condition = FPrintCondition();
    trades.TradeShowByMainTab(TabOf(index), condition.Sql, condition.Params);
}

// The order of steps matters: the page is marked as loading, filters and ticks are dropped when
// asked, the caches are emptied, the rows are read, and then come the status text and the extras.
// The print handlers in Extras rely on the status text being set already.
void TOrderTabs::Show(int index, TTradeRefreshActions actions)
{
    TOrderTabState &state = FState[index];
    TGridModel &orders = TabsOrders(FMain);
    // Raised before the first Emit; the view compares this count with the last one it saw to tell
    // a refresh from a mere change of text.
    ++FRefreshes[index];
    QElapsedTimer timer;
    timer.start();
    state.Loading = true;
    state.RefreshText = TabsFetching;
    Emit(index);
    // Whatever happens, the page comes back usable and the pending actions are spent.
    struct TTabsFinally {
        TOrderTabs &tabs;
        int index;
        ~TTabsFinally()
        {
            // Runs on every way out, including the early return below and an exception. Loading is
            // cleared before the Emit, because the view enables the button and shows the footer
            // according to it.
            TOrderTabState &s = tabs.FState[index];
            s.Loading = false;
            s.RefreshText.clear();
            tabs.FMain.MarkStatus(QString());
            tabs.Emit(index);
        }
    } done{*this, index};
    // The to-print page lists nothing for a user who is not signed in.
    if (index == TMainTabs::PrintIndex && !TGlobalApi::LoggedIn())
        return;
    FMain.MarkStatus(QStringLiteral("正在获取数据，请稍候..."));
    // Closing the model makes Active() false below, so the page's own list is opened instead of
    // the filtered statement running again.
    if (HasAction(actions, TTradeRefreshAction::raClearFilters))
        orders.Close();
    if (HasAction(actions, TTradeRefreshAction::raClearSelection))
        Release();
    ResetAttrs();
    // A filter stays in force through a plain refresh: the open list runs its own statement again, and
    // the grid model comes back to the row it had, by key.
    if (orders.Active())
        orders.Reload();
    else
        OpenList(index);
    // A fresh list may come without a current row; the first one is then made current. A row that
    // Reload brought back is left alone.
    if (orders.CurrentRow() < 0 && orders.rowCount() > 0)
        orders.SetCurrentRow(0);
    AfterList(index);
    Extras(index);
    FMain.MarkStatus(QStringLiteral("正在更新显示，请稍候..."));
    if (TLog::IsEnabled(TLogLevel::Info))
        TLog::Info(TabsLogTag, QStringLiteral("%1：%2（%3 行，首行 %4，%5 毫秒）")
                                   .arg(FMain.Tabs().Caption(index), state.Tip)
                                   .arg(orders.rowCount())
                                   .arg(orders.rowCount() > 0 ? orders.Value(0, QStringLiteral("top_tid")).toString() : QString())
                                   .arg(timer.elapsed()));
}

// The common end of each routine that fills the list: attributes for the rows now in the model,
// then the status text. Any ResetAttrs belongs before it, or the attributes just loaded would be
// lost.
void TOrderTabs::AfterList(int index)
{
    TGridModel &orders = TabsOrders(FMain);
    LoadAttrs(0, orders.rowCount() - 1);
    SetTip(index);
}

void TOrderTabs::SetTip(int index)
{
    FState[index].Tip = TabsTrades(FMain).GetTipByMainTab(TabOf(index));
    Emit(index);
}

void TOrderTabs::RecomputeTip(int index)
{
    // A page without its own tab is skipped, since TabOf would fall back to the all-orders tab and
    // show that page's text here.
    if (TMainTabs::Pages().value(index).Tab)
        SetTip(index);
}

void TOrderTabs::ShowManualHint(int index)
{
    // Rejects an index outside FState. A page that is loading is skipped too: its refresh is
    // already under way and clears the text when it ends.
    if (index < 0 || index >= 6 || FState[index].Loading)
        return;
    FState[index].RefreshText = TTradeRefresh::ManualHint;
    Emit(index);
}

void TOrderTabs::Extras(int index)
{
    TTradeApi trades = TabsTrades(FMain);
    TOrderTabState &state = FState[index];
    switch (index) {
    case TMainTabs::PrintIndex:
        FMain.MarkStatus(QStringLiteral("正在获取统计并识别快递数据，请稍候..."));
        for (const std::function<void()> &handler : FPrintRefreshed)
            handler();
        break;
    case TMainTabs::ExceptionIndex: {
        FMain.MarkStatus(QStringLiteral("正在更新原因分类及订单状态数据，请稍候..."));
        FMain.Tabs().SetCaption(index, QStringLiteral("等待审核订单（%1）").arg(trades.GetExceptionTidCount()));
        // The state outlives a refresh, so the old reasons go first or they would be listed twice.
        // Empty parts are dropped: "a||b" gives the two nodes a and b.
        state.Reasons.clear();
        for (const QString &reason : trades.GetExceptionMemoListStr().split(u'|', Qt::SkipEmptyParts))
            state.Reasons << reason;
        break;
    }
    case TMainTabs::AllIndex: {
        FMain.MarkStatus(QStringLiteral("正在获取打印时间及订单状态数据，请稍候..."));
        state.PrintTimesCaption = RecentPrintTimes;
        // The last argument is false for the recent times; ShowAllPrintTimes passes true for the
        // full list.
        state.PrintTimes = trades.GetPrintLogisticsTimeListStrByStatusPrintLogisticsStatusExceptionStatus(QString(), QString(), QString(), false)
                               .split(u',', Qt::SkipEmptyParts);
        // Added after the times read: the placeholder is handed on as a time when clicked, while
        // the last item is a command that PrintTimeClicked recognises by its text.
        state.PrintTimes << PlaceholderPrintTime << ShowAllPrintTimesItem;
        break;
    }
    default:
        break;
    }
    // SetTip has already emitted, but before these lists were filled, so the view is told again.
    Emit(index);
}

QString TOrderTabs::QuickSearch(int index, const QString &text)
{
    const QString key = text.trimmed();
    // Refused before Release, so an empty search leaves the ticks and the list as they were.
    if (key.isEmpty())
        return EmptySearch;
    QString print, exception, status;
    // Each page searches within its own fixed conditions. The to-print and shipping pages differ
    // only in the print flag, "0" against "1"; the review page sets just the exception flag, and
    // the remaining pages set none.
    switch (index) {
    case TMainTabs::PrintIndex:
        print = QStringLiteral("0");
        exception = QStringLiteral("0");
        status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        break;
    case TMainTabs::FaHuoIndex:
        print = QStringLiteral("1");
        exception = QStringLiteral("0");
        status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        break;
    case TMainTabs::ExceptionIndex:
        exception = QStringLiteral("1");
        break;
    default:
        break;
    }
    Release();
    ResetAttrs();
    // The status goes before the exception flag here, unlike in the declaration above. All
    // arguments are strings, so the compiler would not notice a swap.
    TabsTrades(FMain).TradeShowByTabSou(print, QString(), status, exception, key);
    AfterList(index);
    return QString();
}

QString TOrderTabs::FieldSearch(int index, const QList<QPair<QString, QString>> &fields, bool partial)
{
    const IProgressViewPtr progress = CreateProgressView(nullptr, 400);
    progress->ShowProgress(QStringLiteral("正在搜索……"), QStringLiteral("正在构造搜索条件，请稍候……"));
    // Hides the progress window on every return, the refusal included. It is declared after the
    // pointer it refers to and therefore destroyed before it.
    struct THide {
        const IProgressViewPtr &View;
        ~THide() { View->Hide(); }
    } hide{progress};
    TTradeFieldSearch search;
    // Built before anything is released: a refused search keeps the ticks, the caches and the
    // list.
    if (!search.Build(FMain.Dm().MainConnection().Dialect(), fields, partial))
        return search.Refusal();
    progress->SetHint(QStringLiteral("正在搜索符合条件的订单，请稍候……"));
    Release();
    ResetAttrs();
    // The shipping page takes its tab from the current shipping mode instead of a fixed one.
    const TMainTabEnum tab = index == TMainTabs::FaHuoIndex ? FMain.Tabs().ShippingMode() : TabOf(index);
    TabsTrades(FMain).TradeShowByMainTab(tab, search.Sql(), search.Params());
    AfterList(index);
    return QString();
}

void TOrderTabs::ReasonClicked(const QString &reason)
{
    const int index = TMainTabs::ExceptionIndex;
    // The ticks go before the list opens, so it never shows ticks the status line no longer counts.
    Release();
    // The reason is bound as a parameter, so quotes in its text cannot break the statement.
    TabsTrades(FMain).TradeShowByMainTab(TMainTabEnum::ExceptionTab, QStringLiteral("top_exception_memo = :tabs_memo"),
                                         {{QStringLiteral(":tabs_memo"), reason}});
    ResetAttrs();
    AfterList(index);
    // These two reasons replace the counts with a hint on how to handle them. This must follow
    // AfterList, which sets the ordinary text, and needs the Emit below because AfterList's own
    // came too early.
    if (reason == QStringLiteral("购物车中存在交易关闭的订单"))
        FState[index].Tip = QStringLiteral("此审核状态订单的解决方案：全选--右键--删除购物车中关闭的订单");
    else if (reason == QStringLiteral("有退款的订单"))
        FState[index].Tip = QStringLiteral("此审核状态订单的解决方案：全选--右键--删除购物车中退款的订单");
    Emit(index);
}

void TOrderTabs::StatusClicked(int index, const QString &text)
{
    // A text that is not in the list filters on an empty status, which no order has.
    const TDbParams params{{QStringLiteral(":tabs_status"), StatusOfText(text)}};
    Release();
    // Only the review page filters within its own tab; any other index filters over all orders.
    TabsTrades(FMain).TradeShowByMainTab(index == TMainTabs::ExceptionIndex ? TMainTabEnum::ExceptionTab : TMainTabEnum::AllTab,
                                         QStringLiteral("top_status = :tabs_status"), params);
    ResetAttrs();
    AfterList(index);
}

void TOrderTabs::PrintTimeClicked(const QString &item)
{
    // This item changes the side list alone: the ticks and the open order list stay.
    if (item == ShowAllPrintTimesItem) {
        ShowAllPrintTimes();
        return;
    }
    Release();
    TTradeApi trades = TabsTrades(FMain);
    // "全部" passes no time at all; any other item's text is itself the print time to look for.
    if (item == AllPrintTimesItem)
        trades.TradeShowByPrintLogisticsStatusTimeStatusExceptionStatus(QString(), QString(), QString(), QString());
    else
        trades.TradeShowByPrintLogisticsStatusTimeStatusExceptionStatus(QString(), item, QString(), QString());
    ResetAttrs();
    AfterList(TMainTabs::AllIndex);
}

void TOrderTabs::ShowAllPrintTimes()
{
    // The full list stays until the next Show of the page, whose Extras puts the recent times and
    // their caption back.
    TOrderTabState &state = FState[TMainTabs::AllIndex];
    state.PrintTimesCaption = AllPrintTimes;
    state.PrintTimes = TabsTrades(FMain)
                           .GetPrintLogisticsTimeListStrByStatusPrintLogisticsStatusExceptionStatus(QString(), QString(), QString(), true)
                           .split(u',', Qt::SkipEmptyParts);
    Emit(TMainTabs::AllIndex);
}

void TOrderTabs::StockNodeClicked(const QString &node)
{
    // One matching order line is enough. An order with one line at status 0 and another at status
    // 1 is listed both under "未出库的订单" and under "已出库的订单".
    static const QString unshippedLine =
        QStringLiteral("EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = top_trade.top_tid AND o.top_chuku_status = %1)");
    QString condition;
    if (node == StockNodes()[0])
        condition = "top_print_logistics_status = 1 AND " + unshippedLine.arg(0);
    else if (node == StockNodes()[1])
        condition = "top_status = 'WAIT_BUYER_CONFIRM_GOODS' AND top_consign_time IS NOT NULL AND " + unshippedLine.arg(0);
    else if (node == StockNodes()[2])
        condition = unshippedLine.arg(0);
    else if (node == StockNodes()[3])
        condition = unshippedLine.arg(1);
    else
        return;  // any other node keeps the list
    TabsTrades(FMain).TradeShowByMainTab(TMainTabEnum::JinXiaoCunTab, condition);
    ResetAttrs();
    AfterList(TMainTabs::JinXiaoCunIndex);
}

QString TOrderTabs::TimeCourierFilter(int mode, const QString &start, const QString &end, const QString &courier)
{
    const QString company = courier.trimmed();
    // With modes 0 to 2 this makes sure at least one condition follows, so the WHERE below is not
    // left empty.
    if (mode == 0 && company.isEmpty())
        return TimeModeMissing;
    QStringList conditions;
    TDbParams params;
    // Both ends belong to the range. Mode 2 with a courier gives "top_print_logistics_time BETWEEN
    // :tabs_from AND :tabs_to AND top_company_name = :tabs_company".
    if (mode == 1 || mode == 2) {
        const QString column = mode == 1 ? QStringLiteral("top_created") : QStringLiteral("top_print_logistics_time");
        conditions << column + QStringLiteral(" BETWEEN :tabs_from AND :tabs_to");
        params.append({QStringLiteral(":tabs_from"), TSqlDialect::DateTimeToDb(TDateTime::Parse(start))});
        params.append({QStringLiteral(":tabs_to"), TSqlDialect::DateTimeToDb(TDateTime::Parse(end))});
    }
    if (!company.isEmpty()) {
        conditions << QStringLiteral("top_company_name = :tabs_company");
        params.append({QStringLiteral(":tabs_company"), company});
    }
    Release();
    ResetAttrs();
    TGridModel &orders = TabsOrders(FMain);
    // Opened on the model directly, without a page's tab condition, so the filter covers the whole
    // table. The typed values are bound; only the fixed column names go into the text.
    orders.Open(QStringLiteral("SELECT * FROM top_trade WHERE ") + conditions.join(QStringLiteral(" AND ")), params);
    AfterList(TMainTabs::AllIndex);
    return QString();
}

void TOrderTabs::AllRowClicked(const QString &tid)
{
    if (tid.isEmpty())
        return;
    // Takes the place of the counts until a click on the label or the next list sets them again.
    FState[TMainTabs::AllIndex].Tip = QStringLiteral("当前鼠标定位订单所在选项卡智能提示->") + TabsTrades(FMain).GetTidAtMainTab(tid);
    Emit(TMainTabs::AllIndex);
}
