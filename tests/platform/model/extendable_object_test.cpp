/*
 * Checks how an extendable object, here a test shop, answers interface queries, and how the
 * extension list and tags behind it store, find, remove and copy entries. A query tries the shop's
 * own interfaces, then its extension list, then CreateExtension, and a created service is kept in
 * the list for the next query. Extensions are shared pointers, so two shops can hold the same
 * object. The list and the tags are also tested without a shop, with callbacks supplied by the
 * test.
 */
#include "platform/model/extendable_object.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/simple_interface.h"

#include "tst_platform.h"

#include "qt_print.h"

#include <gtest/gtest.h>

// GCC 12 guesses the shop class behind make_shared's shared-from-this hook of a smaller object and warns
// about reading past it on a path that never runs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

// The virtual base matters because TSpecialSplitService inherits two interfaces: it leaves one
// shared IInterface part, where plain inheritance would make the conversion to IInterface
// ambiguous.
class ISplitService : public virtual IInterface {
public:
    // The id is the key that lookups compare, so it must differ from the one of IAddressService.
    VELMORA_INTERFACE_ID(ISplitService, "{1F0E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")
    virtual int Number() const = 0;
};

class IAddressService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IAddressService, "{2A1B3C4D-5E6F-7081-92A3-B4C5D6E7F809}")
};

// Answers ISplitService but not IAddressService; the number tells instances apart in the checks.
class TSplitService : public virtual ISplitService {
public:
    explicit TSplitService(int number) : FNumber(number) {}
    int Number() const override { return FNumber; }

private:
    int FNumber;
};

// Answers both ids and is also a TSplitService, so one object can test lookups by id, by its own
// class and by its base class.
class TSpecialSplitService : public TSplitService, public virtual IAddressService {
public:
    using TSplitService::TSplitService;
};

// Returns a new shop on each call, so counters, extensions and tags never carry over from one test
// to another.
std::shared_ptr<TTstShopItem> NewShop()
{
    return std::make_shared<TTstShopItem>(nullptr);
}

TEST(ExtendableObject, LookupWithoutExtensionListStillAsksCreateExtension)
{
    auto shop = NewShop();
    EXPECT_EQ(Supports<ISplitService>(shop), nullptr);
    // The failed lookup reached CreateExtension once, yet it must not have created an extension
    // list or tags merely to search them.
    EXPECT_FALSE(shop->HasExts());
    EXPECT_FALSE(shop->HasTags());
    EXPECT_EQ(shop->CreateExtensionCalls, 1);
}

TEST(ExtendableObject, OwnInterfacesComeFirstThenExtensionsThenCreatedOnes)
{
    auto shop = NewShop();
    // The shop implements IShopItem itself, so the answer is the shop and CreateExtension is not
    // reached.
    EXPECT_EQ(Supports<IShopItem>(shop), shop);
    EXPECT_EQ(shop->CreateExtensionCalls, 0);

    shop->Factory = [](const TInterfaceId &iid) -> IInterfacePtr {
        return iid == IAddressService::Iid() ? std::make_shared<TSpecialSplitService>(7) : nullptr;
    };
    const auto address = Supports<IAddressService>(shop);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(shop->GetExts()->GetCount(), 1) << "the created service is kept in the extension list";
    EXPECT_EQ(Supports<IAddressService>(shop), address) << "the second lookup finds the kept one";
    EXPECT_EQ(shop->CreateExtensionCalls, 1);
    // The kept service answers its other interfaces through the shop too.
    ASSERT_NE(Supports<ISplitService>(shop), nullptr);
    // The factory returns null for this id, so the 7 can only come from the service kept by the
    // address lookup.
    EXPECT_EQ(Supports<ISplitService>(shop)->Number(), 7);
}

