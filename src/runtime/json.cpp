#include "runtime/json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace {

const TJson &SharedNull()
{
    static const TJson null;
    return null;
}

void AppendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

void AppendNumber(QByteArray &out, qint64 value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

bool ParseInt64(const QString &text, qint64 &value)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    value = trimmed.toLongLong(&ok);
    if (ok)
        return true;
    const double d = trimmed.toDouble(&ok);
    if (ok && std::isfinite(d) && std::fabs(d) < 9.2e18) {
        value = static_cast<qint64>(d);
        return true;
    }
    return false;
}

// One step of a dotted path: a member name or an array index.
struct TPathStep {
    QString name;
    int index = -1;
    bool isIndex = false;
};

bool SplitPath(const QString &path, std::vector<TPathStep> &steps)
{
    const int n = path.size();
    int i = 0;
    while (i < n) {
        if (path[i] == u'.') {
            ++i;
            continue;
        }
        if (path[i] == u'[') {
            const int close = path.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            bool ok = false;
            const int index = path.mid(i + 1, close - i - 1).trimmed().toInt(&ok);
            if (!ok || index < 0)
                return false;
            steps.push_back({QString(), index, true});
            i = close + 1;
            continue;
        }
        int end = i;
        while (end < n && path[end] != u'.' && path[end] != u'[')
            ++end;
        steps.push_back({path.mid(i, end - i), -1, false});
        i = end;
    }
    return true;
}

// Finds the byte offset where a malformed text stops being JSON; simdjson only says that it is.
class TJsonErrorLocator {
public:
    explicit TJsonErrorLocator(const QByteArray &text) : FText(text) {}

    // Returns the offset of the first byte that cannot continue a valid text, or -1 when it is valid.
    qint64 Locate()
    {
        SkipBlanks();
        if (!Value(0))
            return FPos;
        SkipBlanks();
        return FPos < FText.size() ? FPos : -1;
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
    void SkipBlanks()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++FPos;
    }
    bool Literal(const char *word)
    {
        for (const char *c = word; *c; ++c) {
            if (Peek() != *c)
                return false;
            ++FPos;
        }
        return true;
    }
    bool String()
    {
        ++FPos;  // opening quote
        while (!AtEnd()) {
            const unsigned char c = uchar(FText[FPos]);
            if (c == '"') {
                ++FPos;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++FPos;
                const char e = Peek();
                if (e == 'u') {
                    ++FPos;
                    for (int i = 0; i < 4; ++i, ++FPos) {
                        if (!std::isxdigit(uchar(Peek())))
                            return false;
                    }
                    continue;
                }
                if (!std::strchr("\"\\/bfnrt", e) || e == '\0')
                    return false;
            }
            ++FPos;
        }
        return false;
    }
    bool Number()
    {
        if (Peek() == '-')
            ++FPos;
        if (Peek() == '0') {
            ++FPos;
        } else if (std::isdigit(uchar(Peek()))) {
            while (std::isdigit(uchar(Peek())))
                ++FPos;
        } else {
            return false;
        }
        if (Peek() == '.') {
            ++FPos;
            if (!std::isdigit(uchar(Peek())))
                return false;
            while (std::isdigit(uchar(Peek())))
                ++FPos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '+' || Peek() == '-')
                ++FPos;
            if (!std::isdigit(uchar(Peek())))
                return false;
            while (std::isdigit(uchar(Peek())))
                ++FPos;
        }
        return true;
    }
    bool Value(int depth)
    {
        if (depth > 1024)
            return false;
        switch (Peek()) {
        case '{': {
            ++FPos;
            SkipBlanks();
            if (Peek() == '}') {
                ++FPos;
                return true;
            }
            while (true) {
                SkipBlanks();
                if (Peek() != '"' || !String())
                    return false;
                SkipBlanks();
                if (Peek() != ':')
                    return false;
                ++FPos;
                SkipBlanks();
                if (!Value(depth + 1))
                    return false;
                SkipBlanks();
                if (Peek() == ',') {
                    ++FPos;
                    continue;
                }
                if (Peek() == '}') {
                    ++FPos;
                    return true;
                }
                return false;
            }
        }
        case '[': {
            ++FPos;
            SkipBlanks();
            if (Peek() == ']') {
                ++FPos;
                return true;
            }
            while (true) {
                SkipBlanks();
                if (!Value(depth + 1))
                    return false;
                SkipBlanks();
                if (Peek() == ',') {
                    ++FPos;
                    continue;
                }
                if (Peek() == ']') {
                    ++FPos;
                    return true;
                }
                return false;
            }
        }
        case '"':
            return String();
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default:
            return Number();
        }
    }

    const QByteArray &FText;
    qint64 FPos = 0;
};

} // namespace

