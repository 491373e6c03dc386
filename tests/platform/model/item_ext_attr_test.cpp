/*
 * Tests the registry of attribute definitions, TRegisteredExtAttrs, and the list TItemAttrs, whose
 * entries join a definition with a key and a value. The registry hands out shared definitions and
 * finds them by type id or by field name. An entry compares its value with the default of its
 * definition to decide whether it needs storing. The last test runs the whole path: walk the
 * registry, read each field path from an order's JSON and add an entry for each value found.
 */
#include "platform/model/item_ext_attr.h"

#include "tst_platform.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace {

TEST(RegisteredExtAttrs, AddSetsTheDefinitionAndDefaultColours)
{
    TRegisteredExtAttrs attrs;
    const TItemExtAttrPtr attr = attrs.Add(300, -1, QStringLiteral("top_trade"), QStringLiteral("orderTagList.ship_hold"),
                                           QStringLiteral("暂停发货"), {}, QStringLiteral("0"));
    EXPECT_EQ(attr->GetTypeId(), 300);
    EXPECT_EQ(attr->GetIcon(), -1);
    EXPECT_EQ(attr->GetSource(), "top_trade");
    EXPECT_EQ(attr->GetFieldName(), "orderTagList.ship_hold");
    EXPECT_EQ(attr->GetDefaultValue(), "0");
    // No colours were passed to Add, so these two values are the ones it sets by itself.
    EXPECT_EQ(attr->GetBackgroundColor(), 255u);
    EXPECT_EQ(attr->GetFontColor(), 0xFFFFFFu);
    EXPECT_EQ(attr->GetPrority(), 0);
    EXPECT_EQ(attr->GetDisplayValue(QStringLiteral("1")), "1");
}

TEST(RegisteredExtAttrs, ItemByIdSortsTheListInPlace)
{
    TRegisteredExtAttrs attrs;
    EXPECT_EQ(attrs.ItemById(1), nullptr);
    attrs.Add(50, 0, "top_trade", "c", "C");
    attrs.Add(10, 0, "top_trade", "a", "A");
    EXPECT_EQ(attrs.GetItems(0)->GetTypeId(), 50) << "registration order until the first lookup by id";
    ASSERT_NE(attrs.ItemById(10), nullptr);
    // The first lookup by id sorted the list from 50, 10 to 10, 50. An index taken before a lookup
    // may therefore point to another definition after it.
    EXPECT_EQ(attrs.GetItems(0)->GetTypeId(), 10);
    // Goes in after the list was sorted, so the next lookup must take the new entry into account.
    // It then moves between 10 and 50, to index 1.
    attrs.Add(30, 0, "top_trade", "b", "B");
    ASSERT_NE(attrs.ItemById(30), nullptr) << "found right after Add";
    EXPECT_EQ(attrs.ItemById(30)->GetFieldName(), "b");
    EXPECT_EQ(attrs.ItemById(40), nullptr);
    EXPECT_EQ(attrs.GetItems(1)->GetTypeId(), 30);
}

TEST(RegisteredExtAttrs, ItemByFieldNameIsCaseSensitive)
{
    TRegisteredExtAttrs attrs;
    attrs.Add(1, 0, "top_trade", "consolidateInfo.consolidateType", "集运");
    EXPECT_NE(attrs.ItemByFieldName("consolidateInfo.consolidateType"), nullptr);
    EXPECT_EQ(attrs.ItemByFieldName("consolidateinfo.consolidatetype"), nullptr);
}

TEST(ItemExtAttr, ShortAndDisplayNamesFallBack)
{
    TRegisteredExtAttrs attrs;
    const TItemExtAttrPtr fixed = attrs.Add(1, 0, "top_trade", "a", QStringLiteral("风控订单"));
    // With no short name set, the full name is used, whatever value is passed.
    EXPECT_EQ(fixed->GetShortName("1"), QStringLiteral("风控订单"));
    fixed->SetShortName(QStringLiteral("风控"));
    EXPECT_EQ(fixed->GetShortName("1"), QStringLiteral("风控"));

    // Here the name and the display text are functions of the value instead of fixed texts, so the
    // same definition can read differently for each value.
    const TItemExtAttrPtr computed =
        attrs.Add(2, 0, "top_trade", "b", [](const QString &v) { return QStringLiteral("承诺 ") + v; },
                  [](const QString &v) { return v + QStringLiteral(" 前"); }, QString());
    EXPECT_EQ(computed->GetShortName("18:00"), QStringLiteral("承诺 18:00"));
    EXPECT_EQ(computed->GetDisplayValue("18:00"), QStringLiteral("18:00 前"));
}

