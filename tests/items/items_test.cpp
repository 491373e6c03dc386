/*
 * Prepares the session for the item and stock windows' tests and fills their tables. SetUp lets
 * the base fixture open the database first, then sets the user, the data folder and the shop
 * platform; TearDown takes the user back before the base closes. Items and SKUs are stored through
 * their APIs, while orders are written by SQL.
 */
#include "items_test.h"

#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/table_api.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/app_paths.h"
#include "support/plain_platform.h"

#include <QDir>
#include <QFile>

void RegisterItemsTestPlatform()
{
    // SetUp calls this before every test, but the registry outlives a single test. Without the
    // check each test would register the platform and its two shops again.
    if (ShopPlatformServices().ByCode(QStringLiteral("Top")))
        return;
    auto top = std::make_shared<TPlainPlatform>(QStringLiteral("Top"), QStringLiteral("淘宝"));
    ShopPlatformServices().Register(top);
    for (const char *nick : {"店一", "店二"})
        top->GetShopService()->Add()->SetPlatformAccount(QString::fromUtf8(nick));
}

void ItemsTest::SetUp()
{
    ShippedDbTest::SetUp();
    // A skip in the base's SetUp only returns from that method, so it has to be checked here too.
    if (IsSkipped())
        return;
    TableApiSession::SetUserIdSource([] { return User; });
    TAppPaths::SetDataDir(dataDir.path());
    RegisterItemsTestPlatform();
}

void ItemsTest::TearDown()
{
    TableApiSession::SetUserIdSource(nullptr);
    ShippedDbTest::TearDown();
}

void ItemsTest::AddItem(const QString &iid, const QString &title, const QString &sellerNick, const QString &kind)
{
    TItemRecord item;
    item.OuterIid = iid;
    item.Title = title;
    item.SellerNick = sellerNick;
    item.ItemKind = kind;
    TItemApi().Insert(QStringLiteral("0"), item);
}

void ItemsTest::AddSku(const QString &iid, const QString &sid, const QString &stock, const QString &barCode)
{
    TItemSkuRecord sku;
    sku.OuterIid = iid;
    sku.OuterSid = sid;
    sku.RealNum = stock;
    sku.BarCode = barCode;
    sku.PropertiesName = QStringLiteral("颜色:") + sid;
    TItemSkuApi().Insert(sku);
}

void ItemsTest::OpenOrder(const QString &tid, const QString &iid, const QString &sid, int num, const QString &status)
{
    Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_status,top_weight,top_volumn) VALUES (:t,:t,:s,0,0)"),
                    TIsolationLevel::ilUnspecified, {{":t", tid}, {":s", status}});
    // The line's id is built from the order number, T1 giving T1-1, so a number can be used for
    // one call only.
    Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_order (top_tid,top_oid,top_status,top_outer_iid,top_outer_sid,top_num,top_title,"
                                   "top_num_iid,top_weight,top_volumn) VALUES (:t,:o,:s,:i,:d,:n,'标题','',0,0)"),
                    TIsolationLevel::ilUnspecified,
                    {{":t", tid}, {":o", tid + QStringLiteral("-1")}, {":s", status}, {":i", iid}, {":d", sid}, {":n", num}});
}

QString ItemsTest::Money(const QString &sql)
{
    // Goes through the dialect's conversion so that both backends give the same text for an
    // amount, such as 12.5.
    return TSqlDialect::CurrencyFromDb(Dm().QueryValue(sql)).ToString();
}

QString ItemsTest::ChosenPicture(const QString &name, const QByteArray &content)
{
    const QString file = QDir(chosenDir.path()).filePath(name);
    // The file is closed when this object goes out of scope, so the content is on disk before the
    // caller uses the path.
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
    return file;
}