// Builds a TJson tree from simdjson's DOM; member names repeat a lot in marketplace data, so their
// QStrings are shared through a per-parse cache instead of being converted each time.
class TJsonBuilder {
public:
    std::unordered_map<std::string_view, QString> keys;

    const QString &Key(std::string_view key)
    {
        auto it = keys.find(key);
        if (it != keys.end())
            return it->second;
        return keys.emplace(key, QString::fromUtf8(key.data(), qsizetype(key.size()))).first->second;
    }

    void Build(simdjson::dom::element element, TJson &out)
    {
        using simdjson::dom::element_type;
        switch (element.type()) {
        case element_type::NULL_VALUE:
            break;
        case element_type::BOOL:
            out.FType = TJson::Type::Bool;
            out.FScalar.b = bool(element.get_bool().value_unsafe());
            break;
        case element_type::INT64:
            out.FType = TJson::Type::Int;
            out.FScalar.i = element.get_int64().value_unsafe();
            break;
        case element_type::UINT64:
            out.FType = TJson::Type::Double;
            out.FScalar.d = double(element.get_uint64().value_unsafe());
            break;
        case element_type::DOUBLE:
            out.FType = TJson::Type::Double;
            out.FScalar.d = element.get_double().value_unsafe();
            break;
        case element_type::STRING: {
            const std::string_view text = element.get_string().value_unsafe();
            out.FType = TJson::Type::String;
            out.FString = QString::fromUtf8(text.data(), qsizetype(text.size()));
            break;
        }
        case element_type::ARRAY: {
            out.FType = TJson::Type::Array;
            simdjson::dom::array array = element.get_array().value_unsafe();
            auto &items = out.FItems;
            items.reserve(array.size());
            for (simdjson::dom::element child : array) {
                items.emplace_back();
                Build(child, items.back().value);
            }
            break;
        }
        case element_type::OBJECT: {
            out.FType = TJson::Type::Object;
            simdjson::dom::object object = element.get_object().value_unsafe();
            auto &items = out.FItems;
            items.reserve(object.size());
            for (simdjson::dom::key_value_pair field : object) {
                items.push_back({Key(field.key), TJson()});
                Build(field.value, items.back().value);
            }
            break;
        }
        }
    }
};

TJson::TJson() = default;
TJson::TJson(std::nullptr_t) {}
TJson::TJson(bool value) : FType(Type::Bool) { FScalar.b = value; }
TJson::TJson(int value) : FType(Type::Int) { FScalar.i = value; }
TJson::TJson(unsigned value) : FType(Type::Int) { FScalar.i = value; }
TJson::TJson(qint64 value) : FType(Type::Int) { FScalar.i = value; }
TJson::TJson(double value) : FType(Type::Double) { FScalar.d = value; }
TJson::TJson(const QString &value) : FType(Type::String), FString(value) {}
TJson::TJson(QString &&value) : FType(Type::String), FString(std::move(value)) {}
TJson::TJson(const char *utf8) : FType(Type::String), FString(QString::fromUtf8(utf8)) {}

TJson::TJson(const TJson &other) = default;

TJson::TJson(TJson &&other) noexcept
    : FType(other.FType), FScalar(other.FScalar), FString(std::move(other.FString)),
      FItems(std::move(other.FItems))
{
    other.FType = Type::Null;
}

