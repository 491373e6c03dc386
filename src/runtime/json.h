// json.h — the system's JSON value: ordered members that may repeat a name, exact 64-bit integers,
// dotted paths with indexes, typed reads with defaults.
//
// A parsed value keeps its strings as UTF-8 inside one shared, immutable buffer of the document and its
// nodes in one block that belongs to the parsed root alone, so a parse costs a few large allocations;
// strings turn into QString only when read. Copies are deep (they share only the immutable strings), so
// values may be copied to other threads freely.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

struct TJsonMember;
class TJsonNames;
struct TJsonText;
struct TJsonArena;
struct TJsonItems;

struct TJsonParseError {
    bool ok = true;
    qint64 offset = -1;  // byte offset into the UTF-8 text, -1 when unknown
    int line = 0;        // 1-based, 0 when unknown
    int column = 0;      // 1-based, in bytes
    QString message;
};

class TJson {
public:
    enum class Type : quint8 { Null, Bool, Int, Double, String, Array, Object };

    TJson();
    TJson(std::nullptr_t);
    TJson(bool value);
    TJson(int value);
    TJson(unsigned value);
    TJson(qint64 value);
    TJson(long value) : TJson(static_cast<qint64>(value)) {}
    TJson(double value);
    TJson(const QString &value);
    TJson(QString &&value);
    TJson(const char *utf8);
    TJson(const TJson &other);
    TJson(TJson &&other) noexcept;
    TJson &operator=(const TJson &other);
    TJson &operator=(TJson &&other) noexcept;
    ~TJson();

    static TJson Array();
    static TJson Object();
    // A string value kept as the UTF-8 text given (well-formed, not checked): it becomes a QString only
    // when read, and is written as it is, without a trip through UTF-16.
    static TJson Utf8String(const QByteArray &utf8);

    // Parses UTF-8 (or UTF-16) text. On malformed input returns null and fills error with where it broke.
    static TJson Parse(const QByteArray &utf8, TJsonParseError *error = nullptr);
    static TJson Parse(const QString &text, TJsonParseError *error = nullptr);
    // Parses and reports success; the value is left null on failure.
    bool TryParse(const QByteArray &utf8, QString *errorText = nullptr);

    Type type() const { return FType; }
    bool IsNull() const { return FType == Type::Null; }
    bool IsBool() const { return FType == Type::Bool; }
    bool IsInt() const { return FType == Type::Int; }
    bool IsDouble() const { return FType == Type::Double; }
    bool IsNumber() const { return FType == Type::Int || FType == Type::Double; }
    bool IsString() const { return FType == Type::String; }
    bool IsArray() const { return FType == Type::Array; }
    bool IsObject() const { return FType == Type::Object; }
    bool IsContainer() const { return FType == Type::Array || FType == Type::Object; }

    // Number of elements or members; 0 for scalars.
    int Count() const;
    bool IsEmpty() const { return Count() == 0; }

    // Element or member value by index; a shared null for an index out of range.
    const TJson &operator[](int index) const;
    const TJson &At(int index) const { return (*this)[index]; }
    TJson &ItemAt(int index);
    // Member name at index (objects), empty for arrays and scalars.
    QString NameAt(int index) const;

    // First member of that name, or nullptr.
    const TJson *Find(const QString &name) const;
    TJson *Find(const QString &name);
    int IndexOf(const QString &name) const;
    bool Contains(const QString &name) const { return IndexOf(name) >= 0; }
    // For each of names its first member, as Find gives it, or nullptr; found has room for names.Count().
    // The members are read once for all the names: an object read for many of its members costs one pass
    // instead of one per name.
    void FindEach(const TJsonNames &names, const TJson **found) const;
    // Member value of that name, or a shared null.
    const TJson &operator[](const QString &name) const;
    const TJson &operator[](const char *name) const { return (*this)[QString::fromUtf8(name)]; }

    // Appends a member (turning a null into an object); a name already present is kept, so names may repeat.
    TJson &Add(const QString &name, const TJson &value);
    TJson &Add(const QString &name, TJson &&value);
    // Appends an element (turning a null into an array).
    TJson &Add(const TJson &value);
    TJson &Add(TJson &&value);
    // Replaces the first member of that name, or appends it.
    TJson &Set(const QString &name, const TJson &value);
    TJson &Set(const QString &name, TJson &&value);
    // Removes the first member of that name; false when absent.
    bool Remove(const QString &name);
    void RemoveAt(int index);
    void Clear();  // empties a container, keeping its type
    void Reset();  // back to null

    // Renames, through the whole tree, each member whose name holds marker (an ASCII character) to
    // rename(name). Values stay where they are, in their order: a parsed tree is not copied.
    void RenameMembers(char marker, QString (*rename)(const QString &));

    // Dotted paths with indexes: "a.b[0].c", "[2].x". Returns nullptr when any step is missing.
    const TJson *ItemByPath(const QString &path) const;
    // Creates every missing step (objects for names, arrays padded with nulls for indexes).
    TJson &ForcePath(const QString &path);

