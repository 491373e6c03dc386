/*
 * Pins down how a contact keeps three views of one address: the text, the candidates looked up
 * from it, and the split form built from the first candidate. Reading is lazy, so the order of
 * writes and reads decides what a test sees, and several tests depend on that order. Lookups go to
 * the area tree installed by a TAreaRootScope. The remaining tests cover copying between contacts,
 * the listing of filled fields, and the id and JSON form of a split address.
 */
#include "area_tree_support.h"
#include "platform/areas/contact_data.h"

#include "platform/model/simple_interface.h"
#include "platform/helpers/platform_helpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Holding the scope as a member keeps the small tree installed for the whole test body, so lookups
// made late by a lazy read still find it.
class ContactDataTest : public testing::Test {
protected:
    ContactDataTest() : FScope(SmallAreaTree()) {}
    TAreaRootScope FScope;
};

// Lists all six levels from province to detail, so one comparison also shows that the levels
// between them are empty.
QStringList Parts(const TSplitAddress *a)
{
    return {a->Province(), a->City(), a->County(), a->Township(), a->Village(), a->Detail()};
}

TEST_F(ContactDataTest, SplitsTheTextOnFirstRead)
{
    TContactData contact;
    contact.SetAddress("浙江省杭州市西湖区文三路100号");
    ASSERT_EQ(contact.SplitAddress().size(), 1u);
    EXPECT_EQ(Parts(contact.AddressEx()), QStringList({"浙江省", "杭州市", "西湖区", "", "", "文三路100号"}));
}

TEST_F(ContactDataTest, SameTextKeepsTheCachedLookup)
{
    TContactData contact;
    contact.SetAddress("浙江省杭州市西湖区文三路100号");
    ASSERT_FALSE(contact.GetSplitAddress().empty());
    // The empty tree tells a kept result from a new lookup: the same text still has candidates,
    // while changing 100 to 101 forces a lookup that finds none.
    TAreaRootScope emptyTree(TAreaItem::Create());
    contact.SetAddress("浙江省杭州市西湖区文三路100号");
    EXPECT_FALSE(contact.GetSplitAddress().empty());
    contact.SetAddress("浙江省杭州市西湖区文三路101号");
    EXPECT_TRUE(contact.GetSplitAddress().empty());  // looked up again, in the empty tree
}

TEST_F(ContactDataTest, NewTextLeavesABuiltSplitFormAlone)
{
    // The two contacts differ only in whether AddressEx() is called between the writes. That call
    // builds the split form, and a later text then changes the candidates but not the built
    // object.
    TContactData read, unread;
    read.SetAddress("浙江省杭州市西湖区文三路100号");
    ASSERT_EQ(read.AddressEx()->County(), "西湖区");
    read.SetAddress("北京市朝阳区建国路88号");
    EXPECT_EQ(read.AddressEx()->County(), "西湖区");
    EXPECT_EQ(read.SplitAddress().front().GetCounty(), "朝阳区");

    unread.SetAddress("浙江省杭州市西湖区文三路100号");
    unread.SetAddress("北京市朝阳区建国路88号");
    // The text names no city; 市辖区 is filled in from the tree.
    EXPECT_EQ(Parts(unread.AddressEx()), QStringList({"北京市", "市辖区", "朝阳区", "", "", "建国路88号"}));
}

TEST_F(ContactDataTest, AmbiguousAddressUsesTheFirstCandidate)
{
    TContactData contact;
    // Without a province the text fits two areas of the tree, so the order of the candidates
    // decides which province AddressEx() reports.
    contact.SetAddress("朝阳区建国路88号");
    EXPECT_EQ(contact.SplitAddress().size(), 2u);
    EXPECT_EQ(contact.AddressEx()->Province(), "吉林省");
}

TEST_F(ContactDataTest, WritingPartsSetsTheText)
{
    TContactData contact;
    // The empty township must not leave a doubled blank in the joined text.
    contact.SetAddress("浙江省", "杭州市", "西湖区", "", "某村", "文三路100号");
    EXPECT_EQ(contact.Address(), "浙江省 杭州市 西湖区 某村 文三路100号");
    EXPECT_EQ(contact.AddressEx()->Village(), "某村");
    // The form with four arguments has no village, so it must clear 某村 from the call before.
    // Unlike a new text, written parts do reach a split form that is already built.
    contact.SetAddress("浙江省", "杭州市", "上城区", "解放路1号");
    EXPECT_EQ(contact.Address(), "浙江省 杭州市 上城区 解放路1号");
    EXPECT_EQ(contact.AddressEx()->Village(), "");
}

