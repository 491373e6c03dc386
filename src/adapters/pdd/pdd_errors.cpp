/*
 * Turns a failed marketplace reply into an internal code and, if asked, a raised shop error.
 * CheckPddError lets the server's translation rules choose first and falls back on
 * MapPddErrorCode, which searches PddCodeRows. RaisePddCallError serves callers that already hold
 * a code and builds the same text.
 */
#include "adapters/pdd/pdd_errors.h"

#include "platform/model/shop_exception.h"
#include "server/vlm_helper.h"

namespace {

struct TPddCodeRow {
    int internal;
    std::initializer_list<int> codes;
};

const TPddCodeRow PddCodeRows[] = {
    {-2, {10001, 20004, 20006, 20008, 20011, 20017}},
    {-7, {10002}},
    {-4, {10010}},
    {-3, {10011, 20031}},
    {-103, {10014, 20032}},
    {-107, {10016}},
    {-104, {10019, 10035}},
    {-105, {20000}},
    {-1, {20002, 20003, 20005, 20007, 20009}},
    {-102, {20010}},
    {-8, {20021, 70031, 70032}},
    {-99, {50000, 50001}},
    {-9, {70033}},
};

} // namespace

int MapPddErrorCode(qint64 code)
{
    if (code <= 10000)
        return int(code);
    // Codes up to 10000 have already returned, so the rows hold larger ones. No code stands in two
    // rows, so their order does not matter. 20031 gives -3; the unlisted 60000 gives -160000.
    for (const TPddCodeRow &row : PddCodeRows)
        for (const int known : row.codes)
            if (known == code)
                return row.internal;
    return int(-(code + 100000));
}

int CheckPddError(const QString &operation, const QString &method, const TJson &json, QString &message, bool raise)
{
    const TJson *error = json.IsObject() ? json.Find(QStringLiteral("error_response")) : nullptr;
    if (!error)
        return 0;
    message = error->ValueByName(QStringLiteral("sub_msg"));
    const QString subCode = error->ValueByName(QStringLiteral("sub_code"));
    const QString codeText = error->ValueByName(QStringLiteral("error_code"));
    int code = 0;
    // The marketplace's text is set beforehand, so it stays when no rule applies. A missing
    // error_code reads as 50001 and becomes -99.
    if (!TVlmHelper::GetCurrent().GetErrorTranslation(method, codeText, subCode, message, code))
        code = MapPddErrorCode(error->IntByName(QStringLiteral("error_code"), 50001));
    if (raise && code != 0)
        RaiseShopError(code, QStringLiteral("执行操作 ") + operation + QStringLiteral("(") + method + QStringLiteral(") 时出错:") + message,
                       json.ToString(true));
    return code;
}

void RaisePddCallError(int code, const QString &title, const QString &method, const QString &message, const QString &help)
{
    RaiseShopError(code, QStringLiteral("执行操作 ") + title + QStringLiteral("(") + method + QStringLiteral(") 时出错:") + message, help);
}
