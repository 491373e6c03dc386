/*
 * Builds the batch shipping view and wires its widgets to the batch controller, which holds the
 * state. The constructor makes the time list, the buttons, the refund box and the two grids, and
 * ShowState later copies the print times and the refund setting from the controller into them.
 * Clicks go the other way: refresh runs the pages' show routine, start runs a command of the main
 * window, and the tree and the box call the controller directly.
 */
#include "orders/workspace/shipping/fa_huo_pi_liang_form.h"

#include "orders/pipeline/shipping/fa_huo_pi_liang_controller.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/shipping/fa_huo_pages.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/tabs/trade_refresh.h"
#include "ui/db_grid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmFaHuoPiLiang::TfrmFaHuoPiLiang(TFaHuoPages &pages, TMainController &main, QWidget *parent)
    : QWidget(parent), FPages(pages)
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    FTimes = new QTreeWidget(split);
    FTimes->setObjectName(QStringLiteral("PrintTime_tree"));
    FTimes->setHeaderLabel(QStringLiteral("打印时间"));
    auto *right = new QWidget(split);
    auto *rightLayout = new QVBoxLayout(right);
    auto *tools = new QHBoxLayout;
    auto *refresh = new QPushButton(QStringLiteral("刷新"), right);
    refresh->setObjectName(QStringLiteral("pbRefreshPrinted"));
    auto *start = new QPushButton(QStringLiteral("    开 始 批 量 发 货 > > > "), right);
    start->setObjectName(QStringLiteral("StartBatchFahuo_btn"));
    FRefund = new QCheckBox(QStringLiteral("退款中的订单不发货"), right);
    FRefund->setObjectName(QStringLiteral("RefundTidNotFaHuoEnabled_chk"));
    tools->addWidget(refresh);
    tools->addWidget(start);
    tools->addWidget(FRefund);
    tools->addStretch();
    rightLayout->addLayout(tools);
    auto *grids = new QSplitter(Qt::Vertical, right);
    TDBGrid *orders = pages.OrderGrid(grids, QStringLiteral("YiBatchTradeShowDbg"));
    TFaHuoPages::LineGrid(grids, QStringLiteral("WeiOrderShowDbg"));
    rightLayout->addWidget(grids, 1);
    split->addWidget(FTimes);
    split->addWidget(right);
    split->setSizes({180, 1000});
    (new QVBoxLayout(this))->addWidget(split);
    if (TfrmMain *window = TfrmMain::Current())
        window->BindGrid(TMainTabs::FaHuoIndex, orders, QString(), QStringLiteral("YiBatchTopTradeShow"), true);
    // Rows are picked by their check cells and Space as in the main order grids, and the grid menu's
    // selection entries act on this list and its highlighted rows.
    orders->SetTickApi(&pages.TickApi());
    // The tab keeps this function and may call it after the grid is destroyed; the QPointer is
    // null by then and the answer is an empty list of rows.
    QPointer<TDBGrid> shown = orders;
    main.Tabs().SetOrderList(TMainTabs::FaHuoIndex,
                             {orders->DataModel(), [shown] { return shown ? shown->Selection().Rows : QList<int>(); }});
    // The handlers below hold references to the controller and to main, so both must outlive this
    // view.
    TFaHuoPiLiangController &batch = pages.Batch();
    connect(refresh, &QPushButton::clicked, this, [this] { FPages.Show(AllTradeRefreshActions); });
    connect(start, &QPushButton::clicked, this, [&main] { main.Commands().Run(QStringLiteral("StartBatchFahuo_btn")); });
    // The clicked signal comes from the user alone, so the setChecked in ShowState does not write
    // the setting back to the controller.
    connect(FRefund, &QCheckBox::clicked, this, [&batch](bool on) { batch.SetRefundTidNotFaHuoEnabled(on); });
    connect(FTimes, &QTreeWidget::itemClicked, this, [&batch](QTreeWidgetItem *item) { batch.PrintTimeClicked(item->text(0)); });
    // The first press of a double click has already arrived as itemClicked, so the controller has
    // been given the time and none is passed here.
    connect(FTimes, &QTreeWidget::itemDoubleClicked, this, [&batch] { batch.PrintTimeDoubleClicked(); });
}

void TfrmFaHuoPiLiang::ShowState()
{
    // Clearing deletes the old items and with them the highlighted time; the tree owns the new
    // ones.
    FTimes->clear();
    for (const QString &time : FPages.Batch().PrintTimes())
        FTimes->addTopLevelItem(new QTreeWidgetItem(QStringList{time}));
    FRefund->setChecked(FPages.Batch().RefundTidNotFaHuoEnabled());
}
