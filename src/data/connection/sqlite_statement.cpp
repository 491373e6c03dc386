/*
 * Runs one compiled SQLite statement from binding to reading. A bound value first becomes a small
 * tagged TValue whose text or blob bytes lie in a buffer, then BindValue hands SQLite a pointer
 * into that buffer, and Execute steps to the end, letting the row callback read the columns.
 * SQLite does not copy those bytes, so they must stay unchanged until the run is over. A null
 * FStmt marks a finalized statement: binding then does nothing and Execute throws.
 */
#include "data/connection/sqlite_statement.h"

#include "data/connection/db_connection.h"

#include <QDateTime>

#include <sqlite3.h>

#include <cstring>

TSqliteStatement::TSqliteStatement(TDbConnection &connection, sqlite3 *db, const QString &sql)
    : FConnection(&connection), FDb(db)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    // tail points into text's bytes, so text has to outlive the second compilation below.
    if (sqlite3_prepare_v2(FDb, text.constData(), int(text.size()), &FStmt, &tail) != SQLITE_OK) {
        // The message belongs to the database handle, not to the statement, so it is read before
        // any other SQLite call can replace it.
        const EDatabaseError error = Error();
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        // A constructor that throws gets no destructor call, so the statement has to be released
        // on each throwing path here.
        throw error;
    }
    // SQLite compiles only the first statement of a text; the rest would be dropped without a word. What
    // follows may be blanks and comments only (compiling those yields no statement).
    if (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        // For "SELECT 1; -- done" the tail is " -- done", which compiles without error to a null
        // statement and is accepted. A second statement, or a tail that does not compile, is
        // refused.
        const int rc = sqlite3_prepare_v2(FDb, tail, int(text.constData() + text.size() - tail), &next, nullptr);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK || next) {
            sqlite3_finalize(FStmt);
            FStmt = nullptr;
            throw EDatabaseError(TSqlDialect::SeveralStatementsMessage(sql));
        }
    }
    // SQLite numbers parameters from 1, so slot 0 stays unused: three parameters give four
    // buffers. The vector is not resized afterwards.
    FText.resize(size_t(sqlite3_bind_parameter_count(FStmt)) + 1);
    FConnection->RegisterStatement(this);
}

TSqliteStatement::~TSqliteStatement()
{
    if (FStmt)
        FConnection->UnregisterStatement(this);
    Finalize();
}

void TSqliteStatement::Finalize()
{
    if (FStmt)
        sqlite3_finalize(FStmt);
    // Clearing the pointer lets this run twice, first from the closing connection and later from
    // the destructor, and it is what the other methods test.
    FStmt = nullptr;
}

int TSqliteStatement::ParameterIndex(const QString &name) const
{
    return FStmt ? sqlite3_bind_parameter_index(FStmt, name.toUtf8().constData()) : 0;
}

int TSqliteStatement::ParameterCount() const
{
    return FStmt ? sqlite3_bind_parameter_count(FStmt) : 0;
}

// The value records an offset rather than a pointer, because a later append may move the buffer
// while several values are being gathered in it.
TSqliteStatement::TValue TSqliteStatement::Utf8Of(const char *data, int size, QByteArray &bytes)
{
    TValue v;
    v.Kind = TValue::vkText;
    v.Offset = bytes.size();
    v.Size = size;
    bytes.append(data, size);
    return v;
}

