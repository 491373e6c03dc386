/*
 * Covers a list of servers with one active entry: how that entry is chosen, how the list moves on
 * to another running server, and how image addresses are resolved against it. The servers given to
 * the constructor get an active entry at once, while those set later have none until an index is
 * chosen. That index steers both NextServer and MergeUrl, so the tests set it before they call
 * either on a list filled afterwards.
 */
#include "platform/shops/shop_servers.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace {

TEST(ShopServers, TheFirstServerBecomesTheActivePrimaryOne)
{
    TBaseShopServers servers({TPlatformServer::Create("https://a"), TPlatformServer::Create("https://b")});
    EXPECT_EQ(servers.GetActiveIndex(), 0);
    ASSERT_NE(servers.GetActiveServer(), nullptr);
    EXPECT_EQ(servers.GetActiveServer()->States, pssRunning | pssPrimary);
    // A bad index neither raises nor clears the choice; the server chosen before stays active.
    servers.SetActiveIndex(5);
    EXPECT_EQ(servers.GetActiveIndex(), 0) << "out of range is ignored";
    servers.SetActiveIndex(1);
    EXPECT_EQ(servers.GetActiveServer()->ServiceUrl, "https://b");

    TBaseShopServers none;
    // An empty list reports -1, and asking it for a server or for the next one gives null.
    EXPECT_EQ(none.GetActiveIndex(), -1);
    EXPECT_EQ(none.GetActiveServer(), nullptr);
    EXPECT_EQ(none.NextServer(), nullptr);
}

TEST(ShopServers, NextServerFailsOverToARunningServer)
{
    TBaseShopServers one({TPlatformServer::Create("https://a")});
    EXPECT_EQ(one.NextServer(), nullptr);

    // States 0 lacks the running flag, so the search has to pass over this server.
    TPlatformServer stopped{"https://stopped", 0};
    TBaseShopServers three({TPlatformServer::Create("https://first"), stopped, stopped});
    // Puts a stopped server in the active place. The search looks at index 2, which is stopped as
    // well, wraps round to index 0 and makes that one active.
    three.SetActiveIndex(1);
    PPlatformServer next = three.NextServer();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->ServiceUrl, "https://first");
    EXPECT_EQ(three.GetActiveIndex(), 0);
    // Index 0 is active now and the other two are stopped, so there is nothing to move to: the
    // result is null and the active index stays put.
    EXPECT_EQ(three.NextServer(), nullptr) << "the active server itself is never chosen again";
    EXPECT_EQ(three.GetActiveIndex(), 0);

    // The active index is 0 here; index 1 is stopped, so index 2 is taken.
    TBaseShopServers later({TPlatformServer::Create("https://x"), stopped, TPlatformServer::Create("https://z")});
    EXPECT_EQ(later.NextServer()->ServiceUrl, "https://z") << "servers after the active one come first";
}

struct MergeCase {
    const char *name;
    QString server;
    QString url;
    QString merged;
};

void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }

const MergeCase kMergeCases[] = {
    {"BareFileReplacesTheFile", "https://img.example.com/pics/a.jpg", "b.jpg", "https://img.example.com/pics/b.jpg"},
    {"RootedPathReplacesThePath", "https://img.example.com/pics/a.jpg", "/x/c.jpg", "https://img.example.com/x/c.jpg"},
    {"SchemeRelativeTakesHttps", "https://img.example.com/pics/a.jpg", "//cdn.example.com/d.jpg",
     "https://cdn.example.com/d.jpg"},
    {"SchemeRelativeTakesHttp", "http://img.example.com/pics/", "//cdn.example.com/d.jpg", "http://cdn.example.com/d.jpg"},
    {"SchemeRelativeUpperHttps", "HTTPS://img.example.com/", "//cdn/d.jpg", "https://cdn/d.jpg"},
    {"AbsoluteHttpUnchanged", "https://img.example.com/pics/a.jpg", "http://other/e.jpg", "http://other/e.jpg"},
    {"AbsoluteHttpsAnyCaseUnchanged", "https://img.example.com/pics/a.jpg", "HTTPS://other/e.jpg", "HTTPS://other/e.jpg"},
    {"ServerWithoutPathRooted", "https://img.example.com", "/f.jpg", "https://img.example.com/f.jpg"},
    {"ServerWithoutPathRelative", "https://img.example.com", "f.jpg", "https://img.example.com/f.jpg"},
    {"ServerFolderRelative", "https://img.example.com/pics/", "sub/g.jpg", "https://img.example.com/pics/sub/g.jpg"},
};

class MergeUrlTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeUrlTest, ResolvesAgainstTheActiveServer)
{
    const MergeCase &c = GetParam();
    TBaseShopServers servers({TPlatformServer::Create(c.server)});
    EXPECT_EQ(servers.MergeUrl(c.url), c.merged);
}

INSTANTIATE_TEST_SUITE_P(Table, MergeUrlTest, testing::ValuesIn(kMergeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShopServers, WithoutServersTheUrlIsUnchanged)
{
    TBaseShopServers none;
    EXPECT_EQ(none.MergeUrl("a.jpg"), "a.jpg");
    none.SetServers({TPlatformServer::Create("https://x/")});
    // Unlike the constructor, SetServers leaves the index at -1, so merging still has no base
    // address to work with.
    EXPECT_EQ(none.MergeUrl("a.jpg"), "a.jpg") << "servers set later have no active one yet";
    none.SetActiveIndex(0);
    EXPECT_EQ(none.MergeUrl("a.jpg"), "https://x/a.jpg");
}

} // namespace
