/*
 * Checks the functions that raise shop errors and the range and text checks that raise notices.
 * Two tables drive most of it: a row holds a callable and what is expected of it, and one
 * parameterised test runs the callable and compares the caught exception with the row. HTTP errors
 * take their help text from a support address kept outside the tests, so the raiser fixture sets
 * it before a case and empties it afterwards. The plain tests at the end of each group cover the
 * choice of a solution text, the validator that accepts, and the bounds of the range checks.
 */
#include "platform/model/shop_exception.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// The call is stored, not made, so that the exception starts inside the test's try block and not
// while the table is built.
struct RaiserCase {
    const char *name;
    std::function<void()> raise;
    int code;
    QString message;
    QString help;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const RaiserCase &c, std::ostream *os) { *os << c.name; }

// Must stay above the table: the HTTP rows copy it while the table is initialised, and within one
// source file that runs in order of definition.
const QString Chat = QStringLiteral("https://chat.example.invalid/support");

// The HTTP rows show how the code is formed: -1000 minus the status, so 404 gives -1404 and 502
// gives -1502. The status line is appended after a line break even when the text is empty, hence
// the leading break in the 502 row.
const RaiserCase kRaiserCases[] = {
    {"MethodUnsupported", [] { RaiseShopError(-98, QStringLiteral("方法不再受支持"), QString()); }, -98,
     QStringLiteral("方法不再受支持"), QString()},
    {"MethodUnsupportedRaiser", [] { RaiseMethodUnsupported(); }, -98, QStringLiteral("方法不再受支持"), QString()},
    {"NotAuthorised", [] { RaiseShopError(-104, QStringLiteral("店铺未授权或授权已过期，请重新授权"), QStringLiteral("h")); },
     -104, QStringLiteral("店铺未授权或授权已过期，请重新授权"), QStringLiteral("h")},
    {"TokenRefused", [] { RaiseShopError(-6, QStringLiteral("令牌无效"), QString()); }, -6, QStringLiteral("令牌无效"),
     QString()},
    {"Http404", [] { RaiseHttpStatusError(404, QStringLiteral("请求失败")); }, -1404,
     QStringLiteral("请求失败\r\nHTTP 状态码为 404"), Chat},
    {"Http502", [] { RaiseHttpStatusError(502, QString()); }, -1502, QStringLiteral("\r\nHTTP 状态码为 502"), Chat},
    {"ValidateValueFails",
     [] { ValidateValue(QStringLiteral("手机号码"), QStringLiteral("12x"), [](const QString &, bool &ok) { ok = false; }); },
     -2, QStringLiteral("12x 不是一个有效的手机号码"), QString()},
};

class RaiserTest : public testing::TestWithParam<RaiserCase> {
protected:
    // The address outlives a single test, so TearDown empties it again to keep one case from
    // affecting the next.
    void SetUp() override { SetSupportChatUrl(Chat); }
    void TearDown() override { SetSupportChatUrl(QString()); }
};

