/*
 * Builds five dialogs for looking things up: two logs, a list of orders with their lines, past
 * notifications and the query of a single order. Their constructors create the widgets and connect
 * them, while reading is left to controllers, grid models or static helpers. The grids are
 * read-only and show a model directly or through a proxy, so a new read of the model is enough to
 * refresh them. Several constructors rely on the order of filling, connecting and selecting,
 * because filling or selecting in a widget can itself emit the signal that starts a read.
 */
#include "orders/workspace/views/order_log_forms.h"

#include "data/grids/receiver_mask_proxy.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/tabs/order_grid_columns.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/workers.h"
#include "ui/db_grid.h"
#include "ui/message_dialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Describes a read-only column for the two log windows. The title is decoded as UTF-8 because it
// holds Chinese text, while field names are plain ASCII.
TDBGridColumn LogColumn(const char *field, const char *title, int width, const QString &format = QString())
{
    TDBGridColumn column;
    column.Field = QString::fromLatin1(field);
    column.Title = QString::fromUtf8(title);
    column.Width = width;
    column.Format = format;
    column.ReadOnly = true;
    return column;
}

const QString DateTimeFormat = QStringLiteral("yyyy-mm-dd hh:mm:ss");

} // namespace

// ---- 日志查看

TfrmLogViewer::TfrmLogViewer(TDbConnection &connection, QWidget *parent) : QDialog(parent), FController(connection)
{
    setObjectName(QStringLiteral("frmLogViewer"));
    setWindowTitle(QStringLiteral("日志查看"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    cbxCategory = new QComboBox(this);
    cbxCategory->setObjectName(QStringLiteral("cbxCategory"));
    cbxCategory->addItems(TLogViewerController::Categories());
    edtKeyword = new QLineEdit(this);
    edtKeyword->setObjectName(QStringLiteral("edtKeyword"));
    edtKeyword->setPlaceholderText(QStringLiteral("操作内容关键字"));
    bar->addWidget(new QLabel(QStringLiteral("分类:"), this));
    bar->addWidget(cbxCategory);
    bar->addWidget(new QLabel(QStringLiteral("关键字:"), this));
    bar->addWidget(edtKeyword, 1);
    // Makes one paging button. The pointer to the controller's method is captured by value, since
    // the click comes long after this helper and its arguments are gone. The click needs no call
    // to the grid, which shows the controller's own model.
    const auto page = [this, bar](const char *name, const QString &caption, void (TLogViewerController::*move)()) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, [this, move] { (FController.*move)(); });
        bar->addWidget(button);
    };
    page("sbFirst", QStringLiteral("首页"), &TLogViewerController::FirstPage);
    page("sbPrior", QStringLiteral("上一页"), &TLogViewerController::PriorPage);
    page("sbNext", QStringLiteral("下一页"), &TLogViewerController::NextPage);
    page("sbLast", QStringLiteral("尾页"), &TLogViewerController::LastPage);
    layout->addLayout(bar);
    dgLog = new TDBGrid(this);
    dgLog->setObjectName(QStringLiteral("dgLog"));
    dgLog->SetColumns({LogColumn("top_time", "发生时间", 127, DateTimeFormat), LogColumn("top_uid", "操作人", 154),
                       LogColumn("top_content", "操作内容", 608), LogColumn("top_category", "分类", 120),
                       LogColumn("top_shop_kind", "店铺类型", 65), LogColumn("top_seller_nick", "卖家旺旺", 200),
                       LogColumn("top_tid", "订单号", 149)});
    dgLog->SetReadOnly(true);
    dgLog->SetDataModel(&FController.Model());
    dgLog->View()->setObjectName(QStringLiteral("dgLogRows"));
    layout->addWidget(dgLog, 1);
    // Connected after the categories were added: the first item added to a combo box becomes
    // current and emits this signal, which would start a read before the window is ready. A new
    // filter goes back to the first page, as the old page may not exist in the new result.
    connect(cbxCategory, &QComboBox::currentIndexChanged, this, [this] {
        ApplyFilter();
        FController.FirstPage();
    });
    // The keyword takes effect on Return, not while typing. A change of category also picks up
    // whatever has been typed by then, whereas the paging buttons keep to the filter last applied.
    connect(edtKeyword, &QLineEdit::returnPressed, this, [this] {
        ApplyFilter();
        FController.FirstPage();
    });
    resize(1200, 640);
    // The first read: the signals above have not fired yet, so the filter is handed over and the
    // page asked for directly, in that order.
    ApplyFilter();
    FController.FirstPage();
}

