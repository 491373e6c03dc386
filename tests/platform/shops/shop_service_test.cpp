/*
 * Tests a platform's shop list: the signals raised as shops are added and removed, the lookups,
 * who keeps whom alive, and reading from other threads. The fixture installs a runtime that
 * records signals and a session whose login stage a test can set, because that stage decides
 * whether an added shop is announced. Signals refer to a shop without owning it, so receivers look
 * it up again and may get null. The last test changes the list on one thread while eight others
 * read it through snapshots and lookups.
 */
#include "platform/shops/shop_service.h"

#include "platform/session/global_api.h"
#include "manual_runtime.h"
#include "tst_platform.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A session with a settable login stage. It starts before login, so tests that do not change it
// see no signal for shops they add.
class TFixedSession : public IGlobalApi {
public:
    TLoginStage LoginStage() const override { return Stage; }
    TLoginStage Stage = TLoginStage::BeforeLogin;
};

class ShopServiceTest : public testing::Test {
protected:
    void SetUp() override { IGlobalApi::Register(&FSession); }
    // The session is registered by address and is a member of the fixture, so it must be withdrawn
    // here, before the fixture is destroyed.
    void TearDown() override { IGlobalApi::Register(nullptr); }

    // Add comes first and the fields are filled in afterwards, so a Shop.Added signal is raised
    // while the shop is still blank. An omitted token leaves the shop without one.
    std::shared_ptr<TTstShopItem> AddShop(const QString &name, const QString &account, const QString &token = {})
    {
        auto shop = std::dynamic_pointer_cast<TTstShopItem>(Shops()->Add());
        shop->SetName(name);
        shop->SetPlatformAccount(account);
        shop->SetAccessToken(token);
        return shop;
    }
    IShopServicePtr Shops() { return FPlatform->GetShopService(); }

    TManualClock FClock;
    TManualRuntime FRuntime{FClock};
    TPlatformRuntimeOverride FOverride{FRuntime};
    TFixedSession FSession;
    std::shared_ptr<TTstPlatformService> FPlatform = std::make_shared<TTstPlatformService>();
};

struct StageCase {
    const char *name;
    TLoginStage stage;
    bool raisesAdded;
};

void PrintTo(const StageCase &c, std::ostream *os) { *os << c.name; }

// Being signed in is not enough: a shop is announced once the whole login sequence has finished.
const StageCase kStageCases[] = {
    {"BeforeLogin", TLoginStage::BeforeLogin, false},
    {"SigningIn", TLoginStage::SigningIn, false},
    {"SignedIn", TLoginStage::SignedIn, false},
    {"LoginSequenceFinished", TLoginStage::Finished, true},
};

class ShopAddedTest : public ShopServiceTest, public testing::WithParamInterface<StageCase> {};

TEST_P(ShopAddedTest, RaisesShopAddedOnlyOnceTheLoginSequenceHasFinished)
{
    FSession.Stage = GetParam().stage;
    auto shop = AddShop(QStringLiteral("小店"), QStringLiteral("nick"));
    // Set after the signal was raised. A receiver that follows the signal to the shop sees this
    // id, since it reaches the live object and not a copy of its fields.
    shop->SetId(88);
    EXPECT_EQ(Shops()->GetCount(), 1);
    if (!GetParam().raisesAdded) {
        EXPECT_TRUE(FRuntime.Signals.empty());
        return;
    }
    ASSERT_EQ(FRuntime.Signals.size(), 1u);
    EXPECT_EQ(FRuntime.Signals[0].name, "Shop.Added");
    EXPECT_EQ(FRuntime.Signals[0].params.ValueByName("platform"), "Tst");
    EXPECT_EQ(ShopOfSignal(FRuntime.Signals[0].params), shop) << "receivers reach the shop as it is now";
}

