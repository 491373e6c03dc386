// The functions that need no database: amounts in capital numerals, masking, the text helpers, the place-name
// shortening, the names of the print kinds, the catalogue, and the state of the job being printed.
#include "print_engine/data/china_api.h"
#include "print_engine/data/print_api.h"
#include "platform/helpers/ini_api.h"
#include "print_engine/data/print_sort.h"
#include "report/report_engine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// The text is kept as UTF-8 bytes, so it has to pass through QString::fromUtf8 before it is
// compared with a result.
struct TMoneyCase {
    double amount;
    const char *text;
};

const TMoneyCase MoneyCases[] = {
    {0, "整"},
    {0.05, "伍分"},
    {1, "壹元整"},
    {10, "壹拾元整"},
    {10.5, "壹拾元伍角整"},
    {1234.56, "壹仟贰佰叁拾肆元伍角陆分"},
    {3005.07, "叁仟零伍元零柒分"},
    {100000, "壹拾万元整"},
    {1000000.01, "壹佰万元零壹分"},
    {123456789.12, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分"},
    {0.1, "壹角整"},
    {100000000, "壹亿元整"},
    {-12.3, "负壹拾贰元叁角整"},
};

TEST(PrintMoneyToCn, WritesTheAmountsOfTheTable)
{
    for (const TMoneyCase &c : MoneyCases)
        EXPECT_EQ(TPrintApi::MyMoneyToCn(c.amount), QString::fromUtf8(c.text)) << c.amount;
    // More than 15 digits of fen are beyond the unit text.
    EXPECT_EQ(TPrintApi::MyMoneyToCn(1e13), QString());
    // This is the largest amount with two decimals that still fits: 13 digits of yuan and 2 of fen
    // make 15, while 1e13 above has 16. A double of this size cannot hold .99 exactly, so the row
    // also shows that the amount is rounded to whole fen and not cut to 98.
    EXPECT_EQ(TPrintApi::MyMoneyToCn(9999999999999.99), QStringLiteral("玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"));
}

// Up to one character nothing is hidden, two characters keep the first, three and four keep the
// first and the last, and from five on the first two and the last stay. Every hidden character
// becomes one mask character, so the length is kept.
TEST(PrintYinCang, HidesAllButTheEndsByLength)
{
    // Lengths count characters, not UTF-8 bytes: tb_买家一号ab has 9, of which 2 + 1 stay and 6 are
    // masked.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},           {"张", "张"},         {"张三", "张*"},           {"张三丰", "张*丰"},
        {"abcd", "a**d"},   {"abcde", "ab**e"},   {"abcdef", "ab***f"},     {"tb_买家一号ab", "tb******b"},
    };
    for (const auto &[text, masked] : cases)
        EXPECT_EQ(TPrintApi::MyYinCang(QString::fromUtf8(text), QStringLiteral("*")), QString::fromUtf8(masked)) << text;
    EXPECT_EQ(TPrintApi::MyYinCang(QStringLiteral("abcdef"), QStringLiteral("#")), QStringLiteral("ab###f"));
}

