/*
 * Runs JSON texts through TJson and checks what comes back. Three tables feed parameterised
 * suites, one for texts that survive a parse and a write, one for malformed input and one for
 * conversions between types. The plain tests cover paths, editing, copying, escapes and number
 * limits. The usual route is Parse, then a read or a change, then ToUtf8 compared with the exact
 * expected text. The tests share no mutable state, so they can run in any order.
 */
#include "runtime/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct RoundTripCase {
    const char *name;
    const char *input;
    const char *compact;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

// The output differs from the input only where numbers have a canonical form: 1e-7 becomes 1e-07,
// and -0.0 and -0e5 both become 0. A whole double outside the int64 range keeps its exponent, so
// -9223372036855747808e0 rounds to the nearest double and comes out as -9.223372036855749e+18
// instead of a row of digits that looks like an integer.
const RoundTripCase kRoundTrips[] = {
    {"MemberOrderKept", R"({"z":1,"a":2,"m":3})", R"({"z":1,"a":2,"m":3})"},
    {"RepeatedNameKept", R"({"tid":1,"tid":2})", R"({"tid":1,"tid":2})"},
    {"NineteenDigitIdExact", R"({"tid":1234567890123456789})", R"({"tid":1234567890123456789})"},
    {"NegativeInt64Min", R"([-9223372036854775808])", R"([-9223372036854775808])"},
    {"ChineseAsIs", R"({"title":"连衣裙 夏季"})", R"({"title":"连衣裙 夏季"})"},
    {"EscapesKept", R"(["a\"b\\c\n\t\u0001"])", R"(["a\"b\\c\n\t\u0001"])"},
    {"NestedEmpty", R"({"a":[],"b":{},"c":[{}]})", R"({"a":[],"b":{},"c":[{}]})"},
    {"Doubles", R"([0.5,-1.25,1e-7,12.3456])", R"([0.5,-1.25,1e-07,12.3456])"},
    {"Literals", R"([true,false,null])", R"([true,false,null])"},
    {"SurrogatePair", R"(["😀"])", R"(["😀"])"},
    {"NegativeZeroIsZero", R"([-0.0,0.0,-0e5])", R"([0,0,0])"},
    {"WholeDoublesBeyondInt64KeepAnExponent", R"([-9223372036855747808e0,1.8446744073709552e19,9.3e18])",
     R"([-9.223372036855749e+18,1.8446744073709552e+19,9.3e+18])"},
};

class JsonRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(JsonRoundTrip, ParseThenWriteGivesTheSameText)
{
    TJsonParseError error;
    const TJson json = TJson::Parse(QByteArray(GetParam().input), &error);
    ASSERT_TRUE(error.ok) << error.message.toStdString();
    EXPECT_EQ(json.ToUtf8().toStdString(), GetParam().compact);
}

// The lambda turns the case name into part of the test name. GoogleTest accepts only letters,
// digits and underscores there and needs the names to be unique within the table.
INSTANTIATE_TEST_SUITE_P(Table, JsonRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Json, EveryWrittenNumberParsesBackToItself)
{
    // The values sit at the edges: just below the int64 minimum, 2^63 as the first value above the
    // maximum, 2^52 + 1 as a whole number that needs the full mantissa, and 5e-324 as the smallest
    // subnormal. Since -0.0 == 0.0, losing the sign of zero still counts as equal here.
    for (const double value : {-9223372036855747808.0, 9223372036854775808.0, 1.8446744073709552e19, -1e300,
                               4503599627370497.0, 3.0, -0.0, 5e-324}) {
        TJson array = TJson::Array();
        array.Add(TJson(value));
        const QByteArray text = array.ToUtf8();
        TJson parsed;
        ASSERT_TRUE(parsed.TryParse(text)) << text.toStdString();
        EXPECT_EQ(parsed[0].AsFloat(), value) << text.toStdString();
    }
}

TEST(Json, DoublesBeyondTheIntegersDoNotConvertToOne)
{
    // A double outside the int64 range yields the caller's default, as 1e308 and -9.2e21 do with
    // -1, and so does NaN. 9.2e18 still fits below 9223372036854775807 and converts. A fraction is
    // cut towards zero, so -3.7 gives -3 and not -4.
    const TJson parsed = TJson::Parse(QByteArray(R"([1e308,-9.2e21,9.2e18,-3.7])"));
    EXPECT_EQ(parsed[0].AsInt64(-1), -1);
    EXPECT_EQ(parsed[1].AsInt64(-1), -1);
    EXPECT_EQ(parsed[2].AsInt64(-1), Q_INT64_C(9200000000000000000));
    EXPECT_EQ(parsed[3].AsInt64(), -3);
    EXPECT_EQ(TJson(std::nan("")).AsInt64(5), 5);
}

