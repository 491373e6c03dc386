/*
 * Stateless helpers on courier texts and codes; nothing is kept between calls.
 */
#include "platform/couriers/courier_coverage.h"

namespace CourierCoverage {

bool ContainsAny(const QString &text, const QStringList &words)
{
    // Every text contains the empty string, so an empty word would match anything and is skipped.
    for (const QString &word : words)
        if (!word.isEmpty() && text.contains(word))
            return true;
    return false;
}

bool IsNoneRemark(const QString &text)
{
    return text.isEmpty() || text == QStringLiteral("无") || text == QStringLiteral("空");
}

QString UnsupportedCourierName(const QString &code)
{
    return QStringLiteral("<未支持快递-") + code + u'>';
}

QString UnsupportedCourierMemo(const QString &code)
{
    return QStringLiteral("快递类型 ") + code + QStringLiteral(" 未支持，请联系客服人员处理");
}

bool IsRuralTownshipCode(const QString &code)
{
    if (code.size() != 9)
        return false;
    bool ok = false;
    // 110101100 gives 100 and passes; 110101001 gives 1 and fails; letters clear ok.
    const int rest = QStringView(code).right(3).toInt(&ok);
    return ok && rest >= 100 && rest <= 399;
}

} // namespace CourierCoverage