TEST(PrintTextFunctions, ReplaceCutAndStrip)
{
    TPrintApi api;
    // The search is case-sensitive: the capital B stays and only the small b is replaced.
    EXPECT_EQ(TPrintApi::MyStrRep(QStringLiteral("aBcabc"), QStringLiteral("b"), QStringLiteral("X")), QStringLiteral("aBcaXc"));
    EXPECT_EQ(TPrintApi::MyLeftStr(QStringLiteral("abcdef"), 2), QStringLiteral("ab"));
    EXPECT_EQ(TPrintApi::MyLeftStr(QStringLiteral("abc"), 9), QStringLiteral("abc"));
    // A negative count gives an empty text. QString::left returns the whole string for a negative
    // length, so it cannot stand in here without a check of its own.
    EXPECT_EQ(TPrintApi::MyLeftStr(QStringLiteral("abc"), -1), QString());
    EXPECT_EQ(TPrintApi::MyRightStr(QStringLiteral("abcdef"), 2), QStringLiteral("ef"));
    EXPECT_EQ(TPrintApi::MyRightStr(QStringLiteral("abc"), 0), QString());

    // The replacement of the first match only; no match gives nothing.
    EXPECT_EQ(api.RegexReplace(QStringLiteral("abc123"), QStringLiteral("[0-9]+"), QStringLiteral("<\\0>")), QStringLiteral("<123>"));
    // The match is 2024-05, so group 1 is 2024 and group 2 is 05. The result is built from the
    // replacement alone: the unmatched tail -06 is not carried over.
    EXPECT_EQ(api.RegexReplace(QStringLiteral("2024-05-06"), QStringLiteral("(\\d+)-(\\d+)"), QStringLiteral("\\2/\\1")), QStringLiteral("05/2024"));
    EXPECT_EQ(api.RegexReplace(QStringLiteral("abc"), QStringLiteral("[0-9]"), QStringLiteral("x")), QString());
    // Matching is case-sensitive, so this counts as no match and also gives an empty text, not the
    // input.
    EXPECT_EQ(api.RegexReplace(QStringLiteral("ABC"), QStringLiteral("b"), QStringLiteral("x")), QString());

    // Every repetition goes, whatever the count; only ASCII letters ignore case.
    EXPECT_EQ(api.DeleteLeft(QStringLiteral("aaab"), QStringLiteral("a"), false, 1), QStringLiteral("b"));
    EXPECT_EQ(api.DeleteLeft(QStringLiteral("AaAb"), QStringLiteral("a"), true, 0), QStringLiteral("b"));
    EXPECT_EQ(api.DeleteLeft(QStringLiteral("AaAb"), QStringLiteral("a"), false, 0), QStringLiteral("AaAb"));
    // An empty part leaves the text as it is. Every string starts with the empty string, so a loop
    // that strips while the text starts with the part would not end without this case.
    EXPECT_EQ(api.DeleteLeft(QStringLiteral("ab"), QString(), false, 0), QStringLiteral("ab"));
    EXPECT_EQ(api.DeleteLeft(QStringLiteral("ab"), QStringLiteral("abc"), false, 0), QStringLiteral("ab"));
    // The first ä matches exactly and goes. Ä differs from it only in case, but as it is not an
    // ASCII letter the stripping stops there.
    EXPECT_EQ(api.DeleteLeft(QStringLiteral("äÄX"), QStringLiteral("ä"), true, 0), QStringLiteral("ÄX"));
    EXPECT_EQ(api.DeleteRight(QStringLiteral("abbb"), QStringLiteral("b"), false, 1), QStringLiteral("a"));
    // Both endings go, .jpg first and then .JPG, because the repetition and the ignored case work
    // together.
    EXPECT_EQ(api.DeleteRight(QStringLiteral("x.JPG.jpg"), QStringLiteral(".jpg"), true, 1), QStringLiteral("x"));
    // Nothing protects the last character: a text made up only of repetitions becomes empty.
    EXPECT_EQ(api.DeleteRight(QStringLiteral("aa"), QStringLiteral("a"), false, 1), QString());
}

// The digits run 0-9, a-z, A-Z, so 10 is a, 16 is g and 61 is Z. Whatever is not part of an
// integer is copied unchanged.
TEST(PrintTextFunctions, Base62WritesEveryIntegerOfTheText)
{
    TPrintApi api;
    // 123 is 1 * 62 + 61, hence 1Z. The letters around it stay, since without a prefix a and b are
    // not read as hexadecimal digits.
    EXPECT_EQ(api.Base62Encode(QStringLiteral("a123b")), QStringLiteral("a1Zb"));
    EXPECT_EQ(api.Base62Encode(QStringLiteral("61,62,0")), QStringLiteral("Z,10,0"));
    // Both $ and 0x introduce a hexadecimal number and vanish with it: $ff is 255 = 4 * 62 + 7,
    // giving 47, and 0x10 is 16, giving g.
    EXPECT_EQ(api.Base62Encode(QStringLiteral("$ff 0x10")), QStringLiteral("47 g"));
    // A minus sign is kept in front of the converted number, while a plus sign is dropped.
    EXPECT_EQ(api.Base62Encode(QStringLiteral("-62 +62")), QStringLiteral("-10 10"));
    // The step to a third digit: 3844 is 62 * 62, and 3843 is the last value that fits in two.
    EXPECT_EQ(api.Base62Encode(QStringLiteral("单号:3844,3843")), QStringLiteral("单号:100,ZZ"));
    // A prefix or a sign with no digit after it is no number and has to come through untouched.
    EXPECT_EQ(api.Base62Encode(QStringLiteral("$x 0x -")), QStringLiteral("$x 0x -"));
    EXPECT_EQ(api.Base62Encode(QStringLiteral("１２")), QStringLiteral("１２"));  // full-width digits are text
}

