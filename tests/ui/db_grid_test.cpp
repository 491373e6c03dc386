// The data grid over a grid model of the order table, offscreen, on both backends: the columns and their
// formats as the window lists them, ticks through the table API from two connections, the rule hook and
// the tag column as painted, footer sums of the shown rows, sort marks across a requery, the keyword
// filter, the find, in-place edits posted through the window's poster, the keys and the overlays.
#include "data/db_test.h"

#include "data/query/aq_api.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/grids/receiver_mask_proxy.h"
#include "data/table_api.h"
#include "ui/db_grid.h"
#include "ui/db_grid_proxy.h"
#include "ui/grid_find_dialog.h"
#include "ui/grid_rules.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

namespace {

// The row holds bare pointers to UTF-8 text, so whatever they point to must live until InsertTrade
// returns.
struct TTradeRow {
    const char *tid;
    int xuhao;
    const char *kind;
    const char *status;
    const char *payment;
    const char *payTime;
    const char *name;
};

// The tests count on these values. top_xuhao puts T1 to T4 in rows 0 to 3, the amounts add up to
// 16.65, the kinds alternate between Top and Pdd, T3 has a status without a display text, and T2
// and T3 have pay times that are shown empty.
const TTradeRow kTrades[] = {
    {"T1", 1, "Top", "WAIT_SELLER_SEND_GOODS", "1.10", "2026-03-04 05:06:07", "张三丰"},
    {"T2", 2, "Pdd", "TRADE_FINISHED", "2.20", "1900-01-01 00:00:00", "李四"},
    {"T3", 3, "Top", "WAIT_BUYER_PAY", "3.30", "1920-05-01 00:00:00", "王五"},
    {"T4", 4, "Pdd", "WAIT_SELLER_SEND_GOODS", "10.05", "2026-12-01 23:59:58", "赵六"},
};

// Each test starts from the four trades, and the helpers let it compare three things: what the
// grid says, what it painted and what the table holds.
class DbGridTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base SetUp ends only that function, so without this return the inserts
        // would run without the set-up they need.
        if (IsSkipped())
            return;
        for (const TTradeRow &t : kTrades)
            InsertTrade(Db(), t);
    }

    static void InsertTrade(TDbConnection &db, const TTradeRow &t)
    {
        // This writes straight to the table, past any open model, so a grid already on screen
        // shows the row only after a reload. The row starts free: the tick is 0 and the holder is
        // empty.
        TAqApi q(db);
        // A pay time whose parsed value is not above 0 is bound as 1900-01-01 00:00:00, the
        // placeholder the grid shows as an empty cell.
        q.SetSql(QStringLiteral("INSERT INTO top_trade (top_tid, top_xuhao, top_shop_kind, top_status, top_payment, "
                                "top_pay_time, top_plain_recv_name, top_seller_nick, top_xuanzhong, top_lock_uid) "
                                "VALUES (:tid, :x, :kind, :status, :pay, :time, :name, 'nick', 0, '')"))
            .Bind(QStringLiteral(":tid"), QString::fromUtf8(t.tid))
            .Bind(QStringLiteral(":x"), t.xuhao)
            .Bind(QStringLiteral(":kind"), QString::fromUtf8(t.kind))
            .Bind(QStringLiteral(":status"), QString::fromUtf8(t.status))
            .Bind(QStringLiteral(":pay"), QString::fromUtf8(t.payment))
            .Bind(QStringLiteral(":time"), TDateTime::Parse(QString::fromUtf8(t.payTime)).Value() > 0
                                                ? QVariant(TDateTime::Parse(QString::fromUtf8(t.payTime)).ToQDateTime())
                                                : QVariant(QDateTime(QDate(1900, 1, 1), QTime(0, 0))))
            .Bind(QStringLiteral(":name"), QString::fromUtf8(t.name));
        q.ExecSql();
    }

    static QList<TDBGridColumn> OrderColumns()
    {
        // Some tests use the positions in this list as numbers: 0 is the tick column, 1 the
        // sequence number, 2 the order number and 6 the buyer's name.
        QList<TDBGridColumn> columns;
        // The returned reference is good only until the next append, which may move the list's
        // storage. That is why the status and payment columns are filled in completely before add
        // is called again.
        const auto add = [&](const char *field, const char *title, int width = 80) -> TDBGridColumn & {
            TDBGridColumn c;
            c.Field = QString::fromUtf8(field);
            c.Title = QString::fromUtf8(title);
            c.Width = width;
            columns << c;
            return columns.last();
        };
        add("top_xuanzhong", "选中", 40).Kind = TDBGridColumnKind::CheckBox;
        add("top_xuhao", "序号", 50);
        add("top_tid", "订单编号");
        TDBGridColumn &status = add("top_status", "订单状态", 120);
        // WAIT_BUYER_PAY is left out of the pairs on purpose of the test data: T3 carries it and
        // must show the bare code.
        status.KeyList = {{QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家已付款")},
                          {QStringLiteral("TRADE_FINISHED"), QStringLiteral("交易成功")}};
        TDBGridColumn &payment = add("top_payment", "实付金额");
        payment.Format = QStringLiteral("0.00");
        payment.FooterSum = true;
        payment.Alignment = Qt::AlignRight | Qt::AlignVCenter;
        // The format uses mm twice, for the month after yyyy and for the minutes after hh. T1's
        // time, 2026-03-04 05:06:07, has a different number in each place, so a mix-up would show.
        add("top_pay_time", "付款时间", 140).Format = QStringLiteral("yyyy-mm-dd hh:mm:ss");
        add("top_plain_recv_name", "买家|姓名");
        add("top_shop_kind", "买家|店铺类型");
        add("top_post_fee", "快递邮费").Right = QStringLiteral("itemInprice");
        return columns;
    }

    // A grid over the order table on a connection, ticking for a user.
    struct TGridSet {
        // The member order is the lifetime order. The model is built on the query, and the grid
        // points to the model, the mask and the tick API, so the grid stands last and is destroyed
        // first.
        TGridQuery Query{QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao")};
        std::unique_ptr<TGridModel> Model;
        TReceiverMaskProxy Mask;
        std::unique_ptr<TMyTableXuanZhongApi> Api;
        TDBGrid Grid;

        TGridSet(TDbConnection &db, const QString &user)
        {
            Model = std::make_unique<TGridModel>(Query, db, QStringLiteral("top_trade_id"));
            Model->Open();
            Mask.setSourceModel(Model.get());
            Api = std::make_unique<TMyTableXuanZhongApi>(TTableNameEnum::top_trade, &db);
            // This is the name a tick is written under: after a click by u1 the table holds u1 in
            // top_lock_uid.
            Api->SetUserId(user);
            Grid.SetColumns(OrderColumns());
            Grid.SetDataModel(Model.get(), &Mask);
            Grid.SetTickApi(Api.get());
            // The user is captured by copy because the grid calls the rule on later paints, when
            // the constructor's reference parameter may no longer be valid.
            Grid.SetCellRule([user](const TDBGridCell &cell, TDBGridCellStyle &style) {
                TDBGridRules::HeldByOther(cell, user, style);
            });
            Grid.resize(1000, 400);
            Grid.show();
            // The pending show and layout events have to run first, since the tests measure cell
            // rectangles and grab pixels right after construction.
            QApplication::processEvents();
        }
        // Only the viewport is grabbed, without the headers, so the image has the same origin as
        // the rectangles CellRect returns.
        QImage Paint() { return Grid.View()->viewport()->grab().toImage(); }
        QRect CellRect(int row, const QString &field) const
        {
            // The row is a proxy row, that is, the row as sorted and filtered, and the column is
            // looked up by name on each call, so the rectangle is right after columns have moved.
            return Grid.View()->visualRect(Grid.Proxy()->index(row, Grid.ColumnIndex(field)));
        }
        void ClickCell(int row, const QString &field)
        {
            QTest::mouseClick(Grid.View()->viewport(), Qt::LeftButton, {}, CellRect(row, field).center());
        }
    };

    QString HolderInDb(const QString &tid)
    {
        // The answer is read from the table and not from a model, so it shows what a tick really
        // wrote: "1/u1" for a row held by u1 and "0/" for a free one.
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_xuanzhong, top_lock_uid FROM top_trade WHERE top_tid = :tid"))
            .Bind(QStringLiteral(":tid"), tid);
        q.Open();
        return q.FieldByName(QStringLiteral("top_xuanzhong")).AsString() + u'/' +
               q.FieldByName(QStringLiteral("top_lock_uid")).AsString();
    }

    // Whether the cell holds pixels of (about) the colour.
    static int PixelsOf(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 40)
    {
        // This counts the matching pixels, so callers can ask for none, for some or for a share of
        // the cell. The rectangle has to lie inside the image.
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // The distance is the sum of the three channel differences. With black and a
                // tolerance of 150, the grey 50,50,50 still counts (150), while 51,51,51 does not
                // (153).
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                        std::abs(p.blue() - colour.blue()) <=
                    tolerance)
                    ++n;
            }
        return n;
    }
};

