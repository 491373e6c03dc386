// The grid models windows bind their views to, on both backends over the shipped table definitions:
// every grid query's rows, paging as the view scrolls, the current row kept by key across a reload, and
// the order grid's deferred reload of the current order's lines however many moves come in.
#include "db_test.h"
#include "schema_test_support.h"

#include "data/query/aq_api.h"
#include "data/grids/grid_events.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/table_api.h"
#include "platform/model/item_ext_attr.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/download_cache.h"
#include "runtime/http_test_server.h"
#include "support/fixture_platform.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

namespace {

class GridModelTest : public ShippedDbTest {
protected:
    // Adds orders T1 to Tn with group numbers 1 to n. Every fiftieth also gets one order line, so
    // 150 orders leave lines only on T50, T100 and T150. The single transaction spares a commit
    // for each row.
    void InsertTrades(int count)
    {
        TDbTransaction transaction(Db());
        for (int i = 1; i <= count; ++i) {
            TAqApi q(Db());
            q.SetSql(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid, top_shop_kind, top_seller_nick) "
                                    "VALUES (:x, :tid, 'Top', 'nick')"))
                .Bind(QStringLiteral(":x"), i)
                .Bind(QStringLiteral(":tid"), QStringLiteral("T%1").arg(i));
            q.ExecSql();
            if (i % 50 == 0) {
                TAqApi line(Db());
                line.SetSql(QStringLiteral("INSERT INTO top_order (top_tid, top_oid) VALUES (:tid, :oid)"))
                    .Bind(QStringLiteral(":tid"), QStringLiteral("T%1").arg(i))
                    .Bind(QStringLiteral(":oid"), QStringLiteral("O%1").arg(i));
                line.ExecSql();
            }
        }
        transaction.Commit();
    }
    // The second pass picks up events that handlers of the first one posted.
    static void ProcessQueued()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// Walks the whole table enumeration, so a newly added grid table is covered without touching the
// test. For each grid it inserts three rows, makes the middle one current, adds a fourth and
// reloads.
TEST_P(GridModelTest, EveryGridModelShowsItsTableAndKeepsTheCurrentRowAcrossAReload)
{
    int grids = 0;
    for (int t = 0; t < TableNameEnumCount; ++t) {
        const auto table = TTableNameEnum(t);
        TGridModel *model = Dm().GridModel(table);
        // A table without a default grid statement must have no model at all.
        if (TGridQuery::DefaultSqlOf(table).isEmpty()) {
            EXPECT_EQ(model, nullptr) << TableNameToString(table).toStdString();
            continue;
        }
        ASSERT_NE(model, nullptr);
        ++grids;
        const QString name = TableNameToString(table);
        // Every text column gets a value of its own, so the tables' unique keys take the rows.
        const QStringList texts = Db().TextColumnWidths(name).keys();
        int serial = 0;
        // Fills only the text columns, all with the same running number: the second row holds 2 in
        // each of them. Short digits also fit narrow columns.
        const auto insert = [&] {
            ++serial;
            TAqApi q(Db());
            QStringList values;
            for (int c = 0; c < texts.size(); ++c)
                values << QStringLiteral(":v%1").arg(c);
            q.SetSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, texts.join(u','), values.join(u',')));
            for (int c = 0; c < texts.size(); ++c)
                q.Bind(values[c], QString::number(serial));
            q.ExecSql();
        };
        for (int i = 0; i < 3; ++i)
            insert();
        model->Open();
        ASSERT_EQ(model->rowCount(), 3) << name.toStdString();
        EXPECT_GE(model->ColumnOf(name + QStringLiteral("_id")), 0) << name.toStdString();
        model->SetCurrentRow(1);
        // The key is compared, not the row number, since the fourth row may push the current one
        // down.
        const QVariant key = model->CurrentKey();
        // A new row sorts in before the current one in some grids; the key still finds it.
        insert();
        model->Reload();
        EXPECT_EQ(model->rowCount(), 4) << name.toStdString();
        EXPECT_EQ(model->CurrentKey().toString(), key.toString()) << name.toStdString();
    }
    // Guards against a loop that passes because it skipped nearly every table.
    EXPECT_GT(grids, 20);
}