void TfrmLogViewer::ApplyFilter()
{
    // Only hands the filter to the controller; the callers follow it with FirstPage to read. The
    // category goes as both position and text.
    FController.SetFilter(cbxCategory->currentIndex(), cbxCategory->currentText(), edtKeyword->text());
}

// ---- 订单自动下载日志

TfrmPushLogView::TfrmPushLogView(TDbConnection &connection, QWidget *parent) : QDialog(parent), FController(connection)
{
    setObjectName(QStringLiteral("frmPushLogView"));
    setWindowTitle(QStringLiteral("订单自动下载日志"));
    auto *layout = new QVBoxLayout(this);
    auto *split = new QSplitter(this);
    tvStates = new QTreeWidget(split);
    tvStates->setObjectName(QStringLiteral("tvStates"));
    tvStates->setHeaderHidden(true);
    auto *root = new QTreeWidgetItem(tvStates, {TPushLogController::RootText});
    // The nodes carry nothing but their text, and that text is what SelectState receives later, so
    // it must stay exactly as the controller supplies it.
    for (const QString &state : TPushLogController::States())
        new QTreeWidgetItem(root, {state});
    root->setExpanded(true);
    dgeLogs = new TDBGrid(split);
    dgeLogs->setObjectName(QStringLiteral("dgeLogs"));
    // Pairs of stored value and shown text: a row with "Jop" in top_shop_kind reads 京东. The status
    // column takes its pairs from the order tabs' list, so both places use the same wording.
    const QList<TDBGridKeyItem> kinds{{QStringLiteral("Top"), QStringLiteral("淘宝")},  {QStringLiteral("Jop"), QStringLiteral("京东")},
                                      {QStringLiteral("Pdd"), QStringLiteral("拼多多")}, {QStringLiteral("Sun"), QStringLiteral("苏宁")},
                                      {QStringLiteral("Aop"), QStringLiteral("阿里巴巴")}, {QStringLiteral("Yop"), QStringLiteral("一号店")}};
    QList<TDBGridKeyItem> statuses;
    for (const auto &[status, text] : TOrderTabs::StatusList())
        statuses.append({status, text});
    TDBGridColumn kind = LogColumn("top_shop_kind", "平台", 77);
    kind.KeyList = kinds;
    TDBGridColumn status = LogColumn("top_status", "状态", 163);
    status.KeyList = statuses;
    TDBGridColumn result = LogColumn("top_result", "更新结果", 69);
    result.KeyList = {{QStringLiteral("0"), QStringLiteral("失败")}, {QStringLiteral("1"), QStringLiteral("成功")}};
    QList<TDBGridColumn> columns{LogColumn("top_last_time", "更新时间", 150, DateTimeFormat), kind,
                                 LogColumn("top_seller_nick", "卖家旺旺", 140), LogColumn("top_tid", "订单号", 178),
                                 LogColumn("top_exception", "异常信息", 200), LogColumn("top_buyer_nick", "买家旺旺", 162),
                                 LogColumn("top_print_time", "打单时间", 150, DateTimeFormat),
                                 LogColumn("top_pay_time", "付款时间", 150, DateTimeFormat),
                                 LogColumn("top_modified", "修改时间", 150, DateTimeFormat), status, result,
                                 LogColumn("top_reason", "失败原因", 324)};
    // Sets the same left alignment on all the columns, whatever their content, before the list is
    // given to the grid.
    for (TDBGridColumn &column : columns)
        column.Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    dgeLogs->SetColumns(columns);
    dgeLogs->SetReadOnly(true);
    dgeLogs->SetDataModel(&FController.Model());
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    auto *footer = new QLabel(QStringLiteral("订单下载日志只保留最近7天"), this);
    footer->setObjectName(QStringLiteral("lblFooter"));
    layout->addWidget(footer);

    pmLogs = new QMenu(this);
    QAction *chat = pmLogs->addAction(QStringLiteral("联系买家"));
    chat->setObjectName(QStringLiteral("miContactWithIM"));
    dgeLogs->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dgeLogs->View(), &QWidget::customContextMenuRequested, this, [this, chat](const QPoint &at) {
        // Shown only over a log with rows, and only when the row's platform has a chat service.
        if (FController.Model().rowCount() == 0)
            return;
        // Decided at the moment of opening, since the answer depends on the row that is current
        // then.
        chat->setVisible(FController.ChatOfCurrent() != nullptr);
        // A scrolling view reports the position of a context menu in its viewport's coordinates,
        // so the viewport does the mapping; mapping from the view itself would be off by the
        // header.
        pmLogs->exec(dgeLogs->View()->viewport()->mapToGlobal(at));
    });
    // Asks for the service again instead of keeping the one found when the menu opened, because
    // the current row may have changed in between. Without a service the user gets a message.
    connect(chat, &QAction::triggered, this, [this] {
        if (const auto service = FController.ChatOfCurrent())
            service->OpenChat(FController.CurrentBuyer());
        else
            ShowMessageDialog(this, QStringLiteral("提示"), QString(), QStringLiteral("此功能暂时不支持该平台"));
    });
    // The item is null when the tree is left without a current node; the controller then gets an
    // empty state.
    connect(tvStates, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        FController.SelectState(item ? item->text(0) : QString());
    });
    // Must come after the connection above: selecting the root emits the signal, and that is how
    // the controller learns its first state.
    tvStates->setCurrentItem(root);
    // An automatic download changed the log: read again, back on the same row.
    Workers().Wait(QStringLiteral("Orders.Push.Done"), [this](TJob &) {
        // A hidden window skips the reading, because showEvent reads the log anyway when the
        // window appears.
        if (isVisible() && FController.Open())
            FController.Requery();
    }, this, true);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
}