TEST_P(DbGridTest, ShowsTheColumnsAndFormatsAsTheWindowListsThem)
{
    TGridSet set(Db(), QStringLiteral("u1"));
    TDBGrid &grid = set.Grid;
    // Only the postage column names this right, so it alone is hidden and the other columns stay
    // as listed.
    grid.SetRightChecker([](const QString &right) { return right != QLatin1String("itemInprice"); });
    ASSERT_EQ(grid.RowCount(), 4);

    const int status = grid.ColumnIndex(QStringLiteral("top_status"));
    const int payment = grid.ColumnIndex(QStringLiteral("top_payment"));
    const int payTime = grid.ColumnIndex(QStringLiteral("top_pay_time"));
    const int name = grid.ColumnIndex(QStringLiteral("top_plain_recv_name"));
    EXPECT_EQ(grid.DisplayText(0, status), QStringLiteral("买家已付款"));
    EXPECT_EQ(grid.DisplayText(1, status), QStringLiteral("交易成功"));
    EXPECT_EQ(grid.DisplayText(2, status), QStringLiteral("WAIT_BUYER_PAY")) << "a code without a text shows itself";
    EXPECT_EQ(grid.DisplayText(0, payment), QStringLiteral("1.10"));
    EXPECT_EQ(grid.DisplayText(3, payment), QStringLiteral("10.05"));
    EXPECT_EQ(grid.DisplayText(0, payTime), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(grid.DisplayText(1, payTime), QString()) << "the 1900 placeholder";
    EXPECT_EQ(grid.DisplayText(2, payTime), QString()) << "before 1927-05-18";
    // Painted masked, read plain.
    EXPECT_EQ(grid.DisplayText(0, name), QStringLiteral("张**"));
    EXPECT_EQ(grid.DisplayText(0, name, true), QStringLiteral("张三丰"));
    EXPECT_EQ(grid.PlainValue(0, name).toString(), QStringLiteral("张三丰"));
    EXPECT_EQ(grid.PlainRows().size(), 4);

    // Hidden by rights whatever the column list says; the list keeps the wish for the layout.
    const int postFee = grid.ColumnIndex(QStringLiteral("top_post_fee"));
    EXPECT_TRUE(grid.View()->isColumnHidden(postFee));
    EXPECT_TRUE(grid.Columns()[postFee].Visible);

    // Column tool tips: the column's hint, else its title.
    EXPECT_EQ(grid.Proxy()->headerData(name, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("买家|姓名"));

    // Band titles: two title lines, "买家" over both buyer columns.
    EXPECT_EQ(grid.Columns()[name].BandTitle(), QStringLiteral("买家"));
    EXPECT_EQ(grid.Proxy()->headerData(name, Qt::Horizontal).toString(), QStringLiteral("姓名"));
    // The expected height of one title line is the font height plus 8 pixels. One banded title is
    // enough to make the whole header two lines high.
    const int oneLine = QFontMetrics(grid.View()->horizontalHeader()->font()).height() + 8;
    EXPECT_EQ(grid.View()->horizontalHeader()->sizeHint().height(), 2 * oneLine);

    // What a layout store reads comes back as set: order, widths, visibility.
    QList<TDBGridColumn> columns = grid.Columns();
    columns[1].Width = 77;
    columns[2].Visible = false;
    // The Order values are swapped and not the list entries, so SetColumns has to sort by Order.
    // Afterwards the status stands at 1 and the sequence number at 3, still with its width of 77.
    std::swap(columns[1].Order, columns[3].Order);
    grid.SetColumns(columns);
    const QList<TDBGridColumn> back = grid.Columns();
    EXPECT_EQ(back[1].Field, QStringLiteral("top_status"));
    EXPECT_EQ(back[3].Field, QStringLiteral("top_xuhao"));
    EXPECT_EQ(back[3].Width, 77);
    EXPECT_FALSE(back[2].Visible);
    EXPECT_TRUE(grid.View()->isColumnHidden(grid.ColumnIndex(QStringLiteral("top_tid"))));

    // Frozen columns: the left view covers exactly the first visible columns.
    grid.SetFrozenCols(2);
    QApplication::processEvents();
    // The frozen part is a second table view inside the main one, found by its type because the
    // grid is not asked for it directly.
    auto *frozen = grid.View()->findChild<QTableView *>();
    ASSERT_NE(frozen, nullptr);
    EXPECT_TRUE(frozen->isVisible());
    // The order number between them is hidden by now, so the first two visible columns are the
    // tick (40) and the status (120), 160 pixels together.
    EXPECT_EQ(frozen->width(), grid.View()->columnWidth(grid.ColumnIndex(QStringLiteral("top_xuanzhong"))) +
                                   grid.View()->columnWidth(grid.ColumnIndex(QStringLiteral("top_status"))));
    // A cell scrolled to from the right stays clear of the frozen columns.
    grid.resize(400, 300);
    QApplication::processEvents();
    // The index taken before the swap still fits the name, which stayed at 6. The sequence number
    // did move, so it is looked up again below.
    const QModelIndex far = grid.Proxy()->index(0, name);
    grid.View()->scrollTo(far);
    // The first scroll pushes this column off to the left, and the second has to bring it back
    // from there. Plain scrolling could leave it at the left edge, underneath the frozen view.
    grid.View()->scrollTo(grid.Proxy()->index(0, grid.ColumnIndex(QStringLiteral("top_xuhao"))));
    EXPECT_GE(grid.View()->visualRect(grid.Proxy()->index(0, grid.ColumnIndex(QStringLiteral("top_xuhao")))).left(),
              frozen->width());
    grid.SetFrozenCols(0);
    EXPECT_FALSE(frozen->isVisible());
}

// FormatValue is static and needs neither a grid nor rows, so this is a plain TEST that uses no
// database fixture.
TEST(DbGridFormatTest, FormatsValuesAsTheDisplayFormatsSay)
{
    struct TCase {
        const char *format;
        QVariant value;
        const char *text;
    };
    // The cases sit on the edges. A percent format only appends the sign, so 80 gives "80%";
    // -0.001 rounds to zero and loses its minus; "0.##" drops empty decimals; text holding a
    // number or a date is converted first. Dates are shown from 1927-05-18 on: 23:00 the day
    // before is empty, one second past midnight is not.
    const TCase cases[] = {
        {"0.00", 3.14159, "3.14"},
        {"0.00", QStringLiteral("12.5000"), "12.50"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0.##", 2.5, "2.5"},
        {"0.##", 3.0, "3"},
        {"##%", 80, "80%"},
        {"##%", 0, "0%"},
        {"0.00", -0.001, "0.00"},
        {"0.00", -1.5, "-1.50"},
        {"yyyy-mm-dd", QStringLiteral("2026-01-02 03:04:05"), "2026-01-02"},
        {"hh:nn:ss", QStringLiteral("2026-01-02 03:04:05"), "03:04:05"},
        {"yyyy-mm-dd hh:mm:ss", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), "2026-01-02 03:04:05"},
        {"yyyy-mm-dd hh:mm:ss", QDateTime(QDate(1927, 5, 17), QTime(23, 0)), ""},
        {"yyyy-mm-dd hh:mm:ss", QDateTime(QDate(1927, 5, 18), QTime(0, 0, 1)), "1927-05-18 00:00:01"},
        {"yyyy-mm-dd hh:mm:ss", QStringLiteral(""), ""},
        {"", QDateTime(QDate(1900, 1, 1), QTime(0, 0)), ""},
    };
    for (const TCase &c : cases) {
        // A column with nothing but a format is enough, so no key list or mask can influence the
        // text.
        TDBGridColumn column;
        column.Format = QString::fromUtf8(c.format);
        EXPECT_EQ(TDBGridProxy::FormatValue(column, c.value), QString::fromUtf8(c.text))
            << c.format << " " << c.value.toString().toStdString();
    }
}

TEST_P(DbGridTest, TicksGoThroughTheTableApiAndGreyTheRowForTheOtherUser)
{
    // Each user gets a connection of their own, so one grid can learn of the other's ticks only
    // through the database.
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TGridSet a(Db(), QStringLiteral("u1"));
    TGridSet b(*second, QStringLiteral("u2"));
    QStringList refusedA;
    QStringList refusedB;
    QObject::connect(&a.Grid, &TDBGrid::TickRefused, [&](const QString &t) { refusedA << t; });
    QObject::connect(&b.Grid, &TDBGrid::TickRefused, [&](const QString &t) { refusedB << t; });
    int ticks = 0;
    // This is a running balance, one up for a tick and one down for a release, so the numbers
    // expected below are net and not a count of signals.
    QObject::connect(&a.Grid, &TDBGrid::TickChanged, [&](int, bool ticked) { ticks += ticked ? 1 : -1; });

    const QImage before = b.Paint();
    const QRect tidCell = b.CellRect(0, QStringLiteral("top_tid"));
    const int dark = PixelsOf(before, tidCell, Qt::black, 150);
    // Without black text to begin with, the later comparison with a quarter of this count would
    // say nothing about greying.
    ASSERT_GT(dark, 0);

    a.ClickCell(0, QStringLiteral("top_xuanzhong"));
    EXPECT_EQ(HolderInDb(QStringLiteral("T1")), QStringLiteral("1/u1"));
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(a.Grid.Proxy()->CellChecked(0, a.Grid.ColumnIndex(QStringLiteral("top_xuanzhong"))));

    // The other user's grid, reloaded, shows the row held: grey and struck out, its click refused.
    b.Model->Reload();
    // The other grid still held the rows from before the tick, and only the reload above brings in
    // the new holder. The events then let the view catch up before it is grabbed.
    QApplication::processEvents();
    const QImage held = b.Paint();
    EXPECT_LT(PixelsOf(held, tidCell, Qt::black, 150), dark / 4) << "the text is no longer black";
    TDBGridCellStyle style;
    // The cell is made by hand for row 0 and column 2, with no column definition and no value, so
    // the rule has to judge by the row's own fields.
    TDBGridCell cell{&b.Grid, 0, 2, nullptr, QVariant()};
    TDBGridRules::HeldByOther(cell, QStringLiteral("u2"), style);
    EXPECT_TRUE(style.StrikeOut);
    b.ClickCell(0, QStringLiteral("top_xuanzhong"));
    ASSERT_EQ(refusedB.size(), 1);
    // The refusal names the holder, and the next check makes sure that the failed click left the
    // holder in place.
    EXPECT_EQ(refusedB[0], QStringLiteral("此订单目前正被【u1】控制，请稍后再操作！"));
    EXPECT_EQ(HolderInDb(QStringLiteral("T1")), QStringLiteral("1/u1"));

    // Space ticks the current row and moves on; on the last row it stays.
    b.Grid.View()->setFocus();
    // The current cell is in the sequence column and not in the tick column: Space works on the
    // whole row wherever the cursor stands in it.
    b.Grid.View()->setCurrentIndex(b.Grid.Proxy()->index(3, 1));
    QTest::keyClick(b.Grid.View(), Qt::Key_Space);
    EXPECT_EQ(HolderInDb(QStringLiteral("T4")), QStringLiteral("1/u2"));
    EXPECT_EQ(b.Grid.View()->currentIndex().row(), 3);
    b.Grid.View()->setCurrentIndex(b.Grid.Proxy()->index(1, 1));
    QTest::keyClick(b.Grid.View(), Qt::Key_Space);
    EXPECT_EQ(HolderInDb(QStringLiteral("T2")), QStringLiteral("1/u2"));
    EXPECT_EQ(b.Grid.View()->currentIndex().row(), 2);

    // A row deleted meanwhile is refused with its own text.
    Exec(QStringLiteral("DELETE FROM top_trade WHERE top_tid = 'T3'"));
    // This grid has not been reloaded, so it still shows T3 in row 2 and the click reaches a row
    // the table no longer has.
    a.ClickCell(2, QStringLiteral("top_xuanzhong"));
    ASSERT_EQ(refusedA.size(), 1);
    EXPECT_EQ(refusedA[0], QStringLiteral("此订单已被其它用户删除，无法操作！"));

    // The view's own highlight is apart from the ticks: highlighting all rows ticks none.
    b.Grid.SelectAllRows();
    EXPECT_EQ(b.Grid.Selection().Kind, TDBGridSelectionKind::All);
    EXPECT_EQ(b.Grid.Selection().Rows.size(), 4);
    EXPECT_EQ(HolderInDb(QStringLiteral("T1")), QStringLiteral("1/u1"));
    EXPECT_EQ(HolderInDb(QStringLiteral("T4")), QStringLiteral("1/u2"));
    b.Grid.ClearSelection();
    EXPECT_EQ(b.Grid.Selection().Kind, TDBGridSelectionKind::None);

    // A row the same user ticked on another screen meanwhile: after a requery the click finds it done.
    Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'u1' WHERE top_tid = 'T2'"));
    // The grid still shows T2 unticked, while the table already has it ticked for u1. Read as a
    // toggle, the click would release it. Instead the tick stays, no refusal is added, and the
    // balance goes from 1 to 2.
    a.ClickCell(1, QStringLiteral("top_xuanzhong"));
    EXPECT_EQ(refusedA.size(), 1);
    EXPECT_EQ(HolderInDb(QStringLiteral("T2")), QStringLiteral("1/u1"));
    // T3 is gone, but it stood below T2, so T2 keeps row 1 after the requery and the tick can be
    // checked there.
    ASSERT_EQ(a.Grid.DisplayText(1, a.Grid.ColumnIndex(QStringLiteral("top_tid"))), QStringLiteral("T2"));
    EXPECT_TRUE(a.Grid.Proxy()->CellChecked(1, a.Grid.ColumnIndex(QStringLiteral("top_xuanzhong"))));
    EXPECT_EQ(ticks, 2);

    // A second click releases; the other user then may take it.
    a.ClickCell(0, QStringLiteral("top_xuanzhong"));
    // Releasing also clears the holder, not only the tick, which leaves the row open to anyone.
    EXPECT_EQ(HolderInDb(QStringLiteral("T1")), QStringLiteral("0/"));
    EXPECT_EQ(ticks, 1);
    // The second grid last read T1 as held by u1, so it reloads before its click.
    b.Model->Reload();
    b.ClickCell(0, QStringLiteral("top_xuanzhong"));
    EXPECT_EQ(HolderInDb(QStringLiteral("T1")), QStringLiteral("1/u2"));
}

TEST_P(DbGridTest, ATickAfterAReloadThatMovedTheRowsReportsTheRowItTicked)
{
    TGridSet a(Db(), QStringLiteral("u1"));
    std::vector<int> changedRows;
    // The row number is stored as reported and resolved only after the click, when the model
    // already has its new rows.
    QObject::connect(&a.Grid, &TDBGrid::TickChanged, [&](int row, bool) { changedRows.push_back(row); });
    // Meanwhile the same user ticked T2 on another screen and a new order came in before it.
    Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'u1' WHERE top_tid = 'T2'"));
    // Its sequence number 0 sorts it ahead of T1. The click below still aims at row 1, where T2
    // stands on screen, but after the reload T2 is in row 2.
    InsertTrade(Db(), {"T0", 0, "Top", "WAIT_SELLER_SEND_GOODS", "0.10", "2026-03-04 05:06:07", "钱七"});
    a.ClickCell(1, QStringLiteral("top_xuanzhong"));
    ASSERT_EQ(changedRows.size(), 1u);
    // The reported number must fit the reloaded rows: 2 leads to T2, whereas the clicked position
    // 1 would now lead to T1.
    EXPECT_EQ(a.Model->Value(changedRows[0], QStringLiteral("top_tid")).toString(), QStringLiteral("T2"));
}

TEST_P(DbGridTest, PaintsWhatTheRuleHookAndTheTagProviderReturnWithoutAStatement)
{
    TGridSet set(Db(), QStringLiteral("u1"));
    TDBGrid &grid = set.Grid;
    QList<TDBGridColumn> columns = OrderColumns();
    TDBGridColumn tags;
    // The tag column has no field, so the Id is the name it goes by.
    tags.Id = QStringLiteral("top_notify");
    tags.Title = QStringLiteral("订单标记");
    tags.Kind = TDBGridColumnKind::Tags;
    tags.Width = 200;
    columns.insert(2, tags);
    grid.SetColumns(columns);
    int asked = 0;
    // This replaces the rule set in TGridSet, so the colours found below come from here alone. The
    // counter shows that painting really asked the hook.
    grid.SetCellRule([&](const TDBGridCell &cell, TDBGridCellStyle &style) {
        ++asked;
        if (cell.Field(QStringLiteral("top_shop_kind")).toString() == QLatin1String("Pdd"))
            style.Background = QColor(0xFF, 0xC8, 0xB8);
        // Among the test rows only T4, with 10.05, reaches the limit.
        if (cell.Def->Field == QLatin1String("top_payment") && cell.Value.toDouble() >= 10)
            style.Font = QColor(0xFF, 0, 0);
    });
    // The provider is asked by shown row and reads through the proxy. Pdd rows get two tags, with
    // the risk tag first, and the others get one.
    grid.SetTagProvider([&](int row) {
        TDBGridTags t;
        if (grid.Proxy()->SourceValue(row, QStringLiteral("top_shop_kind")).toString() == QLatin1String("Pdd"))
            t.Tags << TDBGridTag{200, QStringLiteral("风控"), QColor(0, 0, 0xFF), Qt::white, QStringLiteral("风控订单"),
                                 QStringLiteral("拼多多风控中")};
        t.Tags << TDBGridTag{1, QStringLiteral("天猫直送"), QColor(0, 0x80, 0), Qt::white, QString(), QString()};
        // The trailing text is drawn but is no tag, so TagRects gives two rectangles for row 1 and
        // not three.
        t.Trailing = QStringLiteral("剩余1小时30分钟");
        return t;
    });
    // The count is taken just before the paint. If a hook or the painter ran a query, the
    // comparison after it would fail.
    const int statements = set.Query.StatementCount();
    const QImage image = set.Paint();
    EXPECT_GT(asked, 0);
    EXPECT_EQ(set.Query.StatementCount(), statements) << "painting reads no rows";

    // Row 1 (Pdd) has the rule's background away from the text; row 0 (Top) has not.
    const QColor salmon(0xFF, 0xC8, 0xB8);
    // One pixel is cut off on each side to keep the grid lines and the cell border out of the
    // count.
    const QRect xuhaoPdd = set.CellRect(1, QStringLiteral("top_xuhao")).adjusted(1, 1, -1, -1);
    const QRect xuhaoTop = set.CellRect(0, QStringLiteral("top_xuhao")).adjusted(1, 1, -1, -1);
    // The digits cover part of the cell, so more than half of the area is asked for and not all of
    // it.
    EXPECT_GT(PixelsOf(image, xuhaoPdd, salmon, 10), xuhaoPdd.width() * xuhaoPdd.height() / 2);
    EXPECT_EQ(PixelsOf(image, xuhaoTop, salmon, 10), 0);
    // Red text where the amount is 10 or more.
    EXPECT_GT(PixelsOf(image, set.CellRect(3, QStringLiteral("top_payment")), QColor(0xFF, 0, 0), 60), 0);
    EXPECT_EQ(PixelsOf(image, set.CellRect(0, QStringLiteral("top_payment")), QColor(0xFF, 0, 0), 60), 0);

    // A percentage bar: filled to the value from the left in the bar colour.
    {
        QList<TDBGridColumn> withBar = grid.Columns();
        TDBGridColumn bar;
        // The bar shows the same field as the payment column, so it needs an Id of its own for
        // ColumnIndex to tell the two apart.
        bar.Id = QStringLiteral("bar");
        bar.Field = QStringLiteral("top_payment");
        bar.Title = QStringLiteral("上传百分比");
        bar.Kind = TDBGridColumnKind::Bar;
        bar.Format = QStringLiteral("##%");
        bar.Width = 200;
        withBar.insert(1, bar);
        grid.SetColumns(withBar);
        // The rule goes first, so its salmon and red cannot mix with the bar's own colours.
        grid.SetCellRule(nullptr);
        const QImage painted = set.Paint();
        const QRect cell = set.CellRect(3, QStringLiteral("bar"));  // 10.05 %
        EXPECT_EQ(grid.DisplayText(3, grid.ColumnIndex(QStringLiteral("bar"))), QStringLiteral("10%"));
        const QColor green(0x7E, 0xFB, 0x90);
        // In a cell about 200 pixels wide, 10.05 % fills some 20 pixels. The strip starts 4 pixels
        // in and ends near 18, so every pixel in it has to be green.
        const QRect filled(cell.left() + 4, cell.top() + 4, cell.width() / 10 - 6, 4);
        // This strip starts 40 pixels right of the middle, far beyond the tenth that is filled.
        const QRect empty(cell.left() + cell.width() / 2 + 40, cell.top() + 4, 40, 4);
        EXPECT_EQ(PixelsOf(painted, filled, green, 10), filled.width() * filled.height());
        EXPECT_EQ(PixelsOf(painted, empty, green, 10), 0);
        // The old columns have to come back here: the tag rectangles below are compared with the
        // image painted before the bar was inserted.
        grid.SetColumns(columns);
    }

    // Tags are drawn where their rectangles say, and found there again.
    const QList<QRect> rects = grid.TagRects(1);
    ASSERT_EQ(rects.size(), 2);
    EXPECT_GT(PixelsOf(image, rects[0].adjusted(1, 1, -1, -1), QColor(0, 0, 0xFF), 10), 0);
    EXPECT_GT(PixelsOf(image, rects[1].adjusted(1, 1, -1, -1), QColor(0, 0x80, 0), 10), 0);
    EXPECT_LT(rects[0].right(), rects[1].left());
    TDBGridTag hit;
    // TagAt returns the row of the tag under the point and fills in the tag itself. Off the tags
    // it returns -1.
    EXPECT_EQ(grid.TagAt(rects[0].topLeft() + QPoint(2, 2), &hit), 1);
    EXPECT_EQ(hit.Id, 200);
    EXPECT_EQ(grid.TagAt(QPoint(rects[1].right() + 40, rects[1].center().y())), -1) << "past the tags";
    EXPECT_EQ(grid.TagRects(0).size(), 1);

    // Resting on a tag shows its hint after the pause.
    QList<int> hinted;
    QObject::connect(&grid, &TDBGrid::TagHintShown, [&](int row, const TDBGridTag &t) { hinted << row << t.Id; });
    // From elsewhere first: a mouse already resting there sends no move.
    QTest::mouseMove(grid.View()->viewport(), QPoint(2, 2));
    QTest::mouseMove(grid.View()->viewport(), rects[0].center());
    EXPECT_TRUE(hinted.isEmpty()) << "not before the pause";
    // The length of the pause is not assumed. The loop looks every 20 ms and gives up after about
    // 3 seconds, so a missing hint fails the check and does not hang the test.
    for (int waited = 0; hinted.isEmpty() && waited < 3000; waited += 20)
        QTest::qWait(20);
    EXPECT_EQ(hinted, (QList<int>{1, 200}));
}

TEST_P(DbGridTest, FootersSumTheShownRows)
{
    TGridSet set(Db(), QStringLiteral("u1"));
    TDBGrid &grid = set.Grid;
    const int payment = grid.ColumnIndex(QStringLiteral("top_payment"));
    // 1.10 + 2.20 + 3.30 + 10.05 = 16.65.
    EXPECT_EQ(grid.FooterText(payment), QStringLiteral("16.65"));
    EXPECT_EQ(grid.FooterText(grid.ColumnIndex(QStringLiteral("top_tid"))), QString()) << "sums only";

    // The keyword filter: a row is shown when any column's text holds a keyword.
    grid.SetKeywords({QStringLiteral("买家已付款")});
    // The keyword is a display text that the table never stores, so the filter has to compare what
    // the cell shows. T1 and T4 remain, and 1.10 + 10.05 = 11.15.
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.FooterText(payment), QStringLiteral("11.15"));
    grid.SetKeywords({QStringLiteral("T2"), QStringLiteral("T3")});
    // Several keywords widen the filter: one match is enough for a row. T2 and T3 remain, and 2.20
    // + 3.30 = 5.50.
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.FooterText(payment), QStringLiteral("5.50"));
    grid.SetKeywords({QStringLiteral("无此订单")});
    EXPECT_EQ(grid.RowCount(), 0);
    // With no rows shown the sum is a formatted zero, while a column that is not summed gives an
    // empty text.
    EXPECT_EQ(grid.FooterText(payment), QStringLiteral("0.00"));
    grid.SetKeywords({});
    EXPECT_EQ(grid.RowCount(), 4);

    // A changed amount counts at once; off during a refresh, the footer row is gone.
    set.Model->setData(set.Model->index(0, set.Model->ColumnOf(QStringLiteral("top_payment"))), QStringLiteral("2.10"));
    // T1's amount went from 1.10 to 2.10 in the source model, without a reload, so the total grows
    // by exactly 1.00.
    EXPECT_EQ(grid.FooterText(payment), QStringLiteral("17.65"));
    // The footer is recognised by its shape: a visible direct child of the grid, other than the
    // view, less than 60 pixels high.
    auto footerShown = [&] {
        for (QWidget *w : grid.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w != grid.View() && w->isVisible() && w->height() < 60)
                return true;
        return false;
    };
    EXPECT_TRUE(footerShown());
    grid.SetFooterVisible(false);
    EXPECT_FALSE(footerShown());
    grid.SetFooterVisible(true);
    EXPECT_TRUE(footerShown());
}