TSqliteStatement::TValue TSqliteStatement::TextOf(QStringView text, QByteArray &bytes)
{
    TValue v;
    v.Kind = TValue::vkText;
    v.Offset = bytes.size();
    if (text.isEmpty())
        return v;  // most columns of a downloaded order are empty: no bytes of their own
    // UTF-8 written straight into the buffer, which keeps its room from run to run. Text that is not
    // valid UTF-16 (a lone surrogate) takes QString's own conversion.
    bytes.resize(v.Offset + text.size() * 3);
    // The pointers are taken after the resize, which may move the bytes. Three bytes per code unit
    // is the worst case: a surrogate pair takes four bytes for its two units.
    char *const begin = bytes.data() + v.Offset;
    char *out = begin;
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    while (in < end) {
        // Runs of ASCII (ids, times, codes) four code units at a time.
        while (end - in >= 4) {
            quint64 four;
            std::memcpy(&four, in, sizeof four);
            // The mask has the bits above 0x7F set in each 16-bit unit, so a single non-ASCII unit
            // ends the fast run. The code below then converts one character and the outer loop
            // tries four at a time again.
            if (four & 0xFF80FF80FF80FF80ULL)
                break;
            out[0] = char(in[0]);
            out[1] = char(in[1]);
            out[2] = char(in[2]);
            out[3] = char(in[3]);
            in += 4;
            out += 4;
        }
        if (in == end)
            break;
        const char32_t c = *in++;
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0xDC00 && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
            // A high and a low surrogate carry ten bits each. D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            const char32_t u = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*in++) - 0xDC00);
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            // Drops what was written so far for this text only; values gathered earlier in the
            // buffer lie before the offset and stay.
            bytes.resize(v.Offset);
            const QByteArray utf8 = text.toUtf8();
            bytes.append(utf8);
            v.Size = int(utf8.size());
            return v;
        }
    }
    v.Size = int(out - begin);
    // Gives back the unused reserve so that the next value starts right behind this one: two units
    // reserve six bytes, but "é1" keeps three.
    bytes.resize(v.Offset + v.Size);
    return v;
}

TSqliteStatement::TValue TSqliteStatement::ValueOf(const QVariant &value, QByteArray &bytes)
{
    TValue v;
    // A null variant keeps the default kind, vkNull, and adds nothing to the buffer.
    if (value.isNull())
        return v;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        v.Kind = TValue::vkInt;
        v.Int = value.toLongLong();
        return v;
    case QMetaType::ULongLong:
        v.Kind = TValue::vkInt;
        v.Int = qint64(value.toULongLong());
        return v;
    case QMetaType::Bool:
        v.Kind = TValue::vkInt;
        v.Int = value.toBool() ? 1 : 0;
        return v;
    case QMetaType::Double:
    case QMetaType::Float:
        v.Kind = TValue::vkReal;
        v.Real = value.toDouble();
        return v;
    case QMetaType::QByteArray: {
        const QByteArray blob = value.toByteArray();
        // Utf8Of merely copies bytes, so it serves blobs too once the kind is changed.
        v = Utf8Of(blob.constData(), int(blob.size()), bytes);
        v.Kind = TValue::vkBlob;
        return v;
    }
    case QMetaType::QString:
        // The type id was just checked, so the variant's string can be read in place without
        // making a QString of it.
        return TextOf(*static_cast<const QString *>(value.constData()), bytes);
    case QMetaType::QDateTime:
        // Stored to the second, milliseconds dropped; in this fixed-width form text order is also
        // time order.
        return TextOf(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), bytes);
    case QMetaType::QDate:
        return TextOf(value.toDate().toString(QStringLiteral("yyyy-MM-dd")), bytes);
    default:
        return TextOf(value.toString(), bytes);
    }
}

// ParameterIndex gives 0 for a name the statement lacks, and such an index is ignored here, so a
// caller may bind a name that is not in the text.
void TSqliteStatement::BindValue(int index, const TValue &value, const char *bytes)
{
    if (!FStmt || index <= 0)
        return;
    switch (value.Kind) {
    case TValue::vkNull: sqlite3_bind_null(FStmt, index); return;
    case TValue::vkInt: sqlite3_bind_int64(FStmt, index, value.Int); return;
    case TValue::vkReal: sqlite3_bind_double(FStmt, index, value.Real); return;
    case TValue::vkText:
        // An empty text is '' (not NULL): a pointer of its own even without bytes.
        sqlite3_bind_text(FStmt, index, value.Size > 0 ? bytes + value.Offset : "", value.Size, SQLITE_STATIC);
        return;
    case TValue::vkBlob:
        // A null pointer would bind NULL, so a blob without bytes passes a literal's address and
        // is stored as a zero-length blob.
        sqlite3_bind_blob(FStmt, index, value.Size > 0 ? bytes + value.Offset : "", value.Size, SQLITE_STATIC);
        return;
    }
}

// The index must not exceed ParameterCount, because it selects a slot of FText. Binding the same
// parameter again overwrites its slot, so a value lasts until the next Bind of that index.
void TSqliteStatement::Bind(int index, const QVariant &value)
{
    if (!FStmt || index <= 0)
        return;
    QByteArray &buffer = FText[size_t(index)];
    buffer.resize(0);  // keeps its room for the next run
    const TValue v = ValueOf(value, buffer);  // before the buffer's address is taken: it may move
    BindValue(index, v, buffer.constData());
}

