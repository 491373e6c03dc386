// The pick-up list of the selected orders on both backends: lines grouped by the switched-on columns with
// their quantities summed, the catalogue's stock data beside them, each user's list apart from another's,
// texts kept as they were typed, and the template that prints it.
#include "data/client_dm.h"
#include "data/items/item_sku_api.h"
#include "data/table_api.h"
#include "items/item_prompts.h"
#include "items/purchase/purchase_order_main_controller.h"
#include "report/report_engine.h"
#include "report/report_preview.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"

#include "db_test.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

// Answers without a window so that no test waits for a user: questions get yes, text input and
// file choice count as cancelled, and messages are kept for checking.
class TPurchasePrompts : public IItemPrompts {
public:
    void Inform(const QString &text) override { informed << text; }
    bool Ask(const QString &, const QString &) override { return true; }
    bool Input(const QString &, const QString &, QString &) override { return false; }
    QString OpenFileName(const QString &, const QString &) override { return QString(); }
    QStringList informed;
};

const QString Buyer = QStringLiteral("velmora");

// Orders are written straight into the tables, then a controller per user builds its list from
// them. The usual order in a test is Order(), Switch(), Build(), Shown().
class PurchaseOrderTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // As the base may have skipped the test, nothing below may touch the session or the paths
        // then.
        if (IsSkipped())
            return;
        TableApiSession::SetUserIdSource([] { return Buyer; });
        TAppPaths::SetDataDir(dataDir.path());
        iniFile = QDir(dataDir.path()).filePath(QStringLiteral("setup.ini"));
    }
    void TearDown() override
    {
        // The source belongs to the session class, not to this fixture, so it is reset before the
        // next test can see it.
        TableApiSession::SetUserIdSource(nullptr);
        ShippedDbTest::TearDown();
    }
    // Creates a user's controller on first use and returns the same one afterwards, so switches,
    // build and grid reading all meet in one object. References stay valid when another user is
    // added, as std::map does not move its elements.
    TPurchaseOrderController &List(const QString &user = Buyer)
    {
        auto &kept = lists[user];
        if (!kept)
            kept = std::make_unique<TPurchaseOrderController>(Db(), prompts, iniFile, user);
        return *kept;
    }
    // An order of one line held by user.
    void Order(const QString &tid, const QString &shop, const QString &iid, const QString &sid, int num,
               const QString &user = Buyer, const QString &title = QStringLiteral("连衣裙"))
    {
        // top_lock_uid is what sets one user's orders apart from another's here; top_xuanzhong is
        // 1 for each order.
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_seller_nick,top_status,top_weight,top_volumn,"
                                       "top_xuanzhong,top_lock_uid) VALUES (:t,:t,:n,'WAIT_SELLER_SEND_GOODS',0,0,1,:u)"),
                        TIsolationLevel::ilUnspecified, {{":t", tid}, {":n", shop}, {":u", user}});
        // The price is fixed at 12.5 and the paid amount follows the quantity: 2 pieces give 25, 3
        // give 37.5.
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_order (top_tid,top_oid,top_status,top_outer_iid,top_outer_sid,top_num,top_title,"
                                       "top_num_iid,top_weight,top_volumn,top_price,top_shifu) VALUES (:t,:o,'WAIT_SELLER_SEND_GOODS',:i,:d,:q,"
                                       ":title,'',0,0,12.5,:pay)"),
                        TIsolationLevel::ilUnspecified,
                        {{":t", tid}, {":o", tid + QStringLiteral("-1")}, {":i", iid}, {":d", sid}, {":q", num}, {":title", title},
                         {":pay", 12.5 * num}});
    }
    // Sets every switch of Buyer's list: those named go on, all others off. A caption that matches
    // no switch is silently passed over, so spelling matters.
    void Switch(const QStringList &captions)
    {
        const QList<TPurchaseSwitch> &all = TPurchaseOrderApi::Switches();
        for (int i = 0; i < all.size(); ++i)
            List().SetSwitch(i, captions.contains(all.at(i).Caption));
    }
    // The grid as the seller reads it: titles, then each row's texts.
    QStringList Shown(TPurchaseOrderController &list)
    {
        // Reads the cells through item(), so each cell of the grid must hold an item.
        QStandardItemModel &grid = list.Grid();
        QStringList rows;
        QStringList titles;
        for (int c = 0; c < grid.columnCount(); ++c)
            titles << grid.headerData(c, Qt::Horizontal).toString();
        rows << titles.join(u'|');
        for (int r = 0; r < grid.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid.columnCount(); ++c)
                cells << grid.item(r, c)->data(Qt::EditRole).toString();
            rows << cells.join(u'|');
        }
        // Makes the comparison independent of the row order. The title row is sorted along with
        // the rest, so it stands last after rows beginning with Latin letters, but before 连衣裙.
        rows.sort();
        return rows;
    }

    QTemporaryDir dataDir;
    QString iniFile;
    TPurchasePrompts prompts;
    // Declared after prompts, which the controllers are given by reference, so that they are
    // destroyed before it.
    std::map<QString, std::unique_ptr<TPurchaseOrderController>> lists;
};