TEST_P(DbGridTest, SortMarksSurviveARequeryAndTheCurrentRowStays)
{
    TGridSet set(Db(), QStringLiteral("u1"));
    TDBGrid &grid = set.Grid;
    const int payment = grid.ColumnIndex(QStringLiteral("top_payment"));
    const int kind = grid.ColumnIndex(QStringLiteral("top_shop_kind"));
    const int tid = grid.ColumnIndex(QStringLiteral("top_tid"));
    // The order numbers are read off the shown rows from top to bottom, so one string describes
    // the whole sort order.
    const auto order = [&] {
        QStringList tids;
        for (int r = 0; r < grid.RowCount(); ++r)
            tids << grid.DisplayText(r, tid);
        return tids.join(u',');
    };
    int changes = 0;
    QObject::connect(&grid, &TDBGrid::SortMarksChanged, [&] { ++changes; });

    // A title click sorts by that column, another click the other way.
    QHeaderView *header = grid.View()->horizontalHeader();
    // The click lands in the middle of the section, 4 pixels above the bottom edge. That is the
    // column's own title line, below a band title where there is one.
    const auto clickTitle = [&](int column, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods,
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() - 4));
    };
    clickTitle(payment);
    EXPECT_EQ(order(), QStringLiteral("T1,T2,T3,T4"));
    clickTitle(payment);
    // The ascending order equals the order of the query, so this reversed result is the first one
    // that proves sorting.
    EXPECT_EQ(order(), QStringLiteral("T4,T3,T2,T1"));
    EXPECT_EQ(grid.SortMarks(), (QList<TDBGridSortMark>{{QStringLiteral("top_payment"), true}}));
    // Several columns: kind first, then the amount downwards.
    grid.SetSortMarks({{QStringLiteral("top_shop_kind"), false}, {QStringLiteral("top_payment"), true}});
    // Pdd sorts before Top, and the amount then falls within each kind: T4 (10.05), T2 (2.20),
    // then T3 (3.30), T1 (1.10).
    EXPECT_EQ(order(), QStringLiteral("T4,T2,T3,T1"));
    // Two title clicks and one call of SetSortMarks make three signals.
    EXPECT_EQ(changes, 3);
    Q_UNUSED(kind);

    // The current row by key, a new row and a requery: the marks hold, the new row takes its place.
    grid.View()->setCurrentIndex(grid.Proxy()->index(2, tid));
    // Row 2 of the sorted grid is T3, and the model's own current row has to follow the view to
    // the same record, although its position there may differ.
    EXPECT_EQ(set.Model->Value(set.Model->CurrentRow(), QStringLiteral("top_tid")).toString(), QStringLiteral("T3"));
    // The new Pdd order with 5.00 belongs between T4 (10.05) and T2 (2.20). That pushes T3 from
    // row 2 to row 3, so a current row kept by number would now be T2.
    InsertTrade(Db(), {"T5", 5, "Pdd", "WAIT_SELLER_SEND_GOODS", "5.00", "2026-01-01 00:00:00", "孙七"});
    set.Model->Reload();
    QApplication::processEvents();
    EXPECT_EQ(order(), QStringLiteral("T4,T5,T2,T3,T1"));
    EXPECT_EQ(grid.SortMarks().size(), 2);
    EXPECT_EQ(grid.DisplayText(grid.View()->currentIndex().row(), tid), QStringLiteral("T3"));
    EXPECT_EQ(set.Model->Value(set.Model->CurrentRow(), QStringLiteral("top_tid")).toString(), QStringLiteral("T3"));

    // Ctrl+click adds a column to the marks.
    grid.SetSortMarks({});
    // The marks were cleared just before, so the first Ctrl+click starts the list and the second
    // appends to it, both ascending.
    clickTitle(kind, Qt::ControlModifier);
    clickTitle(payment, Qt::ControlModifier);
    EXPECT_EQ(grid.SortMarks(), (QList<TDBGridSortMark>{{QStringLiteral("top_shop_kind"), false},
                                                        {QStringLiteral("top_payment"), false}}));
    // Pdd first by rising amount: T2 (2.20), T5 (5.00), T4 (10.05). Then Top: T1 (1.10), T3
    // (3.30).
    EXPECT_EQ(order(), QStringLiteral("T2,T5,T4,T1,T3"));
}

