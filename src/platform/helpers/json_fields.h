// json_fields.h — how the marketplace adapters read the JSON of their orders and goods fast: member texts
// read without keeping them, money as Currency, the "yyyy-mm-dd hh:nn:ss" times, snake-case member names
// turned into the camel case the vendor's gateway answers in (by the compiler), and the members of one
// object found in one pass.
#pragma once

#include "runtime/currency.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

namespace JsonFields {

// The text of a member that may be missing, as ValueByName reads it.
inline QString MemberText(const TJson *value)
{
    return value ? value->AsString() : QString();
}

// A member's text for a read that does not keep it (an amount, a time, a status): a short ASCII string of
// a parsed document is widened into the object itself rather than into a new text, which is what most of
// these are. The text is valid while the object lives; anything else is read as MemberText reads it.
class TTransientText {
public:
    explicit TTransientText(const TJson *value)
    {
        QByteArrayView utf8;
        if (value && value->PeekUtf8(utf8) && utf8.size() > 0 && utf8.size() <= Capacity) {
            qsizetype i = 0;
            for (; i < utf8.size() && uchar(utf8[i]) < 0x80; ++i)
                FBuffer[i] = char16_t(uchar(utf8[i]));
            if (i == utf8.size()) {
                FText = QString::fromRawData(reinterpret_cast<const QChar *>(FBuffer), i);
                return;
            }
        }
        FText = MemberText(value);
    }
    TTransientText(const TTransientText &) = delete;
    TTransientText &operator=(const TTransientText &) = delete;

    const QString &Text() const { return FText; }

private:
    static constexpr qsizetype Capacity = 48;
    char16_t FBuffer[Capacity];
    QString FText;
};

inline Currency Money(const TJson *value)
{
    return Currency::Parse(TTransientText(value).Text());
}

inline Currency Money(const TJson &json, const QString &name)
{
    return Money(json.Find(name));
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

// The marketplaces' "yyyy-mm-dd hh:nn:ss" read directly (every order carries a dozen of them); anything
// else the general way.
TDateTime Time(const QString &text);

inline TDateTime Time(const TJson *value, const TDateTime &def = TDateTime())
{
    const TTransientText text(value);
    return text.Text().isEmpty() ? def : Time(text.Text());
}

inline TDateTime Time(const TJson &json, const QString &name, const TDateTime &def = TDateTime())
{
    return Time(json.Find(name), def);
}

template <size_t A, size_t B>
consteval bool SameName(const TSnakeName<A> &a, const TSnakeName<B> &b)
{
    if (a.size != b.size)
        return false;
    for (qsizetype i = 0; i < a.size; ++i)
        if (a.camel[i] != b.camel[i])
            return false;
    return true;
}

// The members of one object that a parser reads, found in one pass over the object (TJson::FindEach)
// instead of one pass per name: an order has some thirty members and is read for forty names. The names
// are written in snake case and looked up in camel case, as CamelText reads them; a read of a name that
// is not in the set does not compile. Each read is the read of ValueByName, IntByName or Contains.
template <TSnakeName... Names>
class TFields {
public:
    explicit TFields(const TJson &json) { json.FindEach(NameSet(), FFound); }

    template <TSnakeName Name>
    const TJson *Find() const
    {
        return FFound[IndexOf<Name>()];
    }
    template <TSnakeName Name>
    bool Has() const
    {
        return Find<Name>() != nullptr;
    }
    template <TSnakeName Name>
    QString Text(const QString &def = QString()) const
    {
        const TJson *found = Find<Name>();
        return found ? found->AsString(def) : def;
    }
    template <TSnakeName Name>
    qint64 Int(qint64 def = 0) const
    {
        const TJson *found = Find<Name>();
        return found ? found->AsInt64(def) : def;
    }
    // The member's text for a read that does not keep it.
    template <TSnakeName Name>
    TTransientText Peek() const
    {
        return TTransientText(Find<Name>());
    }
    template <TSnakeName Name>
    Currency Money() const
    {
        return JsonFields::Money(Find<Name>());
    }
    template <TSnakeName Name>
    TDateTime Time(const TDateTime &def = TDateTime()) const
    {
        return JsonFields::Time(Find<Name>(), def);
    }

private:
    template <TSnakeName Name>
    static consteval int IndexOf()
    {
        int i = 0, found = -1;
        ((found < 0 && SameName(Name, Names) ? found = i : 0, ++i), ...);
        if (found < 0)
            throw "the name is not one of the set's";
        return found;
    }
    static const TJsonNames &NameSet()
    {
        static const TJsonNames names{CamelName<Names>()...};
        return names;
    }

    const TJson *FFound[sizeof...(Names)];
};

} // namespace JsonFields
