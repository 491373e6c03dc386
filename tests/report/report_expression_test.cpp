// The expression language of templates and the declarations of user functions.
#include "platform/model/shop_exception.h"
#include "report/report_expression.h"
#include "report/report_functions.h"

#include <gtest/gtest.h>

namespace {

// A scope with a dataset "订单" of one record, two variables and one function.
class TTestScope : public IReportScope {
public:
    // Returns false for an unknown dataset or field, which is different from a field that exists
    // but holds nothing. Names are compared exactly here, while variables and functions below
    // ignore case.
    bool FieldValue(const QString &dataSet, const QString &field, QVariant &value) override
    {
        if (dataSet != QStringLiteral("订单"))
            return false;
        if (field == QStringLiteral("姓名")) { value = QStringLiteral("李明"); return true; }
        if (field == QStringLiteral("数量")) { value = qint64(3); return true; }
        // Found but null: the answer is true with an invalid QVariant, so the NullField row prints
        // empty text and nothing is reported as unknown.
        if (field == QStringLiteral("空")) { value = QVariant(); return true; }
        return false;
    }
    bool VariableValue(const QString &name, QVariant &value) override
    {
        if (name.compare(QStringLiteral("xuhao"), Qt::CaseInsensitive) == 0) { value = qint64(101); return true; }
        return false;
    }
    // The result is always text, even for a number: Twice(xuhao) joins "101" to "101" and gives
    // "101101", not 202. QVariantList::value(0) yields an invalid QVariant for an empty list
    // instead of asserting.
    bool CallFunction(const QString &name, const QVariantList &arguments, QVariant &value) override
    {
        if (name.compare(QStringLiteral("Twice"), Qt::CaseInsensitive) != 0)
            return false;
        value = ReportValueText(arguments.value(0)) + ReportValueText(arguments.value(0));
        return true;
    }
    // Collects the names the evaluator could not resolve. The table test requires this list to
    // stay empty; the bracket test reads the reported name from it.
    void UnknownName(const QString &name) override { Unknown << name; }
    QStringList Unknown;
};

// The strings are UTF-8 bytes and must go through QString::fromUtf8, because many of them hold
// Chinese names.
struct TExpressionCase {
    const char *name;
    const char *text;
    const char *printed;
};

// The scope above supplies the values: 数量 is 3, so the Arithmetic row is 3 * 2 + 1 = 7. In
// Concatenation the number 101 is joined as text because its neighbours are strings. In NotAndOr,
// 3 > 5 is false, "not" makes it true, and 101 <> 0 makes the second half true.
const TExpressionCase ExpressionCases[] = {
    {"QuotedLiteral", "'abc'", "abc"},
    {"DoubledQuote", "'O''Brien'", "O'Brien"},
    {"OnlyAQuote", "''''", "'"},
    {"EmptyLiteral", "''", ""},
    {"WholeNumber", "123", "123"},
    {"Decimal", "1.5", "1.5"},
    {"TrueFalse", "True", "True"},
    {"UnicodeField", "订单.姓名", "李明"},
    {"QuotedFieldName", "订单.\"姓名\"", "李明"},
    {"DesignerField", "<订单.\"姓名\">", "李明"},
    {"NullField", "订单.空", ""},
    {"VariableWithoutCase", "XUHAO", "101"},
    {"CallWithoutCase", "twice('ab')", "abab"},
    {"NestedCalls", "Twice(Twice(订单.姓名))", "李明李明李明李明"},
    {"CallOnAVariable", "Twice(xuhao)", "101101"},
    {"Arithmetic", "订单.数量 * 2 + 1", "7"},
    {"Concatenation", "'第' + xuhao + '组'", "第101组"},
    {"Comparison", "订单.数量 = 3", "True"},
    {"NotAndOr", "not (订单.数量 > 5) and (xuhao <> 0 or False)", "True"},
};

class ExpressionTest : public testing::TestWithParam<TExpressionCase> {};

TEST_P(ExpressionTest, PrintsItsValue)
{
    TTestScope scope;
    // Both sides are compared as UTF-8 std::string, so a failure prints readable text.
    EXPECT_EQ(ReportValueText(EvaluateReportExpression(QString::fromUtf8(GetParam().text), scope)).toStdString(),
              GetParam().printed);
    EXPECT_TRUE(scope.Unknown.isEmpty()) << scope.Unknown.join(',').toStdString();
}
// The row's name becomes the test's suffix, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ExpressionTest, testing::ValuesIn(ExpressionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReportText, ExpandsEveryBracketAndLeavesUnknownNamesEmpty)
{
    TTestScope scope;
    // The last bracket holds a quoted '[x]'. The inner ] belongs to the literal and must not close
    // the outer bracket, and the result "[x][x]" is not expanded a second time. The unknown
    // function leaves nothing between "备注 " and the full stop.
    EXPECT_EQ(ExpandReportText(QStringLiteral("收件人：[订单.姓名]，序号 [xuhao]，备注 [NoSuchFunction(1)]。[Twice('[x]')]"), scope),
              QStringLiteral("收件人：李明，序号 101，备注 。[x][x]"));
    // Exactly one entry: the missing function is reported once, and the names that were found are
    // not reported.
    EXPECT_EQ(scope.Unknown, QStringList{QStringLiteral("NoSuchFunction")});
    // An unclosed bracket is text.
    EXPECT_EQ(ExpandReportText(QStringLiteral("a [b"), scope), QStringLiteral("a [b"));
}

TEST(ReportText, DisplayFormatsForDateTimesAndMoney)
{
    const QDateTime time(QDate(2026, 12, 1), QTime(9, 5, 30));
    // In these patterns mm is the month and nn the minutes, so 09:05:30 on 1 December prints as
    // "2026-12-01 09:05" with the seconds dropped.
    EXPECT_EQ(ReportValueText(time, {QStringLiteral("datetime"), QStringLiteral("yyyy-mm-dd hh:nn"), 2, {}}),
              QStringLiteral("2026-12-01 09:05"));
    // A value that arrives as text is read as a date and time first, then printed by the pattern.
    EXPECT_EQ(ReportValueText(QStringLiteral("2026-12-01 09:05:30"), {QStringLiteral("datetime"), QStringLiteral("mm/dd"), 2, {}}),
              QStringLiteral("12/01"));
    // The third member is the number of decimals and the fourth the currency sign: "59" becomes
    // ￥59.00. A null amount prints as empty text, not as zero.
    EXPECT_EQ(ReportValueText(QStringLiteral("59"), {QStringLiteral("money"), {}, 2, QStringLiteral("￥")}), QStringLiteral("￥59.00"));
    EXPECT_EQ(ReportValueText(QVariant(), {QStringLiteral("money"), {}, 2, {}}), QString());
    // Without a format a whole-valued double prints no decimal part.
    EXPECT_EQ(ReportValueText(2.0), QStringLiteral("2"));
}

TEST(ReportText, QuotingDoublesInnerQuotesAndReadsBack)
{
    TTestScope scope;
    for (const QString &text : {QStringLiteral("O'Brien"), QStringLiteral("''"), QStringLiteral("a'b'c"), QString()}) {
        // Two enclosing quotes plus two for each inner one: O'Brien has one inner quote and gives
        // 4, a text of two quotes gives 6, and the empty text gives just the enclosing 2.
        EXPECT_EQ(QuoteReportString(text).count('\''), 2 + 2 * text.count('\''));
        // Quoting and evaluating must be exact inverses, otherwise text placed into an expression
        // would change or end the literal early.
        EXPECT_EQ(ReportValueText(EvaluateReportExpression(QuoteReportString(text), scope)), text);
    }
}

TEST(ReportText, SyntaxErrorsNameTheText)
{
    TTestScope scope;
    // One fault each: an unclosed literal, an unclosed argument list, a missing operand, a missing
    // field name after the dot, and a character that starts no expression.
    for (const char *bad : {"'open", "Twice(1", "1 +", "订单.", "#"}) {
        try {
            EvaluateReportExpression(QString::fromUtf8(bad), scope);
            // ADD_FAILURE does not return, so the remaining texts are still tried.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EShopException &e) {
            // The message must quote the whole expression, so that a user can find it in the
            // template.
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(bad))) << e.Message().toStdString();
        }
    }
}

