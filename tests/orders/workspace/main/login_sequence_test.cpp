// The steps of the sign-in sequence that work on the database, on both backends: duplicate attribute
// rows removed without touching any other row, the 1688 buyer nicks converted once and retried after a
// failure, the area tree read from "top_area".
#include "db_test.h"
#include "data/query/aq_api.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/areas/area_item.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/buyer_nick_converter.h"
#include "platform/shops/shop_platform_services.h"
#include "support/fixture_platform.h"

#include <QTemporaryDir>

namespace {

// Calls single steps through the controller's Sequence() instead of running a whole sign-in, with
// its own settings file and prompts for each test.
class SequenceStepsTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip raised in the base SetUp leaves only that function, so it is checked here;
        // otherwise the lines below would still run for a skipped backend.
        if (IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<TLocalSettings>(dir.filePath("config.settings"));
        controller = std::make_unique<TMainController>(TMainServices{Dm(), *settings, nullptr, {"velmora"}}, prompts);
    }
    void TearDown() override
    {
        // The controller was built on the test database and has to go before the base class tears
        // that down. The platform registry is shared by the process, so it is emptied to keep the
        // fixture platform out of the next test.
        controller.reset();
        ShopPlatformServices().Clear();
        ShippedDbTest::TearDown();
    }
    // Turns a query into one string per row with the fields joined by "|", so that a whole table
    // can be compared as a list. The row order is that of the SQL, which is why the callers add
    // ORDER BY.
    QStringList Rows(const QString &sql)
    {
        TAqApi q(Db());
        q.SetSql(sql);
        q.Open();
        QStringList rows;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList values;
            for (int i = 0; i < q.Data().FieldCount(); ++i)
                values << q.Data().Field(i).AsString();
            rows << values.join(u'|');
        }
        return rows;
    }

    // Members are destroyed in reverse order: the controller goes before the prompts and settings
    // it was given, and the settings before the folder that holds their file.
    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    TSilentPrompts prompts;
    std::unique_ptr<TMainController> controller;
};

TEST_P(SequenceStepsTest, DuplicateAttributeRowsGoAndEveryOtherRowStaysAsItWas)
{
    // A database from before the unique key of (src_table, src_key, type_id) could hold copies.
    Exec("DROP INDEX ix_top_attrs_key");
    const char *rows[][4] = {
        {"sysconsts", "ali1688_nick_convert", "0", "202209171530"},
        {"top_trade", "T1", "14000", "Out"},
        {"sysconsts", "ali1688_nick_convert", "0", "202209171530"},
        {"top_trade", "T1", "14000", "Out"},
        {"top_trade", "T1", "14000", "Maybe"},
        {"top_trade", "T2", "14000", "Out"},
        {"sysconsts", "ali1688_nick_convert", "0", "202209171530"},
    };
    for (const auto &row : rows)
        Exec(QStringLiteral("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES ('%1', '%2', %3, '%4')")
                 .arg(row[0], row[1], row[2], row[3]));
    // The ids are part of the snapshot, so the comparison after the removal also shows which copy
    // survived, not just that one did.
    const QStringList before = Rows("SELECT top_attrs_id, src_table, src_key, type_id, val FROM top_attrs ORDER BY top_attrs_id");
    ASSERT_EQ(before.size(), 7);

    // Two of the three "sysconsts" copies and one of the two T1 "Out" copies go, 2 + 1 = 3. The
    // "Maybe" row has the same key but another value, so it is no copy and stays.
    EXPECT_EQ(controller->Sequence().RemoveDuplicateAttrs(), 3);
    // The first row of each value stays with its id; no row is written again.
    EXPECT_EQ(Rows("SELECT top_attrs_id, src_table, src_key, type_id, val FROM top_attrs ORDER BY top_attrs_id"),
              (QStringList{before[0], before[1], before[4], before[5]}));
    EXPECT_EQ(controller->Sequence().RemoveDuplicateAttrs(), 0);
}

// A 1688 shop whose marketplace converts nicks to encrypted buyer ids, refusing those it is told to.
class TAliOrderService : public TFixtureOrderService, public IBuyerNickConverter {
public:
    using TFixtureOrderService::TFixtureOrderService;
    QString ConvertBuyerNick(const QString &nick) override
    {
        // Counted before the refusal, so a refused nick adds to the calls as well.
        ++calls;
        if (refused.contains(nick))
            RaiseShopError(-1, QStringLiteral("买家旺旺转换失败"));
        return IdOf(nick);
    }
    // The fixed seed makes the hash repeatable, so a test can work out the expected id by itself.
    // The remainder has at most 8 digits and is padded with zeros to 21, which gives 25 characters
    // together with "BBBB".
    static QString IdOf(const QString &nick)
    {
        return QStringLiteral("BBBB%1").arg(qHash(nick, 7) % 100000000, 21, 10, QLatin1Char('0'));
    }
    // These are static because the shop creates its service by itself and the test holds no
    // pointer to it. They keep their values between the backends' runs, so the test sets both
    // before it starts.
    static inline int calls = 0;
    static inline QStringList refused;
};

class TAliShop : public TFixtureShop {
public:
    using TFixtureShop::TFixtureShop;
    // The service is made on the first call and then reused. It cannot be made in the constructor,
    // because weak_from_this() yields nothing until a shared_ptr owns the shop.
    IOrderServicePtr GetOrderService() override
    {
        if (!FService)
            FService = std::make_shared<TAliOrderService>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()));
        return FService;
    }

private:
    IOrderServicePtr FService;
};

class TAliShopService : public TPlainShopService {
public:
    using TPlainShopService::TPlainShopService;

protected:
    IShopItemPtr CreateShop() override
    {
        return std::make_shared<TAliShop>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
    }
};

