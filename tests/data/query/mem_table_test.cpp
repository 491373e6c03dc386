// The data module's in-memory tables: the shop list kept in polling order with the list window's move
// buttons following the current shop, and the staff table with its rights.
#include "data/client_dm.h"

#include <gtest/gtest.h>

namespace {

TEST(ShopShowFmtTest, KeepsThePollingOrderAndEnablesTheMoveButtonsByPosition)
{
    TfrmClientDm dm;
    TMemTable &shops = dm.ShopShowFmt();
    QList<std::pair<bool, bool>> buttons;
    dm.SetShopMoveButtons([&](bool up, bool down) { buttons << std::make_pair(up, down); });

    shops.Append({{"top_seller_nick", QStringLiteral("丙店")}, {"top_poll_order", 3}, {"top_xuanzhong", 1}});
    EXPECT_EQ(buttons.last(), std::make_pair(false, false));  // the only shop
    shops.Append({{"top_seller_nick", QStringLiteral("甲店")}, {"top_poll_order", 1}});
    shops.Append({{"top_seller_nick", QStringLiteral("乙店")}, {"top_poll_order", "2"}});
    ASSERT_EQ(shops.RecordCount(), 3);
    EXPECT_EQ(shops.Value(0, "top_seller_nick").toString(), QStringLiteral("甲店"));
    EXPECT_EQ(shops.Value(1, "top_seller_nick").toString(), QStringLiteral("乙店"));
    EXPECT_EQ(shops.Value(2, "top_seller_nick").toString(), QStringLiteral("丙店"));
    EXPECT_EQ(shops.Value(2, "top_xuanzhong"), QVariant(true));
    EXPECT_EQ(shops.Value(1, "top_poll_order"), QVariant(2));
    EXPECT_EQ(shops.RecNo(), 1);  // the shop just added
    EXPECT_EQ(buttons.last(), std::make_pair(true, true));

    shops.First();
    EXPECT_EQ(buttons.last(), std::make_pair(false, true));
    shops.Last();
    EXPECT_EQ(buttons.last(), std::make_pair(true, false));
    // Moving the last shop to the front: it stays current at its new place.
    shops.Edit({{"top_poll_order", 0}});
    EXPECT_EQ(shops.RecNo(), 0);
    EXPECT_EQ(shops.Value("top_seller_nick").toString(), QStringLiteral("丙店"));
    EXPECT_EQ(buttons.last(), std::make_pair(false, true));

    shops.Delete();
    EXPECT_EQ(shops.Value("top_seller_nick").toString(), QStringLiteral("甲店"));
    shops.Clear();
    EXPECT_EQ(buttons.last(), std::make_pair(false, false));
    EXPECT_TRUE(shops.Value("top_seller_nick").isNull());
    EXPECT_THROW(shops.Append({{"top_no_such_field", 1}}), std::invalid_argument);

    // Without the list window nothing is told.
    const qsizetype told = buttons.size();
    dm.SetShopMoveButtons(nullptr);
    shops.Append({{"top_seller_nick", QStringLiteral("丁店")}});
    EXPECT_EQ(buttons.size(), told);
}

TEST(UserShowFmtTest, HoldsTheStaffAccountsAndTheirTwentyEightRights)
{
    TfrmClientDm dm;
    TMemTable &users = dm.UserShowFmt();
    int rights = 0;
    for (const TMemFieldDef &field : users.FieldDefs())
        rights += field.Type == TMemFieldType::Boolean ? 1 : 0;
    EXPECT_EQ(rights, 28);
    EXPECT_EQ(users.FieldDefs().size(), 32);
    users.Append({{"top_uid", QStringLiteral("店主:小王")}, {"top_trade_del", false}, {"top_crm_manager", "true"}});
    EXPECT_EQ(users.Value("top_uid").toString(), QStringLiteral("店主:小王"));
    EXPECT_EQ(users.Value("top_trade_del"), QVariant(false));
    EXPECT_EQ(users.Value("top_crm_manager"), QVariant(true));
    EXPECT_TRUE(users.Value("top_mobile").isNull());
}

} // namespace
