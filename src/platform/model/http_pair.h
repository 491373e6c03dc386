// http_pair.h — one parameter of a gateway call: a named value or a named group of nested parameters,
// with the flags that decide how it travels; its builders, and its rendering as a JSON body or form fields.
#pragma once

#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <concepts>
#include <vector>

struct THttpPair;
using THttpPairs = std::vector<THttpPair>;

struct THttpPair {
    QString Key;             // empty for an element of an array
    QString Value;           // empty when the pair holds nested pairs or no value
    THttpPairs Values;       // nested pairs: an object, or an array when IsArray
    bool Required = false;   // sent even without a value
    bool AllowEmpty = false; // a required pair may go without a value
    bool ForceAsString = false;  // a JSON string even when the text looks like a number, Boolean or null
    bool IsArray = false;    // nested pairs form an array (their keys are ignored)

    // Text; IsArray untouched.
    void SetPair(const QString &key, const QString &value, bool required, bool allowEmpty, bool forceAsString);
    void SetPair(const QString &key, const char *value, bool required, bool allowEmpty, bool forceAsString)
    {
        SetPair(key, QString::fromUtf8(value), required, allowEmpty, forceAsString);
    }
    // Nested pairs; ForceAsString cleared.
    void SetPair(const QString &key, const THttpPairs &values, bool required, bool allowEmpty, bool isArray);
    // Decimal text; AllowEmpty and ForceAsString cleared.
    void SetPair(const QString &key, qint64 value, bool required);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void SetPair(const QString &key, T value, bool required)
    {
        SetPair(key, static_cast<qint64>(value), required);
    }
    // General format, up to 15 significant digits; AllowEmpty and ForceAsString cleared.
    void SetPair(const QString &key, double value, bool required);
    // "true"/"false"; AllowEmpty and ForceAsString cleared.
    void SetPair(const QString &key, bool value, bool required);
    // "yyyy-mm-dd hh:nn:ss"; AllowEmpty and ForceAsString cleared.
    void SetPair(const QString &key, const TDateTime &value, bool required);
    // An array of unnamed texts; the pair is required, not AllowEmpty, an array.
    void SetPair(const QString &key, const QStringList &values, bool valueIsString);
    // Objects and arrays become nested pairs (recursively), strings required text pairs forced as strings,
    // other values their JSON text, optional but allowed empty.
    void SetPair(const QString &key, const TJson &value);
};

// Builders: the key first, the flags last.
THttpPair HttpPair(const QString &key, const QString &value, bool required = false, bool allowEmpty = false,
                   bool forceAsString = false);
THttpPair HttpPair(const QString &key, const char *value, bool required = false, bool allowEmpty = false,
                   bool forceAsString = false);
THttpPair HttpPair(const QString &key, bool value, bool required = false, bool allowEmpty = false,
                   bool forceAsString = false);
THttpPair HttpPair(const QString &key, qint64 value, bool required = false, bool allowEmpty = false,
                   bool forceAsString = false);
template <std::integral T>
    requires(!std::same_as<T, bool>)
THttpPair HttpPair(const QString &key, T value, bool required = false, bool allowEmpty = false,
                   bool forceAsString = false)
{
    return HttpPair(key, static_cast<qint64>(value), required, allowEmpty, forceAsString);
}
THttpPair HttpPair(const QString &key, double value, bool required = false, bool allowEmpty = false,
                   bool forceAsString = false);
THttpPair HttpPair(const QString &key, const TDateTime &value, bool required = false, bool allowEmpty = false,
                   bool forceAsString = false);
THttpPair HttpPair(const QString &key, const THttpPairs &values, bool required = false, bool allowEmpty = false,
                   bool isArray = false);
THttpPair HttpPair(const QString &key, const TJson &value);
THttpPair HttpPair(const QString &key, const QStringList &values, bool forceAsString = false);

// Marks a call that changes something at the marketplace (a shipment, a memo): the gateway client sends
// it once and does not repeat it after a lost reply, since the marketplace may already have acted on it.
// The pair stays on this side.
inline constexpr const char *RunOnceParam = "__once";
THttpPair RunOncePair();

// The general-format text of a floating-point value ("0.1", "1E20", "1.5E-6").
QString FloatToGeneralText(double value);

// Renders the pairs of a call to method as the JSON object body. Raises -2 for a required pair
// without value that may not be empty.
TJson HttpPairsToJson(const QString &method, const THttpPairs &pairs);
// Renders the pairs as form fields (key, value) in order. Raises -2 as above, and for nested pairs.
QList<QPair<QString, QString>> HttpPairsToFormFields(const QString &method, const THttpPairs &pairs);
// The form fields URL-encoded (UTF-8) and joined by "&".
QByteArray HttpPairsToFormBody(const QString &method, const THttpPairs &pairs);
