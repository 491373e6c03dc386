/*
 * Pins how parameters are built into THttpPair and then rendered as a JSON body or as form fields.
 * The HttpPair overloads turn a C++ or JSON value into text with flags, or into nested pairs in
 * Values; the renderers use these to choose JSON types, leave pairs out or raise EShopException.
 * Three tables feed parameterised tests for building, JSON rendering and failures, so a new case
 * is a new row. Row names become test names, so they must be unique within a table and use only
 * letters, digits and underscores.
 */
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One row: a pair that is built while the table is initialised, and the text and flags it must
// then hold. Nested pairs are not compared here; separate tests below look into Values.
struct BuilderCase {
    const char *name;
    THttpPair pair;
    QString value;
    bool required, allowEmpty, forceAsString, isArray;
};

// The framework finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Failures then show the row name instead of raw bytes.
void PrintTo(const BuilderCase &c, std::ostream *os) { *os << c.name; }

// Must stay above the table: objects at namespace scope are initialised in the order of their
// definitions, and the date rows read this one.
const TDateTime Midnight = TDateTime::FromDate(QDate(2026, 3, 9));

// After the value text, the columns are Required, AllowEmpty, ForceAsString and IsArray. Floats
// keep 15 significant digits, so 1/3 ends after fifteen threes, and 0.00001 stays fixed while
// -1.5E-6 turns scientific. Adding 3723 seconds to midnight gives 01:02:03. The JSON string 12 and
// the JSON number 12 have the same text, and ForceAsString keeps them apart. Nested pairs and
// arrays leave the text empty.
const BuilderCase kBuilderCases[] = {
    {"TextFlagsAsGiven", HttpPair("nick", QStringLiteral("小店"), true, true, true), QStringLiteral("小店"), true, true, true, false},
    {"CharText", HttpPair("nick", "abc"), "abc", false, false, false, false},
    {"BoolFalse", HttpPair("flag", false, true), "false", true, false, false, false},
    {"BoolTrue", HttpPair("flag", true), "true", false, false, false, false},
    {"IntMinusOne", HttpPair("page", -1), "-1", false, false, false, false},
    {"IntLargest", HttpPair("id", std::numeric_limits<qint64>::max(), true), "9223372036854775807", true, false, false, false},
    {"IntFlagsAsGiven", HttpPair("id", qint64(7), true, true, true), "7", true, true, true, false},
    {"FloatFraction", HttpPair("weight", 0.1), "0.1", false, false, false, false},
    {"FloatWhole", HttpPair("weight", 12.0), "12", false, false, false, false},
    {"FloatFifteenDigits", HttpPair("v", 1.0 / 3.0), "0.333333333333333", false, false, false, false},
    {"FloatLargeScientific", HttpPair("v", 1e20), "1E20", false, false, false, false},
    {"FloatSmallScientific", HttpPair("v", -1.5e-6), "-1.5E-6", false, false, false, false},
    {"FloatSmallFixed", HttpPair("v", 0.00001), "0.00001", false, false, false, false},
    {"DateMidnight", HttpPair("start", Midnight, true), "2026-03-09 00:00:00", true, false, false, false},
    {"DateWithTime", HttpPair("start", Midnight.AddSeconds(3723)), "2026-03-09 01:02:03", false, false, false, false},
    {"NestedObject", HttpPair("obj", THttpPairs{HttpPair("a", 1)}, true, true), "", true, true, false, false},
    {"NestedArray", HttpPair("arr", THttpPairs{HttpPair("", 1)}, false, false, true), "", false, false, false, true},
    {"EmptyTextArray", HttpPair("ids", QStringList()), "", true, false, false, true},
    {"JsonString", HttpPair("s", TJson(QStringLiteral("12"))), "12", true, true, true, false},
    {"JsonNumber", HttpPair("n", TJson(qint64(12))), "12", false, true, false, false},
    {"JsonBool", HttpPair("b", TJson(true)), "true", false, true, false, false},
    {"JsonNull", HttpPair("z", TJson()), "null", false, true, false, false},
    {"JsonArray", HttpPair("a", TJson::Parse(QByteArray("[1]"))), "", true, false, false, true},
};

class BuilderTest : public testing::TestWithParam<BuilderCase> {};

TEST_P(BuilderTest, StoresTheValueTextAndFlags)
{
    const BuilderCase &c = GetParam();
    EXPECT_EQ(c.pair.Value, c.value);
    EXPECT_EQ(c.pair.Required, c.required);
    EXPECT_EQ(c.pair.AllowEmpty, c.allowEmpty);
    EXPECT_EQ(c.pair.ForceAsString, c.forceAsString);
    EXPECT_EQ(c.pair.IsArray, c.isArray);
}