TJson &TJson::operator=(const TJson &other)
{
    if (this != &other) {
        TJson copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TJson &TJson::operator=(TJson &&other) noexcept
{
    if (this != &other) {
        FType = other.FType;
        FScalar = other.FScalar;
        FString = std::move(other.FString);
        FItems = std::move(other.FItems);
        other.FType = Type::Null;
    }
    return *this;
}

TJson::~TJson() = default;

TJson TJson::Array()
{
    TJson json;
    json.MakeContainer(Type::Array);
    return json;
}

TJson TJson::Object()
{
    TJson json;
    json.MakeContainer(Type::Object);
    return json;
}

void TJson::MakeContainer(Type type)
{
    FType = type;
    FString.clear();
    FItems.clear();
}

TJson TJson::Parse(const QByteArray &utf8, TJsonParseError *error)
{
    thread_local simdjson::dom::parser parser;
    // simdjson reads a little past the end; one padded buffer per thread saves a copy's allocation.
    thread_local std::vector<char> padded;
    const size_t size = size_t(utf8.size());
    if (padded.size() < size + simdjson::SIMDJSON_PADDING)
        padded.resize(size + simdjson::SIMDJSON_PADDING);
    std::memcpy(padded.data(), utf8.constData(), size);
    std::memset(padded.data() + size, 0, simdjson::SIMDJSON_PADDING);
    TJson result;
    simdjson::dom::element root;
    const auto code = parser.parse(padded.data(), size, false).get(root);
    if (code == simdjson::SUCCESS) {
        TJsonBuilder builder;
        builder.Build(root, result);
        if (error)
            *error = TJsonParseError();
        return result;
    }
    if (error) {
        error->ok = false;
        error->message = QString::fromUtf8(simdjson::error_message(code));
        error->offset = TJsonErrorLocator(utf8).Locate();
        if (error->offset < 0 && utf8.trimmed().isEmpty())
            error->offset = 0;
        if (error->offset >= 0) {
            int line = 1;
            qint64 lineStart = 0;
            const qint64 limit = std::min<qint64>(error->offset, utf8.size());
            for (qint64 i = 0; i < limit; ++i) {
                if (utf8[i] == '\n') {
                    ++line;
                    lineStart = i + 1;
                }
            }
            error->line = line;
            error->column = int(error->offset - lineStart) + 1;
        }
    }
    return result;
}

TJson TJson::Parse(const QString &text, TJsonParseError *error)
{
    return Parse(text.toUtf8(), error);
}

bool TJson::TryParse(const QByteArray &utf8, QString *errorText)
{
    TJsonParseError error;
    *this = Parse(utf8, &error);
    if (!error.ok && errorText) {
        *errorText = error.line > 0
            ? QStringLiteral("%1 at line %2, column %3").arg(error.message).arg(error.line).arg(error.column)
            : error.message;
    }
    return error.ok;
}

int TJson::Count() const
{
    return int(FItems.size());
}

const TJson &TJson::operator[](int index) const
{
    if (index < 0 || index >= int(FItems.size()))
        return SharedNull();
    return FItems[size_t(index)].value;
}

TJson &TJson::ItemAt(int index)
{
    Q_ASSERT(index >= 0 && index < int(FItems.size()));
    return FItems[size_t(index)].value;
}

QString TJson::NameAt(int index) const
{
    if (FType != Type::Object || index < 0 || index >= int(FItems.size()))
        return QString();
    return FItems[size_t(index)].name;
}

int TJson::IndexOf(const QString &name) const
{
    if (FType != Type::Object)
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].name == name)
            return int(i);
    }
    return -1;
}

const TJson *TJson::Find(const QString &name) const
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &FItems[size_t(index)].value;
}

TJson *TJson::Find(const QString &name)
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &FItems[size_t(index)].value;
}

const TJson &TJson::operator[](const QString &name) const
{
    const TJson *found = Find(name);
    return found ? *found : SharedNull();
}

TJson &TJson::Add(const QString &name, const TJson &value)
{
    return Add(name, TJson(value));
}

TJson &TJson::Add(const QString &name, TJson &&value)
{
    if (FType != Type::Object)
        MakeContainer(Type::Object);
    FItems.push_back({name, std::move(value)});
    return FItems.back().value;
}

TJson &TJson::Add(const TJson &value)
{
    return Add(TJson(value));
}

TJson &TJson::Add(TJson &&value)
{
    if (FType != Type::Array)
        MakeContainer(Type::Array);
    FItems.push_back({QString(), std::move(value)});
    return FItems.back().value;
}

TJson &TJson::Set(const QString &name, const TJson &value)
{
    return Set(name, TJson(value));
}

TJson &TJson::Set(const QString &name, TJson &&value)
{
    if (TJson *found = Find(name)) {
        *found = std::move(value);
        return *found;
    }
    return Add(name, std::move(value));
}

bool TJson::Remove(const QString &name)
{
    const int index = IndexOf(name);
    if (index < 0)
        return false;
    RemoveAt(index);
    return true;
}

void TJson::RemoveAt(int index)
{
    if (index < 0 || index >= int(FItems.size()))
        return;
    FItems.erase(FItems.begin() + index);
}

void TJson::Clear()
{
    FItems.clear();
}

void TJson::Reset()
{
    *this = TJson();
}

const TJson *TJson::ItemByPath(const QString &path) const
{
    std::vector<TPathStep> steps;
    if (!SplitPath(path, steps))
        return nullptr;
    const TJson *current = this;
    for (const TPathStep &step : steps) {
        if (step.isIndex) {
            if (!current->IsArray() && !current->IsObject())
                return nullptr;
            if (step.index >= current->Count())
                return nullptr;
            current = &(*current)[step.index];
        } else {
            current = current->Find(step.name);
            if (!current)
                return nullptr;
        }
    }
    return current;
}

