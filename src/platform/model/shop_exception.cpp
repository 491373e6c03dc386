/*
 * Builds, throws and reads the errors of the shop layer. The raisers end in one throw of the coded
 * domain error, while the text-to-number checks throw the notice-only error instead, so a catcher
 * can tell bad input from a failed operation. The readers turn a caught error back into text for
 * the user or the log. The support-chat link is the one piece of shared state: it must be set
 * before an HTTP error is raised, or that error carries an empty help.
 */
#include "platform/model/shop_exception.h"

#include "platform/session/vlm_helper.h"
#include "runtime/log.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace {

// Guards the link below; the getter copies it while holding the lock, so a caller never reads a
// string that is being replaced.
std::mutex SupportChatLock;
QString SupportChatLink;

} // namespace

// The UTF-8 bytes are kept as a member because what() returns a bare pointer, which must stay
// valid as long as the exception does.
EShopException::EShopException(int code, const QString &hint, const QString &help)
    : FError{code, hint, help}, FWhat(hint.toUtf8())
{
}

ENoticeOnlyError::ENoticeOnlyError(const QString &message) : FMessage(message), FWhat(message.toUtf8()) {}

void RaiseShopError(int code, const QString &message, const QString &help)
{
    throw EShopException(code, message, help);
}

void RaiseMethodUnsupported()
{
    RaiseShopError(ShopErrorCode::MethodUnsupported, QStringLiteral("方法不再受支持"));
}

void RaiseHttpStatusError(int status, const QString &message)
{
    // The status is subtracted, so 404 gives -1000 - 404 = -1404 and codes of different statuses
    // never collide.
    RaiseShopError(ShopErrorCode::HttpStatusBase - status,
                   message + QStringLiteral("\r\nHTTP 状态码为 ") + QString::number(status), SupportChatUrl());
}

void SetSupportChatUrl(const QString &url)
{
    std::lock_guard lock(SupportChatLock);
    SupportChatLink = url;
}

QString SupportChatUrl()
{
    std::lock_guard lock(SupportChatLock);
    return SupportChatLink;
}

QString ShopErrorSolution(const TShopErrorData &error)
{
    // Masked for the log, the reply need not parse any more: its brackets tell it.
    const QString help = error.Help.trimmed();
    const bool reply = (help.startsWith(u'{') && help.endsWith(u'}')) || (help.startsWith(u'[') && help.endsWith(u']'));
    return reply ? QString() : help;
}

QString ExceptionMessage(const std::exception &e)
{
    // Our own types answer their QString directly; any other exception's what() is read as UTF-8.
    if (auto shop = dynamic_cast<const EShopException *>(&e))
        return shop->Message();
    if (auto notice = dynamic_cast<const ENoticeOnlyError *>(&e))
        return notice->Message();
    return QString::fromUtf8(e.what());
}

void CheckListIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
}

qint64 StrToInt64InRange(const QString &text, qint64 min, qint64 max, const QString &message)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Empty text, stray letters and values beyond 64 bits all leave ok false and end in the same
    // notice as a value outside the bounds.
    if (ok && value >= min && value <= max)
        return value;
    throw ENoticeOnlyError(message.isEmpty() ? QStringLiteral("%1 不是一个有效的整数。").arg(text) : message);
}

void CheckFloatInRange(const QString &text, double min, double max, const QString &message)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // NaN compares false against both bounds; it is no valid number either way.
    ok = ok && !std::isnan(value);
    if (ok && !(std::isinf(min) && min < 0) && value < min)
        ok = false;
    if (ok && !(std::isinf(max) && max > 0) && value > max)
        ok = false;
    if (!ok)
        throw ENoticeOnlyError(message.isEmpty() ? QStringLiteral("%1 不是一个有效数值。").arg(text) : message);
}

bool FloatInRange(double value, double min, double max)
{
    return min <= value && value <= max;
}

bool CheckTextLength(const QString &text, int min, int max, bool anyBetween)
{
    const qsizetype length = text.length();
    if (length < min || length > max)
        return false;
    // With min 11 and max 13, a length of 12 passes only when anyBetween is set. Lengths count
    // UTF-16 units, so an emoji outside the basic plane counts as two.
    return anyBetween || length == min || length == max;
}

void ValidateValue(const QString &kind, const QString &value, const TValueValidator &validator)
{
    // Starts true, so a validator only has to clear it, and an empty validator accepts every
    // value.
    bool valid = true;
    if (validator)
        validator(value, valid);
    if (!valid)
        RaiseShopError(ShopErrorCode::InvalidValue, value + QStringLiteral(" 不是一个有效的") + kind);
}

void ReportOperationFailure(const QString &operation, const std::exception &e)
{
    // No portable stack trace is available for a C++ exception; the line keeps its layout.
    TLog::Error(QString(), operation + QStringLiteral(" 时失败:%1\r\n调用栈:\r\n%2")
                              .arg(ExceptionMessage(e), QString()));
    // Logging comes first, so the failure is on record even when there is no current helper.
    if (IVlmHelper *helper = IVlmHelper::Current())
        helper->ReportException(e);
}