TEST_P(PurchaseOrderTest, TheSameSkuOfTwoOrdersIsOneRowUnlessTheShopsAreCounted)
{
    Order(QStringLiteral("T1"), QStringLiteral("店一"), QStringLiteral("M1"), QStringLiteral("M1-R"), 2);
    Order(QStringLiteral("T2"), QStringLiteral("店二"), QStringLiteral("M1"), QStringLiteral("M1-R"), 3);
    Switch({QStringLiteral("商家编码"), QStringLiteral("二级编码")});
    // Two order lines went in, although the grid groups them into a single row with 2 + 3 = 5.
    EXPECT_EQ(List().Build(), 2);
    EXPECT_EQ(Shown(List()), (QStringList{QStringLiteral("M1|M1-R|5"), QStringLiteral("商家编码|二级商家编码|数量统计")}));

    // The shop joins the grouping and splits the row in two, while the paid amount is only summed.
    // No Build() follows: changing switches refreshes the grid by itself.
    Switch({QStringLiteral("商家编码"), QStringLiteral("二级编码"), QStringLiteral("卖出店铺"), QStringLiteral("实付金额")});
    EXPECT_EQ(Shown(List()), (QStringList{QStringLiteral("M1|M1-R|店一|25|2"), QStringLiteral("M1|M1-R|店二|37.5|3"),
                                          QStringLiteral("商家编码|二级商家编码|卖出店铺|实付金额|数量统计")}));
}

TEST_P(PurchaseOrderTest, TheCatalogueStockStandsBesideEachLine)
{
    // Only M1-R gets a catalogue row; M9-X below is ordered without one.
    TItemSkuRecord sku;
    sku.OuterIid = QStringLiteral("M1");
    sku.OuterSid = QStringLiteral("M1-R");
    sku.RealNum = QStringLiteral("8");
    sku.SupplyCompany = QStringLiteral("义乌供应商");
    sku.LocationCode = QStringLiteral("A-01");
    sku.LastInPrice = QStringLiteral("6.5");
    TItemSkuApi().Insert(sku);
    Order(QStringLiteral("T1"), QStringLiteral("店一"), QStringLiteral("M1"), QStringLiteral("M1-R"), 2);
    Order(QStringLiteral("T2"), QStringLiteral("店一"), QStringLiteral("M9"), QStringLiteral("M9-X"), 1);
    Switch({QStringLiteral("二级编码"), QStringLiteral("供应商"), QStringLiteral("货位号"), QStringLiteral("库存数量"), QStringLiteral("最近进价")});
    List().Build();
    // A line unknown to the catalogue is still listed, with blank texts and 0 for price and stock.
    // The columns keep the grid's own order, not the order in which the switches were named.
    EXPECT_EQ(Shown(List()), (QStringList{QStringLiteral("M1-R|A-01|义乌供应商|6.5|8|2"), QStringLiteral("M9-X|||0|0|1"),
                                          QStringLiteral("二级商家编码|货位号|供应商|最近进价|目前库存|数量统计")}));
}

