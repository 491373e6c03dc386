/*
 * Turns request parameters into a JSON object or URL-encoded form fields. The SetPair and HttpPair
 * overloads reduce numbers, Booleans, dates and JSON scalars to text in Value, and lists and
 * containers to nested pairs in Values. Rendering reads that state back: for JSON, AddJsonMember
 * and NestedJson walk the tree and TypedValue recovers the type of texts not forced to be strings,
 * while form rendering keeps the text and refuses nested pairs. In both, a non-empty Value wins
 * over Values, and Required and AllowEmpty matter only when both are empty.
 */
#include "platform/model/http_pair.h"

#include "platform/model/shop_exception.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

const QString UnsetHelp = QStringLiteral("请与开发人员联系修正此问题");

[[noreturn]] void RaiseUnset(const QString &method, const QString &key)
{
    RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("请求 %1 的参数 %2 未赋值").arg(method, key), UnsetHelp);
}

// Value means QuickKind has already filled its output; NeedsParser means that only a JSON parse
// can tell number from text, as with "1.5" or "2024-01-05".
enum class TTextKind { Text, Value, NeedsParser };

// What a text is, told by its characters alone where that is certain: most parameter texts are plain
// words, dates, lists, small integers or Booleans, which need no parser. value is set for Value.
TTextKind QuickKind(const QString &text, TJson &value)
{
    // These are the four blanks JSON allows around a value, so " 12 " still counts as the number
    // 12. They are skipped for the test only: a result of Text makes TypedValue return the
    // original string, blanks included.
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    qsizetype first = 0, last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    if (first == last)
        return TTextKind::Text;
    const QChar c = text[first];
    // Only numbers, true, false and null are typed: a text that looks like an object, an array or a
    // quoted string is what the user typed (a remark, a JSON sample) and travels as that text.
    if (c == u'{' || c == u'[' || c == u'"' || c == QChar(0xFEFF))
        return TTextKind::Text;
    const QStringView word = QStringView(text).mid(first, last - first);
    // Only the exact lower-case words are typed: "True" fails the first-character tests and stays
    // text.
    if (c == u't' || c == u'f' || c == u'n') {
        if (word == u"true" || word == u"false")
            value = TJson(word == u"true");
        else if (word == u"null")
            value = TJson();
        else
            return TTextKind::Text;
        return TTextKind::Value;
    }
    if (c != u'-' && !(c >= u'0' && c <= u'9'))
        return TTextKind::Text;
    bool digitsOnly = true;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar d = word[i];
        if (d >= u'0' && d <= u'9')
            continue;
        if (d == u'-' && i == 0)
            continue;
        // These characters can belong to a number, so the decision is left to the parser:
        // "2024-01-05" gets that far and fails there, whereas "12 pcs" is settled as text at its
        // blank.
        if (d == u'-' || d == u'+' || d == u'.' || d == u'e' || d == u'E')
            digitsOnly = false;
        else
            return TTextKind::Text;
    }
    // A plain integer of at most 18 digits without a leading zero ("-0" and "0…" are left to the parser).
    const QStringView digits = word.startsWith(u'-') ? word.mid(1) : word;
    const bool plainZero = digits.size() == 1 && word.size() == 1;
    // Eighteen digits stay far inside the range of qint64, so the loop cannot overflow and the
    // sign can be applied afterwards. A lone "-" has no digits and goes to the parser.
    if (digitsOnly && !digits.isEmpty() && digits.size() <= 18 && (digits[0] != u'0' || plainZero)) {
        qint64 number = 0;
        for (const QChar d : digits)
            number = number * 10 + (d.unicode() - u'0');
        value = TJson(word.startsWith(u'-') ? -number : number);
        return TTextKind::Value;
    }
    return TTextKind::NeedsParser;
}

