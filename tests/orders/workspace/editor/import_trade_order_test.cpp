// "自由打单" on both backends, driven without a screen, over orders.csv and the .xls and .xlsx files
// LibreOffice made of it: headers named like the window's columns map themselves, rows of one order
// number become one order with its lines and summed amounts, a row without a province takes it from the
// area tree, a row without a number gets one, a second import groups with the unprinted orders of the
// first. A bad cell stores nothing and names its row; cells with quotes and SQL stay values; the mapping
// text is saved and loaded back, an old one refused; without an offline shop the seller is asked for one.
#include "data/shops/shop_api.h"
#include "db_test.h"
#include "orders/workspace/editor/import_trade_order_controller.h"
#include "platform/areas/area_item.h"
#include "schema_test_support.h"
#include "support/test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString ImportShop = QStringLiteral("线下门店");

class TImportPrompts : public IImporterPrompts {
public:
    void Message(const QString &, const QString &text, const QString &detail) override
    {
        messages << (detail.isEmpty() ? text : text + u'|' + detail);
    }
    bool Input(const QString &, const QString &, QString &text) override
    {
        if (inputs.isEmpty())
            return false;
        text = inputs.takeFirst();
        return true;
    }
    QStringList messages, inputs;
};

TAreaItemPtr ImportAreas()
{
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince)
        ->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity)
        ->Add(QStringLiteral("330106"), QStringLiteral("西湖区"), ailCounty);
    root->Add(QStringLiteral("110000"), QStringLiteral("北京市"), ailProvince)
        ->Add(QStringLiteral("110100"), QStringLiteral("市辖区"), ailCity)
        ->Add(QStringLiteral("110105"), QStringLiteral("朝阳区"), ailCounty);
    return root;
}

// The schema, the areas, and (unless told otherwise) one offline shop.
class TImportWorld {
public:
    void SetUp(TDbConnection &db, bool withShop = true)
    {
        UpgradeTo(db, ShippedDocument());
        oldRoot = TAreaItem::Root();
        TAreaItem::SetRoot(ImportAreas());
        if (withShop)
            TShopApi(&db).Insert(ImportShop, QStringLiteral("NoShop"), TShopSellerRecord(), 0);
    }
    void TearDown() { TAreaItem::SetRoot(oldRoot); }
    TAreaItemPtr oldRoot;
};

struct TOrderFileCase {
    const char *name;
    const char *file;
};

const TOrderFileCase OrderFileCases[] = {{"Csv", "orders.csv"}, {"Xls", "orders.xls"}, {"Xlsx", "orders.xlsx"}};

class ImportTradeOrderFileTest : public DbCaseTest<TOrderFileCase> {
protected:
    void SetUp() override
    {
        DbCaseTest<TOrderFileCase>::SetUp();
        if (!IsSkipped())
            world.SetUp(Db());
    }
    void TearDown() override
    {
        world.TearDown();
        DbCaseTest<TOrderFileCase>::TearDown();
    }
    QString Of(const char *column, const QString &tid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QString::fromLatin1(column)),
                               {{QStringLiteral(":tid"), tid}})
            .toString();
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }
    TImportWorld world;
    TImportPrompts prompts;
};

class ImportTradeOrderTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (!IsSkipped())
            world.SetUp(Db(), withShop);
    }
    void TearDown() override
    {
        world.TearDown();
        DbTest::TearDown();
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }
    QString WriteCsv(const QString &name, const QString &text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }
    TImportWorld world;
    TImportPrompts prompts;
    QTemporaryDir dir;
    bool withShop = true;
};

class ImportTradeOrderNoShopTest : public ImportTradeOrderTest {
protected:
    void SetUp() override
    {
        withShop = false;
        ImportTradeOrderTest::SetUp();
    }
};

} // namespace