TfrmPushLogView::~TfrmPushLogView()
{
    // The handler given to Workers() captures this window, so the window's registrations are
    // cleared here, while the controller still exists; a later download must not call into a
    // destroyed dialog.
    Workers().Clear(this, true);
}

void TfrmPushLogView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Reads on every show, not just the first, which also catches downloads that finished while
    // the window was hidden.
    FController.Requery();
}

// ---- 订单列表

TfrmTradeView::TfrmTradeView(TDbConnection &connection, const TTradeViewRequest &request, QWidget *parent)
    : QDialog(parent), FConnection(connection), FTrades(QString(), QStringLiteral("top_trade_id")),
      FTradeModel(FTrades, connection, QStringLiteral("top_trade_id")), FLines(QString(), QStringLiteral("top_order_id")),
      FLineModel(FLines, connection, QStringLiteral("top_order_id"))
{
    setObjectName(QStringLiteral("frmTradeView"));
    setWindowTitle(request.Caption);
    auto *layout = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Vertical, this);
    WeiTradeShowDbg = new TDBGrid(split);
    WeiTradeShowDbg->setObjectName(QStringLiteral("WeiTradeShowDbg"));
    // Fields of the print tab's order grid that this window does not show.
    static const QStringList leftOut{QStringLiteral("top_xuanzhong"), QStringLiteral("top_notify"), QStringLiteral("top_weight"),
                                     QStringLiteral("top_volumn"), QStringLiteral("top_ship_end_time"), QStringLiteral("top_expect_end_time")};
    QList<TDBGridColumn> trades;
    // Takes the print tab's columns as a base and adapts them. Each column is a copy, so the
    // changes below stay within this window.
    for (TDBGridColumn column : OrderGridColumns::TradeColumns(TMainTabs::PrintIndex)) {
        if (leftOut.contains(column.Field))
            continue;
        // The address column is turned into one for another field: it loses its Id and gets the
        // new field, title and width together.
        if (column.Field == u"top_plain_recv_addr") {
            column.Id.clear();
            column.Field = QStringLiteral("top_receiver_address");
            column.Title = QStringLiteral("买家详细地址");
            column.Width = 360;
        } else if (column.Field == u"top_shipping_type") {
            // Removes one value from the shipping type's list of shown texts and keeps the rest in
            // their order.
            column.KeyList.removeIf([](const TDBGridKeyItem &key) { return key.Key == u"blocked"; });
        } else if (column.Field == u"top_type") {
            // The order types from "一口价" to "0元试用订单".
            const qsizetype last = std::distance(column.KeyList.begin(), std::find_if(column.KeyList.begin(), column.KeyList.end(),
                                                                                      [](const TDBGridKeyItem &key) { return key.Key == u"nopaid"; }));
            // Keeps the entries up to and including "nopaid": found at position 4, the first five
            // remain. When it is absent, the position equals the size of the list and the list
            // stays whole.
            if (last < column.KeyList.size())
                column.KeyList = column.KeyList.mid(0, last + 1);
        }
        column.ReadOnly = true;
        trades << column;
    }
    WeiTradeShowDbg->SetColumns(trades);
    WeiTradeShowDbg->SetReadOnly(true);
    // The proxy stands between the orders and what the grid displays, and the grid owns it.
    // ReadLines still takes its row and values from the order model itself, so the lookup of lines
    // does not go through the proxy.
    auto *mask = new TReceiverMaskProxy(WeiTradeShowDbg);
    mask->setSourceModel(&FTradeModel);
    WeiTradeShowDbg->SetDataModel(&FTradeModel, mask);
    WeiOrderShowDbg = new TDBGrid(split);
    WeiOrderShowDbg->setObjectName(QStringLiteral("WeiOrderShowDbg"));
    static const QStringList linesLeftOut{QStringLiteral("top_sku_short_title"), QStringLiteral("top_weight"), QStringLiteral("top_volumn"),
                                          QStringLiteral("top_collect_time")};
    QList<TDBGridColumn> lines;
    // The lines are treated like the orders above: copied from the print tab, without the fields
    // left out, and read-only.
    for (TDBGridColumn column : OrderGridColumns::LineColumns(TMainTabs::PrintIndex))
        if (!linesLeftOut.contains(column.Field)) {
            column.ReadOnly = true;
            lines << column;
        }
    WeiOrderShowDbg->SetColumns(lines);
    WeiOrderShowDbg->SetReadOnly(true);
    WeiOrderShowDbg->SetDataModel(&FLineModel);
    WeiOrderShowDbg->setMinimumHeight(200);
    split->setStretchFactor(0, 1);
    layout->addWidget(split);
    // Moving to another order reads its lines. While the model's controls are disabled this is
    // skipped, so that code walking through many orders does not run a query for each.
    connect(&FTradeModel, &TGridModel::AfterScroll, this, [this] {
        if (!FTradeModel.ControlsDisabled())
            ReadLines();
    });
    resize(1200, 700);
    // The connection above must exist by now. The direct ReadLines afterwards fills the lower grid
    // even if opening the orders gave no scroll signal, for example because there were none.
    FTradeModel.Open(request.Sql, request.Params);
    ReadLines();
}

