// courier_part.cpp — the courier lookup windows in the main window: the tool centre's "快递派送范围" (the
// rule windows of the recognition open from the settings centre's pages); the order menu's
// "批量识别快递类型(&U)" and "物流查询(单个) ", and the to-print page's coverage grid with its text view. Every window is created
// on first use and kept for the run.
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "orders/pipeline/couriers/company_judgement_form.h"
#include "orders/pipeline/couriers/logistics_partner_main_form.h"
#include "data/table_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/tabs/trade_refresh.h"

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

const QString CourierOtherMenu = QStringLiteral("其它功能化操作项(&S)");

// One window of a kind for the run, made on first use.
template <class TForm>
struct TCourierWindow {
    // The pointer clears itself when Qt destroys the window along with its parent, so Get then
    // makes a new one instead of returning a dead one.
    QPointer<TForm> Form;
    template <class... Args>
    TForm &Get(QWidget *parent, Args &&...args)
    {
        // The parent and the arguments count only at this moment; a later call returns the
        // existing window whatever it passes.
        if (!Form)
            Form = new TForm(std::forward<Args>(args)..., parent);
        return *Form;
    }
};

// The order under the cursor of the active order grid.
// The to-print page's "快递派送范围" beside its "订单详情表": the coverage rows of the current order's area,
// read while the page shows them; a double click on a row, or the grid's popup command, opens the text view.
void CourierCoveragePage(TMainController &c, TfrmMain &window)
{
    QWidget *page = window.Page(TMainTabs::PrintIndex);
    // The order lines are found by object name and must sit directly in a splitter. If that or the
    // order model is missing, the function leaves before it has created or moved anything.
    QWidget *lines = page ? page->findChild<QWidget *>(QStringLiteral("WeiOrderShowDbg")) : nullptr;
    auto *splitter = lines ? qobject_cast<QSplitter *>(lines->parentWidget()) : nullptr;
    TGridModel *orders = c.Dm().GridModel(TTableNameEnum::top_trade);
    if (!splitter || !orders)
        return;
    // The position is taken while the lines are still in the splitter: addTab moves them into the
    // tab widget, and indexOf would then give -1.
    const int at = splitter->indexOf(lines);
    auto *pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("pcPrintDetail"));
    pages->addTab(lines, QStringLiteral("订单详情表"));
    auto *grid = new QTableWidget(pages);
    grid->setObjectName(QStringLiteral("LogisticsPartnerShowDbg"));
    grid->setColumnCount(3);
    grid->setHorizontalHeaderLabels({QStringLiteral("快递公司"), QStringLiteral("快递派送范围"), QStringLiteral("快递不派送范围")});
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    pages->addTab(grid, QStringLiteral("快递派送范围"));
    splitter->insertWidget(at, pages);
    // Three connections below each hold a copy of fill; the shared pointer lets them use one
    // lookup and frees it with the last of them.
    auto lookup = std::make_shared<TLogisticsPartnerLookup>();
    const auto fill = [orders, grid, pages, lookup] {
        // The order signals also arrive while the other tab is in front, and then nothing is
        // looked up. Turning to this tab fills it through currentChanged, so it does not show an
        // earlier order's rows.
        if (pages->currentWidget() != grid)
            return;
        const int row = orders->CurrentRow();
        // Without a current order the area is empty and the lookup is still asked, so the rows of
        // the previous order do not stay.
        const QString area = row >= 0 ? orders->Value(row, QStringLiteral("top_target_id")).toString() : QString();
        const std::vector<TLookupCoverageRow> rows = lookup->CoverageRows(area);
        // The table owns its items: a smaller count deletes the surplus rows, and setItem deletes
        // the item it replaces, so refilling needs no clearing first.
        grid->setRowCount(int(rows.size()));
        for (int i = 0; i < int(rows.size()); ++i) {
            auto *company = new QTableWidgetItem(rows[size_t(i)].Company);
            // The courier's code rides unseen on the company cell; miLogisticsPartnerChange reads
            // it back from column 0.
            company->setData(Qt::UserRole, rows[size_t(i)].CompanyCode);
            grid->setItem(i, 0, company);
            grid->setItem(i, 1, new QTableWidgetItem(rows[size_t(i)].Cover));
            grid->setItem(i, 2, new QTableWidgetItem(rows[size_t(i)].Uncover));
        }
    };
    // With the grid as context, these connections end when it is destroyed.
    QObject::connect(pages, &QTabWidget::currentChanged, grid, fill);
    // AfterScroll follows the move to another order, AfterOpen a newly opened set of orders.
    QObject::connect(orders, &TGridModel::AfterScroll, grid, fill);
    QObject::connect(orders, &TGridModel::AfterOpen, grid, fill);
    QObject::connect(grid, &QAbstractItemView::doubleClicked, grid,
                     [&c] { c.Commands().Run(QStringLiteral("miLogisticsPartnerMemoShow")); });
    // This menu name must match the place that miLogisticsPartnerChange and
    // miLogisticsPartnerMemoShow give below.
    QMenu *menu = window.BuildMenu(QStringLiteral("LogisticsPartnerShowPm"), grid);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this point relative to its viewport, so the viewport maps it; mapping
    // by the grid would shift the menu by the size of the headers.
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid,
                     [grid, menu](const QPoint &point) { menu->exec(grid->viewport()->mapToGlobal(point)); });
}

} // namespace

