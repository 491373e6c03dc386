// json_quote_test.cpp — string literals as written: plain ASCII copied, other text as UTF-8, escapes in
// place, whatever the length and mix of the runs.
#include "runtime/json.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(JsonQuoteTest, WritesRunsOfEveryKindAsTheirUtf8WithEscapes)
{
    // At 601 characters the text is longer than two 256-byte pieces, and the closing z would
    // expose a lost or shortened tail.
    const QString longAscii = QString(600, u'a') + u'z';
    EXPECT_EQ(TJson(longAscii).ToUtf8(), '"' + longAscii.toLatin1() + '"');
    EXPECT_EQ(TJson(QString::fromUtf8("ab中文cd\"e\\f\ng\th\x01i")).ToUtf8(),
              QByteArray("\"ab中文cd\\\"e\\\\f\\ng\\th\\u0001i\""));
    EXPECT_EQ(TJson(QString::fromUtf8("买家昵称")).ToUtf8(), QByteArray("\"买家昵称\""));
    EXPECT_EQ(TJson(QString::fromUtf8("x😀y")).ToUtf8(), QByteArray("\"x😀y\""));
    // The second flag asks for escapes beyond ASCII. U+1F600 minus 0x10000 is 0xF600; its upper
    // ten bits give d83d and its lower ten give de00. The first flag asks for indentation, which
    // adds nothing around a single string.
    EXPECT_EQ(TJson(QString::fromUtf8("中😀")).ToUtf8(true, true), QByteArray("\"\\u4e2d\\ud83d\\ude00\""));
    // A null QString is still a string value, so it is written as two quotes and not as null.
    EXPECT_EQ(TJson(QString()).ToUtf8(), QByteArray("\"\""));

    // Every width of UTF-8, long runs across the buffer, and lone surrogates as Qt writes them.
    QString wide;
    // One round is 2 + 3 + 4 + 1 = 10 bytes of UTF-8, so the text comes to 2000 bytes and
    // characters of different widths fall across any piece boundary.
    for (int i = 0; i < 200; ++i)
        wide += QString::fromUtf8("é中😀a");
    EXPECT_EQ(TJson(wide).ToUtf8(), '"' + wide.toUtf8() + '"');
    // A high surrogate before a letter, a low one after a letter, and a high one as the last unit,
    // where looking for its partner must not read past the end.
    const QChar lone[] = {QChar(u'中'), QChar(0xD83D), QChar(u'x'), QChar(0xDE00), QChar(u'文'), QChar(0xD83D)};
    const QString broken(lone, 6);
    EXPECT_EQ(TJson(broken).ToUtf8(), '"' + broken.toUtf8() + '"');

    const QString mixed = QString(300, u'x') + QString::fromUtf8("中") + QString(300, u'y') + u'"';
    TJson back;
    // The round trip stops here if parsing fails, since the value compared below would then mean
    // nothing.
    ASSERT_TRUE(back.TryParse(TJson(mixed).ToUtf8()));
    EXPECT_EQ(back.StringValue(), mixed);
}

}  // namespace

namespace {

// The writer as it was before it wrote through a pointer into room made ahead: an append per piece. Kept
// to show the rewrite writes the same bytes.
namespace Before {

void AppendEscape(QByteArray &out, char16_t c)
{
    static const char hex[] = "0123456789abcdef";
    const char buffer[6] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
    out.append(buffer, 6);
}

// Bytes that need no change gather in a run from runStart to i and are copied in one append when a
// special byte or the end comes. The text is not validated: without escapeNonAscii, bytes from
// 0x80 up stay in the run exactly as they are.
void JsonQuoteUtf8(QByteArray &out, const QByteArray &text, bool escapeNonAscii)
{
    out.append('"');
    const char *data = text.constData();
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    // Does not move runStart, so whoever flushes must set it afterwards or the run would be
    // written twice. Two special bytes in a row make an empty run, which appends nothing.
    auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            out.append(data + runStart, end - runStart);
    };
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if (c >= 0x80) {
            if (!escapeNonAscii)
                continue;
            flushRun(i);
            char32_t code = 0;
            int extra = 0;
            // The lead byte tells how many bytes follow and which of its bits count. For E4 B8 AD
            // the parts are 4, 0x38 and 0x2D, which join to 0x4E2D. A stray continuation byte
            // lands in the last branch and is taken as the start of a two-byte sequence.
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
                code = (code << 6) | (uchar(data[++i]) & 0x3F);
            if (code >= 0x10000) {
                code -= 0x10000;
                AppendEscape(out, char16_t(0xD800 + (code >> 10)));
                AppendEscape(out, char16_t(0xDC00 + (code & 0x3FF)));
            } else {
                AppendEscape(out, char16_t(code));
            }
            // The decoding loop has moved i to the last byte it used, so the next run starts just
            // behind the whole sequence.
            runStart = i + 1;
            continue;
        }
        // DEL (0x7F) counts as plain; of the control characters only those below 0x20 are escaped.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        flushRun(i);
        runStart = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: AppendEscape(out, char16_t(c));
        }
    }
    // The last run has no special byte after it to flush it.
    flushRun(size);
    out.append('"');
}