TEST_P(RaiserTest, RaisesTheDomainErrorWithCodeMessageAndHelp)
{
    const RaiserCase &c = GetParam();
    try {
        c.raise();
        // Reached only when the callable returns normally. An exception of another type passes the
        // handler below and is reported by GoogleTest as a failure too.
        FAIL() << "nothing raised";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.ErrorData().Code, c.code);
        EXPECT_EQ(e.ErrorData().Hint, c.message);
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(e.ErrorData().Help, c.help);
        // what() carries the text as UTF-8 bytes, so it must be decoded as such before the
        // comparison.
        EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RaiserTest, testing::ValuesIn(kRaiserCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShopErrorSolution, IsTheHelpUnlessTheHelpIsARawReply)
{
    // A help text that is a whole JSON object or array gives an empty solution. An opening brace
    // alone does not count: the last row starts with one, but text follows the closing brace, and
    // it is kept.
    const struct {
        const char *help;
        const char *solution;
    } cases[] = {
        {"", ""},
        {"https://help.velmora.net/a", "https://help.velmora.net/a"},
        {"请与开发人员联系修正此问题", "请与开发人员联系修正此问题"},
        {"{\n  \"code\": 106,\n  \"flag\": false,\n  \"msg\": \"账号已被冻结\"\n}\n", ""},
        {"[\"a\"]", ""},
        {"{请先联系客服} 再试", "{请先联系客服} 再试"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShopErrorSolution({1, QString(), QString::fromUtf8(c.help)}), QString::fromUtf8(c.solution)) << c.help;
}

TEST(ValidateValue, PassesWhenTheValidatorLeavesItValid)
{
    // The validator never touches its flag, so this passes only because the flag is already true
    // when the validator is called.
    EXPECT_NO_THROW(ValidateValue(QStringLiteral("邮编"), QStringLiteral("100000"), [](const QString &, bool &) {}));
}

struct NoticeCase {
    const char *name;
    std::function<void()> check;
    QString message;  // empty: no error expected
};

void PrintTo(const NoticeCase &c, std::ostream *os) { *os << c.name; }

// Stands for an open end in the float rows, so a check can be one-sided.
const double Inf = std::numeric_limits<double>::infinity();

// An own text replaces the standard one both for a number out of range and for text that is no
// number. The accepting rows leave the message empty; those that also compare a result do so
// inside the callable.
const NoticeCase kNoticeCases[] = {
    {"IntAboveRangeStandardText", [] { StrToInt64InRange("12", 1, 10); }, QStringLiteral("12 不是一个有效的整数。")},
    {"IntAboveRangeOwnText", [] { StrToInt64InRange("12", 1, 10, QStringLiteral("数量超出范围")); },
     QStringLiteral("数量超出范围")},
    {"IntNoNumber", [] { StrToInt64InRange("abc", 1, 10); }, QStringLiteral("abc 不是一个有效的整数。")},
    {"IntNoNumberOwnText", [] { StrToInt64InRange("abc", 1, 10, QStringLiteral("请输入数字")); },
     QStringLiteral("请输入数字")},
    {"IntInRange", [] { EXPECT_EQ(StrToInt64InRange("10", 1, 10), 10); }, QString()},
    {"IntFullRange",
     [] {
         // The text is the largest qint64 and also the upper bound, so the bound itself has to be
         // accepted and nothing larger can be represented.
         EXPECT_EQ(StrToInt64InRange("9223372036854775807", std::numeric_limits<qint64>::min(),
                                     std::numeric_limits<qint64>::max()),
                   std::numeric_limits<qint64>::max());
     },
     QString()},
    {"FloatAboveUpperBound", [] { CheckFloatInRange("3.5", -Inf, 3); }, QStringLiteral("3.5 不是一个有效数值。")},
    {"FloatNoUpperBound", [] { CheckFloatInRange("3.5", -Inf, Inf); }, QString()},
    {"FloatBelowLowerBound", [] { CheckFloatInRange("-1", 0, Inf, QStringLiteral("重量不能为负")); },
     QStringLiteral("重量不能为负")},
    {"FloatBoundsIncluded", [] { CheckFloatInRange("3", 1, 3); }, QString()},
    {"FloatNoNumber", [] { CheckFloatInRange("x", -Inf, Inf); }, QStringLiteral("x 不是一个有效数值。")},
    {"FloatNaNIsNoNumber", [] { CheckFloatInRange("nan", -Inf, Inf); }, QStringLiteral("nan 不是一个有效数值。")},
};

class NoticeTest : public testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeTest, RaisesANoticeWithItsTextOrAccepts)
{
    const NoticeCase &c = GetParam();
    // Accepting rows end here; the part below expects an exception.
    if (c.message.isEmpty()) {
        EXPECT_NO_THROW(c.check());
        return;
    }
    try {
        c.check();
        FAIL() << "nothing raised";
    } catch (const ENoticeOnlyError &e) {
        EXPECT_EQ(e.Message(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NoticeTest, testing::ValuesIn(kNoticeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RangeChecks, FloatInRangeIncludesBothBounds)
{
    EXPECT_TRUE(FloatInRange(1, 1, 2));
    EXPECT_TRUE(FloatInRange(2, 1, 2));
    EXPECT_FALSE(FloatInRange(2.0001, 1, 2));
}

TEST(RangeChecks, TextLengthIsEitherBoundOrAnyBetween)
{
    // The last argument decides what lies between the bounds. With false the length must equal one
    // of them, so 12 fails for 10 and 13; with true 12 passes, while 14 is still too long.
    EXPECT_TRUE(CheckTextLength(QString(11, u'1'), 11, 12, false));
    EXPECT_FALSE(CheckTextLength(QString(12, u'1'), 10, 13, false));
    EXPECT_TRUE(CheckTextLength(QString(12, u'1'), 10, 13, true));
    EXPECT_FALSE(CheckTextLength(QString(14, u'1'), 10, 13, true));
    // Lengths count UTF-16 units, as the system's strings do.
    EXPECT_TRUE(CheckTextLength(QStringLiteral("收货人"), 3, 3, false));
}

} // namespace
