// The "[" name "]" macros: values and functions with parameters, later pushes hiding earlier ones until a
// mark is restored, undefined macros as empty text or null; and SQL templates whose macros, inside quotes
// or not, become bound values so that a value with quotes or SQL in it never reaches the statement text.
#include "platform/helpers/macro_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(MacroManagerTest, ExpandsValuesAndFunctionsWithTheirParameters)
{
    TMacroManager macros;
    macros.Push(QStringLiteral("LogisticsNo"), QStringLiteral("773012345678"));
    macros.Push(QStringLiteral("Join"), [](const QStringList &params) { return params.join(u'+'); });
    EXPECT_EQ(macros.Expand(QStringLiteral("https://t.example/q?no=[LogisticsNo]&x=[Join(a, b,c)]&[not a macro]&[]")),
              QStringLiteral("https://t.example/q?no=773012345678&x=a+b+c&[not a macro]&[]"));
    // Names compare without case; an undefined one is empty.
    EXPECT_EQ(macros.Expand(QStringLiteral("[logisticsno]|[Missing]|")), QStringLiteral("773012345678||"));
    const int mark = macros.Mark();
    macros.Push(QStringLiteral("LogisticsNo"), QStringLiteral("SF1"));
    EXPECT_EQ(macros.Expand(QStringLiteral("[LogisticsNo]")), QStringLiteral("SF1"));
    macros.Restore(mark);
    EXPECT_EQ(macros.Expand(QStringLiteral("[LogisticsNo]")), QStringLiteral("773012345678"));
    EXPECT_FALSE(macros.Value(QStringLiteral("Missing")).isNull());
    macros.SetUndefinedAsNull(true);
    EXPECT_TRUE(macros.Value(QStringLiteral("Missing")).isNull());
}

TEST(MacroManagerTest, SqlTemplateMacrosBecomeBoundValues)
{
    TMacroManager macros;
    macros.Push(QStringLiteral("no"), QStringLiteral("1'; DROP TABLE top_waybill; --"));
    macros.Push(QStringLiteral("code"), QStringLiteral("YTO"));
    macros.Push(QStringLiteral("nick"), QStringLiteral("线下店"));
    const TSqlMacroTemplate sql(QStringLiteral(
        "SELECT top_tid FROM top_waybill WHERE (top_company_code = [code] AND top_waybill_no = '[no]') "
        "OR '[no]' = '' OR top_seller_nick = N'[nick]' OR top_remark = 'No.[code]-''x''' OR top_tag = '[plain'"));
    EXPECT_EQ(sql.Sql(), QStringLiteral("SELECT top_tid FROM top_waybill WHERE (top_company_code = :macro1 AND "
                                        "top_waybill_no = :macro2) OR :macro3 = '' OR top_seller_nick = :macro4 OR "
                                        "top_remark = :macro5 OR top_tag = '[plain'"));
    const QList<QPair<QString, QVariant>> params = sql.Params(macros);
    ASSERT_EQ(params.size(), 5);
    EXPECT_EQ(params[0].second.toString(), QStringLiteral("YTO"));
    EXPECT_EQ(params[1].second.toString(), QStringLiteral("1'; DROP TABLE top_waybill; --"));
    EXPECT_EQ(params[2].second.toString(), QStringLiteral("1'; DROP TABLE top_waybill; --"));
    EXPECT_EQ(params[3].second.toString(), QStringLiteral("线下店"));
    EXPECT_EQ(params[4].second.toString(), QStringLiteral("No.YTO-'x'"));
    // The values are read afresh for every row.
    macros.Push(QStringLiteral("code"), QStringLiteral("ZTO"));
    EXPECT_EQ(sql.Params(macros)[0].second.toString(), QStringLiteral("ZTO"));
}

} // namespace