TEST(ExtensionList, ByIdReturnsTheFirstAddedOfTwoMatches)
{
    TExtensionList list;
    auto first = std::make_shared<TSplitService>(1);
    list.Add(QStringLiteral("a"), first);
    list.Add(QStringLiteral("b"), std::make_shared<TSpecialSplitService>(2));
    // Both entries answer ISplitService, so list order decides. Only the second answers
    // IAddressService, which is why that id gives index 1.
    EXPECT_EQ(list.ById(ISplitService::Iid()), first);
    EXPECT_EQ(list.IndexOf(IAddressService::Iid()), 1);
    EXPECT_EQ(list.IndexOfType<TSpecialSplitService>(), 1);
    EXPECT_EQ(list.ByType<TSplitService>(), first) << "descendants count for the class form";
}

TEST(ExtensionList, BeforeQueryInterfaceRunsBeforeLookupsById)
{
    TExtensionList list;
    QList<QUuid> asked;
    // The callback receives the list and may add to it in the middle of a lookup, so a search on
    // an empty list can still succeed. The count check stops it from adding a second service.
    list.BeforeQueryInterface = [&](TExtensionList &sender, const TInterfaceId &iid) {
        asked << iid.Uuid;
        if (iid == IAddressService::Iid() && sender.GetCount() == 0)
            sender.Add(std::make_shared<TSpecialSplitService>(3));
    };
    EXPECT_NE(list.ById(IAddressService::Iid()), nullptr);
    EXPECT_EQ(list.IndexOf(ISplitService::Iid()), 0);
    // IndexOf by id runs the callback as ById does, hence one recorded id for each of the two
    // lookups.
    EXPECT_EQ(asked, (QList<QUuid>{IAddressService::Iid().Uuid, ISplitService::Iid().Uuid}));
}

TEST(ExtensionList, NamesIgnoreCase)
{
    TExtensionList list;
    auto service = std::make_shared<TSplitService>(1);
    list.Add(QStringLiteral("SplitOrder"), service);
    EXPECT_EQ(list.ByName(QStringLiteral("splitorder")), service);
    EXPECT_EQ(list.IndexOf(QStringLiteral("SPLITORDER")), 0);
    EXPECT_EQ(list.ByName(QStringLiteral("other")), nullptr);
}

TEST(ExtensionList, RemoveDropsEveryEntryOfThatObjectAndNotifiesEach)
{
    auto shop = NewShop();
    const IExtensionListPtr exts = shop->GetExts();
    auto twice = std::make_shared<TSplitService>(1);
    auto other = std::make_shared<TSplitService>(2);
    exts->Add(twice);
    exts->Add(other);
    exts->Add(twice);
    // Reset here so that only the notifications sent by Remove are counted, whatever the adds
    // caused.
    shop->ExtsChanges = 0;
    exts->Remove(twice);
    // The object stood at indexes 0 and 2. One call drops both and notifies twice, and the other
    // service moves from index 1 to 0.
    EXPECT_EQ(exts->GetCount(), 1);
    EXPECT_EQ(exts->GetItems(0), other);
    EXPECT_EQ(shop->ExtsChanges, 2);
    exts->Remove(twice);
    EXPECT_EQ(shop->ExtsChanges, 2) << "nothing left to remove";
}

TEST(ExtensionList, ClearByIdAndByClassRemoveOnlyMatches)
{
    TExtensionList list;
    list.Add(std::make_shared<TSplitService>(1));
    list.Add(std::make_shared<TSpecialSplitService>(2));
    list.Add(std::make_shared<TSpecialSplitService>(3));
    list.Add(std::make_shared<TSplitService>(4));
    // The two matches lie side by side, which would expose a loop that skips an entry after
    // removing one. Services 1 and 4 remain, so index 1 now holds number 4.
    list.Clear(IAddressService::Iid());
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(std::dynamic_pointer_cast<ISplitService>(list.GetItems(1))->Number(), 4);
    list.ClearType<TSplitService>();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ExtensionList, IndexesOnANeverUsedListAreQuietButOutOfRangeLaterIsAnError)
{
    TExtensionList list;
    // These calls must come before the first Add: until then any index is accepted and reads give
    // null or empty. With one entry in the list, index 1 and index -1 both throw.
    EXPECT_NO_THROW(list.Delete(0));
    EXPECT_EQ(list.GetItems(3), nullptr);
    EXPECT_TRUE(list.GetNames(3).isEmpty());
    list.Add(std::make_shared<TSplitService>(1));
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    EXPECT_THROW(list.GetItems(-1), std::out_of_range);
}

