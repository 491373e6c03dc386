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

// A member name the code writes in snake case, turned into camel case by the compiler as SnakeToCamelCase
// turns it at run time: every "_" dropped and the letter after it upper-cased (ASCII names).
template <size_t N>
struct TSnakeName {
    char16_t camel[N]{};
    qsizetype size = 0;
    consteval TSnakeName(const char (&snake)[N])
    {
        bool upper = false;
        for (size_t i = 0; i + 1 < N; ++i) {
            const char c = snake[i];
            if (uchar(c) >= 0x80)
                throw "member names are ASCII";
            if (c == '_') {
                upper = true;
                continue;
            }
            camel[size++] = char16_t(upper && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            upper = false;
        }
    }
};

// The camel-case name as a text that points at the compiler's characters (no allocation).
template <TSnakeName Name>
const QString &CamelName()
{
    static const QString name = QString::fromRawData(reinterpret_cast<const QChar *>(Name.camel), Name.size);
    return name;
}

template <TSnakeName Name>
QString CamelText(const TJson &json)
{
    return json.ValueByName(CamelName<Name>());
}

// Taobao's own form read directly (every order carries a dozen of them); anything else the general way.
TDateTime Time(const QString &text);

inline TDateTime Time(const TJson &json, const QString &name, const TDateTime &def = TDateTime())
{
    const QString text = json.ValueByName(name);
    return text.isEmpty() ? def : Time(text);
}

} // namespace TaobaoJson
