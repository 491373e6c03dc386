// taobao_json.h — how the Taobao order and goods parsers read Taobao's JSON and write their parameters:
// texts sent as JSON strings, and the readers every adapter shares (json_fields.h).
#pragma once

#include "platform/helpers/json_fields.h"
#include "platform/model/http_pair.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

namespace TaobaoJson {

inline const QString Gateway = QStringLiteral("taobao-v8");

// A parameter sent as a JSON string whatever its content.
inline THttpPair Text(const QString &key, const QString &value, bool required = false, bool allowEmpty = false)
{
    return HttpPair(key, value, required, allowEmpty, true);
}

using namespace JsonFields;

} // namespace TaobaoJson