// Works as the byte writer does, but on UTF-16 units, so each run must also be converted to UTF-8
// when it is flushed.
void JsonQuote(QByteArray &out, const QString &text, bool escapeNonAscii)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    // True while the current run holds ASCII alone, which lets flushRun narrow each unit to one
    // byte without looking at it again.
    bool runAscii = true;
    auto flushRun = [&](qsizetype end) {
        if (end <= runStart)
            return;
        if (!runAscii) {
            char buffer[256];
            qsizetype used = 0;
            for (qsizetype k = runStart; k < end; ++k) {
                // One step adds at most four bytes, so the buffer is emptied once used passes 252;
                // at 252 a four-byte character still fits exactly.
                if (used > qsizetype(sizeof buffer) - 4) {
                    out.append(buffer, used);
                    used = 0;
                }
                const char16_t u = data[k].unicode();
                if (u < 0x80) {
                    buffer[used++] = char(u);
                } else if (u < 0x800) {
                    buffer[used++] = char(0xC0 | (u >> 6));
                    buffer[used++] = char(0x80 | (u & 0x3F));
                } else if (QChar::isSurrogate(u)) {
                    // Only a run written without escapeNonAscii gets here. Both halves of a pair
                    // are plain then, so a pair is never split between two runs and checking
                    // against end is enough.
                    if (QChar::isHighSurrogate(u) && k + 1 < end && QChar::isLowSurrogate(data[k + 1].unicode())) {
                        const char32_t code = QChar::surrogateToUcs4(u, data[k + 1].unicode());
                        buffer[used++] = char(0xF0 | (code >> 18));
                        buffer[used++] = char(0x80 | ((code >> 12) & 0x3F));
                        buffer[used++] = char(0x80 | ((code >> 6) & 0x3F));
                        buffer[used++] = char(0x80 | (code & 0x3F));
                        ++k;
                    } else {
                        // The buffered bytes must go out first to keep the order; Qt then chooses
                        // the bytes for the lone surrogate.
                        out.append(buffer, used);
                        used = 0;
                        out.append(QStringView(data + k, 1).toUtf8());
                    }
                } else {
                    buffer[used++] = char(0xE0 | (u >> 12));
                    buffer[used++] = char(0x80 | ((u >> 6) & 0x3F));
                    buffer[used++] = char(0x80 | (u & 0x3F));
                }
            }
            out.append(buffer, used);
            return;
        }
        char buffer[256];
        // Copies in pieces of up to 256 units: a run of 600 goes out as 256, 256 and 88.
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
        // With escapeNonAscii every unit from 0x80 up leaves the run and is escaped by itself. A
        // surrogate pair thus becomes two escapes without any arithmetic, and a lone surrogate
        // keeps its own value.
        const bool plain = c >= 0x20 && c != u'"' && c != u'\\' && (c < 0x80 || !escapeNonAscii);
        if (plain) {
            runAscii = runAscii && c < 0x80;
            continue;
        }
        flushRun(i);
        runStart = i + 1;
        // Reset only after the flush, because flushRun reads it to choose the conversion.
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
            // The seventh byte of the buffer is a terminator and is left out.
            out.append(buffer, 6);
        }
        }
    }
    flushRun(size);
    out.append('"');
}

} // namespace Before

// The UTF-8 writer on bytes held as they are, behind a value already written.
void ExpectSameUtf8AsBefore(const QByteArray &bytes, const std::string &what)
{
    for (const bool escape : {false, true}) {
        // The array's brackets, first element and comma are spelled out by hand, so the comparison
        // also covers how the string joins what stands around it.
        QByteArray before = "[\"prefix\",";
        Before::JsonQuoteUtf8(before, bytes, escape);
        before += ']';
        TJson after = TJson::Array();
        after.Add(TJson("prefix"));
        after.Add(TJson::Utf8String(bytes));
        EXPECT_EQ(after.ToUtf8(false, escape), before) << what << " escape " << escape << " size " << bytes.size();
    }
}

// Both writers on a text's UTF-16 form (behind a prefix already in the array) and on its UTF-8 bytes.
void ExpectSameAsBefore(const QString &text, const std::string &what)
{
    for (const bool escape : {false, true}) {
        // Both outputs start out filled, so a writer that overwrote or misplaced earlier contents
        // would differ.
        QByteArray before = "prefix:", after = "prefix:";
        Before::JsonQuote(before, text, escape);
        JsonQuote(after, text, escape);
        EXPECT_EQ(after, before) << what << " escape " << escape << " size " << text.size();
    }
    // Outside the loop because the callee tries both escape settings itself. Lone surrogates are
    // already replaced in these bytes, so each form is compared only with the reference writer of
    // its own kind.
    ExpectSameUtf8AsBefore(text.toUtf8(), what);
}