// The row name ends the test name, as in Table/BuilderTest.StoresTheValueTextAndFlags/IntMinusOne,
// so one case can be picked by a filter.
INSTANTIATE_TEST_SUITE_P(Table, BuilderTest, testing::ValuesIn(kBuilderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HttpPair, SetPairOverloadsClearTheFlagsTheyDoNotTake)
{
    // One pair is reused throughout, so anything a call fails to overwrite is still there for the
    // next check to find.
    THttpPair pair;
    pair.SetPair("k", QStringLiteral("v"), true, true, true);
    pair.IsArray = true;
    pair.SetPair("k", QStringLiteral("w"), false, false, false);
    EXPECT_TRUE(pair.IsArray) << "the text form leaves IsArray alone";
    pair.SetPair("n", qint64(5), true);
    EXPECT_EQ(pair.Value, "5");
    EXPECT_FALSE(pair.AllowEmpty);
    EXPECT_FALSE(pair.ForceAsString);
    pair.SetPair("p", THttpPairs{HttpPair("x", 1)}, true, true, false);
    // The text held 5 from the call before. Nested pairs must empty it, or the pair would carry
    // both a text and children.
    EXPECT_TRUE(pair.Value.isEmpty());
    EXPECT_FALSE(pair.ForceAsString);
    ASSERT_EQ(pair.Values.size(), 1u);
    pair.SetPair("t", QStringList{"a", "b"}, true);
    // The two texts replace the earlier child x instead of joining it. Each becomes a pair without
    // a key, forced to a string so that a text like 1 is not sent as a number; the true given for
    // the list is not handed down to them.
    ASSERT_EQ(pair.Values.size(), 2u);
    EXPECT_TRUE(pair.Values[1].ForceAsString);
    EXPECT_TRUE(pair.Values[1].Key.isEmpty());
    EXPECT_FALSE(pair.Values[1].Required);
}

TEST(HttpPair, JsonObjectWithNestedArrayBecomesNestedPairs)
{
    const TJson node = TJson::Parse(QByteArray(R"({"name":"x","tags":[1,"two"],"n":null})"));
    const THttpPair pair = HttpPair("p", node);
    EXPECT_TRUE(pair.Required);
    EXPECT_FALSE(pair.IsArray);
    // Each member becomes one pair in the order of the object, which is why tags is found at index
    // 1.
    ASSERT_EQ(pair.Values.size(), 3u);
    const THttpPair &tags = pair.Values[1];
    EXPECT_EQ(tags.Key, "tags");
    EXPECT_TRUE(tags.IsArray);
    EXPECT_TRUE(tags.Required);
    ASSERT_EQ(tags.Values.size(), 2u);
    EXPECT_TRUE(tags.Values[0].Key.isEmpty());
    EXPECT_EQ(tags.Values[1].Value, "two");
    // The element was a JSON string, so it is marked to stay one when rendered. The number beside
    // it and the null member travel as plain texts that the renderer reads back as a number and a
    // null.
    EXPECT_TRUE(tags.Values[1].ForceAsString);
    // The whole object renders back to what it came from.
    EXPECT_EQ(HttpPairsToJson("m", pair.Values).ToUtf8(), node.ToUtf8());
}

// The json field is the exact expected body, so the order of the keys counts as well.
struct JsonCase {
    const char *name;
    THttpPairs pairs;
    const char *json;
};

void PrintTo(const JsonCase &c, std::ostream *os) { *os << c.name; }

// A text that spells a number, true, false or null is sent as that value unless forced to a
// string; 007 is no valid JSON number and stays text. The 24-digit integer stays text because 64
// bits cannot hold it. An empty value is left out when optional; when required and allowed empty
// it becomes null, or an empty string if also forced. Repeated keys both appear, so pairs are not
// merged as in a map.
const JsonCase kJsonCases[] = {
    {"NumberTextTravelsAsNumber", {HttpPair("tid", "1234")}, R"({"tid":1234})"},
    {"ForcedStringStaysString", {HttpPair("tid", "1234", false, false, true)}, R"({"tid":"1234"})"},
    {"BoolAndNullTexts", {HttpPair("a", "true"), HttpPair("b", "null")}, R"({"a":true,"b":null})"},
    {"PlainTextIsString", {HttpPair("nick", QStringLiteral("小店 1"))}, R"({"nick":"小店 1"})"},
    {"JsonLookingTextStaysText", {HttpPair("o", R"({"x":[1]})")}, R"({"o":"{\"x\":[1]}"})"},
    {"LeadingZeroStaysText", {HttpPair("code", "007")}, R"({"code":"007"})"},
    {"IntegerBeyond64BitsKeepsDigits", {HttpPair("tid", "123456789012345678901234")}, R"({"tid":"123456789012345678901234"})"},
    {"EmptyOptionalLeftOut", {HttpPair("a", ""), HttpPair("b", "1")}, R"({"b":1})"},
    {"EmptyRequiredAllowedIsNull", {HttpPair("a", "", true, true)}, R"({"a":null})"},
    {"EmptyRequiredAllowedForcedIsEmptyText", {HttpPair("a", "", true, true, true)}, R"({"a":""})"},
    {"NestedObject", {HttpPair("o", THttpPairs{HttpPair("x", "1"), HttpPair("y", "")})}, R"({"o":{"x":1}})"},
    {"NestedArrayIgnoresKeys", {HttpPair("a", THttpPairs{HttpPair("k1", "1"), HttpPair("k2", "s")}, true, false, true)},
     R"({"a":[1,"s"]})"},
    {"TextArray", {HttpPair("ids", QStringList{"1", "2"}, true)}, R"({"ids":["1","2"]})"},
    {"EmptyTextArrayIsEmptyArray", {HttpPair("ids", QStringList())}, R"({"ids":[]})"},
    {"RepeatedKeysKept", {HttpPair("a", "1"), HttpPair("a", "2")}, R"({"a":1,"a":2})"},
};

class JsonRenderTest : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonRenderTest, RendersTheBody)
{
    const JsonCase &c = GetParam();
    EXPECT_EQ(QString::fromUtf8(HttpPairsToJson("m", c.pairs).ToUtf8()), QString::fromUtf8(c.json));
}