TEST_F(ContactDataTest, WritingByCodeTakesTheNamesOfTheArea)
{
    TContactData contact;
    // Six digits reach the county; the nine digits below extend the same code by 012 and reach the
    // township.
    contact.SetAddressByCode("330106", "文三路100号");
    EXPECT_EQ(Parts(contact.AddressEx()), QStringList({"浙江省", "杭州市", "西湖区", "", "", "文三路100号"}));
    contact.SetAddressByCode("330106012", "文三路100号");
    EXPECT_EQ(contact.AddressEx()->Township(), "文新街道");
    // An unknown code must empty the names left by the previous call and still store the detail.
    contact.SetAddressByCode("999999", "某路1号");
    EXPECT_EQ(Parts(contact.AddressEx()), QStringList({"", "", "", "", "", "某路1号"}));
    EXPECT_EQ(contact.Address(), "某路1号");
}

TEST_F(ContactDataTest, SetAddressExCopiesOrFrees)
{
    TContactData contact;
    TSplitAddress given("浙江省", "杭州市", "西湖区", "文三路100号");
    // The priority does not show in the address text, so finding 3 later means it was taken from
    // the given object and not rebuilt from the text.
    given.SetPriority(3);
    contact.SetAddressEx(&given);
    EXPECT_EQ(contact.Address(), "浙江省 杭州市 西湖区 文三路100号");
    EXPECT_EQ(contact.AddressEx()->Priority(), 3);
    // The given object is a local variable, so the contact must hold an object of its own and not
    // this pointer.
    EXPECT_NE(contact.AddressEx(), &given);
    // Null empties the address, yet AddressEx() must still return an object that can be read.
    contact.SetAddressEx(nullptr);
    EXPECT_EQ(contact.Address(), "");
    EXPECT_EQ(contact.AddressEx()->Province(), "");
}

TEST_F(ContactDataTest, AssignCopiesPersonAndAddressButNotIdMailOrCompany)
{
    TContactData source, copy;
    source.SetId(7);
    source.SetName("张三");
    source.SetMobile("13800138000");
    source.SetEmail("a@b.c");
    source.SetCompany("某公司");
    source.SetAddress("浙江省杭州市西湖区文三路100号");
    // A value set beforehand shows that Assign leaves the mail alone, neither copying the source's
    // nor clearing it.
    copy.SetEmail("keep@b.c");
    copy.Assign(&source);
    EXPECT_EQ(copy.Name(), "张三");
    EXPECT_EQ(copy.Mobile(), "13800138000");
    EXPECT_EQ(copy.Address(), "浙江省杭州市西湖区文三路100号");
    EXPECT_EQ(copy.AddressEx()->County(), "西湖区");
    EXPECT_EQ(copy.Id(), 0);
    EXPECT_EQ(copy.Email(), "keep@b.c");
    EXPECT_EQ(copy.Company(), "");
}

TEST_F(ContactDataTest, AssignNothingEmptiesOnlyTheTextFields)
{
    TContactData contact;
    contact.SetName("张三");
    contact.SetPhone("0571-88888888");
    contact.SetEmail("a@b.c");
    contact.SetAddress("浙江省杭州市西湖区文三路100号");
    contact.Assign(nullptr);
    // ToString lists filled fields only, so this one comparison shows that name, phone and address
    // are gone and the mail stayed.
    EXPECT_EQ(contact.ToString(), "邮箱:a@b.c");
    EXPECT_TRUE(contact.SplitAddress().empty());

    // Repeats the check with the split form already built, since that object outlives a plain
    // change of text and has to be emptied as well.
    TContactData built;
    built.SetAddress("浙江省杭州市西湖区文三路100号");
    ASSERT_EQ(built.AddressEx()->County(), "西湖区");
    built.Assign(nullptr);
    EXPECT_EQ(Parts(built.AddressEx()), QStringList({"", "", "", "", "", ""}));
}

TEST_F(ContactDataTest, ToStringListsTheFilledFields)
{
    TContactData contact;
    EXPECT_EQ(contact.ToString(), "");
    contact.SetMobile("13800138000");
    EXPECT_EQ(contact.ToString(), "手机:13800138000");
    contact.SetName("张三");
    contact.SetPostCode("310013");
    contact.SetAddress("浙江省杭州市");
    // The mobile was set first but comes third: the order of the output is fixed, not that of the
    // setters. The prefix goes before each label.
    EXPECT_EQ(contact.ToString("收件人"), "收件人姓名:张三,收件人邮编:310013,收件人手机:13800138000,收件人地址:浙江省杭州市");
}

TEST(SplitAddressTest, FullAddressLeavesOutEmptyParts)
{
    EXPECT_EQ(TSplitAddress("浙江省", "杭州市", "西湖区", "文三路100号").GetFullAddress(),
              "浙江省 杭州市 西湖区 文三路100号");
    EXPECT_EQ(TSplitAddress("", "", "", "文三路100号").GetFullAddress(), "文三路100号");
    EXPECT_EQ(TSplitAddress("北京市", "", "朝阳区", "").GetFullAddress(), "北京市 朝阳区");
    EXPECT_EQ(TSplitAddress().GetFullAddress(), "");
}

