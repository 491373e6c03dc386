// taobao_json.h — how the Taobao order and goods parsers read Taobao's JSON and write their parameters:
// texts sent as JSON strings, money to the fen as Currency, and Taobao's "yyyy-mm-dd hh:nn:ss" times.
#pragma once

#include "platform/http_pair.h"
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

inline Currency Money(const TJson &json, const QString &name)
{
    return Currency::Parse(json.ValueByName(name));
}

// The camel-case form of a member name the code writes in snake case, converted once per name and thread
// (name is a string literal).
const QString &Camel(const char *name);

// Taobao's own form read directly (every order carries a dozen of them); anything else the general way.
TDateTime Time(const QString &text);

inline TDateTime Time(const TJson &json, const QString &name, const TDateTime &def = TDateTime())
{
    const QString text = json.ValueByName(name);
    return text.isEmpty() ? def : Time(text);
}

} // namespace TaobaoJson