TJson &TJson::ForcePath(const QString &path)
{
    std::vector<TPathStep> steps;
    if (!SplitPath(path, steps))
        steps.clear();
    TJson *current = this;
    for (const TPathStep &step : steps) {
        if (step.isIndex) {
            if (!current->IsArray())
                current->MakeContainer(Type::Array);
            while (current->Count() <= step.index)
                current->Add(TJson());
            current = &current->ItemAt(step.index);
        } else {
            TJson *found = current->Find(step.name);
            current = found ? found : &current->Add(step.name, TJson());
        }
    }
    return *current;
}

bool TJson::AsBool(bool def) const
{
    switch (FType) {
    case Type::Bool:
        return FScalar.b;
    case Type::Int:
        return FScalar.i != 0;
    case Type::Double:
        return FScalar.d != 0.0;
    case Type::String: {
        const QString text = FString.trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        qint64 number = 0;
        if (ParseInt64(text, number))
            return number != 0;
        return def;
    }
    default:
        return def;
    }
}

qint64 TJson::AsInt64(qint64 def) const
{
    switch (FType) {
    case Type::Bool:
        return FScalar.b ? 1 : 0;
    case Type::Int:
        return FScalar.i;
    case Type::Double:
        return std::isfinite(FScalar.d) ? static_cast<qint64>(FScalar.d) : def;
    case Type::String: {
        qint64 number = 0;
        return ParseInt64(FString, number) ? number : def;
    }
    default:
        return def;
    }
}

int TJson::AsInt(int def) const
{
    return int(AsInt64(def));
}

double TJson::AsFloat(double def) const
{
    switch (FType) {
    case Type::Bool:
        return FScalar.b ? 1.0 : 0.0;
    case Type::Int:
        return double(FScalar.i);
    case Type::Double:
        return FScalar.d;
    case Type::String: {
        bool ok = false;
        const double value = FString.trimmed().toDouble(&ok);
        return ok ? value : def;
    }
    default:
        return def;
    }
}

QString TJson::AsString(const QString &def) const
{
    switch (FType) {
    case Type::Null:
        return def;
    case Type::Bool:
        return FScalar.b ? QStringLiteral("true") : QStringLiteral("false");
    case Type::String:
        return FString;
    default:
        return QString::fromUtf8(ToUtf8());
    }
}

bool TJson::BoolByName(const QString &name, bool def) const
{
    const TJson *item = Find(name);
    return item ? item->AsBool(def) : def;
}

qint64 TJson::IntByName(const QString &name, qint64 def) const
{
    const TJson *item = Find(name);
    return item ? item->AsInt64(def) : def;
}

double TJson::FloatByName(const QString &name, double def) const
{
    const TJson *item = Find(name);
    return item ? item->AsFloat(def) : def;
}

QString TJson::ValueByName(const QString &name, const QString &def) const
{
    const TJson *item = Find(name);
    return item ? item->AsString(def) : def;
}

bool TJson::BoolByPath(const QString &path, bool def) const
{
    const TJson *item = ItemByPath(path);
    return item ? item->AsBool(def) : def;
}

qint64 TJson::IntByPath(const QString &path, qint64 def) const
{
    const TJson *item = ItemByPath(path);
    return item ? item->AsInt64(def) : def;
}

double TJson::FloatByPath(const QString &path, double def) const
{
    const TJson *item = ItemByPath(path);
    return item ? item->AsFloat(def) : def;
}

QString TJson::ValueByPath(const QString &path, const QString &def) const
{
    const TJson *item = ItemByPath(path);
    return item ? item->AsString(def) : def;
}