// The JSON value a parameter text stands for: a number, true, false or null when the whole text is one,
// else the text. An integer literal beyond 64 bits stays text so that long order numbers keep every digit.
TJson TypedValue(const QString &text)
{
    TJson quick;
    switch (QuickKind(text, quick)) {
    case TTextKind::Text: return TJson(text);
    case TTextKind::Value: return quick;
    case TTextKind::NeedsParser: break;
    }
    TJsonParseError error;
    TJson value = TJson::Parse(text, &error);
    // A failed parse is no error here: it only means that the number-like text was not a number,
    // and the text is returned unchanged.
    if (!error.ok || value.IsContainer() || value.IsString())
        return TJson(text);
    if (value.IsDouble()) {
        // An integer that comes back as a double would lose digits, so "12345678901234567890123"
        // is returned as text; "1.50" and "1E5" do not match the pattern and stay numbers.
        static const QRegularExpression integerLiteral(QStringLiteral("^\\s*-?\\d+\\s*$"));
        if (integerLiteral.match(text).hasMatch())
            return TJson(text);
    }
    return value;
}

void AddJsonMember(TJson &target, bool targetIsArray, const QString &method, const THttpPair &pair);

// Renders the children through AddJsonMember, which calls back here for deeper groups. Children
// that add nothing are simply absent, so a group holding only optional empty pairs still gives an
// empty object or array.
TJson NestedJson(const QString &method, const THttpPair &pair)
{
    TJson nested = pair.IsArray ? TJson::Array() : TJson::Object();
    for (const THttpPair &child : pair.Values)
        AddJsonMember(nested, pair.IsArray, method, child);
    return nested;
}

void Put(TJson &target, bool targetIsArray, const QString &key, TJson &&value)
{
    if (targetIsArray)
        target.Add(std::move(value));
    else
        target.Add(key, std::move(value));
}

// Adds at most one member, testing in a fixed order: own text, nested pairs, then what the flags
// say about a pair with neither. An optional pair that has text is still sent. method serves only
// the error message.
void AddJsonMember(TJson &target, bool targetIsArray, const QString &method, const THttpPair &pair)
{
    if (!pair.Value.isEmpty()) {
        Put(target, targetIsArray, pair.Key, pair.ForceAsString ? TJson(pair.Value) : TypedValue(pair.Value));
        return;
    }
    if (!pair.Values.empty()) {
        Put(target, targetIsArray, pair.Key, NestedJson(method, pair));
        return;
    }
    if (!pair.Required)
        return;
    // A required array without elements is an empty array, not a missing value.
    if (pair.IsArray) {
        Put(target, targetIsArray, pair.Key, TJson::Array());
        return;
    }
    if (!pair.AllowEmpty)
        RaiseUnset(method, pair.Key);
    // An allowed empty value travels as "" when forced to be a string and as null otherwise.
    Put(target, targetIsArray, pair.Key, pair.ForceAsString ? TJson(QString()) : TJson());
}

} // namespace

void THttpPair::SetPair(const QString &key, const QString &value, bool required, bool allowEmpty, bool forceAsString)
{
    Key = key;
    Value = value;
    // Without this, a reused pair given an empty text would still render its former children.
    Values.clear();
    Required = required;
    AllowEmpty = allowEmpty;
    ForceAsString = forceAsString;
}

void THttpPair::SetPair(const QString &key, const THttpPairs &values, bool required, bool allowEmpty, bool isArray)
{
    Key = key;
    // Rendering looks at Value first, so a text left from earlier use would hide the nested pairs.
    Value.clear();
    Values = values;
    Required = required;
    AllowEmpty = allowEmpty;
    IsArray = isArray;
    ForceAsString = false;
}

void THttpPair::SetPair(const QString &key, qint64 value, bool required)
{
    // ForceAsString is false, so TypedValue turns the text back into a number: 42 is stored as
    // "42" and sent in JSON as 42.
    SetPair(key, QString::number(value), required, false, false);
}

void THttpPair::SetPair(const QString &key, double value, bool required)
{
    SetPair(key, FloatToGeneralText(value), required, false, false);
}

