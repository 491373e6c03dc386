// pdd_errors.h — Pinduoduo's errors in the system's terms: the marketplace's error codes mapped to the
// internal codes, the decoding of an "error_response" in a reply (with the vendor server's translation
// rules first) and the one form of message every failed Pinduoduo call is raised with.
#pragma once

#include "runtime/json.h"

#include <QString>

namespace PddErrorCode {
inline constexpr int ParamMissed = -1;
inline constexpr int BadValue = -2;
inline constexpr int AccessDeny = -3;
inline constexpr int BadFormat = -6;
inline constexpr int FlowControl = -8;
inline constexpr int Unavailable = -15;
inline constexpr int Unexpected = -16;
inline constexpr int Unsupported = -98;
inline constexpr int Unknown = -99;
// The marketplace's answer to a decryption that needs the seller's risk check first.
inline constexpr int RiskCheckNeeded = 54001;
} // namespace PddErrorCode

// Codes up to 10000 unchanged; the known larger ones to their internal codes; any other -(100000 + code).
int MapPddErrorCode(qint64 code);

// 0 when json holds no "error_response"; otherwise the internal code (the server's translation rule, else
// MapPddErrorCode of "error_code"), with message set to the marketplace's "sub_msg" (or the rule's text).
// With raise set, a code other than 0 is raised through RaisePddCallError's form.
int CheckPddError(const QString &operation, const QString &method, const TJson &json, QString &message, bool raise);

// Raises "执行操作 " + title + "(" + method + ") 时出错:" + message with the help text.
[[noreturn]] void RaisePddCallError(int code, const QString &title, const QString &method, const QString &message,
                                    const QString &help = QString());