int TfrmTradeView::Rows() const
{
    // Counts the orders the request found, not their lines.
    return FTradeModel.rowCount();
}

void TfrmTradeView::ReadLines()
{
    // A negative row means that no order is current. The number then stays empty and the query
    // still runs, so the lines of the order shown before are replaced and do not linger.
    const int row = FTradeModel.CurrentRow();
    const QString tid = row >= 0 ? FTradeModel.Value(row, QStringLiteral("top_tid")).toString() : QString();
    FLineModel.DisableControls();
    // The order number is bound as a parameter and not joined into the text. Controls are disabled
    // around the read so that the grid follows the finished result, not the steps in between; the
    // two calls must stay paired.
    FLineModel.Open(QStringLiteral("SELECT * FROM top_order WHERE top_tid = :tid ORDER BY top_order_id"), {{QStringLiteral(":tid"), tid}});
    FLineModel.EnableControls();
}

// ---- 最近7天通知

TfrmNotifyHistory::TfrmNotifyHistory(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmNotifyHistory"));
    setWindowTitle(QStringLiteral("最近7天通知"));
    auto *layout = new QHBoxLayout(this);
    auto *split = new QSplitter(this);
    vstHistory = new QTreeWidget(split);
    vstHistory->setObjectName(QStringLiteral("vstHistory"));
    vstHistory->setHeaderHidden(true);
    // A notification's content is HTML to read, never a page that runs script: a plain text browser.
    wbContent = new QTextBrowser(split);
    wbContent->setObjectName(QStringLiteral("wbContent"));
    // With links opened by the browser itself, a click would replace the notification's text.
    // Switched off, a click only emits anchorClicked, and the address is passed to PostOpenUrl.
    wbContent->setOpenLinks(false);
    connect(wbContent, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { PostOpenUrl(url.toString()); });
    split->setStretchFactor(1, 1);
    layout->addWidget(split);
    // Kept as a member because the selection handler reads the contents later. The top nodes are
    // added in the order of FData, so a node's position in the tree is also its index there;
    // sorting the tree or leaving out a root would break this.
    FData = TNotifyHistory::Load();
    for (const TNotifyRoot &root : FData) {
        auto *node = new QTreeWidgetItem(vstHistory, {TNotifyHistory::Kinds()[size_t(root.Kind)].DisplayName});
        node->setData(0, Qt::UserRole, -1);
        for (int i = 0; i < int(root.Items.size()); ++i) {
            auto *child = new QTreeWidgetItem(node, {root.Items[size_t(i)].Title});
            // The position within its kind, read back when the item is selected. Top nodes carry
            // -1 instead, which is no valid position.
            child->setData(0, Qt::UserRole, i);
        }
    }
    connect(vstHistory, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // A top node, or no selection at all, shows the general page instead of a notification.
        if (!item || !item->parent()) {
            wbContent->setHtml(TNotifyHistory::KindPage());
            return;
        }
        const int kind = vstHistory->indexOfTopLevelItem(item->parent());
        const int index = item->data(0, Qt::UserRole).toInt();
        // The third item under the second top node gives kind 1 and index 2, and so
        // FData[1].Items[2]. indexOfTopLevelItem returns -1 for a node it does not find; if either
        // number is out of range, the page shown stays as it is.
        if (kind >= 0 && kind < int(FData.size()) && index >= 0 && index < int(FData[size_t(kind)].Items.size()))
            wbContent->setHtml(FData[size_t(kind)].Items[size_t(index)].Content);
    });
    // Nothing has been selected yet, so the handler has not run and the first page is set
    // directly.
    wbContent->setHtml(TNotifyHistory::KindPage());
    resize(900, 560);
}

