// order_tabs_part.cpp — the order pages of Main_pc on screen: each page's header (status label, refresh
// button, search box), its order and line grids over the data module's shared grid models, and the side
// lists (reason and status trees, the recent print times, the stock tree). The pages' behaviour is
// TOrderTabs'; the grids paint from memory through the row rules.
#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/grids/grid_model.h"
#include "data/grids/receiver_mask_proxy.h"
#include "data/table_api.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/tabs/order_grid_columns.h"
#include "orders/workspace/tabs/order_row_rules.h"
#include "orders/workspace/tabs/order_search_form.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "ui/click_filter.h"
#include "ui/db_grid.h"
#include "ui/grid_rules.h"
#include "ui/html_label.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What the pages share for the window's life: the behaviour, the row rules and the tick table API.
class TOrderTabsHolder : public QObject {
public:
    // Tabs and Rules are built from the controller, and the parent given here decides how long
    // they live; the registration passes the controller for both.
    TOrderTabsHolder(TMainController &main, QObject *parent)
        : QObject(parent), Tabs(main), Rules(main.LocalSettings()), TickApi(TTableNameEnum::top_trade)
    {
    }
    TOrderTabs Tabs;
    TOrderRowRules Rules;
    // One tick API serves the order grids of all four pages. Its user is set at sign-in, so ticks
    // follow the signed-in user and not the page.
    TMyTableXuanZhongApi TickApi;
    // The widgets belong to the window while this object belongs to the controller. The guarded
    // pointers turn null when a widget is deleted, and TabsShowState tests each before use.
    QHash<int, QPointer<QToolButton>> RefreshButtons;
    QHash<int, QPointer<TDBGrid>> OrderGrids;
    QHash<int, QPointer<THtmlLabel>> TipLabels;
    QPointer<QTreeWidget> Reasons;
    QPointer<QListWidget> PrintTimes;
    QPointer<QLabel> PrintTimesCaption;
    // Set by TabsTimeCourierPanel; empty until the all-orders page has been built.
    std::function<void()> ResetTimeFilter;
    // The refresh count the time filter was last reset for. Counts start at 0, so -1 matches none
    // and the first finished state resets the pickers.
    int TimeFilterRefreshes = -1;
};

// Accepts the forms in which a date may arrive: a QDateTime, a double taken directly as a
// TDateTime value, or text to be parsed. Null and invalid values give an empty TDateTime.
TDateTime TabsDateOf(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return TDateTime();
    if (value.canConvert<QDateTime>() && value.typeId() == QMetaType::QDateTime)
        return TDateTime::FromQDateTime(value.toDateTime());
    if (value.typeId() == QMetaType::Double)
        return TDateTime(value.toDouble());
    // Every cell of a row asks for the same text: it is read once per row, not once per cell.
    static QString lastText;
    // A cache of one entry in function statics without a lock, so this may be called from the
    // user-interface thread only. With 20 cells in a row the text is parsed once; a different text
    // simply replaces the entry.
    static TDateTime lastValue;
    const QString text = value.toString();
    if (text != lastText) {
        lastValue = TDateTime::Parse(text);
        lastText = text;
    }
    return lastValue;
}

// Collects what the row rules need from one painted cell's row. The attributes come from the cache
// by order number and are null when the pages are not installed yet, so the rules must cope with a
// row without them.
TOrderRowFacts TabsFacts(const TDBGridCell &cell, TOrderTabs *tabs)
{
    TOrderRowFacts facts;
    facts.LockUid = cell.Field(QStringLiteral("top_lock_uid")).toString();
    facts.ShopKind = cell.Field(QStringLiteral("top_shop_kind")).toString();
    facts.Status = cell.Field(QStringLiteral("top_status")).toString();
    facts.ShipEndTime = TabsDateOf(cell.Field(QStringLiteral("top_ship_end_time")));
    facts.Attrs = tabs ? tabs->TradeAttrs().Find(cell.Field(QStringLiteral("top_tid")).toString()) : nullptr;
    return facts;
}

QTreeWidget *TabsTree(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setHeaderHidden(true);
    // The item text is also the key: the click handlers get it back and look it up, so it must
    // match the behaviour's own strings exactly.
    for (const QString &item : items)
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{item}));
    return tree;
}