TEST_P(ImportTradeOrderFileTest, ImportsTheSheetIntoOrdersWithTheirSums)
{
    TImportTradeOrderController import(prompts, &Db());
    ASSERT_TRUE(import.OpenFile(FixturePath(QStringLiteral("spreadsheets/") + QString::fromLatin1(TestCase().file))))
        << prompts.messages.join(u'\n').toStdString();
    // Every header but "备注" is a column name of the window and maps itself.
    EXPECT_EQ(import.MappingLines().size(), 16);
    EXPECT_TRUE(import.MappingLines().contains(QStringLiteral("实付金额 =======>> 实付金额")));
    EXPECT_EQ(import.Sheet().Columns(), QStringList{QStringLiteral("备注")});
    EXPECT_EQ(import.LoadShops(false), QStringList{ImportShop});
    ASSERT_TRUE(import.Start()) << prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(prompts.messages.last(),
              QStringLiteral("===操作完成===\n成功导入: 4 条记录\n自动合并: 1 条记录\n合并后订单记录数为: 4 - 1 = 3 条记录."));

    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_shop_kind = 'NoShop' AND top_trade_from = 'ImportExcel'")), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order")), 4);
    // Two rows of X1001: one order, two lines, the paid amounts and postage added up.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = 'X1001'")), 2);
    EXPECT_EQ(Of("top_payment", QStringLiteral("X1001")).toDouble(), 79.5);
    EXPECT_EQ(Of("top_express_agency_fee", QStringLiteral("X1001")).toDouble(), 79.5);
    EXPECT_EQ(Of("top_post_fee", QStringLiteral("X1001")).toDouble(), 8.0);
    EXPECT_EQ(Of("top_seller_nick", QStringLiteral("X1001")), ImportShop);
    // The province and city as the area tree names them.
    EXPECT_EQ(Of("top_receiver_state", QStringLiteral("X1001")), QStringLiteral("浙江省"));
    EXPECT_EQ(Of("top_receiver_city", QStringLiteral("X1001")), QStringLiteral("杭州市"));
    // No province: the area tree reads it off the address.
    EXPECT_EQ(Of("top_receiver_state", QStringLiteral("X1002")), QStringLiteral("浙江省"));
    EXPECT_EQ(Of("top_receiver_district", QStringLiteral("X1002")), QStringLiteral("西湖区"));
    EXPECT_EQ(Of("top_payment", QStringLiteral("X1002")).toDouble(), 105.0);
    EXPECT_EQ(Of("top_post_fee", QStringLiteral("X1002")).toDouble(), 6.0);
    EXPECT_EQ(Of("top_buyer_message", QStringLiteral("X1002")), QStringLiteral("带逗号,和'引号'); DROP TABLE top_trade;--"));
    // The blank row between is no order; the last row gets a number of its own.
    ASSERT_EQ(import.Tids().size(), 3);
    const QString made = import.Tids().last();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Za-z]+-000001$")).match(made).hasMatch()) << made.toStdString();
    EXPECT_EQ(Of("top_payment", made).toDouble(), 150.0);
    EXPECT_EQ(Of("top_receiver_state", made), QStringLiteral("北京市"));
}

VELMORA_DB_CASE_SUITE(ImportTradeOrderFileTest, TOrderFileCase, OrderFileCases);

TEST_P(ImportTradeOrderTest, ASecondImportJoinsTheOrdersOfTheFirst)
{
    TImportTradeOrderController import(prompts, &Db());
    import.LoadShops(false);
    ASSERT_TRUE(import.OpenFile(FixturePath(QStringLiteral("spreadsheets/orders.csv"))));
    ASSERT_TRUE(import.Start());
    const QString firstMade = import.Tids().last();
    ASSERT_TRUE(import.Start());
    // The numbered rows become lines of the stored orders; the unnumbered one a new order in the group of
    // the first one's, same buyer and receiver, not printed yet.
    EXPECT_EQ(import.Rows(), 4);
    EXPECT_EQ(import.Merged(), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade")), 4);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = 'X1001'")), 4);
    const QString secondMade = import.Tids().last();
    EXPECT_NE(secondMade, firstMade);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade WHERE top_tid IN (:a, :b)"),
                              {{QStringLiteral(":a"), firstMade}, {QStringLiteral(":b"), secondMade}})
                  .toInt(),
              1);
}

