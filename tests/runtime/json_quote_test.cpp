// json_quote_test.cpp — string literals as written: plain ASCII copied, other text as UTF-8, escapes in
// place, whatever the length and mix of the runs.
#include "runtime/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonQuoteTest, WritesRunsOfEveryKindAsTheirUtf8WithEscapes)
{
    const QString longAscii = QString(600, u'a') + u'z';
    EXPECT_EQ(TJson(longAscii).ToUtf8(), '"' + longAscii.toLatin1() + '"');
    EXPECT_EQ(TJson(QString::fromUtf8("ab中文cd\"e\\f\ng\th\x01i")).ToUtf8(),
              QByteArray("\"ab中文cd\\\"e\\\\f\\ng\\th\\u0001i\""));
    EXPECT_EQ(TJson(QString::fromUtf8("买家昵称")).ToUtf8(), QByteArray("\"买家昵称\""));
    EXPECT_EQ(TJson(QString::fromUtf8("x😀y")).ToUtf8(), QByteArray("\"x😀y\""));
    EXPECT_EQ(TJson(QString::fromUtf8("中😀")).ToUtf8(true, true), QByteArray("\"\\u4e2d\\ud83d\\ude00\""));
    EXPECT_EQ(TJson(QString()).ToUtf8(), QByteArray("\"\""));

    // Every width of UTF-8, long runs across the buffer, and lone surrogates as Qt writes them.
    QString wide;
    for (int i = 0; i < 200; ++i)
        wide += QString::fromUtf8("é中😀a");
    EXPECT_EQ(TJson(wide).ToUtf8(), '"' + wide.toUtf8() + '"');
    const QChar lone[] = {QChar(u'中'), QChar(0xD83D), QChar(u'x'), QChar(0xDE00), QChar(u'文'), QChar(0xD83D)};
    const QString broken(lone, 6);
    EXPECT_EQ(TJson(broken).ToUtf8(), '"' + broken.toUtf8() + '"');

    const QString mixed = QString(300, u'x') + QString::fromUtf8("中") + QString(300, u'y') + u'"';
    TJson back;
    ASSERT_TRUE(back.TryParse(TJson(mixed).ToUtf8()));
    EXPECT_EQ(back.StringValue(), mixed);
}

}  // namespace