TEST(PrintChinaApi, ShortensPlaceNames)
{
    // The nationality goes together with the administrative ending, also when there are two of
    // them, as in 恩施土家族苗族自治州. 沙市 keeps its 市, because a single character would be left without it.
    const std::pair<const char *, const char *> cities[] = {
        {"延边朝鲜族自治州", "延边"}, {"阿里地区", "阿里"}, {"南宁市", "南宁"},
        {"沙市", "沙市"},           {"", ""},           {"恩施土家族苗族自治州", "恩施"},
    };
    for (const auto &[name, shortName] : cities)
        EXPECT_EQ(TChinaApi::DeleteCnCityChar(QString::fromUtf8(name)), QString::fromUtf8(shortName)) << name;
    // Only the closing 区 is cut, so 新 stays as part of the name.
    EXPECT_EQ(TChinaApi::DeleteCnDiQuChar(QStringLiteral("浦东新区")), QStringLiteral("浦东新"));
    EXPECT_EQ(TChinaApi::DeleteCnDiQuChar(QStringLiteral("南山区")), QStringLiteral("南山"));
    // 内蒙古 must survive although 蒙古 is also the name of a nationality, and 维吾尔 has to go although
    // no 族 follows it. 上海市 stays whole here: 市 is an ending that the city function cuts, not this
    // one.
    const std::pair<const char *, const char *> states[] = {
        {"广西壮族自治区", "广西"}, {"新疆维吾尔自治区", "新疆"}, {"宁夏回族自治区", "宁夏"},
        {"内蒙古自治区", "内蒙古"}, {"香港特别行政区", "香港"},   {"广东省", "广东"},
        {"上海市", "上海市"},       {"", ""},
    };
    for (const auto &[name, shortName] : states)
        EXPECT_EQ(TChinaApi::DeleteCnStateChar(QString::fromUtf8(name)), QString::fromUtf8(shortName)) << name;
    // The longer name first: 土家族 goes whole before 土族 could cut it.
    EXPECT_EQ(TChinaApi::DeleteShaoShuMinZuChar(QStringLiteral("长阳土家族自治县")), QStringLiteral("长阳"));
    EXPECT_EQ(TChinaApi::DeleteShaoShuMinZuChar(QStringLiteral("互助土族自治县")), QStringLiteral("互助"));
    EXPECT_EQ(TChinaApi::DeleteShaoShuMinZuChar(QStringLiteral("石林彝族自治县")), QStringLiteral("石林"));
}

TEST(PrintKinds, NamesConvertWithoutCaseAndTheDefaultForAnEmptyName)
{
    // The loop needs enum values without gaps from 0 and takes KuaiShouHot as the last one, so a
    // kind added behind it is not covered until the bound is moved. Lower-casing the name makes
    // each round trip test the ignored case as well.
    for (int i = 0; i <= int(TPrintTypeEnum::KuaiShouHot); ++i) {
        const auto type = TPrintTypeEnum(i);
        EXPECT_EQ(PrintTypeFromName(PrintTypeName(type).toLower()), type);
    }
    EXPECT_EQ(PrintTypeName(TPrintTypeEnum::CaiNiaoNewHot), "CaiNiaoNewHot");
    EXPECT_EQ(PrintTypeFromName(QString(), TPrintTypeEnum::PuTongDan), TPrintTypeEnum::PuTongDan);
    // With no default given, an unknown name yields an empty optional and not some fallback kind.
    EXPECT_EQ(PrintTypeFromName(QStringLiteral("Paper")), std::nullopt);
    EXPECT_EQ(KdHotTypeFromName(QStringLiteral("sfhot")), TKdHotTypeEnum::SfHot);
    EXPECT_EQ(KdHotTypeName(TKdHotTypeEnum::UnKnownHot), "UnKnownHot");
    EXPECT_EQ(TPrintApi::PrintTypeDisplayName(TPrintTypeEnum::PddHot), QStringLiteral("拼多多热敏"));
    EXPECT_EQ(TPrintApi::PrintTypeDisplayName(TPrintTypeEnum::NoneHot), QStringLiteral("回收"));
    EXPECT_EQ(TPrintApi::PrintTypePlatform(TPrintTypeEnum::Jdwl), "Jop");
    EXPECT_EQ(TPrintApi::PrintTypePlatform(TPrintTypeEnum::KuaiDiHot), "");
    EXPECT_EQ(TPrintApi::PrintTypePlatform(TPrintTypeEnum::KuaiShouHot), "KuaiShou");
}