TEST_P(PurchaseOrderTest, WithoutAColumnToGroupByTheGridStaysAsItWas)
{
    Order(QStringLiteral("T1"), QStringLiteral("店一"), QStringLiteral("M1"), QStringLiteral("M1-R"), 2);
    Switch({QStringLiteral("商家编码")});
    List().Build();
    const QStringList before = Shown(List());
    // Drops messages from the first Switch(), so the one checked below can only come from the
    // second.
    prompts.informed.clear();
    // The paid amount is a sum, not a column to group by, so it cannot carry a grid alone.
    Switch({QStringLiteral("实付金额")});
    EXPECT_TRUE(prompts.informed.contains(TPurchaseOrderController::NoColumns));
    EXPECT_EQ(Shown(List()), before);
    EXPECT_TRUE(TPurchaseOrderApi::GridSql(QList<bool>(TPurchaseOrderApi::Switches().size(), false)).isEmpty());
}

TEST_P(PurchaseOrderTest, EachUsersListKeepsApartAndTextsStayAsTyped)
{
    // Apostrophe, double quotes and a piece that looks like the end of one VALUES row and the
    // start of the next: pasted into SQL as it is, this title would break the statement.
    const QString title = QStringLiteral("It's \"新款\" 连衣裙'),('x");
    Order(QStringLiteral("T1"), QStringLiteral("店一"), QStringLiteral("M1"), QStringLiteral("M1-R"), 2, Buyer, title);
    Order(QStringLiteral("T2"), QStringLiteral("店一"), QStringLiteral("M2"), QStringLiteral("M2-B"), 4, QStringLiteral("velmora:小王"));
    // Acts on Buyer's controller only. The second user's is created afterwards with the same
    // settings file, and its grid comes up with the same columns.
    Switch({QStringLiteral("商品标题"), QStringLiteral("商家编码")});
    List().Build();
    List(QStringLiteral("velmora:小王")).Build();
    // The second user's list did not replace the first's.
    List().BuildGrid();
    EXPECT_EQ(Shown(List()), (QStringList{title + QStringLiteral("|M1|2"), QStringLiteral("商品标题|商家编码|数量统计")}));
    EXPECT_EQ(Shown(List(QStringLiteral("velmora:小王"))), (QStringList{QStringLiteral("商品标题|商家编码|数量统计"), QStringLiteral("连衣裙|M2|4")}));
}

TEST_P(PurchaseOrderTest, TheShippedTemplatePrintsTheGridAndEachTemplateKeepsItsLayout)
{
    // Comes before the first TReportEngine is made.
    StartReportEngine();
    Order(QStringLiteral("T1"), QStringLiteral("店一"), QStringLiteral("M1"), QStringLiteral("M1-R"), 2);
    Switch({QStringLiteral("商品标题"), QStringLiteral("商家编码"), QStringLiteral("二级编码")});
    List().Build();
    EXPECT_EQ(List().TemplateNames(), QStringList{QStringLiteral("Default")});
    // The refused call gets an engine of its own, so the real report below starts from a fresh
    // one.
    TReportEngine none;
    // A name of blanks alone counts as no template chosen.
    EXPECT_FALSE(List().PrepareReport(none, QStringLiteral("  ")));
    EXPECT_TRUE(prompts.informed.contains(TPurchaseOrderController::NoTemplate));
    TReportEngine engine;
    // Stops the test on failure, since counting pages needs a prepared report.
    ASSERT_TRUE(List().PrepareReport(engine, QStringLiteral("Default")));
    EXPECT_GE(TReportPreviewController(engine).PageCount(), 1);

    // The alias is a fixed prefix plus the MD5 of the template name in upper-case hex, so any
    // name, Chinese included, gives a key of plain letters and digits, and each template has its
    // own layout.
    EXPECT_EQ(TPurchaseOrderController::GridAlias(QStringLiteral("Default")),
              QStringLiteral("PurchaseOrderShowDbg_") + QString::fromLatin1(QCryptographicHash::hash("Default", QCryptographicHash::Md5).toHex()).toUpper());
    // With no template chosen the layout has a key of its own and does not mix with that of
    // Default.
    EXPECT_NE(TPurchaseOrderController::GridAlias(QString()), TPurchaseOrderController::GridAlias(QStringLiteral("Default")));
}

VELMORA_DB_TEST_SUITE(PurchaseOrderTest);

}  // namespace
