#include "runtime/json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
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
    if (value == 0.0) {
        // "-0" would read back as the integer 0 and write differently the next time.
        out.append('0');
        return;
    }
    char buffer[32];
    // A whole number beyond the 64-bit integers would come out as digits alone, which a reader takes for
    // an integer that does not fit and refuses: such a value is written with an exponent.
    const bool beyondInt64 = std::fabs(value) >= 9223372036854775808.0;
    auto result = beyondInt64 ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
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

// Reads a dotted path step by step in place.
struct TPathCursor {
    QStringView path;
    qsizetype at = 0;
    bool bad = false;  // a malformed index ended the path

    // The next step: a member name (index -1) or an array index (name empty); false at the end.
    bool Next(QStringView &name, int &index)
    {
        while (at < path.size() && path[at] == u'.')
            ++at;
        if (at >= path.size())
            return false;
        if (path[at] == u'[') {
            const qsizetype close = path.indexOf(u']', at + 1);
            bool ok = false;
            index = close < 0 ? -1 : path.mid(at + 1, close - at - 1).trimmed().toInt(&ok);
            if (close < 0 || !ok || index < 0) {
                bad = true;
                return false;
            }
            name = QStringView();
            at = close + 1;
            return true;
        }
        qsizetype end = at;
        while (end < path.size() && path[end] != u'.' && path[end] != u'[')
            ++end;
        name = path.mid(at, end - at);
        index = -1;
        at = end;
        return true;
    }
};