TEST_P(GridModelTest, ReadsPagesAsTheViewScrollsAndFindsTheKeyAgainAfterATableRefresh)
{
    InsertTrades(450);
    TGridModel &model = *Dm().GridModel(TTableNameEnum::top_trade);
    model.Open();
    EXPECT_EQ(model.rowCount(), TGridModel::DefaultPageSize);
    EXPECT_TRUE(model.canFetchMore(QModelIndex()));
    // Statement counts are taken relative to this point, so only the reads caused by moving are
    // measured.
    const int opened = model.Query().StatementCount();
    // Row 420 (T30, ordered by group number downwards) is on the third page.
    model.SetCurrentRow(420);
    // One statement each for the second and third page. Row 0 is T450, so row 420 is 450 - 420 =
    // T30.
    EXPECT_EQ(model.Query().StatementCount() - opened, 2);
    EXPECT_EQ(model.Value(model.CurrentRow(), QStringLiteral("top_tid")).toString(), QStringLiteral("T30"));
    // Reading cells of rows already held must not run further statements.
    for (int row = 0; row < 440; ++row)
        (void)model.data(model.index(row, 0));
    EXPECT_EQ(model.Query().StatementCount() - opened, 2);

    // Three new orders sort in at the top: the table's refresh comes back to T30, now row 423.
    Exec(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid) VALUES (1001, 'N1'), (1002, 'N2'), (1003, 'N3')"));
    // Goes through the table's refresh call rather than the model, which must still find T30 by
    // its key: 420 + 3 new rows ahead = 423.
    TMyTableXuanZhongApi(TTableNameEnum::top_trade).MyRefreshTable(false);
    EXPECT_EQ(model.Value(model.CurrentRow(), QStringLiteral("top_tid")).toString(), QStringLiteral("T30"));
    EXPECT_EQ(model.CurrentRow(), 423);

    // A deleted current row leaves the cursor on the first.
    Exec(QStringLiteral("DELETE FROM top_trade WHERE top_tid = 'T30'"));
    model.Reload();
    // With the key gone there is nothing to return to. The whole result is expected to be held by
    // then: 450 + 3 - 1 = 452 rows.
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    EXPECT_EQ(model.rowCount(), 452);
}

// Changes made ahead of the read position between two pages must not shift the later ones. Five
// rows added and seven removed move the rest up by two, so paging by row offset would skip two
// orders at the next page.
TEST_P(GridModelTest, PagesNeitherRepeatNorDropRowsWhileOtherPcsInsertAndRemoveRowsAhead)
{
    // 450 orders in parcels of three: the order by group number ties inside every parcel.
    {
        TDbTransaction transaction(Db());
        for (int i = 0; i < 450; ++i)
            TAqApi(Db())
                .SetSql(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid) VALUES (:x, :tid)"))
                .Bind(":x", i / 3 + 1)
                .Bind(":tid", QStringLiteral("T%1").arg(i))
                .ExecSql();
        transaction.Commit();
    }
    TGridModel &model = *Dm().GridModel(TTableNameEnum::top_trade);
    model.Open();
    ASSERT_EQ(model.rowCount(), TGridModel::DefaultPageSize);
    QStringList removed;
    // These seven rows belong to the first page, which the model has already read, so it may go on
    // showing them after the delete.
    for (int row = 20; row < 27; ++row)
        removed << model.Value(row, QStringLiteral("top_tid")).toString();
    // Meanwhile other PCs download five orders (they sort in at the top) and print away seven shown ones.
    for (int i = 0; i < 5; ++i)
        Exec(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid) VALUES (%1, 'N%1')").arg(1000 + i));
    Exec(QStringLiteral("DELETE FROM top_trade WHERE top_tid IN ('%1')").arg(removed.join(QStringLiteral("','"))));
    model.FetchAll();

    QStringList held;
    for (int row = 0; row < model.rowCount(); ++row)
        held << model.Value(row, QStringLiteral("top_tid")).toString();
    // A set drops duplicates, so equal sizes mean that no order was read twice.
    const QSet<QString> distinct(held.begin(), held.end());
    EXPECT_EQ(distinct.size(), held.size()) << "no row shown twice";
    for (int i = 0; i < 450; ++i) {
        const QString tid = QStringLiteral("T%1").arg(i);
        // Only the removed orders are excused. The five new ones are not checked, because they
        // sort in before the part still to be read.
        if (!removed.contains(tid)) {
            EXPECT_TRUE(distinct.contains(tid)) << tid.toStdString() << " dropped";
        }
    }
}