void THttpPair::SetPair(const QString &key, bool value, bool required)
{
    SetPair(key, value ? QStringLiteral("true") : QStringLiteral("false"), required, false, false);
}

// QuickKind stops at the blank between date and time and calls the whole thing text, so a date
// travels as a JSON string without ForceAsString.
void THttpPair::SetPair(const QString &key, const TDateTime &value, bool required)
{
    // A date that is not set still formats as the day zero of the day count.
    const QString text = value.Value() == 0.0 ? QStringLiteral("1899-12-30 00:00:00") : value.ToString();
    SetPair(key, text, required, false, false);
}

void THttpPair::SetPair(const QString &key, const QStringList &values, bool valueIsString)
{
    // The items keep the default flags and are therefore optional: the texts "a", "" and "b"
    // render as an array of two elements.
    THttpPairs items;
    items.reserve(values.size());
    for (const QString &text : values) {
        THttpPair item;
        item.Value = text;
        item.ForceAsString = valueIsString;
        items.push_back(std::move(item));
    }
    // Required together with isArray makes an empty list travel as [] instead of being dropped.
    SetPair(key, items, true, false, true);
}

void THttpPair::SetPair(const QString &key, const TJson &value)
{
    if (value.IsContainer()) {
        THttpPairs items;
        items.reserve(value.Count());
        // The builder comes back to this overload for each child, so the pairs mirror the JSON
        // tree.
        for (int i = 0; i < value.Count(); ++i)
            items.push_back(HttpPair(value.IsObject() ? value.NameAt(i) : QString(), value[i]));
        Key = key;
        Values = std::move(items);
        Required = true;
        AllowEmpty = false;
        ForceAsString = false;
        IsArray = value.IsArray();
        return;
    }
    // A string is forced so that "12" does not become the number 12, and it may be empty. Other
    // scalars are stored as JSON text and typed again when rendered: null is kept as "null" and
    // sent as null.
    if (value.IsString())
        SetPair(key, value.StringValue(), true, true, true);
    else
        SetPair(key, QString::fromUtf8(value.ToUtf8()), false, true, false);
}

THttpPair HttpPair(const QString &key, const QString &value, bool required, bool allowEmpty, bool forceAsString)
{
    THttpPair pair;
    pair.SetPair(key, value, required, allowEmpty, forceAsString);
    return pair;
}

// Needed because a string literal would otherwise pick the bool overload: the language prefers the
// built-in pointer-to-bool conversion to one that constructs a QString.
THttpPair HttpPair(const QString &key, const char *value, bool required, bool allowEmpty, bool forceAsString)
{
    return HttpPair(key, QString::fromUtf8(value), required, allowEmpty, forceAsString);
}

THttpPair HttpPair(const QString &key, bool value, bool required, bool allowEmpty, bool forceAsString)
{
    return HttpPair(key, value ? QStringLiteral("true") : QStringLiteral("false"), required, allowEmpty, forceAsString);
}

THttpPair HttpPair(const QString &key, qint64 value, bool required, bool allowEmpty, bool forceAsString)
{
    return HttpPair(key, QString::number(value), required, allowEmpty, forceAsString);
}

THttpPair HttpPair(const QString &key, double value, bool required, bool allowEmpty, bool forceAsString)
{
    return HttpPair(key, FloatToGeneralText(value), required, allowEmpty, forceAsString);
}

THttpPair HttpPair(const QString &key, const TDateTime &value, bool required, bool allowEmpty, bool forceAsString)
{
    THttpPair pair;
    pair.SetPair(key, value, required);
    // The date form of SetPair resets both flags, so they must be set after it.
    pair.AllowEmpty = allowEmpty;
    pair.ForceAsString = forceAsString;
    return pair;
}

THttpPair HttpPair(const QString &key, const THttpPairs &values, bool required, bool allowEmpty, bool isArray)
{
    THttpPair pair;
    pair.SetPair(key, values, required, allowEmpty, isArray);
    return pair;
}