TEST(SplitAddressTest, IdHashesTheDetailOnly)
{
    // a and b share only the detail, while a and c differ only in one digit of it.
    const TSplitAddress a("浙江省", "杭州市", "西湖区", "文三路100号");
    const TSplitAddress b("北京市", "市辖区", "朝阳区", "文三路100号");
    const TSplitAddress c("浙江省", "杭州市", "西湖区", "文三路101号");
    // The literal pins the exact hash, so a changed algorithm fails here even if equal details
    // still give equal ids.
    EXPECT_EQ(a.GetId(), "0003F8F0ABC3CD38");
    EXPECT_EQ(a.GetId(), b.GetId());
    EXPECT_NE(a.GetId(), c.GetId());
    EXPECT_EQ(TSplitAddress().GetId(), "0000000000000000");
    TSplitAddress copy;
    copy.Assign(a);
    EXPECT_EQ(copy.Id(), a.Id());
}

TEST_F(ContactDataTest, AssignCopiesTheExtensionPartFirst)
{
    TContactData source, copy;
    // The checks below compare pointers: source and copy share this one extension object, so a
    // change to it shows in both.
    const IInterfacePtr ext = std::make_shared<TSimpleInterface>(IntToGuid(9), QStringLiteral("v"));
    source.GetExts()->Add(QStringLiteral("named"), ext);
    source.GetTags().SetValue(QStringLiteral("color"), QStringLiteral("red"));
    source.SetName("张三");
    copy.Assign(&source);
    EXPECT_EQ(copy.Name(), "张三");
    ASSERT_TRUE(copy.HasExts());
    ASSERT_EQ(copy.GetExts()->GetCount(), 1);
    EXPECT_EQ(copy.GetExts()->GetItems(0), ext);
    EXPECT_TRUE(copy.GetExts()->GetNames(0).isEmpty()) << "names are not copied";
    EXPECT_EQ(copy.QueryInterface(IntToGuid(9)), ext) << "the copy answers the source's extensions";
    EXPECT_EQ(copy.GetTags().Values(QStringLiteral("color")), "red");
    // A contact is an extendable object of the model like every other.
    const auto shared = std::make_shared<TContactData>();
    EXPECT_TRUE(Supports<IExtendableObject>(IInterfacePtr(shared)));
}

TEST(SplitAddressTest, JsonFormRoundTripsThroughTextFileAndStream)
{
    TSplitAddress a("浙江省", "杭州市", "西湖区", "", "某村", "文三路100号");
    a.SetEnabled(true);
    a.SetPriority(3);
    const TJson json = TJson::Parse(a.ToJSON());
    EXPECT_EQ(json.ValueByName("FullAddress"), "浙江省 杭州市 西湖区 某村 文三路100号");
    EXPECT_EQ(json.ValueByName("Id"), a.GetId());
    EXPECT_EQ(json.ValueByName("Village"), "某村");
    EXPECT_TRUE(json.BoolByName("Enabled"));
    EXPECT_EQ(json.IntByName("Priority"), 3);
    // The list names members to leave out, and "fulladdress" shows that the match ignores case.
    EXPECT_FALSE(TJson::Parse(a.ToJSON({"Id", "fulladdress"})).Contains("Id"));
    EXPECT_FALSE(TJson::Parse(a.ToJSON({"Id", "fulladdress"})).Contains("FullAddress"));

    TSplitAddress b;
    ASSERT_TRUE(b.FromJSON(a.JSON()));
    EXPECT_EQ(b.FullAddress(), a.FullAddress());
    EXPECT_EQ(b.Id(), a.Id());
    EXPECT_TRUE(b.Enabled());
    EXPECT_EQ(b.Priority(), 3);
    EXPECT_FALSE(b.FromJSON("[1]"));
    EXPECT_FALSE(b.FromJSON("{broken"));
    EXPECT_EQ(b.Detail(), "文三路100号") << "a text that is no object changes nothing";
    // Only the detail is replaced. The id has to follow it, and an address with nothing but that
    // detail serves as the reference because the other parts do not enter the hash.
    ASSERT_TRUE(b.FromJSON(R"({"Detail":"文三路101号"})"));
    EXPECT_EQ(b.Province(), "浙江省") << "members the text lacks keep their values";
    EXPECT_EQ(b.Id(), TSplitAddress("", "", "", "文三路101号").GetId()) << "a new detail has its own key";

    QTemporaryDir dir;
    const QString file = dir.filePath("address.json");
    ASSERT_TRUE(a.SaveToJSONFile(file));
    TSplitAddress c;
    ASSERT_TRUE(c.LoadFromJSONFile(file));
    EXPECT_EQ(c.FullAddress(), a.FullAddress());
    EXPECT_FALSE(c.LoadFromJSONFile(dir.filePath("missing.json")));
    a.Log();
}

}  // namespace