// Moves of the current order only queue a reload of its lines; the reload itself runs when events
// are processed. Counting reloads shows that many moves collapse into one, for the last order
// reached.
TEST_P(GridModelTest, AHundredMovesReloadTheLinesOnceForTheOrderWhereScrollingStopped)
{
    InsertTrades(150);
    TGridEvents &events = Dm().GridEvents();
    TGridModel &trades = *Dm().GridModel(TTableNameEnum::top_trade);
    TGridModel &lines = *Dm().GridModel(TTableNameEnum::top_order);
    trades.Open();
    ProcessQueued();
    // Opening the order grid already loads the lines of its first order once, so later counts
    // start from here.
    const int afterOpen = events.ReloadCount();
    EXPECT_EQ(afterOpen, 1);
    // Rows 1..100: T149 down to T50, the last of which has a line.
    for (int row = 1; row <= 100; ++row)
        trades.SetCurrentRow(row);
    // Still waiting, because no events have been processed since the first move.
    EXPECT_TRUE(events.ReloadQueued());
    ProcessQueued();
    EXPECT_EQ(events.ReloadCount() - afterOpen, 1);
    ASSERT_EQ(lines.rowCount(), 1);
    // Row 100 is 150 - 100 = T50, whose line is O50, so the reload used the last position and not
    // an earlier one.
    EXPECT_EQ(lines.Value(0, QStringLiteral("top_oid")).toString(), QStringLiteral("O50"));

    // Moves while the controls are disabled wait for the data change of EnableControls.
    trades.DisableControls();
    for (int row = 0; row < 10; ++row)
        trades.SetCurrentRow(row);
    ProcessQueued();
    EXPECT_EQ(events.ReloadCount() - afterOpen, 1);
    trades.EnableControls();
    ProcessQueued();
    EXPECT_EQ(events.ReloadCount() - afterOpen, 2);
    // The last move ended on row 9, which is T141, an order without lines.
    EXPECT_EQ(lines.rowCount(), 0);

    // The order grid closing closes the lines.
    trades.Close();
    // Checked without processing events: the lines close together with the orders, not through the
    // queue.
    EXPECT_FALSE(lines.Active());
}

TEST_P(GridModelTest, TheCurrentOrdersExtendedAttributesNameTheirTab)
{
    // The platform register is shared by the whole process, so it is emptied before and after this
    // test.
    ShopPlatformServices().Clear();
    auto platform = std::make_shared<TFixturePlatform>(QStringLiteral("Fix"));
    ShopPlatformServices().Register(platform);
    platform->AddShop(QStringLiteral("shop"));
    auto attrs = std::dynamic_pointer_cast<TRegisteredExtAttrs>(platform->GetRegisteredExtAttrs());
    ASSERT_TRUE(attrs);
    // Types 1 and 20 are registered for top_trade, each with the label shown in front of its
    // value. Type 99 stays unregistered on purpose.
    attrs->Add(1, 0, QStringLiteral("top_trade"), QStringLiteral("direct"), QStringLiteral("直送"));
    attrs->Add(20, 0, QStringLiteral("top_trade"), QStringLiteral("promise"), QStringLiteral("时效"));
    // The group numbers 3, 2, 1 put the orders in the sequence A, B, C, since the grid sorts them
    // downwards.
    Exec(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid, top_shop_kind, top_seller_nick) VALUES "
                        "(3, 'A', 'Fix', 'shop'), (2, 'B', 'Fix', 'shop'), (1, 'C', 'Fix', 'shop')"));
    Exec(QStringLiteral("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES "
                        "('top_trade', 'A', 20, 'tmallpromise.consign.timing'), ('top_trade', 'B', 1, '1'), "
                        "('top_trade', 'B', 99, 'unknown')"));
    TGridEvents &events = Dm().GridEvents();
    QStringList seen;
    QObject::connect(&events, &TGridEvents::ExtAttrsChanged, [&](const QString &caption, const QStringList &lines, bool visible) {
        // Each signal becomes one string of caption, lines and visibility, for instance
        // caption|label=value|1.
        seen << caption + u'|' + lines.join(u';') + u'|' + (visible ? u'1' : u'0');
    });
    TGridModel &trades = *Dm().GridModel(TTableNameEnum::top_trade);
    trades.Open();
    ProcessQueued();
    trades.SetCurrentRow(1);
    ProcessQueued();
    trades.SetCurrentRow(2);
    ProcessQueued();
    // One signal for each order visited. A shows its type 20 attribute; B shows type 1 and leaves
    // out the unknown 99; C has none, so its tab falls back to the general caption and is hidden.
    EXPECT_EQ(seen, QStringList({QStringLiteral("天猫无忧购|时效=tmallpromise.consign.timing|1"),
                                 QStringLiteral("天猫直送|直送=1|1"), QStringLiteral("附加属性||0")}));
    ShopPlatformServices().Clear();
}