    // Conversions of this value, following its type; the default for null or an unconvertible value.
    bool AsBool(bool def = false) const;
    qint64 AsInt64(qint64 def = 0) const;
    int AsInt(int def = 0) const;
    double AsFloat(double def = 0.0) const;
    QString AsString(const QString &def = QString()) const;

    // Member reads by name (no path interpretation) and by path.
    bool BoolByName(const QString &name, bool def = false) const;
    qint64 IntByName(const QString &name, qint64 def = 0) const;
    double FloatByName(const QString &name, double def = 0.0) const;
    QString ValueByName(const QString &name, const QString &def = QString()) const;
    bool BoolByPath(const QString &path, bool def = false) const;
    qint64 IntByPath(const QString &path, qint64 def = 0) const;
    double FloatByPath(const QString &path, double def = 0.0) const;
    QString ValueByPath(const QString &path, const QString &def = QString()) const;

    // Writing: compact, or indented by two blanks; non-ASCII as it is unless escapeNonAscii.
    QByteArray ToUtf8(bool indent = false, bool escapeNonAscii = false) const;
    QString ToString(bool indent = false, bool escapeNonAscii = false) const;

    // Qt API edges only.
    QJsonValue ToQJsonValue() const;
    static TJson FromQJsonValue(const QJsonValue &value);

    bool operator==(const TJson &other) const;
    bool operator!=(const TJson &other) const { return !(*this == other); }

    // Raw scalar access for code that has checked the type.
    bool BoolValue() const { return FData.b; }
    qint64 IntValue() const { return FData.i; }
    double DoubleValue() const { return FData.d; }
    QString StringValue() const;
    // A string's text as UTF-8, without a round trip through UTF-16 (empty for other values).
    QByteArray StringUtf8() const;
    // A string of a parsed document: its UTF-8 text where the document holds it, not copied, valid while
    // the document lives. False for any other value (a string set from a QString is held as UTF-16).
    bool PeekUtf8(QByteArrayView &text) const;

private:
    friend class TJsonBuilder;
    friend struct TJsonArena;
    friend struct TJsonItems;

    // How the payload is held: inline scalar, own QString, own member list, or inside a parsed document.
    enum class Store : quint8 { Inline, Text, Items, DocText, DocItems };

    void MakeContainer(Type type);
    void Write(QByteArray &out, bool indent, bool escapeNonAscii, int depth) const;
    void Destroy();
    void CopyFrom(const TJson &other);
    void StealFrom(TJson &other);
    void Own();
    // Own, the names of members that hold marker renamed on the way (cached by their UTF-8 text) when
    // rename is given.
    void OwnRenamed(char marker, QString (*rename)(const QString &));
    bool RenameInPlace(char marker, QString (*rename)(const QString &));
    int IndexOfView(QStringView name) const;
    TJson &MutableChild(int index);
    const TJson &Child(int index) const;
    bool NameIs(int index, const QString &name) const;
    bool SameName(int index, const TJson &other, int otherIndex) const;
    QString *TextPtr();
    const QString *TextPtr() const;
    TJsonItems *ItemsPtr();
    const TJsonItems *ItemsPtr() const;

    Type FType = Type::Null;
    Store FStore = Store::Inline;
    // A document value inside a parsed tree: the tree's root keeps its storage alive, so it holds no reference.
    bool FBorrowed = false;
    quint32 FSize = 0;  // DocText: UTF-8 bytes; DocItems: number of children
    union {
        bool b;
        qint64 i;
        double d;
        struct {
            quint64 offset;
            TJsonText *text;
        } str;
        struct {
            TJson *items;
            const quint64 *names;  // offsets of member names in the document's strings; null for arrays
            TJsonArena *arena;
        } node;
        void *raw[3];  // QString or TJsonItems
    } FData{};
};

// Member names read together from objects of one shape (TJson::FindEach), in the order given: made once
// (a static) and kept, since it prepares the names for the one pass over each object.
class TJsonNames {
public:
    explicit TJsonNames(std::initializer_list<QString> names);
    TJsonNames(const TJsonNames &) = delete;
    TJsonNames &operator=(const TJsonNames &) = delete;

    int Count() const { return int(FNames.size()); }
    const QString &Name(int index) const { return FNames[size_t(index)]; }

private:
    friend class TJson;

    struct TEntry {
        quint64 shape;
        QByteArray utf8;
        int index;
        bool alone = false;   // no other entry has its shape
        bool unique = false;  // no other entry has its name
    };
    struct TSlot {
        quint64 shape = 0;
        int first = -1;
    };
    // The first entry of that shape, -1 when no name has it.
    int FirstOfShape(quint64 shape) const;

    std::vector<QString> FNames;
    std::vector<TEntry> FAscii;  // the names of ASCII alone, ordered by shape
    std::vector<TSlot> FSlots;   // the shapes of FAscii, open addressing over a power of two
    quint64 FSerial;             // this set's own number, never another's (the key of FindEach's memo)
};

struct TJsonMember {
    QString name;
    TJson value;
};

// Writes a string as a JSON string literal (with quotes) into out.
void JsonQuote(QByteArray &out, const QString &text, bool escapeNonAscii = false);