INSTANTIATE_TEST_SUITE_P(Table, ShopAddedTest, testing::ValuesIn(kStageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ShopServiceTest, RemoveFlagsTheShopBeforeRaisingShopRemoved)
{
    FSession.Stage = TLoginStage::Finished;
    auto first = AddShop("a", "a");
    AddShop("b", "b");
    // Throws away the two Shop.Added signals raised by the setup, leaving an empty log.
    FRuntime.Signals.clear();
    bool flaggedWhenRaised = false;
    FRuntime.Responder = nullptr;
    // The signal is recorded at the moment it is raised; the flag must already be set then.
    struct TWatch : TManualRuntime {
        using TManualRuntime::TManualRuntime;
        // Called before the signal is recorded, so it sees the list exactly as a receiver would at
        // that moment.
        std::function<void()> OnSignal;
        void Signal(const QString &name, const TJson &params) override
        {
            if (OnSignal)
                OnSignal();
            TManualRuntime::Signal(name, params);
        }
    } watch(FClock);
    // Both halves matter: receivers need the flag to know the shop is leaving, and the shop still
    // listed, as one of two, to be able to find it.
    watch.OnSignal = [&] { flaggedWhenRaised = first->GetIsDeleting() && Shops()->GetCount() == 2; };
    TPlatformRuntime::Install(&watch);
    Shops()->Remove(first);
    // Puts the fixture's runtime back at once, because `watch` is a local object and must not stay
    // installed after this test returns.
    TPlatformRuntime::Install(&FRuntime);
    EXPECT_TRUE(flaggedWhenRaised) << "flag set and shop still listed when receivers hear of it";
    ASSERT_EQ(watch.SignalNames(), QStringList{"Shop.Removed"});
    EXPECT_EQ(ShopOfSignal(watch.Signals[0].params), first);
    const TJson params = watch.Signals[0].params;
    // The list has let go of the shop already, so this was its last owner. The copied parameters
    // and the recorded signal still exist, yet neither keeps the shop alive.
    first.reset();
    EXPECT_EQ(ShopOfSignal(params), nullptr) << "the signal does not keep a removed shop alive";
    EXPECT_EQ(Shops()->GetCount(), 1);
    EXPECT_EQ(Shops()->GetItems(0)->GetName(), "b");
}

TEST_F(ShopServiceTest, RemovingAShopNotInTheListChangesNothing)
{
    AddShop("a", "a");
    // Refers to the same list but was not added to it, so Remove must go by membership and not by
    // the shop's own back reference.
    auto stranger = std::make_shared<TTstShopItem>(Shops());
    Shops()->Remove(stranger);
    EXPECT_EQ(Shops()->GetCount(), 1);
    EXPECT_FALSE(stranger->GetIsDeleting());
    EXPECT_TRUE(FRuntime.Signals.empty());
}

TEST_F(ShopServiceTest, DeleteWithABadIndexRaisesBeforeAnything)
{
    auto shop = AddShop("a", "a");
    // With one shop listed, 1 is the first index past the end. The index has to be checked before
    // the shop is flagged or a signal is raised, or a failed call would leave half a removal
    // behind.
    EXPECT_THROW(Shops()->Delete(1), std::out_of_range);
    EXPECT_FALSE(shop->GetIsDeleting());
    EXPECT_TRUE(FRuntime.Signals.empty());
    EXPECT_THROW(Shops()->GetItems(-1), std::out_of_range);
}

TEST_F(ShopServiceTest, ClearRaisesNothingAndLeavesTheShopsAlone)
{
    FSession.Stage = TLoginStage::Finished;
    auto shop = AddShop("a", "a");
    FRuntime.Signals.clear();
    // Unlike Remove, Clear neither flags nor announces the shops it lets go, so receivers cannot
    // count on a Shop.Removed for each shop that vanishes.
    Shops()->Clear();
    EXPECT_EQ(Shops()->GetCount(), 0);
    EXPECT_FALSE(shop->GetIsDeleting());
    EXPECT_TRUE(FRuntime.Signals.empty());
}

TEST_F(ShopServiceTest, LookupsFindTheRightShopOfTwoThatMatch)
{
    auto first = AddShop(QStringLiteral("同名"), QStringLiteral("nick"), QStringLiteral("tok"));
    auto second = AddShop(QStringLiteral("同名"), QStringLiteral("nick"), QStringLiteral("tok"));
    // With duplicates the direction of the search decides: the account lookup returns the last
    // match, while the name and token lookups return the first.
    EXPECT_EQ(Shops()->ByPlatformAccount("nick"), second) << "the account search runs from the last shop";
    EXPECT_EQ(Shops()->ByName(QStringLiteral("同名")), first);
    EXPECT_EQ(Shops()->ByAccessToken("tok"), first);
    // A name has to match in full; the first character alone finds nothing.
    EXPECT_EQ(Shops()->ByName(QStringLiteral("同")), nullptr);
    EXPECT_EQ(Shops()->ByPlatformAccount("NICK"), nullptr) << "exact comparison";

    auto tokenless = AddShop("t", "acct");
    // The token lookup falls back to the account for a shop with an empty token, so "acct" finds a
    // shop whose token was not set.
    EXPECT_EQ(Shops()->ByAccessToken("acct"), tokenless) << "a shop without a token answers its account";
}

TEST_F(ShopServiceTest, ShopsReferToTheirListWithoutKeepingItAlive)
{
    auto shop = AddShop("a", "a");
    EXPECT_EQ(shop->GetShopService(), Shops());
    EXPECT_EQ(Shops()->GetPlatformService(), FPlatform);
    // Drops the owner of the list. Shops() goes through this pointer, so it must not be called
    // from here on.
    FPlatform.reset();
    EXPECT_EQ(shop->GetShopService(), nullptr);
}

TEST_F(ShopServiceTest, ABaseListMakesNoShopsAndTakesNoEmptyEntries)
{
    // The base class has no shop type of its own, so Add without an argument gives null. Adding an
    // empty pointer is refused with -1 and the count stays 0.
    TBaseShopService plain(FPlatform);
    EXPECT_EQ(plain.Add(), nullptr);
    EXPECT_EQ(plain.Add(IShopItemPtr()), -1);
    EXPECT_EQ(plain.GetCount(), 0);
}

// Pollers walk the lists on worker threads while the GUI thread adds and removes shops. Every reader
// must see whole lists of live shops. Under ThreadSanitizer (a build configured with
// -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread) it reports no race.
TEST_F(ShopServiceTest, ReadersOnEightThreadsSeeWholeListsWhileShopsComeAndGo)
{
    constexpr int kRounds = 300;
    // Shops are filled before they are published: their fields are written on the GUI thread only.
    std::vector<IShopItemPtr> made;
    for (int i = 0; i < 16; ++i) {
        auto shop = std::make_shared<TTstShopItem>(Shops());
        shop->SetName(QStringLiteral("店%1").arg(i));
        shop->SetPlatformAccount(QStringLiteral("acct%1").arg(i));
        made.push_back(shop);
    }
    Shops()->Add(made[0]);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<qint64> walked{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // shared by reference, which is why the threads are joined before these locals go out of
        // scope.
        readers.emplace_back([&, t] {
            const IShopServicePtr shops = Shops();
            while (!stop.load()) {
                // A snapshot keeps its own list of shops, so the walk is not disturbed when the
                // main thread adds or removes entries meanwhile.
                const TShopListSnapshot items = shops->GetSnapshot();
                for (const IShopItemPtr &shop : *items) {
                    if (!shop || !shop->GetPlatformAccount().startsWith(u"acct"))
                        ++bad;
                    // The result is not used. The point is to read the flag while Remove may be
                    // writing it, so that ThreadSanitizer can see both accesses.
                    shop->GetIsDeleting();
                }
                walked += qint64(items->size());
                // Threads 0 to 7 look up accounts 0 to 7 here and names 8 to 15 below, so together
                // they ask for the sixteen shops whether listed or not.
                shops->ByPlatformAccount(QStringLiteral("acct%1").arg(t));
                shops->ByName(QStringLiteral("店%1").arg(t + 8));
                shops->ByAccessToken(QStringLiteral("acct0"));
                // -1 is the answer for a shop not in the list at that moment, which is normal
                // here; a lower value would be nonsense.
                if (made[t]->GetIndex() < -1)
                    ++bad;
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 1; i < int(made.size()); ++i)
            Shops()->Add(made[i]);
        // Works from the end, so the last entry is made[i] in either branch: 15 goes by Remove,
        // then with 15 entries left Delete(14) takes made[14]. Both ways of removing are
        // exercised, and just made[0] remains.
        for (int i = int(made.size()) - 1; i >= 1; --i) {
            if (i % 2)
                Shops()->Remove(made[i]);
            else
                Shops()->Delete(Shops()->GetCount() - 1);
        }
        // Every fiftieth round, starting with round 0, the list is emptied and made[0] put back,
        // so readers also meet an empty list and the round still ends with one shop.
        if (round % 50 == 0)
            Shops()->Clear(), Shops()->Add(made[0]);
    }
    // Has to come before the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
    // Guards against a hollow pass: zero bad entries would mean nothing if the readers had not
    // walked over a single shop.
    EXPECT_GT(walked.load(), 0);
    EXPECT_EQ(Shops()->GetCount(), 1);
    EXPECT_EQ(Shops()->GetItems(0), made[0]);
}

} // namespace