// Puts a caption above a widget and takes the widget over as a child of the panel. A caller that
// changes the caption later asks for the label through captionLabel.
QWidget *TabsPanel(QWidget *parent, const QString &caption, QWidget *content, QLabel **captionLabel = nullptr)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(caption, panel);
    layout->addWidget(label);
    content->setParent(panel);
    layout->addWidget(content, 1);
    if (captionLabel)
        *captionLabel = label;
    return panel;
}

// A double click on a node of a side list ticks every order it lists, as "全选(&A)" does.
void TabsTickAllOnDoubleClick(TMainController &c, QAbstractItemView *list)
{
    // Qt reports the first click of the pair before the double click, so the node's click handler
    // has had its turn when the tick command runs.
    QObject::connect(list, &QAbstractItemView::doubleClicked, list, [&c] { c.Commands().Run(QStringLiteral("miXuanZhongAll")); });
}

// A courier list that reads the courier names anew each time it opens.
class TTabsCourierBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        // clear() also empties the edit field, so what the user typed is kept here and put back
        // once the new names are in.
        const QString typed = currentText();
        clear();
        addItems(TLogisticsCompanyApi().GetCompanyNameListStr().split(u',', Qt::SkipEmptyParts));
        setEditText(typed);
        QComboBox::showPopup();
    }
};

// The all-orders page's time and courier filter: from and to (date and time), the courier, the mode
// "成交" (created) or "打印" (printed), and "订单筛选".
QWidget *TabsTimeCourierPanel(TMainController &c, TOrderTabsHolder &holder, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    const auto picker = [panel](const char *name, bool date) -> QDateTimeEdit * {
        // The cast gives both branches of the conditional a common type. Both editors derive from
        // QDateTimeEdit, so the rest of the panel handles dates and times alike.
        QDateTimeEdit *edit = date ? static_cast<QDateTimeEdit *>(new QDateEdit(panel)) : new QTimeEdit(panel);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(date ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("HH:mm:ss"));
        edit->setCalendarPopup(date);
        return edit;
    };
    QDateTimeEdit *startDate = picker("AllTabTopDateStart_dtp", true), *startTime = picker("AllTabTopTimeStart_dtp", false);
    QDateTimeEdit *endDate = picker("AllTabTopDateEnd_dtp", true), *endTime = picker("AllTabTopTimeEnd_dtp", false);
    auto *courier = new TTabsCourierBox(panel);
    courier->setObjectName(QStringLiteral("AllTabTopCompanyName_cbb"));
    courier->setEditable(true);
    auto *created = new QRadioButton(QStringLiteral("成交"), panel);
    created->setObjectName(QStringLiteral("TopCreatedMoShi_rb"));
    auto *printed = new QRadioButton(QStringLiteral("打印"), panel);
    printed->setObjectName(QStringLiteral("TopPrintMoShi_rb"));
    auto *run = new QPushButton(QStringLiteral("订单筛选"), panel);
    run->setObjectName(QStringLiteral("AllTabFilter_btn"));
    grid->addWidget(new QLabel(QStringLiteral("开始"), panel), 0, 0);
    grid->addWidget(startDate, 0, 1);
    grid->addWidget(startTime, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("结束"), panel), 1, 0);
    grid->addWidget(endDate, 1, 1);
    grid->addWidget(endTime, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("快递"), panel), 2, 0);
    grid->addWidget(courier, 2, 1, 1, 2);
    auto *modes = new QHBoxLayout;
    modes->addWidget(created);
    modes->addWidget(printed);
    modes->addStretch();
    modes->addWidget(run);
    grid->addLayout(modes, 3, 0, 1, 3);
    // The last 30 days up to now, set again with every refresh of the page.
    const auto reset = [startDate, startTime, endDate, endTime] {
        // Read once, so the end date and end time belong to the same moment even around midnight.
        // At 15:20 on the 31st the range runs from the 1st at 00:00:00 to the 31st at 15:20.
        const QDateTime now = QDateTime::currentDateTime();
        startDate->setDate(now.date().addDays(-30));
        startTime->setTime(QTime(0, 0));
        endDate->setDate(now.date());
        endTime->setTime(now.time());
    };
    reset();
    // Kept in the holder so that TabsShowState can set the pickers again after a refresh.
    holder.ResetTimeFilter = reset;
    QObject::connect(run, &QPushButton::clicked, &holder, [&c, &holder, startDate, startTime, endDate, endTime, courier, created, printed] {
        // Joins the two editors into the "yyyy-MM-dd HH:mm:ss" text that TimeCourierFilter parses.
        const auto at = [](QDateTimeEdit *date, QDateTimeEdit *time) {
            return date->date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time->time().toString(QStringLiteral("HH:mm:ss"));
        };
        // Neither button is checked at first, which gives mode 0 and a filter by courier alone.
        // The buttons share a parent and exclude each other, so once one has been chosen, a click
        // can change the mode between 1 and 2 but not return it to 0.
        const int mode = created->isChecked() ? 1 : printed->isChecked() ? 2 : 0;
        const QString message = holder.Tabs.TimeCourierFilter(mode, at(startDate, startTime), at(endDate, endTime), courier->currentText());
        if (!message.isEmpty())
            c.Prompts().Inform(TMainCommands::RefusalTitle, message);
    });
    return panel;
}