TEST(PrintKinds, CourierThermalKindsOfTemplateCodes)
{
    // Several template codes share one courier kind: Eyb and the Ems variants are all EmsHot, and
    // the endings Two, ThrCluster, Old and New do not matter for SfHot. CnZTO gives the value
    // UnKnownHot, which differs from the empty optional of StoHot below, so a caller has to handle
    // both.
    const std::pair<const char *, TKdHotTypeEnum> cases[] = {
        {"EmsHot", TKdHotTypeEnum::EmsHot},       {"EybHot", TKdHotTypeEnum::EmsHot},
        {"EmsDaiShouHot", TKdHotTypeEnum::EmsHot}, {"EmsShouFuHot", TKdHotTypeEnum::EmsHot},
        {"TTKDEXHot", TKdHotTypeEnum::TTKDEXHot}, {"YunDaHot", TKdHotTypeEnum::YunDaHot},
        {"SfHotTwo", TKdHotTypeEnum::SfHot},      {"SfHotThrCluster", TKdHotTypeEnum::SfHot},
        {"SfHotOld", TKdHotTypeEnum::SfHot},      {"SfHotNew", TKdHotTypeEnum::SfHot},
        {"YtoHot22Cm", TKdHotTypeEnum::YtoHot},   {"CnZTO", TKdHotTypeEnum::UnKnownHot},
    };
    for (const auto &[code, kind] : cases)
        EXPECT_EQ(TPrintApi::GetKdHotTypeByTemplateCode(QString::fromLatin1(code)), kind) << code;
    // StoHot is a courier thermal template whose kind name is none of the kinds.
    EXPECT_EQ(TPrintApi::GetKdHotTypeByTemplateCode(QStringLiteral("StoHot")), std::nullopt);
}

TEST(PrintJobState, PartsNumbersAndExtraAttributes)
{
    TPrintApi api;
    EXPECT_EQ(api.PackageIndex(), 1);
    EXPECT_EQ(api.PackageCount(), 1);
    // The parts are counted from 1, so an index of 0 reads back as 1. The count is treated
    // differently: -2 reads back as 1, but 0 is accepted, and the part text is then empty.
    api.SetPackageIndex(0);
    EXPECT_EQ(api.PackageIndex(), 1);
    api.SetPackageCount(-2);
    EXPECT_EQ(api.PackageCount(), 1);
    api.SetPackageCount(0);
    EXPECT_EQ(api.PackageCount(), 0);
    EXPECT_EQ(api.GetPackageText(), QString());
    EXPECT_EQ(api.GetParentLogisticsNo(), QString());
    EXPECT_EQ(api.GetCurrentLogisticsNo(), QString());

    // The text holds the parent number first and the further numbers after commas. The current
    // number is picked by the part index, so index 2 reads C200, and index 3 finds no entry among
    // the two and gives an empty text although the count is 3.
    api.DecodeLogisticsNo(QStringLiteral("P100,C200"));
    api.SetPackageCount(3);
    api.SetPackageIndex(2);
    EXPECT_EQ(api.GetPackageText(), QStringLiteral("2-3"));
    EXPECT_EQ(api.GetParentLogisticsNo(), QStringLiteral("P100"));
    EXPECT_EQ(api.GetCurrentLogisticsNo(), QStringLiteral("C200"));
    api.SetPackageIndex(3);
    EXPECT_EQ(api.GetCurrentLogisticsNo(), QString());

    EXPECT_FALSE(api.HasExtAttrs());
    EXPECT_EQ(api.GetPrintExtAttr(QStringLiteral("a")), QString());
    EXPECT_FALSE(api.HasExtAttrs());  // reading does not create them
    // This kind brings no sample data, so the attributes remain absent until the courier thermal
    // kind is set below.
    api.SetPrintType(TPrintTypeEnum::CaiNiaoNewHot);
    EXPECT_FALSE(api.HasExtAttrs());
    // A courier thermal template is designed against a sample SF reply.
    api.SetPrintType(TPrintTypeEnum::KuaiDiHot);
    EXPECT_EQ(api.PrintType(), TPrintTypeEnum::KuaiDiHot);
    // The name is a dotted path into the nested reply. A path that leads nowhere gives an empty
    // text, and one that ends on an object gives that object as JSON text.
    EXPECT_EQ(api.GetPrintExtAttr(QStringLiteral("Body.OrderResponse.mailno")), QStringLiteral("254280416623"));
    EXPECT_EQ(api.GetPrintExtAttr(QStringLiteral("Body.OrderResponse.rls_info.rls_detail.destTeamCode")), QStringLiteral("018"));
    EXPECT_EQ(api.GetPrintExtAttr(QStringLiteral("Head")), QStringLiteral("OK"));
    EXPECT_EQ(api.GetPrintExtAttr(QStringLiteral("Body.None")), QString());
    EXPECT_TRUE(api.GetPrintExtAttr(QStringLiteral("Body.OrderResponse.rls_info")).startsWith(u'{'));
}

