// shop_exception.h — the domain error of the shop-platform layer (code, message, help), the notice-only
// input error, and the raisers and range checks every layer uses to raise them.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

// The data of a domain error; also the result of a shop authorisation.
struct TShopErrorData {
    int Code = 0;
    QString Hint;
    QString Help;
};

class EShopException : public std::exception {
public:
    EShopException(int code, const QString &hint, const QString &help = QString());

    const TShopErrorData &ErrorData() const { return FError; }
    int Code() const { return FError.Code; }
    // The message shown to the user: the hint.
    const QString &Message() const { return FError.Hint; }
    const char *what() const noexcept override { return FWhat.constData(); }

private:
    TShopErrorData FError;
    QByteArray FWhat;
};

// An input error the user only needs to read: shown as a plain notice, never as an error report.
class ENoticeOnlyError : public std::exception {
public:
    explicit ENoticeOnlyError(const QString &message);

    const QString &Message() const { return FMessage; }
    const char *what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
};

// Codes the model itself raises or delivers.
namespace ShopErrorCode {
inline constexpr int InvalidValue = -2;
inline constexpr int NotExists = -4;  // the marketplace has no such record ("ERR_NOT_EXISTS")
inline constexpr int TokenRefused = -6;
inline constexpr int AuthTimeout = -10;
inline constexpr int MethodUnsupported = -98;
inline constexpr int NotAuthorised = -104;
inline constexpr int HttpStatusBase = -1000;  // -1000 - status
} // namespace ShopErrorCode

// The one path through which every layer raises the domain error.
[[noreturn]] void RaiseShopError(int code, const QString &message, const QString &help = QString());
// Code -98 "方法不再受支持": a marketplace method that an adapter no longer offers.
[[noreturn]] void RaiseMethodUnsupported();
// Code -1000 - status; the message gets a line with the status, the help is the support-chat link.
[[noreturn]] void RaiseHttpStatusError(int status, const QString &message);
// The support-chat link given as help with HTTP errors; start-up sets it from the settings.
void SetSupportChatUrl(const QString &url);
QString SupportChatUrl();

// The message text of any exception: the domain message for our own, what() otherwise.
QString ExceptionMessage(const std::exception &e);
// What a domain error offers the user as its solution: its help (a link or a sentence), except where the
// help is a raw reply (a gateway error's help is the reply's JSON), which is no text for the user: empty
// then, as when there is no help.
QString ShopErrorSolution(const TShopErrorData &error);

// Raises ENoticeOnlyError with message (or the standard text) when text is no integer within [min, max].
qint64 StrToInt64InRange(const QString &text, qint64 min, qint64 max, const QString &message = QString());
// The system's argument-out-of-range error (std::out_of_range) for an index outside 0..count-1.
void CheckListIndex(int index, int count);
// Infinite bounds mean no bound; raises ENoticeOnlyError when text is no number within them.
void CheckFloatInRange(const QString &text, double min, double max, const QString &message = QString());
bool FloatInRange(double value, double min, double max);
// Length within [min, max]; unless anyBetween, exactly min or max.
bool CheckTextLength(const QString &text, int min, int max, bool anyBetween);

using TValueValidator = std::function<void(const QString &value, bool &valid)>;
// Raises code -2 "<value> 不是一个有效的<kind>" when the validator clears valid.
void ValidateValue(const QString &kind, const QString &value, const TValueValidator &validator);

// Logs the failure of an operation at error level and hands it to the vendor's exception report.
void ReportOperationFailure(const QString &operation, const std::exception &e);