// The trees show the texts alone; StatusClicked finds the code again through StatusOfText.
QStringList TabsStatusTexts()
{
    QStringList texts;
    for (const auto &pair : TOrderTabs::StatusList())
        texts << pair.second;
    return texts;
}

} // namespace

void ConfigureOrderGrid(TDBGrid &grid, int index, TMainController &c, const TOrderRowRules &rules, TReceiverMaskProxy *mask)
{
    TGridModel *orders = c.Dm().GridModel(TTableNameEnum::top_trade);
    // A page without a name in the column tables keeps the object name the caller gave its grid.
    if (!OrderGridColumns::TradeGridName(index).isEmpty())
        grid.setObjectName(OrderGridColumns::TradeGridName(index));
    grid.SetColumns(OrderGridColumns::TradeColumns(index));
    // A mask made here is a child of the grid and goes with it. One passed in stays with its
    // caller, but its source model is set here.
    if (!mask)
        mask = new TReceiverMaskProxy(&grid);
    mask->setSourceModel(orders);
    // The grid gets both models: the plain one with the real values and the mask in front of it
    // for display.
    grid.SetDataModel(orders, mask);
    grid.SetFrozenCols(1);
    grid.SetReadOnly(false);
    const bool stock = index == TMainTabs::JinXiaoCunIndex;
    // The pages' behaviour is found when a row is painted: a page may be built before it is installed.
    grid.SetCellRule([&c, &rules, stock](const TDBGridCell &cell, TDBGridCellStyle &style) {
        const TOrderRowFacts facts = TabsFacts(cell, TOrderTabs::Of(c));
        // The stock page uses the held-order rule, which takes no time; the other pages also pass
        // the present moment, so their look can change without new data.
        if (stock)
            rules.ApplyHeld(facts, TableApiSession::CurrentUserId(), style);
        else
            rules.Apply(facts, TableApiSession::CurrentUserId(), TDateTime::Now(), style);
    });
    // Tags belong to the to-print page alone; the other pages are complete here.
    if (index != TMainTabs::PrintIndex)
        return;
    // The row is one of the order model, not of the mask, so the fields are read from the model
    // directly.
    grid.SetTagProvider([&c, orders](int row) {
        TDBGridTags tags;
        const QString kind = orders->Value(row, QStringLiteral("top_shop_kind")).toString();
        // An unknown shop kind gives no platform and therefore no shop service. The test below
        // covers that case, a platform without a service and a seller nick without a shop in one
        // go.
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        if (!shops || !shops->ByPlatformAccount(orders->Value(row, QStringLiteral("top_seller_nick")).toString()))
            return tags;  // no shop: no tags and no deadline text
        const QString tid = orders->Value(row, QStringLiteral("top_tid")).toString();
        TOrderTabs *tabs = TOrderTabs::Of(c);
        const TSimpleItemAttrs *cached = tabs ? tabs->TradeAttrs().Find(tid) : nullptr;
        // Works on a copy, since the cached set is const. An order whose attributes are not in the
        // cache gets an empty set and can still be given its deadline text.
        TSimpleItemAttrs attrs = cached ? *cached : TSimpleItemAttrs();
        TOrderRowRules::Tags(platform->GetRegisteredExtAttrs(), attrs,
                             TabsDateOf(orders->Value(row, QStringLiteral("top_ship_end_time"))), TDateTime::Now(), tags);
        return tags;
    });
}