THttpPair HttpPair(const QString &key, const TJson &value)
{
    THttpPair pair;
    pair.SetPair(key, value);
    return pair;
}

THttpPair HttpPair(const QString &key, const QStringList &values, bool forceAsString)
{
    THttpPair pair;
    pair.SetPair(key, values, forceAsString);
    return pair;
}

QString FloatToGeneralText(double value)
{
    // JSON has no literal for these values; QuickKind takes "NAN", "INF" and "-INF" for text, so
    // they are rendered as strings.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Covers negative zero too, and keeps zero away from the small-value test below, which would
    // give "0E0".
    if (value == 0.0)
        return QStringLiteral("0");
    // 15 significant digits; fixed notation unless the exponent reaches the precision or the value is
    // below 0.00001, as the general format of the system's run-time library does.
    const QString scientific = QString::number(value, 'e', 14);
    const qsizetype e = scientific.indexOf(u'e');
    QString mantissa = scientific.left(e);
    // Read from the rounded text rather than from value: 999999999999999.9 rounds to
    // 1.00000000000000e+15, so the result is "1E15".
    const int exponent = scientific.mid(e + 1).toInt();
    if (mantissa.contains(u'.')) {
        while (mantissa.endsWith(u'0'))
            mantissa.chop(1);
        if (mantissa.endsWith(u'.'))
            mantissa.chop(1);
    }
    if (exponent >= 15 || std::fabs(value) < 0.00001)
        return mantissa + u'E' + QString::number(exponent);
    // Keeps 15 significant digits: 123.456 has exponent 2, gets 12 decimals and then loses its
    // trailing zeros. With exponent 14 there is no point, and the test below preserves the zeros
    // of 100000000000000.
    QString fixed = QString::number(value, 'f', std::max(0, 14 - exponent));
    if (fixed.contains(u'.')) {
        while (fixed.endsWith(u'0'))
            fixed.chop(1);
        if (fixed.endsWith(u'.'))
            fixed.chop(1);
    }
    return fixed;
}

TJson HttpPairsToJson(const QString &method, const THttpPairs &pairs)
{
    TJson body = TJson::Object();
    for (const THttpPair &pair : pairs)
        AddJsonMember(body, false, method, pair);
    return body;
}

// ForceAsString plays no part here, as form values are plain text. Nested pairs raise even when
// they are optional.
QList<QPair<QString, QString>> HttpPairsToFormFields(const QString &method, const THttpPairs &pairs)
{
    QList<QPair<QString, QString>> fields;
    for (const THttpPair &pair : pairs) {
        if (!pair.Value.isEmpty()) {
            fields.append({pair.Key, pair.Value});
        } else if (!pair.Values.empty()) {
            RaiseShopError(ShopErrorCode::InvalidValue,
                           QStringLiteral("请求 %1 的参数 %2 为复合类型,UrlFormed 格式不支持该类型").arg(method, pair.Key),
                           UnsetHelp);
        } else if (pair.Required) {
            // A required array without elements, which JSON renders as [], also raises here unless
            // AllowEmpty is set.
            if (!pair.AllowEmpty)
                RaiseUnset(method, pair.Key);
            fields.append({pair.Key, QString()});
        }
    }
    return fields;
}

QByteArray HttpPairsToFormBody(const QString &method, const THttpPairs &pairs)
{
    QByteArray body;
    for (const auto &[key, value] : HttpPairsToFormFields(method, pairs)) {
        if (!body.isEmpty())
            body += '&';
        // Encoding each side separately keeps "&" and "=" inside a value apart from the
        // separators: key "a b" with value "1&2" gives a%20b=1%262. Each field adds at least "=",
        // so the emptiness test above holds only for the first.
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The renderers above do not filter this key: a list still holding the pair would send it with the
// value "true".
THttpPair RunOncePair()
{
    return HttpPair(QString::fromLatin1(RunOnceParam), true, true);
}