TEST(PrintCatalogue, SeventyFourEntriesEachWithAHandler)
{
    TPrintApi api;
    const TJson catalogue = TJson::Parse(TPrintApi::GetFunJson());
    // A new catalogue entry changes this number, the count of distinct names and the count of
    // registered functions below. A new category also changes the 9 and the ordered list at the
    // end.
    ASSERT_EQ(catalogue.Count(), 74);
    QSet<QString> names;
    QSet<QString> categories;
    // FuncName holds a whole declaration, so the bare name is taken from the second group.
    static const QRegularExpression name(QStringLiteral("^(function|procedure)\\s+(\\w+)"), QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < catalogue.Count(); ++i) {
        const QRegularExpressionMatch m = name.match(catalogue[i].ValueByName(QStringLiteral("FuncName")));
        ASSERT_TRUE(m.hasMatch()) << i;
        // Names are collected in lower case because calls ignore case: two entries that differ
        // only in case would collide, and the set would then hold fewer than 74.
        names.insert(m.captured(2).toLower());
        categories.insert(catalogue[i].ValueByName(QStringLiteral("Category")));
        EXPECT_FALSE(catalogue[i].ValueByName(QStringLiteral("Description")).isEmpty());
    }
    EXPECT_EQ(names.size(), 74);
    EXPECT_EQ(categories.size(), 9);
    EXPECT_TRUE(categories.contains(QStringLiteral("Velmora-(图片函数)")));
    EXPECT_TRUE(categories.contains(QStringLiteral("子母单函数库")));
    // Names without case; an unknown one gives an empty value.
    EXPECT_EQ(api.MyUserFunAddFrx(QStringLiteral("mymoneytocn"), {1.0}).toString(), QStringLiteral("壹元整"));
    EXPECT_EQ(api.MyUserFunAddFrx(QStringLiteral("MYYINCANG"), {QStringLiteral("张三"), QStringLiteral("*")}).toString(),
              QStringLiteral("张*"));
    EXPECT_FALSE(api.MyUserFunAddFrx(QStringLiteral("MyNothing"), {}).isValid());
    EXPECT_EQ(api.MyUserFunAddFrx(QStringLiteral("GetPackageCount"), {}).toInt(), 1);

    // The designer groups the registered functions under their categories, in the catalogue's order.
    TReportEngine engine;
    api.RegisterFunctions(engine);
    EXPECT_EQ(int(engine.Functions().Functions().size()), 74);
    EXPECT_EQ(engine.Functions().Categories(),
              (QStringList{QStringLiteral("Velmora-(字符串函数)"), QStringLiteral("Velmora-(订单函数)"),
                           QStringLiteral("Velmora-(快递函数)"), QStringLiteral("Velmora-(图片函数)"),
                           QStringLiteral("Velmora-(文件函数)"), QStringLiteral("Velmora-(进销存函数)"),
                           QStringLiteral("Velmora-(拿货单函数)"), QStringLiteral("顺丰热敏函数库"),
                           QStringLiteral("子母单函数库")}));
    // The lookup by name ignores case too, and the entry found carries the category and
    // description of the catalogue.
    const TReportFunctionDecl *sum = engine.Functions().Find(QStringLiteral("mynumsum"));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->Category, QStringLiteral("Velmora-(订单函数)"));
    EXPECT_EQ(sum->Description, QStringLiteral("总数量"));
    EXPECT_EQ(sum->ResultType, QStringLiteral("Integer"));
}