void TSqliteStatement::BindNull(int index)
{
    BindValue(index, TValue(), nullptr);
}

void TSqliteStatement::BindInt(int index, qint64 value)
{
    TValue v;
    v.Kind = TValue::vkInt;
    v.Int = value;
    BindValue(index, v, nullptr);
}

void TSqliteStatement::BindUtf8(int index, const char *data, int size)
{
    if (!FStmt || index <= 0)
        return;
    QByteArray &buffer = FText[size_t(index)];
    buffer.resize(0);
    const TValue v = Utf8Of(data, size, buffer);  // before the buffer's address is taken: it may move
    BindValue(index, v, buffer.constData());
}

void TSqliteStatement::BindText(int index, QStringView text)
{
    if (!FStmt || index <= 0)
        return;
    QByteArray &buffer = FText[size_t(index)];
    buffer.resize(0);
    const TValue v = TextOf(text, buffer);  // before the buffer's address is taken: it may move
    BindValue(index, v, buffer.constData());
}

// Bindings survive the reset at the end, so a repeated run needs to bind only the values that
// differ.
int TSqliteStatement::Execute(const std::function<void(TSqliteStatement &)> &onRow)
{
    if (!FStmt)
        throw EDatabaseError(QStringLiteral("数据库连接已关闭"), TDbErrorKind::ConnectionLost);
    // With a total of 100 before, an insert of two rows whose trigger writes three more ends at
    // 105 and returns 2; an update that matches no row stays at 100 and returns 0.
    const qint64 before = sqlite3_total_changes64(FDb);
    for (;;) {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW) {
            if (onRow)
                onRow(*this);
            continue;
        }
        if (rc == SQLITE_DONE) {
            sqlite3_reset(FStmt);
            // The rows the statement itself changed: the total also counts what its triggers wrote
            // (the search index's), and the last-statement count alone would be an earlier statement's
            // when this one changed nothing.
            return sqlite3_total_changes64(FDb) == before ? 0 : int(sqlite3_changes64(FDb));
        }
        // Taken before the reset, while the handle still describes the failed step.
        const EDatabaseError error = Error();
        sqlite3_reset(FStmt);
        throw error;
    }
}

int TSqliteStatement::ColumnCount() const
{
    return FStmt ? sqlite3_column_count(FStmt) : 0;
}

QStringList TSqliteStatement::ColumnNames() const
{
    QStringList names;
    for (int i = 0; i < ColumnCount(); ++i)
        names << QString::fromUtf8(sqlite3_column_name(FStmt, i));
    return names;
}

int TSqliteStatement::Recompiles() const
{
    // The final 0 leaves SQLite's counter running, so a caller detects a recompilation by
    // comparing with the number it saw before.
    return FStmt ? sqlite3_stmt_status(FStmt, SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
}

void TSqliteStatement::ClearBindings()
{
    if (FStmt)
        sqlite3_clear_bindings(FStmt);
}

QVariant TSqliteStatement::Column(int index) const
{
    // SQLite types each value, not the column, so the same column may yield different variant
    // types from row to row.
    switch (sqlite3_column_type(FStmt, index)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(FStmt, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(FStmt, index));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(FStmt, index)),
                                          sqlite3_column_bytes(FStmt, index)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(FStmt, index)),
                                   sqlite3_column_bytes(FStmt, index)));
    default:
        return QVariant();
    }
}

const char *TSqliteStatement::ColumnUtf8(int index, int &size) const
{
    // The text call comes first because it may convert the value, and the byte count must be that
    // of the converted text: the integer 42 gives "42" and size 2.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, index));
    size = text ? sqlite3_column_bytes(FStmt, index) : 0;
    return text;
}

EDatabaseError TSqliteStatement::Error() const
{
    const int code = sqlite3_extended_errcode(FDb);
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY. The full code still goes into the error.
    const int primary = code & 0xff;
    const QString message = QString::fromUtf8(sqlite3_errmsg(FDb));
    TDbErrorKind kind = TDbErrorKind::Other;
    // A busy or locked database is reported as the same kind as a deadlock, so callers can treat
    // both alike.
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || TSqlDialect::MessageIsDeadlock(message))
        kind = TDbErrorKind::Deadlock;
    return EDatabaseError(message, kind, QString::number(code));
}