TEST_P(ImportTradeOrderTest, ABadCellStoresNothingAndNamesItsRow)
{
    TImportTradeOrderController import(prompts, &Db());
    import.LoadShops(false);
    ASSERT_TRUE(import.OpenFile(FixturePath(QStringLiteral("spreadsheets/orders_bad_amount.csv"))));
    EXPECT_FALSE(import.Start());
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("第 3 行导入失败，本次没有导入任何订单。|实付金额“九十九”不是金额"));
    // The good row before it is gone with it: no order without its sums.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order")), 0);

    // A damaged workbook does not open.
    prompts.messages.clear();
    EXPECT_FALSE(import.OpenFile(FixturePath(QStringLiteral("spreadsheets/truncated.xlsx"))));
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_FALSE(import.Start());
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("请先从右侧配置字段对应导入关系"));

    // A buyer message of 600 characters keeps its first 500; a seller memo too.
    const QString longText(600, u'长');
    ASSERT_TRUE(import.OpenFile(WriteCsv(QStringLiteral("long.csv"), QStringLiteral("订单编号,买家留言,卖家备注\nL1,%1,%1\n").arg(longText))));
    ASSERT_TRUE(import.Start());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_buyer_message FROM top_trade WHERE top_tid = 'L1'")).toString(), longText.left(500));
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_seller_memo FROM top_trade WHERE top_tid = 'L1'")).toString(), longText.left(500));
}

// A row naming a stored order adds a line to it only when it is an unprinted order of the chosen offline
// shop, and adds to its amounts; any other order (a marketplace's, another shop's, a printed one) is refused
// by its row and keeps its lines and amounts.
TEST_P(ImportTradeOrderTest, ARowNamingAStoredOrderJoinsOnlyAnUnprintedOrderOfTheShopAndAddsToItsAmounts)
{
    const auto order = [this](const char *tid, const char *kind, const QString &nick, int printed) {
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_status,"
                                       "top_print_logistics_status,top_payment,top_express_agency_fee,top_post_fee) "
                                       "VALUES (:tid,77,:kind,:nick,'WAIT_SELLER_SEND_GOODS',:printed,12.5,12.5,3)"),
                        TIsolationLevel::ilUnspecified,
                        {{QStringLiteral(":tid"), QString::fromLatin1(tid)}, {QStringLiteral(":kind"), QString::fromLatin1(kind)},
                         {QStringLiteral(":nick"), nick}, {QStringLiteral(":printed"), printed}});
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title) VALUES (:tid,77,:oid,'原有')"),
                        TIsolationLevel::ilUnspecified,
                        {{QStringLiteral(":tid"), QString::fromLatin1(tid)}, {QStringLiteral(":oid"), QString::fromLatin1(tid) + "-1"}});
    };
    order("T900", "Top", QStringLiteral("淘宝店"), 0);
    order("N901", "NoShop", QStringLiteral("另一家门店"), 0);
    order("N902", "NoShop", ImportShop, 1);
    order("N903", "NoShop", ImportShop, 0);
    const auto amounts = [this](const char *tid) {
        return Dm().QueryValue(QStringLiteral("SELECT top_payment FROM top_trade WHERE top_tid = :tid"),
                               {{QStringLiteral(":tid"), QString::fromLatin1(tid)}}).toString().toDouble() * 100 +
               Dm().QueryValue(QStringLiteral("SELECT top_post_fee FROM top_trade WHERE top_tid = :tid"),
                               {{QStringLiteral(":tid"), QString::fromLatin1(tid)}}).toString().toDouble();
    };
    const auto lines = [this](const char *tid) {
        return Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = '%1'").arg(QString::fromLatin1(tid)));
    };
    TImportTradeOrderController import(prompts, &Db());
    import.LoadShops(false);
    for (const char *refused : {"T900", "N901", "N902"}) {
        ASSERT_TRUE(import.OpenFile(WriteCsv(QStringLiteral("join.csv"),
                                             QStringLiteral("订单编号,商品标题,实付金额,快递邮费\nN903,杯子,20,5\n%1,杯子,20,5\n")
                                                 .arg(QString::fromLatin1(refused)))));
        EXPECT_FALSE(import.Start()) << refused;
        EXPECT_EQ(prompts.messages.last(),
                  QStringLiteral("第 3 行导入失败，本次没有导入任何订单。|订单编号 %1 已是软件中的订单，但不是线下店铺 %2 未打印的订单，"
                                 "不能把这一行加到它上面")
                      .arg(QString::fromLatin1(refused), ImportShop))
            << refused;
        EXPECT_EQ(lines(refused), 1) << refused;
        EXPECT_EQ(amounts(refused), 1253.0) << refused;
    }
    EXPECT_EQ(lines("N903"), 1) << "the refused sheet stored nothing";

    // The shop's own unprinted order: two more lines, its amounts and the rows' added up.
    ASSERT_TRUE(import.OpenFile(WriteCsv(QStringLiteral("join.csv"), QStringLiteral("订单编号,商品标题,实付金额,快递邮费\n"
                                                                                     "N903,杯子,20,5\nN903,茶壶,10,1\n"))));
    ASSERT_TRUE(import.Start()) << prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(lines("N903"), 3);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_payment FROM top_trade WHERE top_tid = 'N903'")).toString().toDouble(), 42.5);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_express_agency_fee FROM top_trade WHERE top_tid = 'N903'")).toString().toDouble(),
              42.5);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_post_fee FROM top_trade WHERE top_tid = 'N903'")).toString().toDouble(), 9.0);
    EXPECT_EQ(import.Merged(), 2);
}

