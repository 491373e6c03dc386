// grid_bench — the trade grid as the main window shows it (offscreen): a tab of 3,000 orders out of a
// 200,000-order trade table on the embedded SQLite database, its reload (the table refresh) followed by
// the first paint of the view through the masking proxy, and scrolling 1,000 rows down the view, with
// every statement the connection runs counted against the page reads of the grid. Then the data grid of
// the to-print tab over such a list: 3,000 orders in its 61 columns with the row rule, the tag column and
// the footer sums on, its first paint and the paint of each page scrolled.
#include "data/query/bulk_insert.h"
#include "data/connection/db_connection.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/grids/receiver_mask_proxy.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "runtime/log.h"
#include "ui/db_grid.h"
#include "ui/db_grid_proxy.h"
#include "ui/grid_rules.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

#include <sqlite3.h>

namespace {

constexpr int Orders = 200000;
constexpr int Shown = 3000;
const QString TabStatus = QStringLiteral("WAIT_SELLER_SEND_GOODS");

// A new embedded database file with the shipped tables.
void OpenShippedSchema(TDbConnection &connection, const QString &file)
{
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.SqliteFile = file;
    connection.Open(settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(connection).MyChuShiHua(source);
}

struct TGridFixture {
    QTemporaryDir Dir;
    TDbConnection Connection;
    TGridQuery Query{QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC")};
    std::unique_ptr<TGridModel> Model;
    TReceiverMaskProxy Proxy;
    QTableView View;
    int Statements = 0;

    TGridFixture()
    {
        OpenShippedSchema(Connection, Dir.filePath(QStringLiteral("grid.db")));
        Preload();
        // Every statement the connection runs, whoever runs it.
        sqlite3_trace_v2(Connection.SqliteHandle(), SQLITE_TRACE_STMT,
                         [](unsigned, void *context, void *, void *) {
                             ++static_cast<TGridFixture *>(context)->Statements;
                             return 0;
                         },
                         this);
        Model = std::make_unique<TGridModel>(Query, Connection, QStringLiteral("top_trade_id"));
        // The tab's statement as the order views give it: one status, newest parcel first.
        Model->Open(QStringLiteral("SELECT * FROM top_trade WHERE top_status = :status ORDER BY top_xuhao DESC"),
                    {{QStringLiteral(":status"), TabStatus}});
        Proxy.setSourceModel(Model.get());
        View.setModel(&Proxy);
        View.resize(1600, 900);
        View.show();
        (void)View.grab();
    }

    void Preload()
    {
        TDbTransaction t(Connection);
        TBulkInsert trades(Connection, QStringLiteral("top_trade"),
                           {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick",
                            "top_plain_recv_name", "top_plain_recv_mobile", "top_plain_recv_addr", "top_receiver_state",
                            "top_receiver_city", "top_receiver_district"});
        const int every = Orders / Shown;
        for (int i = 0; i < Orders; ++i) {
            const QString tid = QStringLiteral("G%1").arg(i);
            trades.AddRow({tid, qint64(i + 1), i % every == 0 ? TabStatus : QStringLiteral("TRADE_FINISHED"),
                           i % 3 == 0 ? QStringLiteral("Top") : QStringLiteral("Pdd"), QStringLiteral("基准店"),
                           QStringLiteral("buyer-%1").arg(i), QStringLiteral("收件人%1").arg(i),
                           QStringLiteral("1381234%1").arg(i % 10000, 4, 10, QChar(u'0')),
                           QStringLiteral("文三路%1号").arg(i), QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                           QStringLiteral("西湖区")});
        }
        trades.Finish();
        t.Commit();
    }
};

// The fixtures hold widgets: made on first use and freed in main while the application still exists
// (statics of their own would go after it, at exit).
std::unique_ptr<TGridFixture> GGridFixture;

TGridFixture &Fixture()
{
    if (!GGridFixture)
        GGridFixture = std::make_unique<TGridFixture>();
    return *GGridFixture;
}

void BM_Sqlite_TradeGridReloadAndFirstPaint(benchmark::State &state)
{
    TGridFixture &f = Fixture();
    f.Model->SetCurrentRow(10);
    for (auto _ : state) {
        f.Model->Reload();
        const QPixmap painted = f.View.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    state.counters["rows_read"] = f.Model->rowCount();
    state.counters["current_row"] = f.Model->CurrentRow();
}

void BM_Sqlite_TradeGridScroll1000Rows(benchmark::State &state)
{
    TGridFixture &f = Fixture();
    int pageReads = 0;
    int statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // From the top: the reload would otherwise bring back the row where the last run stopped.
        f.Model->SetCurrentRow(0);
        f.Model->Reload();
        f.View.verticalScrollBar()->setValue(0);
        (void)f.View.grab();
        const int queryBefore = f.Query.StatementCount();
        const int before = f.Statements;
        state.ResumeTiming();
        // Row by row, as the arrow key moves the current row and the view follows it.
        for (int row = 1; row <= 1000; ++row) {
            f.View.setCurrentIndex(f.Proxy.index(row, 0));
            f.Model->SetCurrentRow(row);
            f.View.scrollTo(f.Proxy.index(row, 0));
            if (row % 25 == 0)
                (void)f.View.grab();
        }
        state.PauseTiming();
        pageReads = f.Query.StatementCount() - queryBefore;
        statements = f.Statements - before;
        state.ResumeTiming();
    }
    state.counters["rows_read"] = f.Model->rowCount();
    state.counters["current_row"] = f.Model->CurrentRow();
    state.counters["page_reads"] = pageReads;
    state.counters["statements"] = statements;
    state.counters["other_statements"] = statements - pageReads;
}

// The to-print grid's columns (field, title), in their default order.
const char *const OrderColumns[][2] = {
    {"top_xuanzhong", "选中"}, {"top_xuhao", "序号"}, {"top_seller_flag", "旗帜"}, {"top_buyer_nick", "买家旺旺"},
    {"top_buyer_message", "买家留言"}, {"top_seller_memo", "卖家备注"}, {"top_company_name", "快递类型"},
    {"top_receiver_state", "买家省份"}, {"top_receiver_city", "买家城市"}, {"top_receiver_district", "买家地区"},
    {"top_plain_recv_addr", "买家详细地址"}, {"top_notify", "订单标记"}, {"top_payment", "实付金额"},
    {"top_post_fee", "快递邮费"}, {"top_tid", "订单编号"}, {"top_print_logistics_status", "快递单打印状态"},
    {"top_print_invoice_status", "发货单打印状态"}, {"top_status", "订单状态"}, {"top_shipping_type", "物流方式"},
    {"top_pay_time", "付款时间"}, {"top_modified", "交易修改时间"}, {"top_trade_from", "交易来源"},
    {"top_seller_nick", "卖出店铺"}, {"top_type", "交易类型"}, {"top_created", "交易创建时间"},
    {"top_plain_recv_name", "买家姓名"}, {"top_receiver_zip", "买家邮编"}, {"top_plain_recv_mobile", "买家手机"},
    {"top_plain_recv_phone", "买家电话"}, {"top_consign_time", "卖家发货时间"}, {"top_buyer_email", "买家邮件"},
    {"top_target_id", "行政区代码"}, {"top_company_code", "快递代码"}, {"top_out_sid", "快递单号"},
    {"top_exception_status", "待审核"}, {"top_exception_memo", "待审核原因"}, {"top_print_logistics_time", "快递单打印时间"},
    {"top_company_reason", "快递识别原因"}, {"top_print_invoice_time", "发货单打印时间"}, {"top_synchro_time", "下载时间"},
    {"top_gift_item_name", "满就送"}, {"top_invoice_info", "发票信息"}, {"top_agent_nick", "分销商旺旺"},
    {"top_custom_memo", "自定义区"}, {"top_shop_kind", "店铺类型"}, {"top_day_no", "打印编号"},
    {"top_trace_status", "全链路状态"}, {"top_template_code", "模板代码"}, {"top_template_name", "模板名称"},
    {"top_print_type", "打印类型"}, {"top_package_center_code", "集包地编码"}, {"top_package_center_name", "集包地名称"},
    {"top_short_address", "快递大头笔"}, {"top_lock_uid", "当前锁定"}, {"top_cod_code", "货到付款LC"},
    {"top_package_id", "包裹编号"}, {"top_express_agency_fee", "代收货款"}, {"top_weight", "重量"},
    {"top_volumn", "体积"}, {"top_ship_end_time", "计划发货时间"}, {"top_expect_end_time", "预计送达时间"},
};

QList<TDBGridColumn> OrderGridColumns()
{
    QList<TDBGridColumn> columns;
    for (const auto &[field, title] : OrderColumns) {
        TDBGridColumn c;
        c.Field = QString::fromUtf8(field);
        c.Title = QString::fromUtf8(title);
        c.Width = 90;
        if (c.Field == QLatin1String("top_xuanzhong") || c.Field.endsWith(QLatin1String("_status")))
            c.Kind = TDBGridColumnKind::CheckBox;
        if (c.Field == QLatin1String("top_status"))
            c.Kind = TDBGridColumnKind::Text;
        if (c.Field == QLatin1String("top_notify")) {
            c.Kind = TDBGridColumnKind::Tags;
            c.Width = 220;
        }
        if (c.Field.endsWith(QLatin1String("_time")) || c.Field == QLatin1String("top_modified") ||
            c.Field == QLatin1String("top_created"))
            c.Format = QStringLiteral("yyyy-mm-dd hh:mm:ss");
        if (c.Field == QLatin1String("top_payment") || c.Field == QLatin1String("top_post_fee")) {
            c.Format = QStringLiteral("0.00");
            c.FooterSum = true;
        }
        if (c.Field == QLatin1String("top_status"))
            c.KeyList = {{QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家已付款")},
                         {QStringLiteral("TRADE_FINISHED"), QStringLiteral("交易成功")}};
        if (c.Field == QLatin1String("top_seller_flag"))
            c.KeyList = {{QStringLiteral("0"), QStringLiteral("灰色")}, {QStringLiteral("1"), QStringLiteral("红色")}};
        columns << c;
    }
    return columns;
}

// The to-print tab: its 3,000 orders with the grid the window shows them in.
struct TOrderGridFixture {
    QTemporaryDir Dir;
    TDbConnection Connection;
    TGridQuery Query{QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC")};
    std::unique_ptr<TGridModel> Model;
    TReceiverMaskProxy Proxy;
    // The attribute tags per order, read once as the window's cache does.
    QHash<QString, TDBGridTags> Tags;
    std::unique_ptr<TDBGrid> Grid;
    // The picture the grid paints into, the size and format of the window's backing store.
    QImage Screen{1600, 900, QImage::Format_ARGB32_Premultiplied};

    // Paints the whole grid (titles, rows, frozen column, footer) as a window paint does.
    void Paint()
    {
        Grid->render(&Screen);
        benchmark::DoNotOptimize(Screen.constBits());
    }

    // Paints what a scroll repaints: the rows, the frozen column's rows, the row numbers and the
    // scroll bar (titles and footers stay as they are).
    void PaintScrolled()
    {
        QTableView *view = Grid->View();
        const auto paint = [this](QWidget *w) {
            const QPoint at = w->mapTo(Grid.get(), QPoint(0, 0));
            w->render(&Screen, at, QRegion(), QWidget::DrawChildren);
        };
        paint(view->viewport());
        paint(view->verticalHeader());
        paint(view->verticalScrollBar());
        if (auto *frozen = view->findChild<QTableView *>(); frozen && frozen->isVisible())
            paint(frozen->viewport());
        benchmark::DoNotOptimize(Screen.constBits());
    }

    TOrderGridFixture()
    {
        OpenShippedSchema(Connection, Dir.filePath(QStringLiteral("orders.db")));
        {
            TDbTransaction t(Connection);
            TBulkInsert trades(Connection, QStringLiteral("top_trade"),
                               {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick",
                                "top_plain_recv_name", "top_plain_recv_mobile", "top_plain_recv_addr", "top_receiver_state",
                                "top_receiver_city", "top_receiver_district", "top_payment", "top_post_fee", "top_pay_time",
                                "top_created", "top_ship_end_time", "top_lock_uid", "top_seller_memo", "top_buyer_message",
                                "top_company_name", "top_xuanzhong"});
            for (int i = 0; i < Shown; ++i)
                trades.AddRow({QStringLiteral("P%1").arg(i), qint64(i + 1), TabStatus,
                               i % 3 == 0 ? QStringLiteral("Top") : QStringLiteral("Pdd"), QStringLiteral("基准店"),
                               QStringLiteral("buyer-%1").arg(i), QStringLiteral("收件人%1").arg(i),
                               QStringLiteral("1381234%1").arg(i % 10000, 4, 10, QChar(u'0')),
                               QStringLiteral("文三路%1号").arg(i), QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                               QStringLiteral("西湖区"), QStringLiteral("%1.50").arg(i % 200), QStringLiteral("8.00"),
                               QStringLiteral("2026-12-01 10:00:00"), QStringLiteral("2026-11-30 09:00:00"),
                               i % 5 == 0 ? QStringLiteral("1900-01-01 00:00:00") : QStringLiteral("2026-12-02 18:00:00"),
                               i % 7 == 0 ? QStringLiteral("other") : QString(), QStringLiteral("尽快发货"),
                               QStringLiteral("请用顺丰"), QStringLiteral("中通快递"), qint64(i % 7 == 0 ? 1 : 0)});
            trades.Finish();
            t.Commit();
        }
        Model = std::make_unique<TGridModel>(Query, Connection, QStringLiteral("top_trade_id"));
        Model->Open(QStringLiteral("SELECT top_trade.*, '__reserved__' AS top_notify FROM top_trade "
                                   "WHERE top_status = :status ORDER BY top_xuhao DESC"),
                    {{QStringLiteral(":status"), TabStatus}});
        Proxy.setSourceModel(Model.get());
    }

    // A grid as the window builds it: columns, one frozen column, the row rule, tags and footers.
    std::unique_ptr<TDBGrid> MakeGrid()
    {
        auto grid = std::make_unique<TDBGrid>();
        grid->SetColumns(OrderGridColumns());
        grid->SetFrozenCols(1);
        grid->SetDataModel(Model.get(), &Proxy);
        const QString user = QStringLiteral("me");
        const QColor soon(0xFF, 0xF2, 0xCC);
        TDBGrid *g = grid.get();
        grid->SetCellRule([g, user, soon](const TDBGridCell &cell, TDBGridCellStyle &style) {
            TDBGridRules::HeldByOther(cell, user, style);
            if (cell.Field(QStringLiteral("top_shop_kind")).toString() == QLatin1String("Pdd") &&
                cell.Field(QStringLiteral("top_ship_end_time")).toString().startsWith(QLatin1String("2026")))
                style.Background = soon;
            Q_UNUSED(g);
        });
        grid->SetTagProvider([this, g](int row) {
            const QString tid = g->Proxy()->SourceValue(row, QStringLiteral("top_tid")).toString();
            auto it = Tags.find(tid);
            if (it == Tags.end()) {
                TDBGridTags tags;
                if (row % 2 == 0)
                    tags.Tags << TDBGridTag{200, QStringLiteral("风控"), QColor(0xFF, 0, 0), Qt::yellow, QStringLiteral("风控订单"), QString()};
                tags.Tags << TDBGridTag{20, QStringLiteral("承诺"), QColor(0xFF, 0xE4, 0xE1), Qt::black, QString(), QString()};
                tags.Trailing = QStringLiteral("剩余1小时30分钟");
                it = Tags.insert(tid, tags);
            }
            return *it;
        });
        grid->resize(1600, 900);
        grid->show();
        return grid;
    }
};

std::unique_ptr<TOrderGridFixture> GOrderFixture;

TOrderGridFixture &OrderFixture()
{
    if (!GOrderFixture)
        GOrderFixture = std::make_unique<TOrderGridFixture>();
    return *GOrderFixture;
}

void BM_Sqlite_OrderGridFirstPaint(benchmark::State &state)
{
    TOrderGridFixture &f = OrderFixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.Grid.reset();
        f.Tags.clear();
        f.Model->SetCurrentRow(0);
        f.Model->Reload();
        state.ResumeTiming();
        // The window's grid bound to the freshly read list, up to its first complete picture.
        f.Grid = f.MakeGrid();
        f.Paint();
    }
    state.counters["rows"] = f.Model->rowCount();
    state.counters["columns"] = f.Grid->Columns().size();
    // Widgets go before the application does; the fixture outlives it.
    f.Grid.reset();
}

void BM_Sqlite_OrderGridScrollPage(benchmark::State &state)
{
    TOrderGridFixture &f = OrderFixture();
    f.Grid = f.MakeGrid();
    // Every row read first: the page paints measure the view, not the page reads of the model.
    f.Model->FetchAll();
    QScrollBar *bar = f.Grid->View()->verticalScrollBar();
    f.Paint();
    const int page = std::max(1, bar->pageStep());
    for (auto _ : state) {
        if (bar->value() + page > bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            f.Paint();
            state.ResumeTiming();
        }
        // One page down (Page Down), then what that repaints.
        bar->setValue(bar->value() + page);
        f.PaintScrolled();
    }
    state.counters["rows"] = f.Model->rowCount();
    state.counters["rows_per_page"] = page;
    state.counters["footer_sum"] = f.Grid->Proxy()->FooterSum(f.Grid->ColumnIndex(QStringLiteral("top_payment"))).ToDouble();
    f.Grid.reset();
}

BENCHMARK(BM_Sqlite_TradeGridReloadAndFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_TradeGridScroll1000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_OrderGridFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_OrderGridScrollPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM") : "offscreen");
    QApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Warning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GOrderFixture.reset();
    GGridFixture.reset();
    return 0;
}