// ---- 单笔订单查询

TfrmSingleOrderQuery::TfrmSingleOrderQuery(QWidget *parent) : QDialog(parent), FShops(TSingleOrderQueryController::Shops())
{
    setObjectName(QStringLiteral("frmSingleOrderQuery"));
    setWindowTitle(QStringLiteral("单笔订单查询"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    cbxShops = new QComboBox(this);
    cbxShops->setObjectName(QStringLiteral("cbxShops"));
    // One entry per shop, in the order of FShops, because Query uses the selected position as an
    // index into that list.
    for (const TSingleOrderQueryController::TShopEntry &entry : FShops)
        cbxShops->addItem(entry.Text);
    // Adding the first shop made it current. This undoes it, so that the user has to choose a shop
    // before a query can run.
    cbxShops->setCurrentIndex(-1);
    edtOrderId = new QLineEdit(this);
    edtOrderId->setObjectName(QStringLiteral("edtOrderId"));
    pbQuery = new QPushButton(QStringLiteral("查询"), this);
    pbQuery->setObjectName(QStringLiteral("pbQuery"));
    // In a dialog, push buttons react to Enter by default; without this, pressing Enter in the
    // order number field would start a query.
    pbQuery->setAutoDefault(false);
    bar->addWidget(new QLabel(QStringLiteral("店铺:"), this));
    bar->addWidget(cbxShops, 1);
    bar->addWidget(new QLabel(QStringLiteral("订单号:"), this));
    bar->addWidget(edtOrderId, 1);
    bar->addWidget(pbQuery);
    layout->addLayout(bar);
    mmLog = new QPlainTextEdit(this);
    mmLog->setObjectName(QStringLiteral("mmLog"));
    mmLog->setReadOnly(true);
    layout->addWidget(mmLog, 1);
    connect(pbQuery, &QPushButton::clicked, this, &TfrmSingleOrderQuery::Query);
    resize(800, 500);
}

void TfrmSingleOrderQuery::Query()
{
    const int index = cbxShops->currentIndex();
    // With no shop chosen the index is -1 and the click does nothing. Otherwise the number goes on
    // without the blanks around it, and the answer is added below the earlier ones, so several
    // queries can be compared.
    if (index < 0 || index >= int(FShops.size()))
        return;
    // The platform's errors go on to the program's error window.
    mmLog->appendPlainText(TSingleOrderQueryController::Query(FShops[size_t(index)].Shop, edtOrderId->text().trimmed()));
}