// The chain of factories leads from this platform to the converting order service: platform, shop
// service, shop, order service, each passing itself on as the parent. "Aop" is the kind that the
// orders of the test carry in top_shop_kind.
class TAliPlatform : public TFixturePlatform {
public:
    TAliPlatform() : TFixturePlatform(QStringLiteral("Aop")) {}

protected:
    IShopServicePtr CreateShopService() override
    {
        return std::make_shared<TAliShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
    }
};

TEST_P(SequenceStepsTest, TheBuyerNicksAreConvertedOnceAndAFailureIsAskedAgainNextTime)
{
    auto platform = std::make_shared<TAliPlatform>();
    ShopPlatformServices().Register(platform);
    const IShopItemPtr shop = platform->AddShop(QStringLiteral("ali-seller"), 7);
    std::dynamic_pointer_cast<TBaseShopItem>(shop)->SetStatus(TShopStatus::ssReady);
    TAliOrderService::calls = 0;
    TAliOrderService::refused = {QStringLiteral("buyer-b")};
    // A1 and A2 share a nick and so need one conversion for two rows. A3 holds the refused nick,
    // and A4 is masked already, so there is nothing left in it to convert.
    const char *orders[][4] = {
        {"A1", "ali-seller", "buyer-a", "Aop"},
        {"A2", "ali-seller", "buyer-a", "Aop"},
        {"A3", "ali-seller", "buyer-b", "Aop"},
        {"A4", "ali-seller", "b*", "Aop"},
        // Another seller's order with the same nick, and a Taobao order: neither is touched.
        {"A5", "other-seller", "buyer-a", "Aop"},
        {"T1", "ali-seller", "buyer-a", "Top"},
    };
    for (const auto &order : orders)
        Exec(QStringLiteral("INSERT INTO top_trade (top_tid, top_seller_nick, top_buyer_nick, top_buyer_id, top_shop_kind) "
                            "VALUES ('%1', '%2', '%3', '', '%4')")
                 .arg(order[0], order[1], order[2], order[3]));

    // The result counts orders, not nicks: one conversion updates A1 and A2, and A3 is refused,
    // hence 2.
    EXPECT_EQ(controller->Sequence().ConvertAli1688BuyerNicks(), 2);
    const QString idA = TAliOrderService::IdOf(QStringLiteral("buyer-a"));
    const QString rows = "SELECT top_tid, top_buyer_nick, top_buyer_id FROM top_trade ORDER BY top_tid";
    EXPECT_EQ(Rows(rows), (QStringList{"A1|b*|" + idA, "A2|b*|" + idA, "A3|buyer-b|", "A4|b*|", "A5|buyer-a|",
                                       "T1|buyer-a|"}));
    // One call per nick; the refused one keeps its nick, and the run is not stamped.
    EXPECT_EQ(TAliOrderService::calls, 2);
    EXPECT_EQ(Dm().QueryAttribute("sysconsts", "ali1688_nick_convert"), QString());

    // The next sign-in asks again; now it converts and stamps.
    TAliOrderService::refused.clear();
    // Just A3 is left, as A1 and A2 already carry the masked nick and their id.
    EXPECT_EQ(controller->Sequence().ConvertAli1688BuyerNicks(), 1);
    EXPECT_TRUE(Rows(rows)[2].startsWith("A3|b*|BBBB"));
    EXPECT_EQ(Dm().QueryAttribute("sysconsts", "ali1688_nick_convert"), QStringLiteral("202209171530"));
    // The count is taken after the stamp was written; the third run must then return 0 without a
    // further call to the marketplace.
    const int calls = TAliOrderService::calls;
    EXPECT_EQ(controller->Sequence().ConvertAli1688BuyerNicks(), 0);
    EXPECT_EQ(TAliOrderService::calls, calls);
}

TEST_P(SequenceStepsTest, TheAreaTreeIsReadFromTheTableAndDownloadedWhenItIsEmpty)
{
    int downloads = 0;
    // Stands in for the download by writing two rows and returning their number. The load must
    // call it for the empty table and then read what it wrote.
    controller->Sequence().Hooks().DownloadAreas = [&](IProgressView &) {
        ++downloads;
        Exec("INSERT INTO top_area (top_target_id, top_state, top_city, top_district, top_alias, top_zip) VALUES "
             "('110101', '北京', '北京', '东城区', '', '100010')");
        Exec("INSERT INTO top_area (top_target_id, top_state, top_city, top_district, top_alias, top_zip) VALUES "
             "('150102', '内蒙古自治区', '呼和浩特市', '新城区', '', '010050')");
        return 2;
    };
    EXPECT_EQ(controller->Sequence().LoadAreaTable(), 2);
    EXPECT_EQ(downloads, 1);
    // A municipality's districts hang under the province itself.
    const TAreaItemPtr root = TAreaItem::Root();
    ASSERT_TRUE(root);
    const TAreaItemPtr beijing = root->ChildByName(QStringLiteral("北京"));
    ASSERT_TRUE(beijing);
    EXPECT_TRUE(beijing->ChildByName(QStringLiteral("东城区")));
    // The patch of the load: "内蒙" names Inner Mongolia too.
    EXPECT_TRUE(root->ByCode(QStringLiteral("150000")));
    // The two rows are in the table by now, so this load reads them again and the download count
    // stays at 1.
    EXPECT_EQ(controller->Sequence().LoadAreaTable(), 2);
    EXPECT_EQ(downloads, 1);
}

VELMORA_DB_TEST_SUITE(SequenceStepsTest);

} // namespace