VELMORA_MAIN_PART(CourierWindows)
{
    // The handlers keep this reference for later, so the controller must outlive the commands. The
    // window is held by a pointer that turns null when the window goes.
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;

    // The holder is shared because a handler may be copied: each copy then reaches the same window
    // instead of making its own.
    auto partners = std::make_shared<TCourierWindow<TfrmLogisticsPartnerMain>>();
    c.Commands().Add({.Name = QStringLiteral("tcLogisticsPartnerMain"),
                      .Caption = QStringLiteral("快递派送范围"),
                      .Places = {TCommandPlace::ToolCentre(2210)},
                      .Handler = [window, partners] { partners->Get(window).exec(); }});
    auto judgement = std::make_shared<TCourierWindow<TfrmCompanyJudgement>>();
    c.Commands().Add({.Name = QStringLiteral("miCompanyJudgement"),
                      .Caption = QStringLiteral("批量识别快递类型(&U)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, CourierOtherMenu, 27020)},
                      .Handler = [&c, window, judgement] {
                          judgement->Get(window).exec();
                          // exec returns once the window has closed. Its result is not looked at,
                          // so the refresh and the clearing of the selection follow a cancel too.
                          c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection));
                      }});
    auto tracking = std::make_shared<TCourierWindow<TfrmLogisticsSearchMain>>();
    c.Commands().Add({.Name = QStringLiteral("miLogisticsSearchMain"),
                      .Caption = QStringLiteral("物流查询(单个) "),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 32000)},
                      .Handler = [&c, window, tracking] {
                          TfrmLogisticsSearchMain &form = tracking->Get(window);
                          // The window is reused, so it is given the current order before each
                          // showing; otherwise it would open on the previous one.
                          form.SetOrder(c.CurrentOrderTid());
                          form.exec();
                      }});
    // The current order's whole parcel takes the courier of the coverage row, and leaves the selection.
    c.Commands().Add({.Name = QStringLiteral("miLogisticsPartnerChange"),
                      .Caption = QStringLiteral("修改快递类型为此快递"),
                      .Places = {TCommandPlace::Popup(QStringLiteral("LogisticsPartnerShowPm"), QString(), 1000)},
                      .Handler = [&c] {
                          // The grid is looked up at each run, as it does not exist yet when this
                          // command is added. The name is the one CourierCoveragePage sets.
                          TfrmMain *main = TfrmMain::Current();
                          auto *grid = main ? main->findChild<QTableWidget *>(QStringLiteral("LogisticsPartnerShowDbg")) : nullptr;
                          const QTableWidgetItem *courier = grid && grid->currentRow() >= 0 ? grid->item(grid->currentRow(), 0) : nullptr;
                          TGridModel *orders = c.Dm().GridModel(TTableNameEnum::top_trade);
                          const QString tid = c.CurrentOrderTid();
                          // Without a current coverage row or a current order the command ends
                          // silently and changes nothing.
                          if (!courier || tid.isEmpty())
                              return;
                          // Both updates below go by the top_xuhao of the current order; its tid
                          // serves only the refresh. The value is read before the refresh can move
                          // the current row.
                          const QString xuhao = orders->Value(orders->CurrentRow(), QStringLiteral("top_xuhao")).toString();
                          TTradeApi trades;
                          trades.MarkCompanyCodeNameByXuhao(xuhao, courier->data(Qt::UserRole).toString(), courier->text());
                          trades.UnXuanTidByXuhao(xuhao);
                          // The refresh comes after both updates, so that the tab shows their
                          // result, and it is handed the tid of the order just changed.
                          c.RefreshActiveTab(0, tid);
                          c.Prompts().Inform(TMainCommands::RefusalTitle, QStringLiteral("修改成功"));
                      }});
    auto memo = std::make_shared<TCourierWindow<TfrmLogisticsPartnerMemoShow>>();
    c.Commands().Add({.Name = QStringLiteral("miLogisticsPartnerMemoShow"),
                      .Caption = QStringLiteral("双击或右键为文本显示"),
                      .Places = {TCommandPlace::Popup(QStringLiteral("LogisticsPartnerShowPm"), QString(), 2000)},
                      .Handler = [&c, window, memo] {
                          TfrmLogisticsPartnerMemoShow &form = memo->Get(window);
                          form.SetOrder(c.CurrentOrderTid());
                          // Only an accepted window refreshes the tab; closing it otherwise leaves
                          // the tab as it is.
                          if (form.exec() == QDialog::Accepted)
                              c.RefreshActiveTab(0);
                      }});
    // The page is built by the order pages' part: the coverage grid joins it once the window is made.
    if (window)
        QTimer::singleShot(0, window, [&c] {
            // The timer runs this once control is back in the event loop, and drops it if the
            // window is destroyed before then. The main window is asked for again because the page
            // needs it as a TfrmMain, while the pointer above is a plain QWidget.
            if (TfrmMain *main = TfrmMain::Current())
                CourierCoveragePage(c, *main);
        });
}