// U+FEFF alone is the system's mark of a value that is not set: it must survive a parse and a write.
TEST(Json, ByteOrderMarksInsideStringsAreCharacters)
{
    const QString mark(QChar(0xFEFF));
    const TJson parsed = TJson::Parse(QByteArray(R"(["\ufeff","\ufeff\ufeffa",{"\ufeffk":"\ufeff"}])"));
    EXPECT_EQ(parsed[0].StringValue(), mark);
    EXPECT_EQ(parsed[1].StringValue(), mark + mark + "a");
    EXPECT_EQ(parsed[2].NameAt(0), mark + "k");
    EXPECT_EQ(parsed[2].ValueByName(mark + "k"), mark);
    // The mark is part of the member name, so a lookup of plain "k" must miss.
    EXPECT_FALSE(parsed[2].Contains("k"));
    const TJson again = TJson::Parse(parsed.ToUtf8());
    EXPECT_EQ(again, parsed);
    EXPECT_EQ(again[1].StringValue(), mark + mark + "a");
    EXPECT_NE(again[0], TJson(QString()));

    TJson own = TJson::Object();
    own.Add(mark + "k", TJson(mark));
    EXPECT_EQ(TJson::Parse(own.ToUtf8()).ValueByName(mark + "k"), mark);
    EXPECT_EQ(TJson::Parse(own.ToUtf8(false, true)).ValueByName(mark + "k"), mark);
}

// Strings of every length around the widths the reader works in, ASCII alone (controls and DEL among
// them) and with one character beyond ASCII at each end: each reads as Qt's own decoding of its bytes.
TEST(Json, StringsReadAsTheirUtf8Decodes)
{
    // The pieces take one to four UTF-8 bytes. The one-byte ones include a control character,
    // which JSON must escape, and DEL, which it need not.
    const QByteArray pieces[] = {"a", "\x01", "\x7f", "9", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"};
    for (int size : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 200}) {
        for (const QByteArray &odd : pieces) {
            // With size 8 and the three-byte piece, positions 0 and 1 give 11 bytes with the wide
            // character at the front or the back, and position 2 gives the 8 ASCII letters alone.
            for (int at : {0, 1, 2}) {  // the odd piece first, last, or not at all
                QByteArray text;
                for (int i = 0; i < size; ++i)
                    text += char('a' + i % 26);
                if (at == 0)
                    text.prepend(odd);
                else if (at == 1)
                    text.append(odd);
                TJson array = TJson::Array();
                array.Add(TJson(QString::fromUtf8(text)));
                const TJson parsed = TJson::Parse(array.ToUtf8());
                const QString read = parsed[0].StringValue();
                EXPECT_EQ(read, QString::fromUtf8(text)) << size << ' ' << at;
                EXPECT_EQ(read.size(), QString::fromUtf8(text).size());
                // QString compares a null string equal to an empty one, so the comparison above
                // can't tell them apart. With size 0 and no odd piece, this line requires an empty
                // JSON string to read as empty but not null.
                EXPECT_FALSE(read.isNull());
                EXPECT_EQ(parsed[0].AsString(), read);
            }
        }
    }
}

TEST(Json, RepeatedNameLookupFindsTheFirst)
{
    const TJson json = TJson::Parse(QByteArray(R"({"a":1,"a":2})"));
    EXPECT_EQ(json.Count(), 2);
    EXPECT_EQ(json.IntByName("a"), 1);
    EXPECT_EQ(json[1].AsInt(), 2);
    EXPECT_EQ(json.NameAt(1), "a");
}

TEST(Json, LargeIdsStayExact)
{
    // The first id is the int64 maximum. Passing through a double would round it to
    // 9223372036854775808, so it has to stay an integer throughout. The second is a string and
    // must convert to a number just as exactly.
    const TJson json = TJson::Parse(QByteArray(R"({"tid":9223372036854775807,"oid":"3618892241577239876"})"));
    EXPECT_TRUE(json["tid"].IsInt());
    EXPECT_EQ(json.IntByName("tid"), Q_INT64_C(9223372036854775807));
    EXPECT_EQ(json.IntByName("oid"), Q_INT64_C(3618892241577239876));
    EXPECT_EQ(json.ValueByName("tid"), "9223372036854775807");
}

