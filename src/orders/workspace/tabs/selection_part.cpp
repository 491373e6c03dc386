// selection_part.cpp — the selection entries of the order grids' popup menu ("全选(&A)", "全不选(&W)",
// "按店铺类型选择", "选中阴影行(&F)", "取消阴影行(&Q)", "向下选N条(&N)") over the active page's order list,
// and the basic filter of the to-print tab ("订单筛选"), the panel on the left of that page.
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/filters/basic_filter_controller.h"
#include "orders/workspace/filters/basic_filter_form.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/tabs/order_selection.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "runtime/workers.h"

#include <QInputDialog>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

const QString SelectionPartKindMenu = QStringLiteral("按店铺类型选择");

// Runs one selection step on the active page's order list (nothing without one).
void SelectionPartRun(TMainController &c, QWidget *window, const std::function<void(TOrderSelection &, const TMainOrderList &)> &step)
{
    const int page = c.Tabs().ActiveIndex();
    const TMainOrderList list = c.Tabs().OrderList(page);
    if (!list.Model)
        return;
    // The user id is read when the table API is made: after the sign-in, at every click.
    TTradeApi api;
    TOrderSelection selection(api, c.Prompts());
    selection.SetModel(list.Model);
    selection.SetPrintGrid(page == TMainTabs::PrintIndex);
    selection.Raise = [&c](const QString &signal) { c.Pool().Signal(signal); };
    QPointer<QWidget> parent = window;
    selection.AskText = [parent](const QString &title, const QString &prompt, QString &text) {
        if (!parent)
            return false;
        bool ok = false;
        text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        return ok;
    };
    step(selection, list);
}

} // namespace

VELMORA_MAIN_PART(OrderSelection)
{
    TMainController &c = main.Controller;
    QWidget *window = main.Window;
    auto add = [&c, window](const QString &name, const QString &caption, const QString &path, int order,
                            std::function<void(TOrderSelection &, const TMainOrderList &)> step) {
        c.Commands().Add({.Name = name,
                          .Caption = caption,
                          .Places = {TCommandPlace::Popup(TradeShowPm, path, order)},
                          .Handler = [&c, window, step] { SelectionPartRun(c, window, step); }});
    };
    add(QStringLiteral("miXuanZhongAll"), QStringLiteral("全选(&A)"), QString(), 1000,
        [](TOrderSelection &s, const TMainOrderList &) { s.SelectAll(); });
    add(QStringLiteral("miUnXuanZhongAll"), QStringLiteral("全不选(&W)"), QString(), 2000,
        [](TOrderSelection &s, const TMainOrderList &) { s.SelectNone(); });
    for (int tag = 0; tag < TOrderSelection::ShopKindCaptions().size(); ++tag)
        add(QStringLiteral("miLockShopKind") + TOrderSelection::ShopKindCodes().at(tag), TOrderSelection::ShopKindCaptions().at(tag),
            SelectionPartKindMenu, 3010 + tag * 10, [tag](TOrderSelection &s, const TMainOrderList &) { s.SelectByShopKind(tag); });
    add(QStringLiteral("miXuanZhongShadow"), QStringLiteral("选中阴影行(&F)"), QString(), 4000,
        [](TOrderSelection &s, const TMainOrderList &list) {
            s.TickRows(true, list.HighlightedRows ? list.HighlightedRows() : QList<int>());
        });
    add(QStringLiteral("miUnXuanZhongShadow"), QStringLiteral("取消阴影行(&Q)"), QString(), 5000,
        [](TOrderSelection &s, const TMainOrderList &list) {
            s.TickRows(false, list.HighlightedRows ? list.HighlightedRows() : QList<int>());
        });
    add(QStringLiteral("miXuanZhongDownN"), QStringLiteral("向下选N条(&N)"), QString(), 6000,
        [](TOrderSelection &s, const TMainOrderList &) { s.SelectDown(); });
}

VELMORA_MAIN_PART(BasicFilter)
{
    TMainController &c = main.Controller;
    // The panel's values live as long as the window: a preset or the last run stays in force.
    struct TFilterState {
        std::unique_ptr<TTradeApi> Api;
        std::unique_ptr<TBasicFilterController> Controller;
        QPointer<TfrmBasicFilter> Form;
    };
    auto state = std::make_shared<TFilterState>();
    state->Api = std::make_unique<TTradeApi>();
    state->Controller = std::make_unique<TBasicFilterController>(*state->Api, c.Prompts());
    TBasicFilterController &filter = *state->Controller;
    filter.RefreshTab = [&c] {
        if (c.Tabs().ActiveIndex() == TMainTabs::PrintIndex)
            c.Refresh().UserRefresh();
        else
            c.ChangeTab(TMainTabs::PrintIndex);
    };
    // The filter lists in the to-print page's grid; the page's next refresh that drops filters drops it.
    filter.ShowStatement = [&c](const TBasicFilterStatement &statement) {
        const TMainOrderList list = c.Tabs().OrderList(TMainTabs::PrintIndex);
        if (list.Model) {
            list.Model->Open(statement.Sql, statement.Params);
        } else {
            TGridQuery *grid = c.Dm().GridQuery(TTableNameEnum::top_trade);
            grid->Close();
            grid->SetSql(statement.Sql, statement.Params);
            grid->Open(c.Dm().MainConnection());
        }
    };
    // The courier groups' counts follow every refresh of the to-print page (whose part may run after
    // this one).
    TOrderTabs::WhenInstalled(c, [state](TOrderTabs &tabs) {
        tabs.AddPrintRefreshed([state] {
            // The user of a run: who is signed in now.
            state->Api->SetUserId(TableApiSession::CurrentUserId());
            state->Controller->RefreshCompanyGroups();
            if (state->Form)
                state->Form->ShowCompanyGroups();
        });
    });
    c.Commands().Add({.Name = QStringLiteral("miBasicFilter"),
                      .Caption = QStringLiteral("订单筛选"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 32000)},
                      .Handler = [&c, state] {
                          state->Api->SetUserId(TableApiSession::CurrentUserId());
                          // The panel is the to-print page's: the page appears (unfiltered) with it.
                          if (c.Tabs().ActiveIndex() != TMainTabs::PrintIndex)
                              c.ChangeTab(TMainTabs::PrintIndex);
                          state->Controller->RefreshCompanyGroups();
                          if (state->Form) {
                              state->Form->ShowCompanyGroups();
                              state->Form->setFocus();
                          }
                      }});
    // The panel on the left of the to-print page ("WeiBasicFilter_pnl"; the page's part places it).
    TfrmMain *window = TfrmMain::Current();
    if (!window || !main.Window)
        return;
    QWidget *sheet = window->Page(TMainTabs::PrintIndex);
    if (!sheet)
        return;
    QWidget *panel = sheet->findChild<QWidget *>(QStringLiteral("WeiBasicFilter_pnl"));
    if (!panel) {
        panel = new QWidget(sheet);
        panel->setObjectName(QStringLiteral("WeiBasicFilter_pnl"));
        new QVBoxLayout(panel);
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        panel->hide();  // until the page lays it out
    }
    state->Form = new TfrmBasicFilter(filter, panel);
    panel->layout()->addWidget(state->Form);
    state->Form->ShowValues();
}
