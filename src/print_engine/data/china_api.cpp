/*
 * Shortens Chinese place names by deleting fixed words wherever they occur in the text; city and
 * district names share one path, which strips ethnic and autonomy words before it tries a trailing
 * suffix.
 */
#include "print_engine/data/china_api.h"

#include <QStringList>

namespace {

// In the code order of the national standard, so that 土家族 goes before 土族.
const QStringList &EthnicNames()
{
    static const QStringList names = QStringLiteral(
        "汉族,蒙古族,回族,藏族,维吾尔族,苗族,彝族,壮族,布依族,朝鲜族,满族,侗族,瑶族,白族,土家族,哈尼族,哈萨克族,傣族,"
        "黎族,傈僳族,佤族,畲族,高山族,拉祜族,水族,东乡族,纳西族,景颇族,柯尔克孜族,土族,达斡尔族,仫佬族,羌族,布朗族,"
        "撒拉族,毛南族,仡佬族,锡伯族,阿昌族,普米族,塔吉克族,怒族,乌孜别克族,俄罗斯族,鄂温克族,德昂族,保安族,裕固族,"
        "京族,塔塔尔族,独龙族,鄂伦春族,赫哲族,门巴族,珞巴族,基诺族").split(u',');
    return names;
}

QString RemoveAll(QString text, const QStringList &words)
{
    for (const QString &word : words)
        text.remove(word);
    return text;
}

} // namespace

QString TChinaApi::DeleteShaoShuMinZuChar(const QString &name)
{
    static const QStringList autonomy = QStringLiteral("自治州,自治县,自治旗,自治区,自治市,地区").split(u',');
    return RemoveAll(RemoveAll(name, EthnicNames()), autonomy);
}

QString TChinaApi::DeleteCnStateChar(const QString &name)
{
    // The long forms stand before 自治区: 新疆维吾尔自治区 gives 新疆, whereas removing 自治区 first would leave
    // 新疆维吾尔.
    static const QStringList suffixes =
        QStringLiteral("维吾尔自治区,壮族自治区,回族自治区,自治区,特别行政区,省").split(u',');
    return RemoveAll(name, suffixes);
}

QString TChinaApi::DeleteCnCityChar(const QString &name)
{
    QString text = DeleteShaoShuMinZuChar(name);
    // At most one character is cut, and two-character names stay whole: 深圳市 becomes 深圳, but 沙市 is
    // kept. 恩施土家族苗族自治州 is already 恩施 here.
    if (text.size() > 2 && QStringLiteral("市区县镇旗盟").contains(text.back()))
        text.chop(1);
    return text;
}

QString TChinaApi::DeleteCnDiQuChar(const QString &name)
{
    return DeleteCnCityChar(name);
}