void JsonQuote(QByteArray &out, const QString &text, bool escapeNonAscii)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    bool runAscii = true;
    // ASCII runs are copied byte by byte: most names and values are plain ASCII, and a UTF-8 conversion
    // per run costs an allocation.
    auto flushRun = [&](qsizetype end) {
        if (end <= runStart)
            return;
        if (!runAscii) {
            out.append(QStringView(data + runStart, end - runStart).toUtf8());
            return;
        }
        char buffer[256];
        for (qsizetype from = runStart; from < end;) {
            const qsizetype count = std::min<qsizetype>(end - from, qsizetype(sizeof buffer));
            for (qsizetype k = 0; k < count; ++k)
                buffer[k] = char(data[from + k].unicode());
            out.append(buffer, count);
            from += count;
        }
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        const bool plain = c >= 0x20 && c != u'"' && c != u'\\' && (c < 0x80 || !escapeNonAscii);
        if (plain) {
            runAscii = runAscii && c < 0x80;
            continue;
        }
        flushRun(i);
        runStart = i + 1;
        runAscii = true;
        switch (c) {
        case u'"': out.append("\\\""); break;
        case u'\\': out.append("\\\\"); break;
        case u'\b': out.append("\\b"); break;
        case u'\f': out.append("\\f"); break;
        case u'\n': out.append("\\n"); break;
        case u'\r': out.append("\\r"); break;
        case u'\t': out.append("\\t"); break;
        default: {
            char buffer[7] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15], 0};
            out.append(buffer, 6);
        }
        }
    }
    flushRun(size);
    out.append('"');
}

void TJson::Write(QByteArray &out, bool indent, bool escapeNonAscii, int depth) const
{
    auto newline = [&](int level) {
        out.append('\n');
        out.append(QByteArray(level * 2, ' '));
    };
    switch (FType) {
    case Type::Null:
        out.append("null");
        break;
    case Type::Bool:
        out.append(FScalar.b ? "true" : "false");
        break;
    case Type::Int:
        AppendNumber(out, FScalar.i);
        break;
    case Type::Double:
        AppendNumber(out, FScalar.d);
        break;
    case Type::String:
        JsonQuote(out, FString, escapeNonAscii);
        break;
    case Type::Array:
    case Type::Object: {
        const bool object = FType == Type::Object;
        out.append(object ? '{' : '[');
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (i > 0)
                out.append(',');
            if (indent)
                newline(depth + 1);
            if (object) {
                JsonQuote(out, FItems[i].name, escapeNonAscii);
                out.append(indent ? ": " : ":");
            }
            FItems[i].value.Write(out, indent, escapeNonAscii, depth + 1);
        }
        if (indent && !FItems.empty())
            newline(depth);
        out.append(object ? '}' : ']');
        break;
    }
    }
}

QByteArray TJson::ToUtf8(bool indent, bool escapeNonAscii) const
{
    QByteArray out;
    Write(out, indent, escapeNonAscii, 0);
    return out;
}

QString TJson::ToString(bool indent, bool escapeNonAscii) const
{
    return QString::fromUtf8(ToUtf8(indent, escapeNonAscii));
}

QJsonValue TJson::ToQJsonValue() const
{
    switch (FType) {
    case Type::Null: return QJsonValue(QJsonValue::Null);
    case Type::Bool: return QJsonValue(FScalar.b);
    case Type::Int: return QJsonValue(FScalar.i);
    case Type::Double: return QJsonValue(FScalar.d);
    case Type::String: return QJsonValue(FString);
    case Type::Array: {
        QJsonArray array;
        for (const TJsonMember &item : FItems)
            array.append(item.value.ToQJsonValue());
        return array;
    }
    case Type::Object: {
        QJsonObject object;
        for (const TJsonMember &item : FItems) {
            if (!object.contains(item.name))
                object.insert(item.name, item.value.ToQJsonValue());
        }
        return object;
    }
    }
    return QJsonValue();
}

TJson TJson::FromQJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return TJson(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return TJson(qint64(d));
        return TJson(d);
    }
    case QJsonValue::String:
        return TJson(value.toString());
    case QJsonValue::Array: {
        TJson array = Array();
        for (const QJsonValue &item : value.toArray())
            array.Add(FromQJsonValue(item));
        return array;
    }
    case QJsonValue::Object: {
        TJson object = Object();
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.Add(it.key(), FromQJsonValue(it.value()));
        return object;
    }
    default:
        return TJson();
    }
}

bool TJson::operator==(const TJson &other) const
{
    if (FType != other.FType) {
        if (IsNumber() && other.IsNumber())
            return AsFloat() == other.AsFloat();
        return false;
    }
    switch (FType) {
    case Type::Null: return true;
    case Type::Bool: return FScalar.b == other.FScalar.b;
    case Type::Int: return FScalar.i == other.FScalar.i;
    case Type::Double: return FScalar.d == other.FScalar.d;
    case Type::String: return FString == other.FString;
    case Type::Array:
    case Type::Object:
        if (FItems.size() != other.FItems.size())
            return false;
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (FItems[i].name != other.FItems[i].name || FItems[i].value != other.FItems[i].value)
                return false;
        }
        return true;
    }
    return false;
}