// Follows the picture of the current order line through its four cases: already cached, to be
// downloaded, answered with something that is no picture, and absent. The request counter tells a
// cache hit from a download.
TEST_P(GridModelTest, TheLinesPictureLoadsOnceScrollingPausesAndPrefersACachedJdServer)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    const QStringList paths = {"jfs/t1/cached.png", "jfs/t1/fresh.png", "http/text.png", ""};
    // Atomic, as the server's handlers may run on another thread than the test.
    std::atomic<int> requests{0};
    TTestHttpServer server;
    // Seven path prefixes on one local server stand in for seven image servers, each offering both
    // relative pictures.
    for (int k = 0; k < 7; ++k)
        for (const QString &path : paths.mid(0, 2))
            server.Route(QStringLiteral("/s%1/%2").arg(k).arg(path), [&](const QHttpServerRequest &, QHttpServerResponder &&r) {
                requests.fetch_add(1);
                r.write(png, "image/png");
            });
    server.Route(QStringLiteral("/http/text.png"), [&](const QHttpServerRequest &, QHttpServerResponder &&r) {
        requests.fetch_add(1);
        r.write(QByteArray("<html>not found</html>"), "text/html");
    });
    server.Start();
    QStringList prefixes;
    for (int k = 0; k < 7; ++k)
        prefixes << server.Url(QStringLiteral("/s%1/").arg(k));

    Exec(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid, top_shop_kind, top_seller_nick) VALUES (1, 'P', 'Top', 'nick')"));
    for (int i = 0; i < paths.size(); ++i) {
        QString path = paths[i];
        // This path is stored as a complete address, so the server prefixes do not apply to it.
        if (path.startsWith(QLatin1String("http/")))
            path = server.Url(u'/' + path);
        TAqApi line(Db());
        line.SetSql(QStringLiteral("INSERT INTO top_order (top_tid, top_oid, top_pic_path) VALUES ('P', :oid, :pic)"))
            .Bind(QStringLiteral(":oid"), QStringLiteral("L%1").arg(i))
            .Bind(QStringLiteral(":pic"), path);
        line.ExecSql();
    }
    QTemporaryDir folder;
    TDownloadCache cache(folder.path());
    // Only the third prefix holds the first picture, so choosing any other one would show up as a
    // request.
    cache.Store(prefixes[2] + paths[0], png, QStringLiteral("image/png"));

    TGridEvents &events = Dm().GridEvents();
    // Puts the shared settings back on every way out, including a failed ASSERT, which returns
    // early. Declared after the cache, it is destroyed before it, so the events never keep a
    // pointer to a cache that is gone.
    struct TRestore {
        TGridEvents &e;
        ~TRestore()
        {
            e.SetDownloadCache(nullptr);
            e.SetJdImagePrefixes(TGridEvents::DefaultJdImagePrefixes());
            e.SetPicturePanelVisible(false);
        }
    } restore{events};
    // Cache, prefixes and panel are set before the orders open, because opening makes the first
    // line current and starts its picture.
    events.SetDownloadCache(&cache);
    events.SetJdImagePrefixes(prefixes);
    events.SetPicturePanelVisible(true);
    QStringList files;
    int missing = 0;
    QObject::connect(&events, &TGridEvents::PictureReady, [&](const QString &file) { files << file; });
    QObject::connect(&events, &TGridEvents::PictureMissing, [&] { ++missing; });

    TGridModel &trades = *Dm().GridModel(TTableNameEnum::top_trade);
    TGridModel &lines = *Dm().GridModel(TTableNameEnum::top_order);
    trades.Open();
    ASSERT_TRUE(WaitUntil([&] { return lines.Active() && lines.rowCount() == 4; }));
    ASSERT_TRUE(WaitUntil([&] { return files.size() == 1; }));
    EXPECT_EQ(events.ActiveImageUrl(), prefixes[2] + paths[0]) << "the server that holds it already";
    // No request at all: the first picture came out of the cache.
    EXPECT_EQ(requests.load(), 0);
    EXPECT_TRUE(QImage(files[0]).size() == QSize(4, 4));

    // Moves in a row restart the pause; only where they stop loads.
    lines.SetCurrentRow(2);
    lines.SetCurrentRow(1);
    EXPECT_TRUE(events.PictureDelayRunning());
    ASSERT_TRUE(WaitUntil([&] { return files.size() == 2; }));
    // Cutting the path off the end leaves the prefix. Any of the seven will do, as none of them
    // holds this picture yet.
    EXPECT_TRUE(prefixes.contains(events.ActiveImageUrl().chopped(paths[1].size()))) << events.ActiveImageUrl().toStdString();
    EXPECT_TRUE(events.ActiveImageUrl().endsWith(paths[1]));
    EXPECT_EQ(requests.load(), 1);
    EXPECT_TRUE(cache.Contains(events.ActiveImageUrl())) << "kept for the next time";

    // An answer that is no picture leaves it empty.
    lines.SetCurrentRow(2);
    ASSERT_TRUE(WaitUntil([&] { return requests.load() == 2; }));
    // The answer is kept in the cache even though it is no picture. Waiting for it ensures the
    // download has ended before the test checks that no file was announced.
    ASSERT_TRUE(WaitUntil([&] { return cache.Contains(events.ActiveImageUrl()); }));
    ProcessQueued();
    EXPECT_EQ(files.size(), 2);

    // A line without a picture shows the "no picture" image.
    lines.SetCurrentRow(3);
    ASSERT_TRUE(WaitUntil([&] { return missing == 1; }));
    EXPECT_EQ(events.ActiveImageUrl(), "");
    // Asked for again (the picture viewer does on every key): the same image, never an empty panel.
    events.LoadGoodsImage();
    // Counted right after the call, so the signal comes at once and without the scrolling pause.
    EXPECT_EQ(missing, 2);

    // The panel hidden: no loading at all.
    events.SetPicturePanelVisible(false);
    lines.SetCurrentRow(0);
    // Moving to a line whose picture is cached does not even start the pause while the panel is
    // hidden.
    EXPECT_FALSE(events.PictureDelayRunning());
}