TEST(ItemAttrs, NeedStoreComparesWithTheDefaultExactly)
{
    TRegisteredExtAttrs attrs;
    const IItemAttrPtr zero = attrs.Add(1, 0, "top_trade", "a", "A", {}, "0");
    const IItemAttrPtr none = attrs.Add(2, 0, "top_trade", "b", "B");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_FALSE((TItemAttr{zero, "T1", "0"}.NeedStore()));
    EXPECT_TRUE((TItemAttr{zero, "T1", "1"}.NeedStore()));
    // The default here is empty text, not zero, so a value of 0 differs from it and needs storing.
    EXPECT_TRUE((TItemAttr{none, "T1", "0"}.NeedStore()));
    EXPECT_FALSE((TItemAttr{none, "T1", ""}.NeedStore()));
}

TEST(ItemAttrs, AnEntryWithoutAttributeIsNeitherAddedNorStored)
{
    EXPECT_FALSE((TItemAttr{nullptr, "T1", "1"}.NeedStore()));
    TRegisteredExtAttrs attrs;
    TItemAttrs values;
    // An unknown id gives a null definition, which Add refuses with -1 and without growing the
    // list, so a lookup result can be passed on unchecked. A real definition returns its index, 0
    // below.
    EXPECT_EQ(values.Add(attrs.ItemById(999), "T1", "1"), -1);
    EXPECT_EQ(values.Count(), 0);
    EXPECT_EQ(values.Add(attrs.Add(1, 0, "top_trade", "a", "A"), "T1", "1"), 0);
    EXPECT_EQ(values.Count(), 1);
}

TEST(ItemAttrs, LookupsByTypeIdAndFieldName)
{
    // The test platform brings its own registry, and the checks depend on it holding type id 301
    // under the field name riskInfo.isRisk.
    TTstPlatformService platform;
    const auto registry = platform.GetRegisteredExtAttrs();
    TItemAttrs values;
    values.Add(registry->ItemById(301), "T100", "1");
    EXPECT_EQ(values.AttrValue(301), "1");
    EXPECT_TRUE(values.AttrValue(120).isEmpty());
    EXPECT_TRUE(values.Exists(301));
    EXPECT_TRUE(values.Exists(QStringLiteral("riskInfo.isRisk")));
    EXPECT_FALSE(values.Exists(QStringLiteral("riskinfo.isrisk")));
    // The marker key shows that a failed HasAttr leaves the caller's entry as it was, while a
    // successful one overwrites it.
    TItemAttr found{nullptr, "untouched", ""};
    EXPECT_FALSE(values.HasAttr(120, found));
    EXPECT_EQ(found.Key, "untouched");
    EXPECT_TRUE(values.HasAttr(registry->ItemById(301), found));
    EXPECT_EQ(found.Key, "T100");
    values.Delete(0);
    EXPECT_EQ(values.Count(), 0);
}

TEST(ItemAttrs, ReadFromOrderJsonAlongTheRegisteredPaths)
{
    // The pattern adapters follow: every definition, in registry order, looked up as a path.
    TTstPlatformService platform;
    const auto registry = platform.GetRegisteredExtAttrs();
    const TJson order = TJson::Parse(QByteArray(R"({"tid":"T9","riskInfo":{"isRisk":1}})"));
    TItemAttrs values;
    for (int i = 0; i < registry->GetCount(); ++i) {
        const IItemAttrPtr attr = registry->GetItems(i);
        // A path missing from the order gives null and adds nothing, so this order yields a single
        // entry. The JSON number 1 is stored as the text 1.
        if (const TJson *value = order.ItemByPath(attr->GetFieldName()))
            values.Add(attr, order.ValueByName("tid"), value->AsString());
    }
    ASSERT_EQ(values.Count(), 1);
    EXPECT_EQ(values.GetItems(0).Value, "1");
    // The value read differs from the default of its definition, so the entry counts as worth
    // storing.
    EXPECT_TRUE(values.GetItems(0).NeedStore());
}

} // namespace