INSTANTIATE_TEST_SUITE_P(Table, JsonRenderTest, testing::ValuesIn(kJsonCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The asForm field picks the renderer that must refuse the pairs, and message is the full expected
// hint with method and key.
struct FailureCase {
    const char *name;
    THttpPairs pairs;
    bool asForm;
    QString message;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

// A nested failure names the key of the failing pair alone, inner and not o.inner. The form row
// fails although its child has a value, since form fields cannot hold nested pairs.
const FailureCase kFailureCases[] = {
    {"JsonRequiredEmpty", {HttpPair("a", "1"), HttpPair("nick", "", true)}, false,
     QStringLiteral("请求 trades.get 的参数 nick 未赋值")},
    {"JsonNestedRequiredEmpty", {HttpPair("o", THttpPairs{HttpPair("inner", "", true)})}, false,
     QStringLiteral("请求 trades.get 的参数 inner 未赋值")},
    {"FormRequiredEmpty", {HttpPair("nick", "", true)}, true, QStringLiteral("请求 trades.get 的参数 nick 未赋值")},
    {"FormNested", {HttpPair("o", THttpPairs{HttpPair("x", "1")})}, true,
     QStringLiteral("请求 trades.get 的参数 o 为复合类型,UrlFormed 格式不支持该类型")},
};

class RenderFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(RenderFailureTest, RaisesMinusTwoWithMethodAndKey)
{
    const FailureCase &c = GetParam();
    // Caught by hand because the checks need the error data inside the exception, which a plain
    // throw assertion would not give.
    try {
        if (c.asForm)
            HttpPairsToFormFields("trades.get", c.pairs);
        else
            HttpPairsToJson("trades.get", c.pairs);
        // Reached only when the renderer accepted the pairs; without it such a row would pass
        // silently.
        FAIL() << "nothing raised";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.ErrorData().Code, -2);
        EXPECT_EQ(e.ErrorData().Hint, c.message);
        EXPECT_EQ(e.ErrorData().Help, QStringLiteral("请与开发人员联系修正此问题"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RenderFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FormFields, ValuesEmptyAllowedAndOptionalPairs)
{
    const THttpPairs pairs{HttpPair("a", "1"), HttpPair("b", "", true, true), HttpPair("c", ""),
                           HttpPair("d", QStringLiteral("店 &="))};
    const auto fields = HttpPairsToFormFields("m", pairs);
    // Four pairs give three fields: b is required but may be empty, so it stays, while the empty
    // optional c is dropped.
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0], qMakePair(QString("a"), QString("1")));
    EXPECT_EQ(fields[1], qMakePair(QString("b"), QString()));
    EXPECT_EQ(fields[2].second, QStringLiteral("店 &="));
    // The field list holds raw text, and escaping happens only in the body. There a space becomes
    // %20, and & and = are escaped because they would otherwise split the field.
    EXPECT_EQ(HttpPairsToFormBody("m", pairs), QByteArray("a=1&b=&d=%E5%BA%97%20%26%3D"));
}

} // namespace