TEST(ExtendableObject, StoredValuesAreFoundByTheKeyOfTheirTypeId)
{
    // How the data module attaches a shop's stored attributes, and how the shop reads one back.
    auto shop = NewShop();
    // The numeric type id is turned into a GUID, and the entry answers queries for that GUID, so a
    // stored value needs no interface class of its own.
    shop->GetExts()->Add(std::make_shared<TSimpleInterface>(IntToGuid(15001), QStringLiteral("app-key")));
    shop->GetExts()->Add(std::make_shared<TSimpleInterface>(IntToGuid(-3), QStringLiteral("negative")));
    auto found = std::dynamic_pointer_cast<ISimpleInterface>(shop->QueryInterface(IntToGuid(15001)));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetValue().toString(), "app-key");
    EXPECT_EQ(std::dynamic_pointer_cast<ISimpleInterface>(shop->GetExts()->ById(IntToGuid(-3)))->GetValue().toString(),
              "negative");
    EXPECT_EQ(shop->QueryInterface(IntToGuid(15002)), nullptr);
    // As 64 bits, -2 is FFFFFFFF FFFFFFFE: the low half forms the first group, the high half the
    // next two, and the last eight bytes stay zero.
    EXPECT_EQ(IntToGuid(-2), QUuid::fromString(QStringLiteral("{fffffffe-ffff-ffff-0000-000000000000}")))
        << "a negative type id is sign-extended into the second four bytes";
}

TEST(ExtendableObject, AssignCopiesExtensionsWithoutNamesAndTags)
{
    auto source = NewShop();
    auto service = std::make_shared<TSplitService>(1);
    source->GetExts()->Add(QStringLiteral("split"), service);
    source->GetTags().SetValue(QStringLiteral("CustomerCode"), QStringLiteral("C001"));
    auto target = NewShop();
    // An entry of its own in the target shows that Assign replaces the list instead of adding to
    // it: the count afterwards is 1, not 2.
    target->GetExts()->Add(QStringLiteral("old"), std::make_shared<TSplitService>(9));
    target->Assign(*source);
    ASSERT_EQ(target->GetExts()->GetCount(), 1);
    // The pointers are equal, so the service is shared between both shops and not cloned.
    EXPECT_EQ(target->GetExts()->GetItems(0), service);
    EXPECT_EQ(target->GetExts()->ByName(QStringLiteral("split")), nullptr);
    EXPECT_EQ(target->GetTags().Values(QStringLiteral("CustomerCode")), "C001");

    auto empty = NewShop();
    target->Assign(*empty);
    EXPECT_EQ(target->GetExts()->GetCount(), 1) << "a source without extensions leaves them as they were";
    EXPECT_EQ(target->GetTags().Count(), 1);
}

TEST(TagList, NameValueLines)
{
    TTagList tags;
    int changes = 0;
    tags.OnChange = [&] { ++changes; };
    tags.SetValue(QStringLiteral("CustomerCode"), QStringLiteral("A"));
    tags.SetValue(QStringLiteral("customercode"), QStringLiteral("B"));
    EXPECT_EQ(tags.Lines(), QStringList{QStringLiteral("customercode=B")}) << "the line takes the name as written last";
    // Only the first = separates name from value, so the rest of the line, with its second =,
    // belongs to the value.
    tags.Add(QStringLiteral("x=1=2"));
    EXPECT_EQ(tags.Values(QStringLiteral("x")), "1=2");
    // Setting an empty value deletes the line instead of keeping x= with nothing behind it.
    tags.SetValue(QStringLiteral("x"), QString());
    EXPECT_EQ(tags.Count(), 1);
    // The four changes are the two sets of the customer code, the Add, and the deletion through an
    // empty value.
    EXPECT_EQ(changes, 4);
}

} // namespace