// A cell longer than its column holds is refused by its row and column on both backends: nothing is
// stored (SQLite would keep it whole, PostgreSQL refuse it without naming the column).
TEST_P(ImportTradeOrderTest, ACellTooLongForItsColumnIsRefusedByRowAndColumn)
{
    TImportTradeOrderController import(prompts, &Db());
    import.LoadShops(false);
    struct TCase {
        QString header, cell, told;
    };
    const TCase cases[] = {
        {QStringLiteral("订单编号"), QString(60, u'1'), QStringLiteral("列“订单编号”（订单编号）的内容过长：最多 50 个字符，此格有 60 个")},
        {QStringLiteral("买家姓名"), QString(300, u'名'), QStringLiteral("列“买家姓名”（买家姓名）的内容过长：最多 255 个字符，此格有 300 个")},
        {QStringLiteral("买家姓名"), QString(200, u'名'), QStringLiteral("列“买家姓名”（买家姓名）的内容过长，无法保存")},
        {QStringLiteral("商品标题"), QString(256, u'杯'), QStringLiteral("列“商品标题”（商品标题）的内容过长：最多 255 个字符，此格有 256 个")},
    };
    for (const TCase &c : cases) {
        const QString header = c.header == QStringLiteral("订单编号") ? c.header : QStringLiteral("订单编号,") + c.header;
        const QString row = c.header == QStringLiteral("订单编号") ? c.cell : QStringLiteral("OK1,") + c.cell;
        ASSERT_TRUE(import.OpenFile(WriteCsv(QStringLiteral("long.csv"), header + QStringLiteral("\nOK0") +
                                                                            QString(header.count(u','), u',') + u'\n' + row + u'\n')));
        EXPECT_FALSE(import.Start()) << c.told.toStdString();
        EXPECT_EQ(prompts.messages.last(), QStringLiteral("第 3 行导入失败，本次没有导入任何订单。|") + c.told);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade")), 0);
    }
}