bool SplitPath(const QString &path, std::vector<TPathStep> &steps)
{
    TPathCursor cursor{path};
    QStringView name;
    int index = -1;
    while (cursor.Next(name, index))
        steps.push_back(index >= 0 ? TPathStep{QString(), index, true} : TPathStep{name.toString(), -1, false});
    return !cursor.bad;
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

// Strings of one parsed document: simdjson's string buffer copied once, each string preceded by its
// 4-byte length. Never written after the parse, so values on any thread may share it.
struct TJsonText {
    std::atomic<int> refs{1};
    char *data = nullptr;

    void Ref() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Deref()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    ~TJsonText() { std::free(data); }
};

// Node block of one parsed tree, owned by the tree's root alone. Nodes handed out for writing may stop
// being plain views (dirty); only then must the block destroy its nodes one by one.
struct TJsonArena {
    TJsonText *text;  // one reference
    TJson *nodes = nullptr;
    quint64 *names = nullptr;  // per node: offset of its member name in text
    size_t used = 0;
    size_t capacity;
    bool dirty = false;

    TJsonArena(TJsonText *strings, size_t count) : text(strings), capacity(count)
    {
        nodes = static_cast<TJson *>(std::malloc(std::max<size_t>(count, 1) * sizeof(TJson)));
        names = static_cast<quint64 *>(std::malloc(std::max<size_t>(count, 1) * sizeof(quint64)));
        if (!nodes || !names) {
            std::free(nodes);
            std::free(names);
            throw std::bad_alloc();
        }
        text->Ref();
    }
    TJsonArena(const TJsonArena &) = delete;
    TJsonArena &operator=(const TJsonArena &) = delete;
    ~TJsonArena()
    {
        if (dirty) {
            for (size_t i = 0; i < used; ++i)
                nodes[i].~TJson();
        }
        std::free(nodes);
        std::free(names);
        text->Deref();
    }

    TJson *Take(size_t count)
    {
        if (count > capacity - used)
            qFatal("TJsonArena: node block overrun");
        TJson *block = nodes + used;
        used += count;
        for (size_t i = 0; i < count; ++i)
            new (block + i) TJson();
        return block;
    }

    static size_t CountNodes(const TJson &node)
    {
        size_t count = node.FSize;
        for (quint32 i = 0; i < node.FSize; ++i) {
            const TJson &child = node.FData.node.items[i];
            if (child.FStore == TJson::Store::DocItems && child.FBorrowed)
                count += CountNodes(child);
        }
        return count;
    }

    // Copies the parsed container source (of a block sharing this block's strings) into this block.
    void FillCopy(const TJson &source, TJson &target)
    {
        const quint32 count = source.FSize;
        TJson *block = Take(count);
        target.FType = source.FType;
        target.FStore = TJson::Store::DocItems;
        target.FSize = count;
        target.FData.node.items = block;
        target.FData.node.arena = this;
        target.FData.node.names = nullptr;
        if (source.FData.node.names) {
            quint64 *blockNames = names + (block - nodes);
            if (count)
                std::memcpy(blockNames, source.FData.node.names, count * sizeof(quint64));
            target.FData.node.names = blockNames;
        }
        for (quint32 i = 0; i < count; ++i) {
            const TJson &child = source.FData.node.items[i];
            TJson &slot = block[i];
            if (child.FStore == TJson::Store::Inline || (child.FBorrowed && child.FStore == TJson::Store::DocText)) {
                std::memcpy(static_cast<void *>(&slot), static_cast<const void *>(&child), sizeof(TJson));
            } else if (child.FBorrowed && child.FStore == TJson::Store::DocItems) {
                FillCopy(child, slot);
                slot.FBorrowed = true;
            } else {
                slot.CopyFrom(child);
                dirty = true;
            }
        }
    }
};

// Members of a container built or changed by code. Its elements are moved bitwise when it grows: values
// borrowed from a parsed tree must stay borrowed while they stay inside that tree.
struct TJsonItems {
    TJsonMember *data = nullptr;
    quint32 size = 0;
    quint32 capacity = 0;
    TJsonArena *keep = nullptr;  // a parsed block that members may still borrow from

    void Reserve(quint32 count)
    {
        if (count <= capacity)
            return;
        const quint32 grown = std::max<quint32>({count, capacity * 2, 4});
        void *moved = std::realloc(static_cast<void *>(data), size_t(grown) * sizeof(TJsonMember));
        if (!moved)
            throw std::bad_alloc();
        data = static_cast<TJsonMember *>(moved);
        capacity = grown;
    }
    TJsonMember &Append(const QString &name, TJson &&value)
    {
        Reserve(size + 1);
        TJsonMember *member = new (data + size) TJsonMember{name, std::move(value)};
        ++size;
        return *member;
    }
    void Erase(quint32 index)
    {
        data[index].~TJsonMember();
        std::memmove(static_cast<void *>(data + index), static_cast<const void *>(data + index + 1),
                     size_t(size - index - 1) * sizeof(TJsonMember));
        --size;
    }
    void Clear()
    {
        for (quint32 i = 0; i < size; ++i)
            data[i].~TJsonMember();
        size = 0;
    }
    void Release()
    {
        Clear();
        std::free(static_cast<void *>(data));
        data = nullptr;
        capacity = 0;
        delete keep;
        keep = nullptr;
    }
    void CopyFrom(const TJsonItems &other)
    {
        Reserve(other.size);
        for (quint32 i = 0; i < other.size; ++i) {
            new (data + i) TJsonMember(other.data[i]);
            size = i + 1;
        }
    }
};

static_assert(sizeof(QString) <= 3 * sizeof(void *));
static_assert(sizeof(TJsonItems) <= 3 * sizeof(void *));

namespace {

struct TUtf8 {
    const char *data;
    qsizetype size;
};

// No byte at or above 0x80, looked at eight at a time.
bool IsAscii(const char *data, qsizetype size)
{
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        bits |= word;
    }
    for (; i < size; ++i)
        bits |= uchar(data[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

// A string's text. QString::fromUtf8 drops a leading byte order mark, but inside a JSON string it is a
// character like any other (alone it is the system's mark of a value that is not set): it is kept.
QString Utf8Text(const char *data, qsizetype size)
{
    // Most strings of a reply are short and ASCII alone (ids, amounts, times, codes): widened here into
    // a text of their size, they skip the converter's set-up. Anything else (a mark among it) goes on.
    if (size > 0 && size <= 64 && IsAscii(data, size)) {
        QString text(size, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < size; ++i)
            out[i] = char16_t(uchar(data[i]));
        return text;
    }
    qsizetype marks = 0;
    while (size - 3 * marks >= 3 && std::memcmp(data + 3 * marks, "\xEF\xBB\xBF", 3) == 0)
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(data, size);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(data + 3 * marks, size - 3 * marks);
}

// A member name of a parsed tree is an offset into the document's strings, or, with this bit set, the
// address of a renamed name kept for the life of the process (see RenameInPlace).
// The bits above the offset (or address) tell enough of a name of ASCII alone, its length and first
// byte, that a lookup passes most names of an object without reading them.
constexpr quint64 InternedName = quint64(1) << 63;
constexpr quint64 AsciiName = quint64(1) << 62;
constexpr int NameLengthShift = 56;  // 6 bits: the length, 63 for 63 and more
constexpr int NameFirstShift = 48;   // 8 bits: the first byte, 0 when empty
constexpr quint64 NameWhere = (quint64(1) << NameFirstShift) - 1;
constexpr quint64 NameShape = ~NameWhere & ~InternedName;

quint64 ShapeOfAscii(qsizetype size, uint first)
{
    return AsciiName | (quint64(std::min<qsizetype>(size, 63)) << NameLengthShift) | (quint64(first & 0xFF) << NameFirstShift);
}

// The shape bits of a name's UTF-8 text; 0 beyond ASCII. Every member name of every parse passes here, so
// the bytes are looked at eight at a time.
quint64 NameShapeOf(const char *data, size_t size)
{
    // The last word (or half word) overlaps the one before rather than going byte by byte.
    quint64 bits = 0;
    if (size >= 8) {
        for (size_t i = 0; i + 8 < size; i += 8) {
            quint64 word;
            std::memcpy(&word, data + i, 8);
            bits |= word;
        }
        quint64 last;
        std::memcpy(&last, data + size - 8, 8);
        bits |= last;
    } else if (size >= 4) {
        quint32 head, tail;
        std::memcpy(&head, data, 4);
        std::memcpy(&tail, data + size - 4, 4);
        bits = head | tail;
    } else {
        for (size_t i = 0; i < size; ++i)
            bits |= uchar(data[i]);
    }
    if (bits & 0x8080808080808080ull)
        return 0;
    return ShapeOfAscii(qsizetype(size), size ? uchar(data[0]) : 0);
}

TUtf8 RawName(const TJsonText *text, quint64 offset)
{
    const char *data = (offset & InternedName) ? reinterpret_cast<const char *>(uintptr_t(offset & NameWhere))
                                               : text->data + (offset & NameWhere);
    quint32 size = 0;
    std::memcpy(&size, data - sizeof(quint32), sizeof(quint32));
    return {data, qsizetype(size)};
}

// Whether size bytes at a and at b are the same, compared in words: member names are a few to a few
// dozen bytes, and a call to memcmp per name costs more than the comparison.
Q_ALWAYS_INLINE bool SameBytes(const char *a, const char *b, size_t size)
{
    auto word = [](const char *at) {
        quint64 value;
        std::memcpy(&value, at, 8);
        return value;
    };
    auto half = [](const char *at) {
        quint32 value;
        std::memcpy(&value, at, 4);
        return value;
    };
    if (size >= 8) {
        for (size_t i = 0; i + 8 < size; i += 8)
            if (word(a + i) != word(b + i))
                return false;
        return word(a + size - 8) == word(b + size - 8);
    }
    if (size >= 4)
        return half(a) == half(b) && half(a + size - 4) == half(b + size - 4);
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool SameUtf8(TUtf8 a, TUtf8 b)
{
    return a.size == b.size && SameBytes(a.data, b.data, size_t(a.size));
}

// Compares a name with UTF-8 text without converting in the common all-ASCII case.
bool EqualsUtf8(QStringView text, TUtf8 utf8)
{
    const qsizetype size = text.size();
    if (utf8.size < size || utf8.size > 3 * size + 3)
        return false;
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    if (utf8.size == size) {
        for (qsizetype i = 0; i < size; ++i) {
            const uchar c = uchar(utf8.data[i]);
            if (c >= 0x80 || c != units[i])
                return false;
        }
        return true;
    }
    // The lengths differ, so only text beyond ASCII can match; an ASCII start maps unit for unit.
    for (qsizetype i = 0; i < utf8.size; ++i) {
        const uchar c = uchar(utf8.data[i]);
        if (c >= 0x80)
            return text == Utf8Text(utf8.data, utf8.size);
        if (i >= size || c != units[i])
            return false;
    }
    return false;
}

// Room at the end of a byte array, written through a pointer: a quoted text is many short pieces (the
// runs between escapes, the escapes themselves), and an append each would take Qt's whole insert path.
// The array is cut back to what was written when the writer goes.
class TRoomWriter {
public:
    explicit TRoomWriter(QByteArray &out) : FOut(out), FAt(out.size()) {}
    ~TRoomWriter() { FOut.resize(FAt); }
    TRoomWriter(const TRoomWriter &) = delete;
    TRoomWriter &operator=(const TRoomWriter &) = delete;

    // A pointer to at least n bytes of room after what was written (the array grows geometrically).
    char *Room(qsizetype n)
    {
        if (FOut.size() - FAt < n)
            FOut.resize(FAt + n);
        return FOut.data() + FAt;
    }
    // What was written, up to end (a pointer into the last room given).
    void Done(const char *end)
    {
        Q_ASSERT(end <= FOut.constData() + FOut.size());
        FAt = end - FOut.constData();
    }

private:
    QByteArray &FOut;
    qsizetype FAt;
};

// A text is quoted a piece at a time, with room for the most its piece can take: 6 bytes a unit or a byte
// (an escape), and what a character begun at the piece's end writes past it and the closing quote.
constexpr qsizetype QuotePiece = 1024;
constexpr qsizetype QuoteSlack = 16;

qsizetype QuoteRoom(qsizetype units)
{
    return 6 * units + QuoteSlack;
}

// Writes a text of size units between quotes: write(writer, p, i, end) writes the units from i up to end
// (going on past end to finish a character it began) at p, moves i past them and returns where it stopped.
template <typename TWrite>
void QuoteInPieces(QByteArray &out, qsizetype size, TWrite write)
{
    TRoomWriter writer(out);
    char *p = writer.Room(QuoteRoom(std::min(size, QuotePiece)));
    *p++ = '"';
    for (qsizetype i = 0; i < size;) {
        const qsizetype end = std::min(size, i + QuotePiece);
        if (i > 0) {
            writer.Done(p);
            p = writer.Room(QuoteRoom(end - i));
        }
        p = write(writer, p, i, end);
    }
    *p++ = '"';
    writer.Done(p);
}

char *PutEscape(char *p, char16_t c)
{
    static const char hex[] = "0123456789abcdef";
    p[0] = '\\';
    p[1] = 'u';
    p[2] = hex[(c >> 12) & 15];
    p[3] = hex[(c >> 8) & 15];
    p[4] = hex[(c >> 4) & 15];
    p[5] = hex[c & 15];
    return p + 6;
}

// The letter of the short escape of an ASCII character (n for a line feed), 0 for one written as \u00XX.
struct TEscapeLetters {
    char letter[128] = {};
    constexpr TEscapeLetters()
    {
        letter[int('"')] = '"';
        letter[int('\\')] = '\\';
        letter[int('\b')] = 'b';
        letter[int('\f')] = 'f';
        letter[int('\n')] = 'n';
        letter[int('\r')] = 'r';
        letter[int('\t')] = 't';
    }
};
constexpr TEscapeLetters EscapeLetters;

// The escape of an ASCII character that may not stand for itself: a quote, a backslash, a control.
inline char *PutAsciiEscape(char *p, char16_t c)
{
    const char letter = EscapeLetters.letter[c];
    if (!letter)
        return PutEscape(p, c);
    p[0] = '\\';
    p[1] = letter;
    return p + 2;
}

// Per byte of UTF-8: whether it may not stand for itself in a string literal (a control, the quote, the
// backslash; every byte beyond ASCII too when that is escaped). A look-up keeps the scan of long runs to
// one test a byte.
struct TEscapedBytes {
    // Text beyond ASCII written as it is, or escaped.
    bool asIs[256] = {}, asciiOnly[256] = {};
    constexpr TEscapedBytes()
    {
        for (int c = 0; c < 256; ++c) {
            asIs[c] = c < 0x20 || c == '"' || c == '\\';
            asciiOnly[c] = asIs[c] || c >= 0x80;
        }
    }
};
constexpr TEscapedBytes EscapedBytes;

// Same output as JsonQuote of the string the UTF-8 text stands for.
void JsonQuoteUtf8(QByteArray &out, TUtf8 text, bool escapeNonAscii)
{
    const uchar *data = reinterpret_cast<const uchar *>(text.data);
    const qsizetype size = text.size;
    const bool *escaped = escapeNonAscii ? EscapedBytes.asciiOnly : EscapedBytes.asIs;
    QuoteInPieces(out, size, [&](TRoomWriter &, char *p, qsizetype &i, qsizetype end) {
        while (i < end) {
            // A run of bytes that stand for themselves, copied at once.
            qsizetype run = i;
            while (run < end && !escaped[data[run]])
                ++run;
            if (run > i) {
                std::memcpy(p, data + i, size_t(run - i));
                p += run - i;
                i = run;
                if (i == end)
                    break;
            }
            const uchar c = data[i];
            if (c < 0x80) {
                p = PutAsciiEscape(p, c);
                ++i;
                continue;
            }
            char32_t code = 0;
            int extra = 0;
            if (c >= 0xF0) {
                code = c & 0x07;
                extra = 3;
            } else if (c >= 0xE0) {
                code = c & 0x0F;
                extra = 2;
            } else {
                code = c & 0x1F;
                extra = 1;
            }
            for (int k = 0; k < extra && i + 1 < size; ++k)
                code = (code << 6) | (data[++i] & 0x3F);
            if (code >= 0x10000) {
                code -= 0x10000;
                p = PutEscape(p, char16_t(0xD800 + (code >> 10)));
                p = PutEscape(p, char16_t(0xDC00 + (code & 0x3FF)));
            } else {
                p = PutEscape(p, char16_t(code));
            }
            ++i;
        }
        return p;
    });
}

} // namespace

// Builds a parsed tree from simdjson's DOM straight into one node block: strings and member names stay
// offsets into the document's copied string buffer.
class TJsonBuilder {
public:
    TJsonArena *arena = nullptr;
    const char *base = nullptr;
    size_t end = 0;

    void Build(simdjson::dom::element element, TJson &out)
    {
        using simdjson::dom::element_type;
        switch (element.type()) {
        case element_type::NULL_VALUE:
            break;
        case element_type::BOOL:
            out.FType = TJson::Type::Bool;
            out.FData.b = bool(element.get_bool().value_unsafe());
            break;
        case element_type::INT64:
            out.FType = TJson::Type::Int;
            out.FData.i = element.get_int64().value_unsafe();
            break;
        case element_type::UINT64:
            out.FType = TJson::Type::Double;
            out.FData.d = double(element.get_uint64().value_unsafe());
            break;
        case element_type::DOUBLE:
            out.FType = TJson::Type::Double;
            out.FData.d = element.get_double().value_unsafe();
            break;
        case element_type::STRING: {
            const std::string_view text = element.get_string().value_unsafe();
            const size_t offset = size_t(text.data() - base);
            end = std::max(end, offset + text.size());
            out.FType = TJson::Type::String;
            out.FStore = TJson::Store::DocText;
            out.FBorrowed = true;
            out.FSize = quint32(text.size());
            out.FData.str.offset = offset;
            out.FData.str.text = arena->text;
            break;
        }
        case element_type::ARRAY: {
            simdjson::dom::array array = element.get_array().value_unsafe();
            size_t count = array.size();
            if (count >= 0xFFFFFF) {  // simdjson's count saturates there
                count = 0;
                for (simdjson::dom::element child : array) {
                    (void)child;
                    ++count;
                }
            }
            TJson *block = arena->Take(count);
            out.FType = TJson::Type::Array;
            out.FStore = TJson::Store::DocItems;
            out.FBorrowed = true;
            out.FSize = quint32(count);
            out.FData.node.items = block;
            out.FData.node.names = nullptr;
            out.FData.node.arena = arena;
            for (simdjson::dom::element child : array)
                Build(child, *block++);
            break;
        }
        case element_type::OBJECT: {
            simdjson::dom::object object = element.get_object().value_unsafe();
            size_t count = object.size();
            if (count >= 0xFFFFFF) {
                count = 0;
                for (simdjson::dom::key_value_pair field : object) {
                    (void)field;
                    ++count;
                }
            }
            TJson *block = arena->Take(count);
            quint64 *names = arena->names + (block - arena->nodes);
            out.FType = TJson::Type::Object;
            out.FStore = TJson::Store::DocItems;
            out.FBorrowed = true;
            out.FSize = quint32(count);
            out.FData.node.items = block;
            out.FData.node.names = names;
            out.FData.node.arena = arena;
            for (simdjson::dom::key_value_pair field : object) {
                const size_t offset = size_t(field.key.data() - base);
                end = std::max(end, offset + field.key.size());
                *names++ = offset | NameShapeOf(field.key.data(), field.key.size());
                Build(field.value, *block++);
            }
            break;
        }
        }
    }
};

QString *TJson::TextPtr() { return std::launder(reinterpret_cast<QString *>(FData.raw)); }
const QString *TJson::TextPtr() const { return std::launder(reinterpret_cast<const QString *>(FData.raw)); }
TJsonItems *TJson::ItemsPtr() { return std::launder(reinterpret_cast<TJsonItems *>(FData.raw)); }
const TJsonItems *TJson::ItemsPtr() const { return std::launder(reinterpret_cast<const TJsonItems *>(FData.raw)); }

TJson::TJson() = default;
TJson::TJson(std::nullptr_t) {}
TJson::TJson(bool value) : FType(Type::Bool) { FData.b = value; }
TJson::TJson(int value) : FType(Type::Int) { FData.i = value; }
TJson::TJson(unsigned value) : FType(Type::Int) { FData.i = value; }
TJson::TJson(qint64 value) : FType(Type::Int) { FData.i = value; }
TJson::TJson(double value) : FType(Type::Double) { FData.d = value; }
TJson::TJson(const QString &value) : FType(Type::String), FStore(Store::Text) { new (FData.raw) QString(value); }
TJson::TJson(QString &&value) : FType(Type::String), FStore(Store::Text) { new (FData.raw) QString(std::move(value)); }
TJson::TJson(const char *utf8) : FType(Type::String), FStore(Store::Text)
{
    new (FData.raw) QString(Utf8Text(utf8, qsizetype(std::strlen(utf8))));
}

TJson::TJson(const TJson &other) { CopyFrom(other); }

TJson::TJson(TJson &&other) noexcept { StealFrom(other); }

TJson &TJson::operator=(const TJson &other)
{
    if (this != &other) {
        TJson copy(other);
        Destroy();
        StealFrom(copy);
    }
    return *this;
}

TJson &TJson::operator=(TJson &&other) noexcept
{
    if (this != &other) {
        TJson moved(std::move(other));
        Destroy();
        StealFrom(moved);
    }
    return *this;
}

TJson::~TJson() { Destroy(); }

void TJson::Destroy()
{
    switch (FStore) {
    case Store::Inline:
        break;
    case Store::Text:
        TextPtr()->~QString();
        break;
    case Store::Items:
        ItemsPtr()->Release();
        break;
    case Store::DocText:
        if (!FBorrowed)
            FData.str.text->Deref();
        break;
    case Store::DocItems:
        if (!FBorrowed)
            delete FData.node.arena;
        break;
    }
    FType = Type::Null;
    FStore = Store::Inline;
    FBorrowed = false;
    FSize = 0;
    FData.raw[0] = FData.raw[1] = FData.raw[2] = nullptr;
}

// Fills a null value with an independent copy of other.
void TJson::CopyFrom(const TJson &other)
{
    switch (other.FStore) {
    case Store::Inline:
        FData = other.FData;
        break;
    case Store::Text:
        new (FData.raw) QString(*other.TextPtr());
        break;
    case Store::Items: {
        TJsonItems *items = new (FData.raw) TJsonItems();
        FStore = Store::Items;
        FType = other.FType;
        items->CopyFrom(*other.ItemsPtr());
        return;
    }
    case Store::DocText:
        FData.str = other.FData.str;
        FSize = other.FSize;
        FData.str.text->Ref();
        break;
    case Store::DocItems: {
        auto *arena = new TJsonArena(other.FData.node.arena->text, TJsonArena::CountNodes(other));
        arena->FillCopy(other, *this);
        FBorrowed = false;
        return;
    }
    }
    FType = other.FType;
    FStore = other.FStore;
}

// Fills a null value with other's contents and leaves other null. A value borrowed from a parsed tree
// cannot leave that tree, so it is copied instead.
void TJson::StealFrom(TJson &other)
{
    if (other.FBorrowed) {
        CopyFrom(other);
    } else {
        std::memcpy(static_cast<void *>(this), static_cast<const void *>(&other), sizeof(TJson));
    }
    other.FType = Type::Null;
    other.FStore = Store::Inline;
    other.FBorrowed = false;
    other.FSize = 0;
    other.FData.raw[0] = other.FData.raw[1] = other.FData.raw[2] = nullptr;
}

// Turns a parsed container into an own member list before its structure changes.
void TJson::Own()
{
    OwnRenamed(0, nullptr);
}

TJson &TJson::MutableChild(int index)
{
    if (FStore == Store::DocItems) {
        FData.node.arena->dirty = true;
        return FData.node.items[index];
    }
    return ItemsPtr()->data[index].value;
}

const TJson &TJson::Child(int index) const
{
    if (FStore == Store::DocItems)
        return FData.node.items[index];
    return ItemsPtr()->data[index].value;
}

namespace {

struct TUtf8Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A quick hash of a member name for the recent names of PerThreadName: its length and its first and last
// eight bytes.
size_t QuickNameHash(TUtf8 raw)
{
    const size_t size = size_t(raw.size);
    quint64 head = 0, tail = 0;
    if (size >= 8) {
        std::memcpy(&head, raw.data, 8);
        std::memcpy(&tail, raw.data + size - 8, 8);
    } else {
        std::memcpy(&head, raw.data, size);
    }
    const quint64 mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ (size * 0x165667B19E3779F9ull);
    return size_t(mixed >> 40);
}

// What make gives for a member name, by its UTF-8 text, per thread and renaming (one cache for each
// kind of value): the same few dozen names come back in every reply. The names met last are kept in a
// small table in front of the map, looked up by a quick hash of the name and told by its bytes.
template <class T, class Make>
const T &PerThreadName(TUtf8 raw, char marker, QString (*rename)(const QString &), Make make)
{
    struct TRecent {
        std::string name;
        const T *value = nullptr;
    };
    struct TCache {
        char marker = 0;
        QString (*rename)(const QString &) = nullptr;
        std::unordered_map<std::string, T, TUtf8Hash, std::equal_to<>> names;
        std::array<TRecent, 256> recent;
    };
    thread_local TCache cache;
    if (cache.marker != marker || cache.rename != rename || cache.names.size() > 4096) {
        cache.names.clear();
        cache.recent.fill(TRecent());
        cache.marker = marker;
        cache.rename = rename;
    }
    const std::string_view key(raw.data, size_t(raw.size));
    TRecent &recent = cache.recent[QuickNameHash(raw) % cache.recent.size()];
    if (recent.value && recent.name.size() == key.size() && SameBytes(recent.name.data(), key.data(), key.size()))
        return *recent.value;
    auto found = cache.names.find(key);
    if (found == cache.names.end())
        found = cache.names.emplace(std::string(key), make()).first;
    // The map's values stay where they are until it is cleared, and the table with it.
    recent.name.assign(key);
    recent.value = &found->second;
    return found->second;
}

// Member names by their UTF-8 text, renamed where they hold the marker: a shared QString costs no
// allocation.
const QString &CachedName(TUtf8 raw, char marker, QString (*rename)(const QString &))
{
    return PerThreadName<QString>(raw, marker, rename, [&] {
        QString name = Utf8Text(raw.data, raw.size);
        if (std::memchr(raw.data, marker, size_t(raw.size)))
            name = rename(name);
        return name;
    });
}

} // namespace

namespace {

// Renamed member names as a parsed tree stores its own: the UTF-8 text after a 4-byte length, ended by
// a zero. They are kept for the life of the process, shared by every thread, so that renaming a parsed
// tree only swaps its name offsets; the few dozen names of a marketplace's replies are made once. A
// runaway number of names (keys that are data) stops the pool, and trees are then renamed the slow way.
class TInternedNames {
public:
    static constexpr size_t MaxBytes = size_t(4) << 20;

    // The stored form of name, nullptr once the pool is full.
    const char *Intern(const QByteArray &name)
    {
        std::lock_guard lock(FLock);
        const std::string_view key(name.constData(), size_t(name.size()));
        if (const auto found = FNames.find(key); found != FNames.end())
            return found->second;
        if (FBytes + size_t(name.size()) > MaxBytes)
            return nullptr;
        auto *block = static_cast<char *>(std::malloc(sizeof(quint32) + size_t(name.size()) + 1));
        if (!block)
            return nullptr;
        const quint32 size = quint32(name.size());
        std::memcpy(block, &size, sizeof size);
        std::memcpy(block + sizeof size, name.constData(), size);
        block[sizeof size + size] = '\0';
        FBytes += sizeof size + size + 1;
        const char *stored = block + sizeof size;
        FNames.emplace(std::string(key), stored);
        return stored;
    }

private:
    std::mutex FLock;
    std::unordered_map<std::string, const char *, TUtf8Hash, std::equal_to<>> FNames;
    size_t FBytes = 0;
};

TInternedNames &InternedNames()
{
    static TInternedNames *names = new TInternedNames;  // never freed: trees on any thread point into it
    return *names;
}

// The stored name of raw renamed; 0 when the name cannot be stored so.
quint64 RenamedName(TUtf8 raw, char marker, QString (*rename)(const QString &))
{
    return PerThreadName<quint64>(raw, marker, rename, [&]() -> quint64 {
        const QString &renamed = CachedName(raw, marker, rename);
        const QByteArray utf8 = renamed.toUtf8();
        // Only a name that reads back as it was written (no unpaired surrogates) can stand as UTF-8.
        if (Utf8Text(utf8.constData(), utf8.size()) != renamed)
            return 0;
        const char *name = InternedNames().Intern(utf8);
        return name ? quint64(uintptr_t(name)) | InternedName | NameShapeOf(utf8.constData(), size_t(utf8.size())) : 0;
    });
}

} // namespace

// Renames the members of a parsed object that hold marker by pointing its names at their renamed forms;
// false, with nothing changed, when some name cannot be stored so.
bool TJson::RenameInPlace(char marker, QString (*rename)(const QString &))
{
    TJsonArena *arena = FData.node.arena;
    quint64 *names = const_cast<quint64 *>(FData.node.names);
    // The objects of one reply kind come with the same names in the same order (every trade, every
    // line): the changes made to the last few such objects are kept with their names, so an object
    // named as one of them is renamed by comparing its names' bytes and copying the changes.
    struct TMemo {
        char marker = 0;
        QString (*rename)(const QString &) = nullptr;
        std::string names;            // each name's bytes after its 4-byte length
        std::vector<std::pair<quint32, quint64>> changes;
        quint32 count = 0;
    };
    thread_local std::array<TMemo, 16> memos;
    const TUtf8 first = FSize ? RawName(arena->text, names[0]) : TUtf8{"", 0};
    TMemo &memo = memos[(FSize * 31 + quint32(first.size) * 7 + (first.size ? uchar(first.data[0]) : 0u)) % memos.size()];
    if (memo.marker == marker && memo.rename == rename && memo.count == FSize) {
        const char *at = memo.names.data();
        const char *end = at + memo.names.size();
        quint32 i = 0;
        for (; i < FSize; ++i) {
            const TUtf8 name = RawName(arena->text, names[i]);
            quint32 size;
            if (end - at < qsizetype(sizeof size))
                break;
            std::memcpy(&size, at, sizeof size);
            at += sizeof size;
            if (size != quint32(name.size) || end - at < qsizetype(size) || !SameBytes(at, name.data, size))
                break;
            at += size;
        }
        if (i == FSize && at == end) {
            for (const auto &[index, stored] : memo.changes)
                names[index] = stored;
            return true;
        }
    }
    thread_local std::vector<std::pair<quint32, quint64>> changes;
    changes.clear();
    for (quint32 i = 0; i < FSize; ++i) {
        const TUtf8 name = RawName(arena->text, names[i]);
        if (!std::memchr(name.data, marker, size_t(name.size)))
            continue;
        const quint64 stored = RenamedName(name, marker, rename);
        if (!stored)
            return false;
        changes.emplace_back(i, stored);
    }
    memo.marker = marker;
    memo.rename = rename;
    memo.count = FSize;
    memo.names.clear();
    for (quint32 i = 0; i < FSize; ++i) {
        const TUtf8 name = RawName(arena->text, names[i]);
        const quint32 size = quint32(name.size);
        memo.names.append(reinterpret_cast<const char *>(&size), sizeof size);
        memo.names.append(name.data, size_t(name.size));
    }
    memo.changes = changes;
    for (const auto &[index, stored] : changes)
        names[index] = stored;
    return true;
}

void TJson::OwnRenamed(char marker, QString (*rename)(const QString &))
{
    if (FStore != Store::DocItems)
        return;
    TJsonArena *arena = FData.node.arena;
    TJson *children = FData.node.items;
    const quint64 *names = FData.node.names;
    const quint32 count = FSize;
    TJsonItems items;
    items.Reserve(count + 1);
    for (quint32 i = 0; i < count; ++i) {
        TJsonMember *member = items.data + i;
        if (!names) {
            new (&member->name) QString();
        } else {
            const TUtf8 name = RawName(arena->text, names[i]);
            new (&member->name) QString(rename ? CachedName(name, marker, rename) : Utf8Text(name.data, name.size));
        }
        std::memcpy(static_cast<void *>(&member->value), static_cast<const void *>(children + i), sizeof(TJson));
        new (children + i) TJson();
    }
    items.size = count;
    if (FBorrowed)
        arena->dirty = true;
    else
        items.keep = arena;
    FStore = Store::Items;
    FBorrowed = false;
    FSize = 0;
    new (FData.raw) TJsonItems(items);
}

bool TJson::NameIs(int index, const QString &name) const
{
    if (FStore == Store::DocItems) {
        const TUtf8 raw = RawName(FData.node.arena->text, FData.node.names[index]);
        return EqualsUtf8(name, raw);
    }
    return ItemsPtr()->data[index].name == name;
}

bool TJson::SameName(int index, const TJson &other, int otherIndex) const
{
    if (FStore == Store::DocItems && other.FStore == Store::DocItems) {
        const TUtf8 a = RawName(FData.node.arena->text, FData.node.names[index]);
        const TUtf8 b = RawName(other.FData.node.arena->text, other.FData.node.names[otherIndex]);
        return SameUtf8(a, b);
    }
    return NameAt(index) == other.NameAt(otherIndex);
}

QString TJson::StringValue() const
{
    if (FStore == Store::Text)
        return *TextPtr();
    if (FStore == Store::DocText)
        return Utf8Text(FData.str.text->data + FData.str.offset, qsizetype(FSize));
    return QString();
}

bool TJson::PeekUtf8(QByteArrayView &text) const
{
    if (FStore != Store::DocText)
        return false;
    text = QByteArrayView(FData.str.text->data + FData.str.offset, qsizetype(FSize));
    return true;
}

QByteArray TJson::StringUtf8() const
{
    if (FStore == Store::DocText)
        return QByteArray(FData.str.text->data + FData.str.offset, qsizetype(FSize));
    if (FStore == Store::Text)
        return TextPtr()->toUtf8();
    return QByteArray();
}

void TJson::RenameMembers(char marker, QString (*rename)(const QString &))
{
    if (!IsContainer())
        return;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        // A child changes only when it is renamed itself, and then turns into an own list (Own), which
        // tells the parsed block; a child left as it is stays a plain view.
        TJson &child = const_cast<TJson &>(Child(i));
        if (child.IsContainer())
            child.RenameMembers(marker, rename);
    }
    if (FType != Type::Object)
        return;
    for (int i = 0; i < count; ++i) {
        bool marked;
        if (FStore == Store::DocItems) {
            const TUtf8 name = RawName(FData.node.arena->text, FData.node.names[i]);
            marked = std::memchr(name.data, marker, size_t(name.size)) != nullptr;
        } else {
            marked = ItemsPtr()->data[i].name.contains(QLatin1Char(marker));
        }
        if (!marked)
            continue;
        if (FStore == Store::DocItems) {
            if (!RenameInPlace(marker, rename))
                OwnRenamed(marker, rename);
            return;
        }
        QString &name = ItemsPtr()->data[i].name;
        name = rename(name);
    }
}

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

TJson TJson::Utf8String(const QByteArray &utf8)
{
    auto *text = new TJsonText;
    text->data = static_cast<char *>(std::malloc(std::max<size_t>(size_t(utf8.size()), 1)));
    if (!text->data) {
        delete text;
        throw std::bad_alloc();
    }
    std::memcpy(text->data, utf8.constData(), size_t(utf8.size()));
    TJson json;
    json.FType = Type::String;
    json.FStore = Store::DocText;
    json.FSize = quint32(utf8.size());
    json.FData.str.offset = 0;
    json.FData.str.text = text;
    return json;
}

void TJson::MakeContainer(Type type)
{
    Destroy();
    FType = type;
    FStore = Store::Items;
    new (FData.raw) TJsonItems();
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
        // Every value but the root takes at least one word of simdjson's tape: a bound for the block.
        const size_t tapeWords = size_t(parser.doc.tape[0] & simdjson::internal::JSON_VALUE_MASK) + 1;
        auto *text = new TJsonText;
        TJsonArena *arena = nullptr;
        try {
            arena = new TJsonArena(text, tapeWords);
        } catch (...) {
            text->Deref();
            throw;
        }
        text->Deref();  // the block holds it now
        TJsonBuilder builder;
        builder.arena = arena;
        builder.base = reinterpret_cast<const char *>(parser.doc.string_buf.get());
        builder.Build(root, result);
        text->data = static_cast<char *>(std::malloc(std::max<size_t>(builder.end, 1)));
        if (!text->data) {
            delete arena;
            throw std::bad_alloc();
        }
        if (builder.end)
            std::memcpy(text->data, builder.base, builder.end);
        result.FBorrowed = false;
        if (result.FStore == Store::DocText) {
            text->Ref();
            delete arena;
        } else if (result.FStore != Store::DocItems) {
            delete arena;
        }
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
    if (FStore == Store::Items)
        return int(ItemsPtr()->size);
    if (FStore == Store::DocItems)
        return int(FSize);
    return 0;
}

const TJson &TJson::operator[](int index) const
{
    if (index < 0 || index >= Count())
        return SharedNull();
    return Child(index);
}

TJson &TJson::ItemAt(int index)
{
    Q_ASSERT(index >= 0 && index < Count());
    return MutableChild(index);
}

QString TJson::NameAt(int index) const
{
    if (FType != Type::Object || index < 0 || index >= Count())
        return QString();
    if (FStore == Store::DocItems) {
        const TUtf8 name = RawName(FData.node.arena->text, FData.node.names[index]);
        return Utf8Text(name.data, name.size);
    }
    return ItemsPtr()->data[index].name;
}

int TJson::IndexOf(const QString &name) const
{
    return IndexOfView(name);
}

int TJson::IndexOfView(QStringView name) const
{
    if (FType != Type::Object)
        return -1;
    if (FStore == Store::Items) {
        const TJsonItems *items = ItemsPtr();
        for (quint32 i = 0; i < items->size; ++i) {
            const QString &own = items->data[i].name;
            if (own.size() == name.size() && QStringView(own) == name)
                return int(i);
        }
        return -1;
    }
    if (FStore == Store::DocItems) {
        const TJsonText *text = FData.node.arena->text;
        const qsizetype size = name.size();
        bool ascii = true;
        for (const QChar c : name)
            ascii = ascii && c.unicode() < 0x80;
        const quint64 shape = ascii ? ShapeOfAscii(size, size ? name[0].unicode() : 0) : 0;
        for (quint32 i = 0; i < FSize; ++i) {
            const quint64 offset = FData.node.names[i];
            // A name of ASCII alone matches only a text of ASCII of its length and first character.
            if ((offset & AsciiName) && (offset & NameShape) != shape)
                continue;
            if (EqualsUtf8(name, RawName(text, offset)))
                return int(i);
        }
    }
    return -1;
}

const TJson *TJson::Find(const QString &name) const
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &Child(index);
}

TJson *TJson::Find(const QString &name)
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &MutableChild(index);
}

TJsonNames::TJsonNames(std::initializer_list<QString> names) : FNames(names)
{
    for (int i = 0; i < Count(); ++i) {
        const QString &name = FNames[size_t(i)];
        bool ascii = true;
        for (const QChar c : name)
            ascii = ascii && c.unicode() < 0x80;
        // A name beyond ASCII is looked up the way Find looks it up (FindEach).
        if (ascii)
            FAscii.push_back({ShapeOfAscii(name.size(), name.isEmpty() ? 0 : name[0].unicode()), name.toLatin1(), i});
    }
    std::stable_sort(FAscii.begin(), FAscii.end(), [](const TEntry &a, const TEntry &b) { return a.shape < b.shape; });
    for (size_t e = 0; e < FAscii.size(); ++e) {
        FAscii[e].alone = (e == 0 || FAscii[e - 1].shape != FAscii[e].shape)
                          && (e + 1 == FAscii.size() || FAscii[e + 1].shape != FAscii[e].shape);
        FAscii[e].unique = true;
        for (size_t other = 0; other < FAscii.size(); ++other)
            if (other != e && FAscii[other].utf8 == FAscii[e].utf8)
                FAscii[e].unique = false;
    }
    static std::atomic<quint64> serials{0};
    FSerial = ++serials;
    size_t size = 8;
    while (size < 2 * FAscii.size())
        size *= 2;
    FSlots.resize(size);
    for (size_t e = 0; e < FAscii.size(); ++e) {
        if (e > 0 && FAscii[e].shape == FAscii[e - 1].shape)
            continue;
        size_t at = size_t(FAscii[e].shape >> NameFirstShift) * 0x9E3779B1u & (size - 1);
        while (FSlots[at].first >= 0)
            at = (at + 1) & (size - 1);
        FSlots[at] = {FAscii[e].shape, int(e)};
    }
}

int TJsonNames::FirstOfShape(quint64 shape) const
{
    const size_t mask = FSlots.size() - 1;
    for (size_t at = size_t(shape >> NameFirstShift) * 0x9E3779B1u & mask;; at = (at + 1) & mask) {
        const TSlot &slot = FSlots[at];
        if (slot.first < 0 || slot.shape == shape)
            return slot.first;
    }
}

void TJson::FindEach(const TJsonNames &names, const TJson **found) const
{
    const int count = names.Count();
    std::fill(found, found + count, nullptr);
    if (FType != Type::Object)
        return;
    if (FStore != Store::DocItems) {
        for (int k = 0; k < count; ++k)
            found[k] = Find(names.Name(k));
        return;
    }
    // Find's rule, member by member: a member named in ASCII alone can be only a name of its shape, and
    // is told by its bytes; any other member is compared with every name as Find compares.
    // Objects read for one set of names mostly come with the same members in the same order (the trades of
    // a reply, the lines of a trade), so what the shape of the member at each position led to last time is
    // kept per thread: a member of the same shape there is then told without looking its shape up. A step
    // is only a hint; a name it points at is still compared byte for byte.
    struct TStep {
        quint64 shape = 0;  // no member's: a name's shape has the ASCII bit
        int entry = -2;     // the entry (of a name given once) it was, -1 when no name has the shape, -2 unknown
    };
    struct TMemo {
        quint64 serial = 0;
        std::vector<TStep> steps;
    };
    thread_local std::array<TMemo, 16> memos;
    TMemo &memo = memos[names.FSerial % memos.size()];
    if (memo.serial != names.FSerial) {
        memo.serial = names.FSerial;
        memo.steps.clear();
    }
    if (memo.steps.size() < FSize)
        memo.steps.resize(FSize);
    const TJsonText *text = FData.node.arena->text;
    int missing = count;
    for (quint32 i = 0; i < FSize && missing > 0; ++i) {
        const quint64 offset = FData.node.names[i];
        const TUtf8 raw = RawName(text, offset);
        if (offset & AsciiName) {
            const quint64 shape = offset & NameShape;
            TStep &step = memo.steps[i];
            if (step.shape == shape) {
                if (step.entry == -1)
                    continue;
                // A name given once that the member is: no other entry can be it. One that is alone in its
                // shape and that the member is not: no entry at all.
                if (step.entry >= 0) {
                    const TJsonNames::TEntry &entry = names.FAscii[size_t(step.entry)];
                    const bool same = SameUtf8(raw, {entry.utf8.constData(), entry.utf8.size()});
                    if (same || entry.alone) {
                        if (same && !found[entry.index]) {
                            found[entry.index] = &FData.node.items[i];
                            --missing;
                        }
                        continue;
                    }
                }
            }
            const int first = names.FirstOfShape(shape);
            step.shape = shape;
            step.entry = first < 0 ? -1 : -2;
            for (size_t e = size_t(std::max(first, 0)); first >= 0 && e < names.FAscii.size() && names.FAscii[e].shape == shape; ++e) {
                const TJsonNames::TEntry &entry = names.FAscii[e];
                if (!SameUtf8(raw, {entry.utf8.constData(), entry.utf8.size()}))
                    continue;
                if (entry.unique)
                    step.entry = int(e);
                if (found[entry.index])
                    continue;
                found[entry.index] = &FData.node.items[i];
                --missing;
            }
            continue;
        }
        for (int k = 0; k < count; ++k) {
            if (found[k] || !EqualsUtf8(names.Name(k), raw))
                continue;
            found[k] = &FData.node.items[i];
            --missing;
        }
    }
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
    TJson moved(std::move(value));  // value may live in this container
    if (FType != Type::Object)
        MakeContainer(Type::Object);
    else
        Own();
    return ItemsPtr()->Append(name, std::move(moved)).value;
}

TJson &TJson::Add(const TJson &value)
{
    return Add(TJson(value));
}

TJson &TJson::Add(TJson &&value)
{
    TJson moved(std::move(value));
    if (FType != Type::Array)
        MakeContainer(Type::Array);
    else
        Own();
    return ItemsPtr()->Append(QString(), std::move(moved)).value;
}

TJson &TJson::Set(const QString &name, const TJson &value)
{
    return Set(name, TJson(value));
}

TJson &TJson::Set(const QString &name, TJson &&value)
{
    TJson moved(std::move(value));
    if (TJson *found = Find(name)) {
        *found = std::move(moved);
        return *found;
    }
    return Add(name, std::move(moved));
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
    if (index < 0 || index >= Count())
        return;
    Own();
    ItemsPtr()->Erase(quint32(index));
}

void TJson::Clear()
{
    Own();
    if (FStore == Store::Items)
        ItemsPtr()->Clear();
}

void TJson::Reset()
{
    *this = TJson();
}

const TJson *TJson::ItemByPath(const QString &path) const
{
    // Read in place: a path is looked up far more often than built.
    TPathCursor cursor{path};
    QStringView name;
    int index = -1;
    const TJson *current = this;
    while (cursor.Next(name, index)) {
        if (index >= 0) {
            if ((!current->IsArray() && !current->IsObject()) || index >= current->Count())
                return nullptr;
            current = &(*current)[index];
            continue;
        }
        const int found = current->IndexOfView(name);
        if (found < 0)
            return nullptr;
        current = &current->Child(found);
    }
    return cursor.bad ? nullptr : current;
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
        return FData.b;
    case Type::Int:
        return FData.i != 0;
    case Type::Double:
        return FData.d != 0.0;
    case Type::String: {
        const QString text = StringValue().trimmed();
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
        return FData.b ? 1 : 0;
    case Type::Int:
        return FData.i;
    case Type::Double:
        // Beyond the 64-bit range the conversion is undefined: such a number does not convert.
        return FData.d >= -9223372036854775808.0 && FData.d < 9223372036854775808.0 ? static_cast<qint64>(FData.d)
                                                                                    : def;
    case Type::String: {
        qint64 number = 0;
        return ParseInt64(StringValue(), number) ? number : def;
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
        return FData.b ? 1.0 : 0.0;
    case Type::Int:
        return double(FData.i);
    case Type::Double:
        return FData.d;
    case Type::String: {
        bool ok = false;
        const double value = StringValue().trimmed().toDouble(&ok);
        return ok ? value : def;
    }
    default:
        return def;
    }
}

namespace {

// QString::number's digits of value, written without its locale machinery: the ids of a reply are numbers
// read as text.
QString DecimalText(qint64 value)
{
    char16_t digits[20];
    char16_t *const end = digits + 20;
    char16_t *at = end;
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--at = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--at = u'-';
    return QString(reinterpret_cast<const QChar *>(at), end - at);
}

} // namespace

QString TJson::AsString(const QString &def) const
{
    switch (FType) {
    case Type::Null:
        return def;
    case Type::Bool:
        return FData.b ? QStringLiteral("true") : QStringLiteral("false");
    case Type::String:
        return StringValue();
    case Type::Int:
        return DecimalText(FData.i);  // the digits Write gives, without the detour through UTF-8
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
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    QuoteInPieces(out, size, [&](TRoomWriter &writer, char *p, qsizetype &i, qsizetype end) {
        for (; i < end; ++i) {
            const char16_t u = data[i];
            if (u < 0x80) {
                if (!EscapedBytes.asIs[u])
                    *p++ = char(u);
                else
                    p = PutAsciiEscape(p, u);
            } else if (escapeNonAscii) {
                p = PutEscape(p, u);
            } else if (u < 0x800) {
                p[0] = char(0xC0 | (u >> 6));
                p[1] = char(0x80 | (u & 0x3F));
                p += 2;
            } else if (!QChar::isSurrogate(u)) {
                p[0] = char(0xE0 | (u >> 12));
                p[1] = char(0x80 | ((u >> 6) & 0x3F));
                p[2] = char(0x80 | (u & 0x3F));
                p += 3;
            } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
                const char32_t code = QChar::surrogateToUcs4(u, data[i + 1]);
                p[0] = char(0xF0 | (code >> 18));
                p[1] = char(0x80 | ((code >> 12) & 0x3F));
                p[2] = char(0x80 | ((code >> 6) & 0x3F));
                p[3] = char(0x80 | (code & 0x3F));
                p += 4;
                ++i;
            } else {
                // A lone surrogate goes the Qt way.
                const QByteArray lone = QStringView(data + i, 1).toUtf8();
                writer.Done(p);
                p = writer.Room(lone.size() + QuoteRoom(end - i));
                std::memcpy(p, lone.constData(), size_t(lone.size()));
                p += lone.size();
            }
        }
        return p;
    });
}

void TJson::Write(QByteArray &out, bool indent, bool escapeNonAscii, int depth) const
{
    auto newline = [&](int level) {
        out.append('\n');
        out.append(qsizetype(level) * 2, ' ');
    };
    switch (FType) {
    case Type::Null:
        out.append("null");
        break;
    case Type::Bool:
        out.append(FData.b ? "true" : "false");
        break;
    case Type::Int:
        AppendNumber(out, FData.i);
        break;
    case Type::Double:
        AppendNumber(out, FData.d);
        break;
    case Type::String:
        if (FStore == Store::DocText)
            JsonQuoteUtf8(out, {FData.str.text->data + FData.str.offset, qsizetype(FSize)}, escapeNonAscii);
        else
            JsonQuote(out, StringValue(), escapeNonAscii);
        break;
    case Type::Array:
    case Type::Object: {
        const bool object = FType == Type::Object;
        const int count = Count();
        out.append(object ? '{' : '[');
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out.append(',');
            if (indent)
                newline(depth + 1);
            if (object) {
                if (FStore == Store::DocItems) {
                    const TUtf8 name = RawName(FData.node.arena->text, FData.node.names[i]);
                    JsonQuoteUtf8(out, name, escapeNonAscii);
                } else {
                    JsonQuote(out, ItemsPtr()->data[i].name, escapeNonAscii);
                }
                out.append(indent ? ": " : ":");
            }
            Child(i).Write(out, indent, escapeNonAscii, depth + 1);
        }
        if (indent && count > 0)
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
    case Type::Bool: return QJsonValue(FData.b);
    case Type::Int: return QJsonValue(FData.i);
    case Type::Double: return QJsonValue(FData.d);
    case Type::String: return QJsonValue(StringValue());
    case Type::Array: {
        QJsonArray array;
        for (int i = 0; i < Count(); ++i)
            array.append(Child(i).ToQJsonValue());
        return array;
    }
    case Type::Object: {
        QJsonObject object;
        for (int i = 0; i < Count(); ++i) {
            const QString name = NameAt(i);
            if (!object.contains(name))
                object.insert(name, Child(i).ToQJsonValue());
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
    case Type::Bool: return FData.b == other.FData.b;
    case Type::Int: return FData.i == other.FData.i;
    case Type::Double: return FData.d == other.FData.d;
    case Type::String:
        if (FStore == Store::DocText && other.FStore == Store::DocText) {
            return SameUtf8({FData.str.text->data + FData.str.offset, qsizetype(FSize)},
                            {other.FData.str.text->data + other.FData.str.offset, qsizetype(other.FSize)});
        }
        return StringValue() == other.StringValue();
    case Type::Array:
    case Type::Object: {
        const int count = Count();
        if (count != other.Count())
            return false;
        for (int i = 0; i < count; ++i) {
            if (FType == Type::Object && !SameName(i, other, i))
                return false;
            if (Child(i) != other.Child(i))
                return false;
        }
        return true;
    }
    }
    return false;
}