// The key is added as the last sort term so that rows with equal values still have one fixed
// order. It takes the direction of the term before it: after top_xuhao DESC it is DESC, after
// top_pay_time it ascends.
TEST(GridQueryTest, PagesEndTheStatementsOrderWithTheKey)
{
    // The cases also cover a statement without an order, a subquery with UNION, a trailing
    // semicolon that has to go, and an order by inside a quoted text that must not count. The
    // DISTINCT statement stays as it is, since PostgreSQL accepts there only sort terms from the
    // select list.
    const std::pair<const char *, const char *> cases[] = {
        {"SELECT * FROM top_trade ORDER BY top_xuhao DESC", "SELECT * FROM top_trade ORDER BY top_xuhao DESC,top_trade_id DESC"},
        {"SELECT * FROM top_trade", "SELECT * FROM top_trade ORDER BY top_trade_id"},
        {"SELECT * FROM top_trade WHERE top_xuhao IN (SELECT top_xuhao FROM top_trade UNION SELECT top_xuhao FROM top_order)"
         " order by top_xuhao desc;",
         "SELECT * FROM top_trade WHERE top_xuhao IN (SELECT top_xuhao FROM top_trade UNION SELECT top_xuhao FROM top_order)"
         " order by top_xuhao desc,top_trade_id DESC"},
        {"SELECT * FROM top_trade WHERE top_seller_memo <> 'x) order by (y' ORDER BY top_day_no",
         "SELECT * FROM top_trade WHERE top_seller_memo <> 'x) order by (y' ORDER BY top_day_no,top_trade_id"},
        {"SELECT * FROM top_trade ORDER BY COALESCE(top_xuhao, 0) DESC, top_pay_time",
         "SELECT * FROM top_trade ORDER BY COALESCE(top_xuhao, 0) DESC, top_pay_time,top_trade_id"},
        {"SELECT DISTINCT top_tid FROM top_trade ORDER BY top_tid", "SELECT DISTINCT top_tid FROM top_trade ORDER BY top_tid"},
    };
    for (const auto &[sql, paged] : cases)
        EXPECT_EQ(TGridQuery::KeyOrderedSql(QString::fromUtf8(sql), QStringLiteral("top_trade_id")), QString::fromUtf8(paged)) << sql;
}

// Column names are replaced whatever their case, as the capitals in TOP_PLAIN_RECV_NAME show, and
// other columns such as top_tid stay. The address column also changes its ending, from addr to
// address.
TEST(GridEventsTest, TheAuditNamesTheReceiverColumnsAsDownloaded)
{
    EXPECT_EQ(TGridEvents::AuditSql(QStringLiteral("SELECT top_tid,TOP_PLAIN_RECV_NAME,top_plain_recv_mobile,"
                                                   "top_plain_recv_phone,top_plain_recv_addr FROM top_trade")),
              QStringLiteral("SELECT top_tid,top_receiver_name,top_receiver_mobile,top_receiver_phone,"
                             "top_receiver_address FROM top_trade"));
}

// Covers the fixture's TEST_P cases on both backends; the two plain TEST cases above need no
// database and run once.
VELMORA_DB_TEST_SUITE(GridModelTest);

} // namespace