TEST(ReportFunctionDecl, ReadsPascalDeclarations)
{
    const TReportFunctionDecl memo = TReportFunctionDecl::Parse(
        QStringLiteral("function MyBuyerMessage(const top_xuhao: string; const AutoMerge: Boolean=true): string;"));
    EXPECT_EQ(memo.Name, QStringLiteral("MyBuyerMessage"));
    ASSERT_EQ(memo.Params.size(), 2u);
    EXPECT_EQ(memo.Params[0].Modifier, QStringLiteral("const"));
    EXPECT_EQ(memo.Params[0].TypeName, QStringLiteral("string"));
    EXPECT_FALSE(memo.Params[0].HasDefault);
    EXPECT_TRUE(memo.Params[1].HasDefault);
    EXPECT_EQ(memo.Params[1].Default, QVariant(true));
    EXPECT_EQ(memo.ResultType, QStringLiteral("string"));
    // Only parameters without a default count as required: AutoMerge has one, so of the two just
    // top_xuhao is left.
    EXPECT_EQ(memo.RequiredCount(), 1);

    // Names joined by commas share the modifier and the type of their group, and a semicolon ends
    // the group. So AFontName is const like AText, while AFontSize and Alpha have no modifier: 2 +
    // 2 + 1 = 5 parameters. The closing semicolon may be absent.
    const TReportFunctionDecl mark = TReportFunctionDecl::Parse(
        QStringLiteral("procedure CreateWatermark(const AText,AFontName:String;AFontSize,Alpha:Integer;AIsBold:Boolean)"));
    EXPECT_FALSE(mark.IsFunction);
    ASSERT_EQ(mark.Params.size(), 5u);
    EXPECT_EQ(mark.Params[1].Name, QStringLiteral("AFontName"));
    EXPECT_EQ(mark.Params[1].Modifier, QStringLiteral("const"));
    EXPECT_EQ(mark.Params[3].TypeName, QStringLiteral("Integer"));
    EXPECT_EQ(mark.Params[3].Modifier, QString());

    const TReportFunctionDecl none = TReportFunctionDecl::Parse(QStringLiteral("function MyTradePaymentSumBySelectEdTid(): Currency;"));
    EXPECT_TRUE(none.Params.empty());
    EXPECT_EQ(none.ResultType, QStringLiteral("Currency"));

    // The default holds a semicolon inside quotes, which must not end the parameter, and a doubled
    // quote, which is read as one: *;'x.
    const TReportFunctionDecl quoted = TReportFunctionDecl::Parse(
        QStringLiteral("function MyYinCang(const AText: string; const AChar: string = '*;''x'): string;"));
    ASSERT_EQ(quoted.Params.size(), 2u);
    EXPECT_EQ(quoted.Params[1].Default, QVariant(QStringLiteral("*;'x")));

    // Refused in turn: no function or procedure keyword, no name, a parameter without a type, a
    // function without a result type, and a default that is not a literal.
    for (const char *bad : {"MyNumSum(const a: string): Integer;", "function (a: string): string;", "function F(a): string;",
                            "function F(a: string);", "function F(a: string = b): string;"})
        EXPECT_THROW(TReportFunctionDecl::Parse(QString::fromUtf8(bad)), EShopException) << bad;
}