TEST_P(DbGridTest, KeepsTheCurrentRowAndTheScrollPositionAcrossAReload)
{
    for (int i = 10; i < 300; ++i) {
        // The byte array keeps the text alive for the call, since the row struct stores only the
        // pointer.
        const QByteArray tid = "X" + QByteArray::number(i);
        InsertTrade(Db(), {tid.constData(), i, "Top", "WAIT_SELLER_SEND_GOODS", "1", "2026-01-01 00:00:00", "某"});
    }
    TGridSet set(Db(), QStringLiteral("u1"));
    TDBGrid &grid = set.Grid;
    QTableView *view = grid.View();
    const int tid = grid.ColumnIndex(QStringLiteral("top_tid"));
    // Row 150 is put at the top first, so row 155 lies a few rows below it when it becomes
    // current. The scroll value is read after both steps.
    view->scrollTo(grid.Proxy()->index(150, tid), QAbstractItemView::PositionAtTop);
    view->setCurrentIndex(grid.Proxy()->index(155, tid));
    const int scroll = view->verticalScrollBar()->value();
    // At position 0 an unchanged scroll bar would prove nothing, because a reset view stands there
    // as well.
    ASSERT_GT(scroll, 0);
    set.Model->Reload();
    QApplication::processEvents();
    // The four base trades fill rows 0 to 3 and X10 stands in row 4, so row 155 is X161 (10 +
    // 151).
    EXPECT_EQ(grid.DisplayText(view->currentIndex().row(), tid), QStringLiteral("X161"));
    EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
}

