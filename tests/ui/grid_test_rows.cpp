#include "grid_test_rows.h"

#include "data/aq_api.h"

void GridRowsTest::SetUp()
{
    DbTest::SetUp();
    if (IsSkipped())
        return;
    Exec(QStringLiteral("CREATE TABLE ui_orders (id INTEGER PRIMARY KEY, top_tid VARCHAR(40), top_title VARCHAR(2000), "
                        "top_payment NUMERIC(18,4), top_num INTEGER, top_created VARCHAR(20), top_shop_kind VARCHAR(10), "
                        "top_plain_recv_mobile VARCHAR(20))"));
}

QString GridRowsTest::TitleOf(int row)
{
    switch (row) {
    case 2: return QStringLiteral("=1+2");
    case 3: return QStringLiteral("@SUM(A1) 合计");
    default: return QStringLiteral("商品 %1 号").arg(row);
    }
}

void GridRowsTest::TearDown()
{
    FModel.reset();
    FQuery.reset();
    DbTest::TearDown();
}

void GridRowsTest::InsertRows(int rows)
{
    TDbTransaction transaction(Db());
    for (int i = 1; i <= rows; ++i) {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO ui_orders (id, top_tid, top_title, top_payment, top_num, top_created, "
                                "top_shop_kind, top_plain_recv_mobile) "
                                "VALUES (:id, :tid, :title, :pay, :num, :created, 'Top', :mobile)"))
            .Bind(QStringLiteral(":id"), i)
            .Bind(QStringLiteral(":tid"), QStringLiteral("3%1").arg(i, 18, 10, QLatin1Char('0')))
            .Bind(QStringLiteral(":title"), TitleOf(i))
            .Bind(QStringLiteral(":mobile"), QStringLiteral("1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0')))
            .Bind(QStringLiteral(":pay"), QVariant(10.5 * i))
            .Bind(QStringLiteral(":num"), i % 3)
            .Bind(QStringLiteral(":created"), QStringLiteral("2026-01-%1 09:30:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        q.ExecSql();
    }
    transaction.Commit();
}

TGridModel &GridRowsTest::Model()
{
    if (!FModel) {
        FQuery = std::make_unique<TGridQuery>(QStringLiteral(
            "SELECT id, top_tid, top_title, top_payment, top_num, top_created, "
            "top_shop_kind, top_plain_recv_mobile FROM ui_orders ORDER BY id"));
        FModel = std::make_unique<TGridModel>(*FQuery, Db(), QStringLiteral("id"), 50);
    }
    return *FModel;
}