namespace {

// Fills one page's sheet: a header from the existing status label plus buttons and search box,
// then the order grid above the line grid, and to their left the page's side list. It expects the
// sheet to have a vertical layout and the label; otherwise the sheet is left as it is.
void TabsBuildPage(TMainController &c, TfrmMain &window, TOrderTabsHolder &holder, int index)
{
    // The three names are used by position: refresh button, search box, search icon.
    static const QHash<int, QStringList> names{
        {TMainTabs::PrintIndex, {QStringLiteral("pbRefreshPrinting"), QStringLiteral("WeiTopFieldValue2_edt"), QStringLiteral("Image10")}},
        {TMainTabs::ExceptionIndex, {QStringLiteral("pbRefreshExceptions"), QStringLiteral("DoExceptionTopFieldValue_edt"), QStringLiteral("Image12")}},
        {TMainTabs::AllIndex, {QStringLiteral("pbRefreshAll"), QStringLiteral("AllTopFieldValue_edt"), QStringLiteral("Image13")}},
        {TMainTabs::JinXiaoCunIndex, {QStringLiteral("pbRefreshIMS"), QStringLiteral("JinXiaoCunKey_edt"), QStringLiteral("Image18")}},
    };
    QWidget *sheet = window.Page(index);
    auto *layout = qobject_cast<QVBoxLayout *>(sheet->layout());
    auto *tip = sheet->findChild<THtmlLabel *>(TMainTabs::Pages()[index].TipLabel);
    if (!layout || !tip)
        return;
    // The frame's placeholder stretch gives way to the page.
    if (layout->count() > 1)
        delete layout->takeAt(layout->count() - 1);
    // Takes the label out of the layout without deleting it, so that it can move into the header
    // row below.
    layout->removeWidget(tip);

    auto *header = new QHBoxLayout;
    header->addWidget(tip, 1);
    OnWidgetClicked(tip, [&holder, index] { holder.Tabs.RecomputeTip(index); });
    auto *refresh = new QToolButton(sheet);
    refresh->setObjectName(names[index][0]);
    refresh->setText(QStringLiteral("刷新"));
    refresh->setToolTip(QStringLiteral("刷新"));
    // Goes through the controller's refresh object instead of calling Show, so that object decides
    // which page is refreshed and with which actions.
    QObject::connect(refresh, &QToolButton::clicked, &holder, [&c] { c.Refresh().UserRefresh(); });
    header->addWidget(refresh);
    auto *search = new QLineEdit(sheet);
    search->setObjectName(names[index][1]);
    search->setPlaceholderText(QStringLiteral("订单编号、买家、手机、商品…"));
    search->setMinimumWidth(200);
    header->addWidget(search);
    auto *icon = new QToolButton(sheet);
    icon->setObjectName(names[index][2]);
    icon->setText(QStringLiteral("搜索"));
    header->addWidget(icon);
    // Shared by the Enter key and the icon. An empty message means the search ran; any other is
    // shown to the user, such as the request for a text when the box is blank.
    auto runSearch = [&c, &holder, index, search] {
        const QString message = holder.Tabs.QuickSearch(index, search->text());
        if (!message.isEmpty())
            c.Prompts().Inform(TMainCommands::RefusalTitle, message);
    };
    QObject::connect(search, &QLineEdit::returnPressed, &holder, runSearch);
    // A click into the box opens the search by field under it.
    OnWidgetClicked(search, [&c, search] { TfrmOrderSearch::Open(c, search); });
    QObject::connect(icon, &QToolButton::clicked, &holder, runSearch);
    // "高级查询": the advanced filter with this page's fixed conditions.
    static const QHash<int, QString> advancedNames{{TMainTabs::PrintIndex, QStringLiteral("WeiAdvancedSearch_lbl")},
                                                   {TMainTabs::ExceptionIndex, QStringLiteral("DoExceptionAdvancedSearch_lbl")},
                                                   {TMainTabs::AllIndex, QStringLiteral("AllAdvancedSearch_lbl")},
                                                   {TMainTabs::JinXiaoCunIndex, QStringLiteral("JinXiaoCunAdvancedSearch_lbl")}};
    auto *advanced = new QToolButton(sheet);
    advanced->setObjectName(advancedNames.value(index));
    advanced->setText(QStringLiteral("高级查询"));
    advanced->setAutoRaise(true);
    QObject::connect(advanced, &QToolButton::clicked, &holder, [&c] { c.Commands().Run(QStringLiteral("lblAdvancedSearch")); });
    header->addWidget(advanced);
    layout->addLayout(header);

    TfrmClientDm &dm = c.Dm();
    TGridModel *orders = dm.GridModel(TTableNameEnum::top_trade);
    TGridModel *lines = dm.GridModel(TTableNameEnum::top_order);

    auto *grids = new QSplitter(Qt::Vertical, sheet);
    auto *orderGrid = new TDBGrid(grids);
    ConfigureOrderGrid(*orderGrid, index, c, holder.Rules);
    // Set on each page's grid with the same object, so a tick made on one page is known on the
    // others.
    orderGrid->SetTickApi(&holder.TickApi);
    holder.OrderGrids.insert(index, orderGrid);
    // The selection commands of the grid's menu act on this page's list and its highlighted rows.
    QPointer<TDBGrid> shownGrid = orderGrid;
    // The guarded pointer is needed because the controller keeps this function and may call it
    // when the grid is gone; it then reports no rows.
    c.Tabs().SetOrderList(index, {orders, [shownGrid] { return shownGrid ? shownGrid->Selection().Rows : QList<int>(); }});
    window.BindGrid(index, orderGrid, QString(), index == TMainTabs::PrintIndex ? QStringLiteral("WeiTopTradeShow") : QString(), true);

    auto *lineGrid = new TDBGrid(grids);
    lineGrid->setObjectName(OrderGridColumns::LineGridName(index));
    lineGrid->SetColumns(OrderGridColumns::LineColumns(index));
    // The line grid shows its model directly, without a receiver mask.
    lineGrid->SetDataModel(lines);
    lineGrid->SetReadOnly(c.LineGridsReadOnly());
    // The quantity highlight is left out on the stock page.
    if (index != TMainTabs::JinXiaoCunIndex)
        lineGrid->SetCellRule([](const TDBGridCell &cell, TDBGridCellStyle &style) {
            TDBGridRules::BigQuantity(cell, QStringLiteral("top_num"), style);
        });
    window.BindGrid(index, lineGrid);
    grids->setStretchFactor(0, 3);
    grids->setStretchFactor(1, 1);

    // The widget that finally goes into the sheet: the grids alone, or a splitter with the side
    // list if the page has one.
    QWidget *body = grids;
    QWidget *side = nullptr;
    switch (index) {
    case TMainTabs::PrintIndex: {
        // The basic filter's panel (its own part fills it, before or after this one).
        side = sheet->findChild<QWidget *>(QStringLiteral("WeiBasicFilter_pnl"));
        if (!side) {
            side = new QWidget(sheet);
            side->setObjectName(QStringLiteral("WeiBasicFilter_pnl"));
            (new QVBoxLayout(side))->setContentsMargins(0, 0, 0, 0);
        }
        side->show();
        break;
    }
    case TMainTabs::ExceptionIndex: {
        side = new QWidget(sheet);
        auto *sideLayout = new QVBoxLayout(side);
        sideLayout->setContentsMargins(0, 0, 0, 0);
        // Starts empty; TabsShowState fills it from the page's state after each change.
        QTreeWidget *reasons = TabsTree(side, QStringLiteral("TopExceptionMemoList_tv"), {});
        QTreeWidget *statuses = TabsTree(side, QStringLiteral("ExceptionTabTopStatus_tv"), TabsStatusTexts());
        sideLayout->addWidget(TabsPanel(side, QStringLiteral("等待审核原因归类"), reasons), 2);
        sideLayout->addWidget(TabsPanel(side, QStringLiteral("按订单状态筛选"), statuses), 1);
        holder.Reasons = reasons;
        // The item's text is passed as a copy. That matters because ReasonClicked emits a change,
        // and TabsShowState then clears this tree and deletes the clicked item while the handler
        // is still running.
        QObject::connect(reasons, &QTreeWidget::itemClicked, &holder,
                         [&holder](QTreeWidgetItem *item) { holder.Tabs.ReasonClicked(item->text(0)); });
        QObject::connect(statuses, &QTreeWidget::itemClicked, &holder,
                         [&holder](QTreeWidgetItem *item) { holder.Tabs.StatusClicked(TMainTabs::ExceptionIndex, item->text(0)); });
        TabsTickAllOnDoubleClick(c, reasons);
        TabsTickAllOnDoubleClick(c, statuses);
        break;
    }
    case TMainTabs::AllIndex: {
        side = new QWidget(sheet);
        auto *sideLayout = new QVBoxLayout(side);
        sideLayout->setContentsMargins(0, 0, 0, 0);
        auto *times = new QListWidget(side);
        times->setObjectName(QStringLiteral("lvAllTabTopPrintLogisticsTime"));
        QLabel *caption = nullptr;
        // The caption label is kept because the text switches between the recent and the full list
        // of print times.
        sideLayout->addWidget(TabsPanel(side, TOrderTabs::RecentPrintTimes, times, &caption), 2);
        QTreeWidget *statuses = TabsTree(side, QStringLiteral("AllTabTopStatus_tv"), TabsStatusTexts());
        sideLayout->addWidget(TabsPanel(side, QStringLiteral("按订单状态筛选"), statuses), 1);
        sideLayout->addWidget(TabsPanel(side, QStringLiteral("按时间、快递筛选"), TabsTimeCourierPanel(c, holder, side)), 0);
        holder.PrintTimes = times;
        holder.PrintTimesCaption = caption;
        // As with the reasons, the text is a copy: showing the new state clears the list and
        // deletes the clicked item.
        QObject::connect(times, &QListWidget::itemClicked, &holder,
                         [&holder](QListWidgetItem *item) { holder.Tabs.PrintTimeClicked(item->text()); });
        QObject::connect(statuses, &QTreeWidget::itemClicked, &holder,
                         [&holder](QTreeWidgetItem *item) { holder.Tabs.StatusClicked(TMainTabs::AllIndex, item->text(0)); });
        TabsTickAllOnDoubleClick(c, statuses);
        TabsTickAllOnDoubleClick(c, times);
        // The clicked index is a row of the view. SourceRow turns it into the row of the order
        // model, which is the one Value expects.
        QObject::connect(orderGrid->View(), &QAbstractItemView::clicked, &holder, [&holder, orderGrid, orders](const QModelIndex &at) {
            holder.Tabs.AllRowClicked(orders->Value(orderGrid->SourceRow(at.row()), QStringLiteral("top_tid")).toString());
        });
        break;
    }
    case TMainTabs::JinXiaoCunIndex: {
        QTreeWidget *stockTree = TabsTree(sheet, QStringLiteral("JinXiaoCun_tv"), TOrderTabs::StockNodes());
        side = stockTree;
        QObject::connect(stockTree, &QTreeWidget::itemClicked, &holder,
                         [&holder](QTreeWidgetItem *item) { holder.Tabs.StockNodeClicked(item->text(0)); });
        break;
    }
    default:
        break;
    }
    // The side list gets 200 to the grids' 1000 at first. With stretch factors 0 and 1, a wider
    // window gives its extra width to the grids.
    if (side) {
        auto *split = new QSplitter(Qt::Horizontal, sheet);
        side->setParent(split);
        split->addWidget(side);
        split->addWidget(grids);
        split->setStretchFactor(0, 0);
        split->setStretchFactor(1, 1);
        split->setSizes({200, 1000});
        body = split;
    }
    layout->addWidget(body, 1);
    // Entered by page index so that TabsShowState finds the widgets; an index that was not built
    // yields null and is passed over.
    holder.RefreshButtons.insert(index, refresh);
    holder.TipLabels.insert(index, tip);
}

// Brings one page's widgets in line with its state. It runs on every Emit, several times in one
// refresh, so it must depend on the state alone and give the same picture when repeated.
void TabsShowState(TMainController &c, TOrderTabsHolder &holder, int index)
{
    const TOrderTabState &state = holder.Tabs.State(index);
    if (THtmlLabel *tip = holder.TipLabels.value(index))
        tip->SetHtmlText(state.Tip);
    if (QToolButton *refresh = holder.RefreshButtons.value(index)) {
        // An empty text stands for the idle button, which reads "刷新" here.
        refresh->setText(state.RefreshText.isEmpty() ? QStringLiteral("刷新") : state.RefreshText);
        refresh->setEnabled(!state.Loading);
    }
    if (TDBGrid *grid = holder.OrderGrids.value(index)) {
        // While the page loads, the grid shows its loading look and the footer is hidden; both
        // turn back with the last Emit of Show, which comes with Loading false.
        grid->SetLoading(state.Loading);
        grid->SetFooterVisible(!state.Loading);
        if (!state.Loading)
            grid->WordWrapOff();
    }
    if (index == TMainTabs::ExceptionIndex && holder.Reasons) {
        // Rebuilt in full each time, since the state holds plain texts and no link to the tree's
        // items.
        holder.Reasons->clear();
        for (const QString &reason : state.Reasons)
            holder.Reasons->addTopLevelItem(new QTreeWidgetItem(QStringList{reason}));
    }
    // The time filter starts again at the last 30 days with every refresh of the page (not after a filter).
    if (index == TMainTabs::AllIndex && holder.ResetTimeFilter && !state.Loading
        && holder.Tabs.Refreshes(index) != holder.TimeFilterRefreshes) {
        // The count is stored so that later changes leave the pickers alone. When refresh 4 ends,
        // 4 differs from the stored 3 and the range is reset; a filter run afterwards emits with
        // the count still at 4, and the user's range stays.
        holder.TimeFilterRefreshes = holder.Tabs.Refreshes(index);
        holder.ResetTimeFilter();
    }
    if (index == TMainTabs::AllIndex && holder.PrintTimes) {
        // Cleared first because addItems appends. The state is the full list, with its extra items
        // already in place.
        holder.PrintTimes->clear();
        holder.PrintTimes->addItems(state.PrintTimes);
        if (holder.PrintTimesCaption)
            holder.PrintTimesCaption->setText(state.PrintTimesCaption);
    }
    Q_UNUSED(c);
}

} // namespace