TEST(ReportFunctions, MissingArgumentsTakeTheDeclaredDefaultsAndArgumentsTheirKinds)
{
    TReportFunctions functions;
    functions.Register(QStringLiteral("function MyCustomMemo(const top_xuhao: string; const AutoMerger: Boolean = True): string;"));
    functions.Register(QStringLiteral("function MyLeftStr(const AText: string; const ACount: Integer = 2; const AFill: string = 'a''b'): string;"));
    QVariantList seen;
    // The handler overwrites seen on each call, so a check on seen has to stand right after the
    // call it is about. The handler returns the name it was given, which shows up in result.
    functions.SetHandler([&seen](const QString &name, const QVariantList &arguments) {
        seen = arguments;
        return QVariant(name);
    });
    QVariant result;
    // The number 101 arrives as the string "101" because the parameter is declared string, and the
    // omitted AutoMerger is filled with its default True.
    ASSERT_TRUE(functions.Call(QStringLiteral("mycustommemo"), {qint64(101)}, result));
    EXPECT_EQ(result, QVariant(QStringLiteral("MyCustomMemo")));  // the handler hears the declared name
    EXPECT_EQ(seen, (QVariantList{QStringLiteral("101"), true}));
    // A null counts as a given argument, so the required parameter is satisfied and becomes an
    // empty string. The text "False" is turned into a real boolean.
    ASSERT_TRUE(functions.Call(QStringLiteral("MyCustomMemo"), {QVariant(), QStringLiteral("False")}, result));
    EXPECT_EQ(seen, (QVariantList{QString(), false}));
    // The text "3" replaces the default 2 and arrives as a qint64. The omitted AFill takes its
    // default with the doubled quote already resolved.
    ASSERT_TRUE(functions.Call(QStringLiteral("MyLeftStr"), {QStringLiteral("abc"), QStringLiteral("3")}, result));
    EXPECT_EQ(seen, (QVariantList{QStringLiteral("abc"), qint64(3), QStringLiteral("a'b")}));

    // An undeclared name returns false without an exception, which lets a caller look elsewhere. A
    // declared name with a wrong number of arguments throws: none is below the one required, three
    // is above the two declared.
    EXPECT_FALSE(functions.Call(QStringLiteral("Unknown"), {}, result));
    EXPECT_THROW(functions.Call(QStringLiteral("MyCustomMemo"), {}, result), EShopException);
    EXPECT_THROW(functions.Call(QStringLiteral("MyCustomMemo"), {1, true, 3}, result), EShopException);
    // Both functions were registered without a category, and they share one entry with an empty
    // name.
    EXPECT_EQ(functions.Categories(), QStringList{QString()});
}

} // namespace