// Every string of a document, its member names, and the document's own text as one string (as a
// push-database entry carries a reply).
void ExpectDocumentSameAsBefore(const TJson &value, const std::string &what)
{
    if (value.IsString())
        ExpectSameAsBefore(value.StringValue(), what);
    // Names are checked here, while member values and array elements are checked by the recursive
    // call.
    for (int i = 0; i < value.Count(); ++i) {
        if (value.IsObject())
            ExpectSameAsBefore(value.NameAt(i), what + " name");
        ExpectDocumentSameAsBefore(value[i], what);
    }
}

TEST(JsonQuoteTest, WritesWhatTheAppendingWriterWroteForEveryKindOfCharacterAtEveryPlace)
{
    // One of each kind a writer treats apart: plain ASCII, escapes with a letter, other controls, two-
    // and three-byte characters, a pair of surrogates, lone ones, DEL.
    const QString kinds[] = {QStringLiteral("a"),  QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\n"),
                             QStringLiteral("\t"), QString(QChar(0x01)), QString(QChar(0x1F)), QString(QChar(0x7F)),
                             QString::fromUtf8("é"), QString::fromUtf8("中"), QString::fromUtf8("😀"),
                             QString(QChar(0xD83D)), QString(QChar(0xDE00)), QString(QChar(0xFFFF))};
    // Each kind at every place around the writers' piece boundaries and the old buffers' ends.
    for (const int length : {0, 1, 255, 256, 257, 1023, 1024, 1025, 2047, 2048, 2049, 3000})
        for (const QString &kind : kinds)
            for (const int at : {0, 1, length / 2, length - 2, length - 1, length}) {
                // Short lengths give places outside the text: length 0 yields -2, -1 and 1, which
                // are skipped.
                if (at < 0 || at > length)
                    continue;
                QString text(length, u'x');
                text.insert(at, kind);
                ExpectSameAsBefore(text, "kind at " + std::to_string(at) + " of " + std::to_string(length));
                // Three-byte filler puts the same place at another byte offset; 1024 characters
                // before the kind are 3072 bytes here instead of 1024.
                QString wide(length, QChar(u'中'));
                wide.insert(at, kind);
                ExpectSameAsBefore(wide, "kind among wide at " + std::to_string(at) + " of " + std::to_string(length));
            }

    // Random mixes of all kinds, short and long.
    std::mt19937 random(20261217);
    // The fixed seed gives the same texts on every run. The first 200 rounds join up to 39 pieces,
    // the rest up to 1999, and a lone high surrogate followed by a lone low one forms a real pair.
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int pieces = int(random() % (round < 200 ? 40 : 2000));
        for (int i = 0; i < pieces; ++i)
            text += kinds[random() % std::size(kinds)];
        ExpectSameAsBefore(text, "mix " + std::to_string(round));
    }
}

TEST(JsonQuoteTest, HeldUtf8BytesOfAnyFormAreWrittenAsTheAppendingWriterWroteThem)
{
    // Bytes that are no UTF-8 at all: stray continuations, cut sequences at the end, 0xFF, mixed with text.
    std::mt19937 random(17);
    // The list also holds the bytes of é, 中 and 😀, so whole sequences can turn up among the broken
    // ones.
    const unsigned char bytes[] = {'a', '"', '\\', '\n', 0x01, 0x7F, 0x80, 0xBF, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80, 0xFF};
    for (int round = 0; round < 400; ++round) {
        QByteArray text;
        const int count = int(random() % (round < 300 ? 50 : 3000));
        for (int i = 0; i < count; ++i)
            text += char(bytes[random() % std::size(bytes)]);
        ExpectSameUtf8AsBefore(text, "bytes " + std::to_string(round));
    }
    for (const char *cut : {"\xE4", "\xE4\xB8", "\xF0\x9F\x98", "ab\xC3"})
        ExpectSameUtf8AsBefore(QByteArray(1100, 'x') + cut, std::string("cut ") + cut);
}

TEST(JsonQuoteTest, RealDocumentsAreWrittenAsTheAppendingWriterWroteThem)
{
    for (const char *name : {"taobao/trade_full.json", "taobao/fenxiao_order.json", "taobao/dealer_order.json",
                             "platform/fixture_orders.json", "platform/areas.json", "audit/pdd.json"}) {
        const QByteArray text = ReadFixture(QString::fromLatin1(name));
        // An empty text would leave nothing to compare, so it ends the test instead of letting it
        // pass.
        ASSERT_FALSE(text.isEmpty()) << name;
        const TJson document = TJson::Parse(text);
        ASSERT_FALSE(document.IsNull()) << name;
        ExpectDocumentSameAsBefore(document, name);
        // As one string the document is dense with quotes to escape, which makes for many short
        // runs.
        ExpectSameAsBefore(QString::fromUtf8(document.ToUtf8()), std::string(name) + " as a text");
        // The text as read keeps the file's own spacing and escapes, which parsing and writing
        // again need not preserve.
        ExpectSameAsBefore(QString::fromUtf8(text), std::string(name) + " as read");
    }
}

} // namespace