VELMORA_MAIN_PART(OrderTabs)
{
    TMainController &c = main.Controller;
    // A child of the controller, so it goes when the controller does. The destructor of TOrderTabs
    // then uses the controller's address just as a key.
    auto *holder = new TOrderTabsHolder(c, &c);
    // Done before the window is looked for: the show routines and the handlers waiting in
    // WhenInstalled work even when no window exists.
    holder->Tabs.Install();
    TGridModel *orders = c.Dm().GridModel(TTableNameEnum::top_trade);
    // Rows read while scrolling bring their attributes along, so painting finds them in memory.
    QObject::connect(orders, &QAbstractItemModel::rowsInserted, holder,
                     [holder](const QModelIndex &, int first, int last) { holder->Tabs.LoadAttrs(first, last); });
    // The tick column acts for the user who signed in.
    c.OnLoginOk([holder] { holder->TickApi.SetUserId(TableApiSession::CurrentUserId()); });
    TfrmMain *window = TfrmMain::Current();
    // Without a window there is nothing to draw, and Changed stays empty.
    if (!window || !main.Window)
        return;
    // The same four pages that Install gives a show routine.
    for (int index : {TMainTabs::PrintIndex, TMainTabs::ExceptionIndex, TMainTabs::AllIndex, TMainTabs::JinXiaoCunIndex})
        TabsBuildPage(c, *window, *holder, index);
    // Set after the pages are built, so the first state shown already finds its widgets. The
    // function is a member of the holder's own Tabs and so does not outlive the holder it
    // captures.
    holder->Tabs.Changed = [&c, holder](int index) { TabsShowState(c, *holder, index); };
    TMainWindowHost host = c.WindowHost();
    // Wraps the hint function that was there before: it is kept and called first, then the active
    // page's button gets its text. Replacing it outright would lose the earlier hint.
    host.ShowManualRefreshHint = [&c, status = host.ShowManualRefreshHint] {
        if (status)
            status();
        // Looked up at the time of the call; ShowManualHint itself ignores an index out of range
        // and a page that is loading.
        if (TOrderTabs *tabs = TOrderTabs::Of(c))
            tabs->ShowManualHint(c.Tabs().ActiveIndex());
    };
    c.SetWindowHost(std::move(host));
    // The deadline colours follow the clock: the to-print grid repaints at every full minute.
    auto *minute = new QTimer(holder);
    // The last minute lives behind a shared pointer because a lambda's captures are const when it
    // is called. It starts at -1, so the first tick repaints.
    QObject::connect(minute, &QTimer::timeout, holder, [holder, last = std::make_shared<int>(-1)] {
        const int now = QTime::currentTime().minute();
        if (now == *last)
            return;
        *last = now;
        // Only repaints: the rules and tags are worked out again against the present time, and no
        // row is read anew.
        if (TDBGrid *grid = holder->OrderGrids.value(TMainTabs::PrintIndex))
            grid->View()->viewport()->update();
    });
    // Ticks every second and compares minutes, so the repaint comes about a second after the
    // minute changes at the latest. A timer of 60 seconds would keep the offset of its start, up
    // to nearly a minute late.
    minute->start(1000);
}
