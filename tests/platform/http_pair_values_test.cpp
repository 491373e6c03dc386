// http_pair_values_test.cpp — a parameter text travels as the JSON number, true, false or null it spells,
// else as text: the quick look at its characters must never decide otherwise than the parser.
#include "platform/model/http_pair.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// What the parser alone makes of a text: the number, Boolean or null when the whole text is one (a
// byte-order mark makes it text), integer literals that do not fit 64 bits kept as text, anything else
// (objects, arrays and quoted strings included) the text.
TJson ParserValue(const QString &text)
{
    TJsonParseError error;
    const TJson value = TJson::Parse(text, &error);
    if (!error.ok || value.IsContainer() || value.IsString() || text.startsWith(QChar(0xFEFF)))
        return TJson(text);
    if (value.IsDouble() && QRegularExpression("^\\s*-?\\d+\\s*$").match(text).hasMatch())
        return TJson(text);
    return value;
}

TEST(HttpPairValuesTest, TextsBecomeWhatTheParserMakesOfThem)
{
    const char *texts[] = {
        "WAIT_SELLER_SEND_GOODS", "2026-01-01 00:00:00", "tid,status,payment", "买家昵称", "true", " true ",
        "truex", "false", "null", "nul", "t", "n", "-", "--1", "+1", "1+2", "1e5", "1E-3", "1.5", "-0", "-7",
        "007", "0x10", "1.2.3", "12345678901234567890123", "9223372036854775807", " 12 ", "\t3\r\n",
        "\"quoted\"", "[1,2]", "{\"a\":1}", "{broken", "[", "\xEF\xBB\xBF" "1", "1 2", "e5", ".5",
        "0", "00", "-00", "-", "-12", "100", "770001", "123456789012345678", "-123456789012345678",
        "1234567890123456789", "12-3", "1-", " false", "null ", "True", "NULL", " [1]", "{}", "\"\"",
    };
    for (const char *utf8 : texts) {
        const QString text = QString::fromUtf8(utf8);
        const TJson body = HttpPairsToJson("Method", {HttpPair("k", text)});
        EXPECT_EQ(body["k"], ParserValue(text)) << utf8;
        EXPECT_EQ(body["k"].type(), ParserValue(text).type()) << utf8;
    }
}

TEST(HttpPairValuesTest, ObjectArrayAndStringLookingTextsStayTexts)
{
    const TJson body = HttpPairsToJson("Method", {HttpPair("o", R"({"x":[1]})"), HttpPair("a", "[1,2]"),
                                                  HttpPair("s", R"("quoted")"), HttpPair("n", "12.5")});
    EXPECT_EQ(body.ToUtf8(), R"({"o":"{\"x\":[1]}","a":"[1,2]","s":"\"quoted\"","n":12.5})");
}

}  // namespace