TEST_P(DbGridTest, FindsRowsAndPostsEditsThroughTheWindowsPoster)
{
    TGridSet set(Db(), QStringLiteral("u1"));
    TDBGrid &grid = set.Grid;
    const int tid = grid.ColumnIndex(QStringLiteral("top_tid"));
    const int status = grid.ColumnIndex(QStringLiteral("top_status"));
    TDBGridFindOptions find;
    find.Text = QStringLiteral("买家已付款");
    // From the current row (the first) down.
    ASSERT_TRUE(grid.FindNext(find));
    // T1 in the current row matches too, but the search begins after it, so T4 is the first hit.
    // The next call finds nothing, as the search does not wrap round to the top.
    EXPECT_EQ(grid.DisplayText(grid.View()->currentIndex().row(), tid), QStringLiteral("T4"));
    EXPECT_FALSE(grid.FindNext(find));
    // Only the direction changes. From T4 upwards the next match is T1.
    find.Down = false;
    ASSERT_TRUE(grid.FindNext(find));
    EXPECT_EQ(grid.DisplayText(grid.View()->currentIndex().row(), tid), QStringLiteral("T1"));
    // The lower-case text against T2 shows that case is ignored by default, until CaseSensitive is
    // set further down.
    find.Text = QStringLiteral("t2");
    find.Match = TDBGridFindOptions::Whole;
    find.Column = status;
    find.Down = true;
    EXPECT_FALSE(grid.FindNext(find)) << "not in the status column";
    find.Column = tid;
    EXPECT_TRUE(grid.FindNext(find));
    find.CaseSensitive = true;
    // The search starts over from the first row, so T2 lies ahead again and only the difference in
    // case can keep it from being found.
    grid.View()->setCurrentIndex(grid.Proxy()->index(0, tid));
    EXPECT_FALSE(grid.FindNext(find));

    // The dialog (Ctrl+F) searches the same way and says when nothing more matches.
    grid.View()->setFocus();
    QTest::keyClick(grid.View(), Qt::Key_F, Qt::ControlModifier);
    // The dialog is a child of the grid and is looked up only after Ctrl+F has been pressed.
    auto *dialog = grid.findChild<TGridFindDialog *>();
    ASSERT_NE(dialog, nullptr);
    dialog->TextEdit()->setText(QStringLiteral("交易成功"));
    EXPECT_TRUE(dialog->FindNext());
    EXPECT_EQ(grid.DisplayText(grid.View()->currentIndex().row(), tid), QStringLiteral("T2"));
    EXPECT_FALSE(dialog->FindNext());
    EXPECT_EQ(dialog->StatusLabel()->text(), QStringLiteral("找不到“交易成功”"));
    dialog->close();

    // Read-only: nothing opens an editor.
    const QModelIndex memo = grid.Proxy()->index(0, tid);
    EXPECT_FALSE(grid.Proxy()->flags(memo) & Qt::ItemIsEditable);

    // Editable with a poster that writes the row; a pending edit is posted when the popup opens.
    grid.SetReadOnly(false);
    QStringList posted;
    // The returned text is the verdict: an empty one accepts the edit, anything else refuses it
    // and reaches the user through PostRefused. The field name is put into the statement because a
    // column name cannot be bound, while the value and the row's key are bound.
    grid.SetPoster([&](int row, const QString &field, const QVariant &value) {
        if (value.toString().isEmpty())
            return QStringLiteral("订单编号不能为空");
        TAqApi q(Db());
        q.SetSql(QStringLiteral("UPDATE top_trade SET %1 = :v WHERE top_trade_id = :id").arg(field))
            .Bind(QStringLiteral(":v"), value)
            .Bind(QStringLiteral(":id"), set.Model->Value(row, QStringLiteral("top_trade_id")));
        q.ExecSql();
        posted << value.toString();
        return QString();
    });
    QStringList refused;
    QObject::connect(&grid, &TDBGrid::PostRefused, [&](const QString &t) { refused << t; });
    grid.View()->setCurrentIndex(memo);
    grid.View()->edit(memo);
    // An open cell editor is a child of the viewport, not of the view, so that is where it is
    // looked for.
    auto *editor = grid.View()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("T1-改"));
    grid.PostEditor();
    EXPECT_EQ(posted, QStringList{QStringLiteral("T1-改")});
    // An accepted edit has to arrive in two places: in the model, which the grid shows, and in the
    // table, which is counted below.
    EXPECT_EQ(set.Model->Value(0, QStringLiteral("top_tid")).toString(), QStringLiteral("T1-改"));
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT COUNT(*) AS n FROM top_trade WHERE top_tid = :t")).Bind(QStringLiteral(":t"), QStringLiteral("T1-改"));
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("n")).AsInteger(), 1);

    // Qt deletes a closed editor later, through a posted event. Delivering that event now makes
    // sure that findChild returns the new editor and not the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    grid.View()->edit(memo);
    editor = grid.View()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QString());
    grid.PostEditor();
    // The refused edit leaves the model at the last accepted value, which the next line checks.
    EXPECT_EQ(refused, QStringList{QStringLiteral("订单编号不能为空")});
    EXPECT_EQ(set.Model->Value(0, QStringLiteral("top_tid")).toString(), QStringLiteral("T1-改"));
}