// Read takes no argument and finds the settings file itself, so the values have to be written
// through TIniApi before it is called. Most keys share one section, but the invoice sort and the
// SF keys lie in sections of their own.
TEST(PrintSettingsFile, ReadsTheKeysOfTheSettingsFile)
{
    TIniApi ini;
    const QString print = QStringLiteral("PrintTopLogisticsCompany");
    ini.WriteString(print, QStringLiteral("PrintXuhaoOrderByField"), QStringLiteral("top_title,top_num"));
    ini.WriteString(print, QStringLiteral("PrintTopLogisticsCompanyOrderByField"), QStringLiteral("top_num DESC"));
    ini.WriteString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrintTopOrderInvoiceOrderByField"), QStringLiteral("top_outer_iid"));
    ini.WriteInteger(print, QStringLiteral("PrintTopOrderListEnabled"), 1);
    ini.WriteString(print, QStringLiteral("PrintTopOrderListFormatStr"), QStringLiteral("[商品标题] [数量]"));
    ini.WriteInteger(print, QStringLiteral("PrintTopOrderListNotWrapEnabled"), 1);
    ini.WriteString(print, QStringLiteral("PrintTopOrderListDelimiterChar"), QStringLiteral(";"));
    ini.WriteInteger(print, QStringLiteral("PrintTopOrderListDetailFrontXuhaoEnabled"), 1);
    ini.WriteInteger(print, QStringLiteral("PrintTopTitleIfTopOuterIidEmptyEnabled"), 1);
    // An explicit 0 is written here, so that both a stored false and a missing key are covered.
    ini.WriteInteger(print, QStringLiteral("PrintTopOuterIidIfTopOuterSidEmptyEnabled"), 0);
    ini.WriteInteger(print, QStringLiteral("PrintTopBuyerMessageEnabled"), 1);
    ini.WriteInteger(print, QStringLiteral("PrintMemoWithTid"), 1);
    ini.WriteString(QStringLiteral("SfHotPrint"), QStringLiteral("SfPayMethod"), QStringLiteral("2"));
    ini.WriteString(QStringLiteral("SfHotPrint"), QStringLiteral("SfCustid"), QStringLiteral("7551234567"));
    const TPrintSettings s = TPrintSettings::Read();
    EXPECT_EQ(s.XuhaoOrderByField, "top_title,top_num");
    EXPECT_EQ(s.LogisticsCompanyOrderByField, "top_num DESC");
    EXPECT_EQ(s.InvoiceOrderByField, "top_outer_iid");
    EXPECT_TRUE(s.OrderListEnabled);
    EXPECT_EQ(s.OrderListFormat, QStringLiteral("[商品标题] [数量]"));
    EXPECT_TRUE(s.OrderListNotWrap);
    EXPECT_EQ(s.OrderListDelimiter, ";");
    EXPECT_TRUE(s.OrderListFrontXuhao);
    EXPECT_TRUE(s.TitleIfOuterIidEmpty);
    EXPECT_FALSE(s.OuterIidIfOuterSidEmpty);
    EXPECT_TRUE(s.BuyerMessageEnabled);
    EXPECT_FALSE(s.SellerMemoEnabled);  // a missing key
    EXPECT_TRUE(s.MemoWithTid);
    EXPECT_EQ(s.SfPayMethod, "2");
    EXPECT_EQ(s.SfCustid, "7551234567");
    EXPECT_TRUE(s.SfOriginCode.isEmpty());
    // The file is removed so that later tests do not read these values. The checks above are
    // EXPECT and not ASSERT, so a failed one still lets the test reach this line.
    QFile::remove(TIniApi::SetupFileName());
}

} // namespace