TEST_P(ImportTradeOrderTest, MappingsAreAddedRefusedSavedAndLoaded)
{
    TImportTradeOrderController import(prompts, &Db());
    import.LoadShops(false);
    ASSERT_TRUE(import.OpenFile(WriteCsv(QStringLiteral("own.csv"), QStringLiteral("单号,金额,邮费\nM1,12.5,3\n"))));
    EXPECT_TRUE(import.MappingLines().isEmpty());
    EXPECT_FALSE(import.Start());
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("请先从右侧配置字段对应导入关系"));

    EXPECT_FALSE(import.AddMapping(QStringLiteral("单号"), QString()));
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("源字段或目标字段没有选择,加入对应关系失败"));
    EXPECT_TRUE(import.AddMapping(QStringLiteral("单号"), QStringLiteral("订单编号")));
    EXPECT_FALSE(import.AddMapping(QStringLiteral("单号"), QStringLiteral("订单编号")));
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("此匹配关系已存在，请不要重复增加！"));
    EXPECT_TRUE(import.AddMapping(QStringLiteral("金额"), QStringLiteral("实付金额")));
    EXPECT_FALSE(import.Sheet().Labels().contains(QStringLiteral("订单编号")));
    EXPECT_FALSE(import.DeleteMapping(5));
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("请选择一个源字段"));
    EXPECT_TRUE(import.DeleteMapping(1));
    EXPECT_TRUE(import.Sheet().Columns().contains(QStringLiteral("金额")));
    EXPECT_TRUE(import.Sheet().Labels().contains(QStringLiteral("实付金额")));
    EXPECT_TRUE(import.AddMapping(QStringLiteral("金额"), QStringLiteral("实付金额")));

    const QString saved = dir.filePath(QStringLiteral("mapping"));
    ASSERT_TRUE(import.SaveMappings(saved));
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("导出成功"));
    import.ClearMappings();
    EXPECT_TRUE(import.MappingLines().isEmpty());
    ASSERT_TRUE(import.LoadMappings(saved + QStringLiteral(".txt")));
    EXPECT_EQ(import.MappingLines(), (QStringList{QStringLiteral("单号 =======>> 订单编号"), QStringLiteral("金额 =======>> 实付金额")}));

    // Older files: the names they used, and the format before that refused with nothing changed.
    QFile older(dir.filePath(QStringLiteral("older.txt")));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write(QStringLiteral("单号 =======>> 订单号\r\n邮费 =======>> 邮费\r\n").toUtf8());
    older.close();
    ASSERT_TRUE(import.LoadMappings(older.fileName()));
    EXPECT_EQ(import.MappingLines(), (QStringList{QStringLiteral("单号 =======>> 订单编号"), QStringLiteral("邮费 =======>> 快递邮费")}));
    QFile oldest(dir.filePath(QStringLiteral("oldest.txt")));
    ASSERT_TRUE(oldest.open(QIODevice::WriteOnly));
    oldest.write(QStringLiteral("单号----->>订单号\r\n").toUtf8());
    oldest.close();
    EXPECT_FALSE(import.LoadMappings(oldest.fileName()));
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("重要提示: 你的这个导入关系是老版本软件的导入关系")));
    EXPECT_EQ(import.MappingLines().size(), 2);
    EXPECT_FALSE(import.LoadMappings(QString()));
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("打开失败"));

    ASSERT_TRUE(import.Start());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_post_fee FROM top_trade WHERE top_tid = 'M1'")).toDouble(), 3.0);
}

TEST_P(ImportTradeOrderTest, NumbersOfRowsWithoutOneAreBase62)
{
    EXPECT_EQ(TImportTradeOrderController::Base62(0), QStringLiteral("0"));
    EXPECT_EQ(TImportTradeOrderController::Base62(61), QStringLiteral("z"));
    EXPECT_EQ(TImportTradeOrderController::Base62(62), QStringLiteral("10"));
    EXPECT_EQ(TImportTradeOrderController::Base62(4294967295u), QStringLiteral("4gfFC3"));
    EXPECT_EQ(TImportTradeOrderController::GeneratedTid(61, 62, 1), QStringLiteral("z10-000001"));

    TImportTradeOrderController import(prompts, &Db());
    EXPECT_FALSE(import.Reset(false, false));
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("当前您没有权限操作，请联系主账号授权。"));
    EXPECT_TRUE(import.Reset(true, false));
}

TEST_P(ImportTradeOrderNoShopTest, WithoutAnOfflineShopTheSellerAddsOne)
{
    TImportTradeOrderController import(prompts, &Db());
    EXPECT_TRUE(import.LoadShops(true).isEmpty());
    EXPECT_EQ(prompts.messages, (QStringList{QStringLiteral("您好，导入外部订单到软件中，需要先增加一个线下店铺授权，请按接下来的提示来增加！"),
                                             QStringLiteral("您取消了操作，不进行这步操作，您将无法导入外部Excel订单！")}));
    ASSERT_TRUE(import.OpenFile(FixturePath(QStringLiteral("spreadsheets/orders.csv"))));
    EXPECT_FALSE(import.Start());
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("请选择一个订单归属店铺再进行导入."));

    prompts.inputs << QStringLiteral("新门店");
    EXPECT_EQ(import.LoadShops(true), QStringList{QStringLiteral("新门店")});
    EXPECT_EQ(import.Shop(), QStringLiteral("新门店"));
    EXPECT_TRUE(import.Start());
}

VELMORA_DB_TEST_SUITE(ImportTradeOrderTest);
VELMORA_DB_TEST_SUITE(ImportTradeOrderNoShopTest);