TEST_P(DbGridTest, KeysChangeFontsSaveTheLayoutAndOverlaysShowTheState)
{
    TGridSet set(Db(), QStringLiteral("u1"));
    TDBGrid &grid = set.Grid;
    TDBGridFonts fonts = grid.Fonts();
    // Three different sizes show that each font takes the step from its own size and that none is
    // copied from another.
    fonts.Content.setPointSize(9);
    fonts.Footer.setPointSize(7);
    fonts.Title.setPointSize(10);
    grid.SetFonts(fonts);
    int layoutChanges = 0;
    QObject::connect(&grid, &TDBGrid::LayoutChanged, [&] { ++layoutChanges; });
    grid.View()->setFocus();
    QTest::keyClick(grid.View(), Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(grid.Fonts().Content.pointSize(), 10);
    EXPECT_EQ(grid.Fonts().Footer.pointSize(), 8);
    EXPECT_EQ(grid.Fonts().Title.pointSize(), 11);
    // Three fonts changed with one key press, yet the layout is reported as changed only once.
    EXPECT_EQ(layoutChanges, 1);
    // From 10, 8 and 11, six steps down would give 4, 2 and 5. Each font stops at the lower limit
    // of 6 instead.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(grid.View(), Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(grid.Fonts().Content.pointSize(), 6);
    EXPECT_EQ(grid.Fonts().Footer.pointSize(), 6);
    EXPECT_EQ(grid.Fonts().Title.pointSize(), 6);

    int saves = 0;
    // The saver is handed the grid whose layout is to be stored, and this checks that it is the
    // very same object.
    grid.SetLayoutSaver([&](TDBGrid &g) {
        EXPECT_EQ(&g, &grid);
        ++saves;
    });
    QTest::keyClick(grid.View(), Qt::Key_G);
    EXPECT_EQ(saves, 1);

    // Loading greys the rows and says so; a list without rows says that.
    const auto overlayText = [&]() -> QString {
        // The answer tells only that a visible child of the viewport could be grabbed, not which
        // words it carries. Line edits are skipped because an open cell editor lives in the
        // viewport too.
        for (QWidget *w : grid.View()->viewport()->findChildren<QWidget *>())
            if (w->isVisible() && !qobject_cast<QLineEdit *>(w)) {
                const QImage image = w->grab().toImage();
                return image.isNull() ? QString() : QStringLiteral("shown");
            }
        return QString();
    };
    EXPECT_TRUE(overlayText().isEmpty());
    grid.SetLoading(true);
    EXPECT_FALSE(overlayText().isEmpty());
    // The greying is done through the palette: while loading, the base colour of the rows is the
    // application's button colour.
    EXPECT_EQ(grid.View()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
    grid.SetLoading(false);
    EXPECT_TRUE(overlayText().isEmpty());
    // The same model is opened with another statement that matches no row, so the overlay now
    // comes from the empty list and not from the loading state.
    set.Model->Open(QStringLiteral("SELECT * FROM top_trade WHERE top_tid = 'none'"), {});
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_FALSE(overlayText().isEmpty());
    EXPECT_EQ(grid.FooterText(grid.ColumnIndex(QStringLiteral("top_payment"))), QStringLiteral("0.00"));

    // Models dropped before the grid: it shows nothing and still paints.
    set.Model->Open(set.Query.DefaultSql(), {});
    // The rows are brought back first, so the fall from 4 to 0 below is caused by the missing
    // model and not by an empty query.
    EXPECT_EQ(grid.RowCount(), 4);
    // The model goes while the mask and the grid are still connected to it, the reverse of the
    // usual order of destruction. The grid has to notice this and report a null model.
    set.Model.reset();
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.DataModel(), nullptr);
    EXPECT_FALSE(set.Paint().isNull());
    // There is no row left to tick. The key press has nothing to check afterwards; the test only
    // needs to get past it.
    QTest::keyClick(grid.View(), Qt::Key_Space);
}

VELMORA_DB_TEST_SUITE(DbGridTest);

} // namespace