TEST(Json, PathsReadWithIndexes)
{
    const TJson json = TJson::Parse(QByteArray(
        R"({"trade":{"orders":[{"oid":11,"sku":{"id":"a"}},{"oid":12}]},"list":[[1,2],[3]]})"));
    EXPECT_EQ(json.IntByPath("trade.orders[1].oid"), 12);
    EXPECT_EQ(json.ValueByPath("trade.orders[0].sku.id"), "a");
    EXPECT_EQ(json.IntByPath("list[0][1]"), 2);
    EXPECT_EQ(json.IntByPath("list[1][0]"), 3);
    // A path that leads nowhere gives the caller's default, whether an index is past the end or a
    // member is missing. A path that is itself malformed, with a non-numeric index or an unclosed
    // bracket, finds no item and gives nullptr.
    EXPECT_EQ(json.IntByPath("trade.orders[2].oid", -1), -1);
    EXPECT_EQ(json.ValueByPath("trade.missing.x", "dflt"), "dflt");
    EXPECT_EQ(json.ItemByPath("trade.orders[x]"), nullptr);
    EXPECT_EQ(json.ItemByPath("list[0"), nullptr);
}

TEST(Json, ForcePathCreatesEveryStep)
{
    // Starts from a null value, which the first forced step turns into an object. Forcing list[2]
    // on a missing list creates the array and fills places 0 and 1 with null.
    TJson json;
    json.ForcePath("Trade.Pdd.MaxRetryTimes") = 3;
    json.ForcePath("a.list[2].name") = QStringLiteral("第三");
    json.ForcePath("Trade.Pdd.Enabled") = true;
    EXPECT_EQ(json.ToUtf8().toStdString(),
              R"({"Trade":{"Pdd":{"MaxRetryTimes":3,"Enabled":true}},"a":{"list":[null,null,{"name":"第三"}]}})");
    // Forcing an existing path writes in place.
    json.ForcePath("Trade.Pdd.MaxRetryTimes") = 5;
    EXPECT_EQ(json.IntByPath("Trade.Pdd.MaxRetryTimes"), 5);
    EXPECT_EQ(json["Trade"]["Pdd"].Count(), 2);
}

