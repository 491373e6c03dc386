// The order picture viewer on both backends over the main window's order and line lists: the texts of an
// empty list, the keys stepping through orders and lines (the last line of the last order staying where
// it is), and a slow picture shown centred as soon as it arrives, with no key pressed.
#include "data/grids/grid_events.h"
#include "data/grids/grid_model.h"
#include "data/lines/order_api.h"
#include "db_test.h"
#include "orders/workspace/views/goods_picture.h"
#include "orders/workspace/views/order_image_viewer.h"
#include "runtime/download_cache.h"
#include "runtime/http_test_server.h"
#include "schema_test_support.h"
#include "support/wait_until.h"
#include "workspace_test_support.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <list>
#include <vector>

namespace {

class OrderImageViewerTest : public ShippedDbTest {
protected:
    // An order of the given lines, titled by their numbers ("<tid> 1", "<tid> 2" …).
    static void Order(const QString &tid, qint64 group, int lines, const QString &picture = QString())
    {
        TTradeRecord row;
        row.Tid = tid;
        row.XuHao = group;
        row.ReceiverState = QStringLiteral("浙江省");
        InsertWaitingOrder(row, QString(), tid + QStringLiteral(" 1"));
        for (int i = 2; i <= lines; ++i) {
            TOrderLineRecord line;
            line.Tid = tid;
            line.Oid = QStringLiteral("%1-%2").arg(tid).arg(i);
            line.XuHao = group;
            line.Title = QStringLiteral("%1 %2").arg(tid).arg(i);
            line.SkuPropertiesName = QStringLiteral("颜色:红");
            line.Num = i;
            line.PicPath = picture;
            TOrderApi().Insert(line);
        }
    }
    TGridModel &Trades() { return *Dm().GridModel(TTableNameEnum::top_trade); }
    TGridModel &Lines() { return *Dm().GridModel(TTableNameEnum::top_order); }
    void OpenList()
    {
        // The events that bring the current order's lines along are made on first use.
        Dm().GridEvents();
        Trades().Open(QStringLiteral("SELECT * FROM top_trade ORDER BY top_tid"), {});
        ASSERT_TRUE(WaitUntil([&] { return Lines().Active() && Lines().rowCount() > 0; }));
    }
};

TEST_P(OrderImageViewerTest, AnEmptyListSaysThereIsNothingToShow)
{
    Trades().Open(QStringLiteral("SELECT * FROM top_trade ORDER BY top_tid"), {});
    TGoodsPicture picture(Dm().GridEvents());
    TOrderImageViewerController viewer(Trades(), Lines(), picture);
    viewer.Sync();
    EXPECT_EQ(viewer.OrderNumber(), QStringLiteral("无订单"));
    EXPECT_EQ(viewer.Receiver(), QStringLiteral("[无信息]"));
    EXPECT_EQ(viewer.Quantity(), QStringLiteral("数量：0"));
    EXPECT_EQ(viewer.Loading(), TOrderImageViewerController::NothingText);
    EXPECT_TRUE(viewer.LoadingVisible());
    EXPECT_TRUE(viewer.Item().isEmpty());
    EXPECT_TRUE(viewer.Position().isEmpty());
    // A key on an empty list moves nowhere and says the same.
    EXPECT_TRUE(viewer.KeyPressed(Qt::Key_End));
    EXPECT_FALSE(viewer.PlacePicture(QSize(100, 100)));
    EXPECT_EQ(viewer.Loading(), TOrderImageViewerController::NothingText);
}

TEST_P(OrderImageViewerTest, TheKeysStepThroughTheLinesAndTheOrders)
{
    Order(QStringLiteral("T1"), 1, 2);
    Order(QStringLiteral("T2"), 2, 1);
    Order(QStringLiteral("T3"), 3, 3);
    OpenList();
    TGoodsPicture picture(Dm().GridEvents());
    TOrderImageViewerController viewer(Trades(), Lines(), picture);
    viewer.Sync();
    EXPECT_EQ(viewer.OrderNumber(), QStringLiteral("订单号 T1"));
    EXPECT_EQ(viewer.Receiver(), QStringLiteral("浙江省-张三"));
    EXPECT_EQ(viewer.Item(), QStringLiteral("T1 1"));
    EXPECT_EQ(viewer.Quantity(), QStringLiteral("数量：1"));
    EXPECT_EQ(viewer.Position(), QStringLiteral("第 1 笔 共 3 笔订单 第 1 个 共2 个商品"));

    struct TStep {
        int key;
        const char *item;       // the line's item label after the key
        const char *position;
    };
    const std::vector<TStep> steps = {
        {Qt::Key_Right, "T1 2 颜色:红", "第 1 笔 共 3 笔订单 第 2 个 共2 个商品"},
        {Qt::Key_Down, "T2 1", "第 2 笔 共 3 笔订单 第 1 个 共1 个商品"},      // past the last line: the next order
        {Qt::Key_Left, "T1 2 颜色:红", "第 1 笔 共 3 笔订单 第 2 个 共2 个商品"}, // before the first: the previous order's last
        {Qt::Key_Up, "T1 1", "第 1 笔 共 3 笔订单 第 1 个 共2 个商品"},
        {Qt::Key_Left, "T1 1", "第 1 笔 共 3 笔订单 第 1 个 共2 个商品"},        // the first line of the first order stays
        {Qt::Key_PageDown, "T2 1", "第 2 笔 共 3 笔订单 第 1 个 共1 个商品"},
        {Qt::Key_PageDown, "T3 1", "第 3 笔 共 3 笔订单 第 1 个 共3 个商品"},
        {Qt::Key_PageDown, "T3 1", "第 3 笔 共 3 笔订单 第 1 个 共3 个商品"},
        {Qt::Key_PageUp, "T2 1", "第 2 笔 共 3 笔订单 第 1 个 共1 个商品"},
        {Qt::Key_End, "T3 3 颜色:红", "第 3 笔 共 3 笔订单 第 3 个 共3 个商品"},
        {Qt::Key_Right, "T3 3 颜色:红", "第 3 笔 共 3 笔订单 第 3 个 共3 个商品"}, // the last line of the last order stays
        {Qt::Key_Home, "T1 1", "第 1 笔 共 3 笔订单 第 1 个 共2 个商品"},
    };
    for (const TStep &step : steps) {
        EXPECT_TRUE(viewer.KeyPressed(step.key));
        EXPECT_EQ(viewer.Item(), QString::fromUtf8(step.item)) << "after key " << step.key;
        EXPECT_EQ(viewer.Position(), QString::fromUtf8(step.position)) << "after key " << step.key;
    }
    EXPECT_FALSE(viewer.KeyPressed(Qt::Key_A));
    EXPECT_EQ(viewer.Item(), QStringLiteral("T1 1"));
}

TEST_P(OrderImageViewerTest, ASlowPictureIsShownCentredOnceItArrives)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(40, 20, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    TTestHttpServer server;
    std::list<QHttpServerResponder> held;   // server thread only
    std::atomic<int> asked{0};
    server.Route(QStringLiteral("/slow.png"), [&](const QHttpServerRequest &, QHttpServerResponder &&r) {
        held.push_back(std::move(r));
        asked.fetch_add(1);
    });
    server.Start();
    Order(QStringLiteral("P1"), 1, 2, server.Url(QStringLiteral("/slow.png")));
    QTemporaryDir folder;
    TDownloadCache cache(folder.path());
    TGridEvents &events = Dm().GridEvents();
    struct TRestore {
        TGridEvents &e;
        ~TRestore() { e.SetDownloadCache(nullptr); }
    } restore{events};
    events.SetDownloadCache(&cache);
    OpenList();
    TGoodsPicture picture(events);
    TOrderImageViewerController viewer(Trades(), Lines(), picture);
    // The second line holds the picture.
    viewer.KeyPressed(Qt::Key_Right);
    ASSERT_EQ(viewer.Item(), QStringLiteral("P1 2 颜色:红"));
    ASSERT_TRUE(WaitUntil([&] { return asked.load() == 1; }));
    EXPECT_FALSE(viewer.PlacePicture(QSize(101, 81)));
    EXPECT_EQ(viewer.Loading(), TOrderImageViewerController::LoadingText);
    EXPECT_TRUE(viewer.LoadingVisible());

    server.Run([&] {
        for (QHttpServerResponder &r : held)
            r.write(png, "image/png");
        held.clear();
    });
    ASSERT_TRUE(WaitUntil([&] { return viewer.PlacePicture(QSize(101, 81)); }));
    EXPECT_FALSE(viewer.LoadingVisible());
    EXPECT_EQ(viewer.PictureRect(), QRect(30, 30, 40, 20));
    EXPECT_EQ(viewer.Picture().size(), QSize(40, 20));
    // Wider than the box: the halves round toward zero.
    EXPECT_TRUE(viewer.PlacePicture(QSize(17, 5)));
    EXPECT_EQ(viewer.PictureRect().topLeft(), QPoint(-11, -7));
}

VELMORA_DB_TEST_SUITE(OrderImageViewerTest);

} // namespace