struct MalformedCase {
    const char *name;
    const char *input;
    int line;
    int column;
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

// The column is where the parser could not go on. In {"a":} that is the brace at column 6. In the
// two-line case it is the line end after tru, at column 11, where the e should stand. For the
// unterminated string it is column 8, one past the last character.
const MalformedCase kMalformed[] = {
    {"MissingValue", R"({"a":})", 1, 6},
    {"TrailingComma", "[1,2,]", 1, 6},
    {"SecondLine", "{\n  \"a\": tru\n}", 2, 11},
    {"Unterminated", R"({"a":"x)", 1, 8},
    {"Empty", "", 0, 0},
};

class JsonMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(JsonMalformed, GivesAnErrorThatSaysWhere)
{
    TJsonParseError error;
    const TJson json = TJson::Parse(QByteArray(GetParam().input), &error);
    EXPECT_FALSE(error.ok);
    // A failed parse returns null and not the part read so far, so the caller can't mistake half a
    // document for a whole one.
    EXPECT_TRUE(json.IsNull());
    EXPECT_FALSE(error.message.isEmpty());
    if (GetParam().line > 0) {
        EXPECT_EQ(error.line, GetParam().line);
        EXPECT_EQ(error.column, GetParam().column);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonMalformed, testing::ValuesIn(kMalformed),
                         [](const auto &info) { return std::string(info.param.name); });

// One row gives the results of four getters on the same member. Text converts where it reads as a
// number: " 42 " gives 42 yet keeps its blanks as a string, and "12.5" gives the integer 12. An
// empty text falls back to the numeric defaults but stays an empty string instead of becoming "D".
struct ConversionCase {
    const char *name;
    const char *member;  // JSON text of the member value, or nullptr for a missing member
    qint64 asInt;
    double asFloat;
    bool asBool;
    const char *asString;
};

void PrintTo(const ConversionCase &c, std::ostream *os) { *os << c.name; }

// Defaults used below: int -1, float -1.5, bool true, string "D".
const ConversionCase kConversions[] = {
    {"TextInteger", R"("123")", 123, 123.0, true, "123"},
    {"TextWithBlanks", R"(" 42 ")", 42, 42.0, true, " 42 "},
    {"TextDecimal", R"("12.5")", 12, 12.5, true, "12.5"},
    {"TextTrue", R"("true")", -1, -1.5, true, "true"},
    {"TextFalse", R"("False")", -1, -1.5, false, "False"},
    {"TextZero", R"("0")", 0, 0.0, false, "0"},
    {"TextWord", R"("abc")", -1, -1.5, true, "abc"},
    {"EmptyText", R"("")", -1, -1.5, true, ""},
    {"Integer", "7", 7, 7.0, true, "7"},
    {"ZeroInteger", "0", 0, 0.0, false, "0"},
    {"Double", "2.75", 2, 2.75, true, "2.75"},
    {"True", "true", 1, 1.0, true, "true"},
    {"False", "false", 0, 0.0, false, "false"},
    {"Null", "null", -1, -1.5, true, "D"},
    {"Missing", nullptr, -1, -1.5, true, "D"},
    {"Object", R"({"x":1})", -1, -1.5, true, R"({"x":1})"},
};

class JsonConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(JsonConversion, MemberConvertsAsTheTableSays)
{
    const ConversionCase &c = GetParam();
    // A member text of 7 builds {"v":7}, while nullptr builds {} so that the lookup itself misses.
    const QByteArray text = c.member ? QByteArray(R"({"v":)") + c.member + "}" : QByteArray("{}");
    const TJson json = TJson::Parse(text);
    ASSERT_TRUE(json.IsObject());
    EXPECT_EQ(json.IntByName("v", -1), c.asInt);
    EXPECT_DOUBLE_EQ(json.FloatByName("v", -1.5), c.asFloat);
    // The default is true, so a false result can only come from the value itself.
    EXPECT_EQ(json.BoolByName("v", true), c.asBool);
    EXPECT_EQ(json.ValueByName("v", "D").toStdString(), c.asString);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonConversion, testing::ValuesIn(kConversions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Json, IndentedWritingUsesTwoBlanks)
{
    const TJson json = TJson::Parse(QByteArray(R"({"a":[1,{"b":"中"}],"c":{}})"));
    EXPECT_EQ(json.ToUtf8(true).toStdString(),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"中\"\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(Json, EscapesNonAsciiWhenAsked)
{
    TJson json = TJson::Object();
    json.Add("n", QStringLiteral("张三😀"));
    EXPECT_EQ(json.ToUtf8(false, true).toStdString(), R"({"n":"\u5f20\u4e09\ud83d\ude00"})");
    EXPECT_EQ(TJson::Parse(json.ToUtf8(false, true)), json);
}

TEST(Json, SetReplacesTheFirstAndRemoveTakesIt)
{
    TJson json = TJson::Parse(QByteArray(R"({"a":1,"b":2,"a":3})"));
    json.Set("a", 9);
    EXPECT_EQ(json.ToUtf8().toStdString(), R"({"a":9,"b":2,"a":3})");
    EXPECT_TRUE(json.Remove("a"));
    EXPECT_EQ(json.ToUtf8().toStdString(), R"({"b":2,"a":3})");
    EXPECT_FALSE(json.Remove("zz"));
    // Set returns a reference to the stored value, so the Add lands inside the document and not in
    // a temporary.
    json.Set("c", TJson::Array()).Add(1);
    EXPECT_EQ(json.ToUtf8().toStdString(), R"({"b":2,"a":3,"c":[1]})");
}

TEST(Json, CopiesAreDeep)
{
    TJson a = TJson::Parse(QByteArray(R"({"x":{"y":1}})"));
    TJson b = a;
    b.ForcePath("x.y") = 2;
    EXPECT_EQ(a.IntByPath("x.y"), 1);
    EXPECT_EQ(b.IntByPath("x.y"), 2);
}

TEST(Json, AStringHeldAsUtf8ReadsComparesCopiesAndWritesAsOneMadeFromItsText)
{
    // The text holds quotes and a backslash, so writing it as a JSON string has to escape them
    // whichever way it is held.
    const QString text = QString::fromUtf8("{\"trade\":{\"receiver_name\":\"王伟\",\"memo\":\"a\\\\b\"}}");
    const TJson held = TJson::Utf8String(text.toUtf8());
    const TJson made(text);
    ASSERT_TRUE(held.IsString());
    EXPECT_EQ(held.StringValue(), text);
    EXPECT_EQ(held.AsString(), text);
    EXPECT_EQ(held.StringUtf8(), text.toUtf8());
    EXPECT_EQ(held, made);
    EXPECT_EQ(held.ToUtf8(), made.ToUtf8());
    EXPECT_EQ(held.ToUtf8(false, true), made.ToUtf8(false, true));

    TJson entry = TJson::Object();
    entry.Add("jdpResponse", held);
    const TJson copy = entry;
    entry.Remove("jdpResponse");
    EXPECT_EQ(copy["jdpResponse"].StringValue(), text) << "a copy keeps the text after the first goes";
    EXPECT_EQ(TJson::Parse(copy.ToUtf8())["jdpResponse"].StringValue(), text);
    EXPECT_EQ(TJson::Utf8String(QByteArray()).ToUtf8(), QByteArray("\"\""));
}

TEST(Json, QtEdgeConversionKeepsValues)
{
    // QJsonObject keeps its members sorted by name. The names here are already in that order, so
    // the comparison holds whether or not equality looks at member order.
    const TJson json = TJson::Parse(QByteArray(R"({"a":1,"b":[true,"x",2.5],"c":null})"));
    EXPECT_EQ(TJson::FromQJsonValue(json.ToQJsonValue()), json);
}

} // namespace
