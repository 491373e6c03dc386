/*
 * Wraps one prepared SQLite statement: the constructor compiles the text, the Bind methods fill
 * its parameters, and Execute steps it and hands each row to a callback that reads it through
 * Column. Text and blobs are bound as SQLITE_STATIC, so SQLite reads straight from the FText
 * buffers, which must stay unchanged until the parameter is bound again or the statement is
 * finalized. Once Finalize has cleared FStmt, binding does nothing, the counts are 0 and Execute
 * throws.
 */
#include "data/sqlite_statement.h"

#include "data/db_connection.h"

#include <QDateTime>

#include <sqlite3.h>

#include <cstring>

TSqliteStatement::TSqliteStatement(TDbConnection &connection, sqlite3 *db, const QString &sql)
    : FConnection(&connection), FDb(db)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(FDb, text.constData(), int(text.size()), &FStmt, &tail) != SQLITE_OK) {
        const EDatabaseError error = Error();
        // A constructor that throws gets no destructor call, so FStmt is released here, after
        // Error() has read the connection's message.
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        throw error;
    }
    // SQLite compiles only the first statement of a text; the rest would be dropped without a word. What
    // follows may be blanks and comments only (compiling those yields no statement).
    if (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        // For "SELECT 1; -- note" this succeeds with next null and the text is accepted; for
        // "SELECT 1; SELECT 2" next is set and the text is refused. A tail that does not compile
        // is refused as well.
        const int rc = sqlite3_prepare_v2(FDb, tail, int(text.constData() + text.size() - tail), &next, nullptr);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK || next) {
            sqlite3_finalize(FStmt);
            FStmt = nullptr;
            throw EDatabaseError(TSqlDialect::SeveralStatementsMessage(sql));
        }
    }
    // SQLite counts parameters from 1, so slot 0 stays unused and the index needs no shift: three
    // parameters give four slots.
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
    FStmt = nullptr;
}

// The name is looked up with its prefix, such as ":uid". An unknown name gives 0, which the Bind
// methods ignore without an error.
int TSqliteStatement::ParameterIndex(const QString &name) const
{
    return FStmt ? sqlite3_bind_parameter_index(FStmt, name.toUtf8().constData()) : 0;
}

int TSqliteStatement::ParameterCount() const
{
    return FStmt ? sqlite3_bind_parameter_count(FStmt) : 0;
}

void TSqliteStatement::Bind(int index, const QVariant &value)
{
    if (!FStmt || index <= 0)
        return;
    // In Qt 6 a variant holding a null QString is not itself null, so it passes this test and is
    // stored as empty text, not as NULL.
    if (value.isNull()) {
        sqlite3_bind_null(FStmt, index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        sqlite3_bind_int64(FStmt, index, value.toLongLong());
        return;
    case QMetaType::ULongLong:
        sqlite3_bind_int64(FStmt, index, qint64(value.toULongLong()));
        return;
    case QMetaType::Bool:
        sqlite3_bind_int(FStmt, index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(FStmt, index, value.toDouble());
        return;
    case QMetaType::QByteArray: {
        FText[size_t(index)] = value.toByteArray();
        // The pointer must come from the stored copy, because value may be gone before Execute
        // runs. An empty array still has a non-null pointer and is bound as a zero-length blob,
        // not as NULL.
        const QByteArray &b = FText[size_t(index)];
        sqlite3_bind_blob(FStmt, index, b.constData(), int(b.size()), SQLITE_STATIC);
        return;
    }
    case QMetaType::QString: {
        // Most columns of a downloaded order are empty: they need no text of their own.
        const QString &text = *static_cast<const QString *>(value.constData());
        if (text.isEmpty()) {
            // The literal outlives the statement, so no FText slot is needed; a null pointer here
            // would bind NULL instead of empty text.
            sqlite3_bind_text(FStmt, index, "", 0, SQLITE_STATIC);
            return;
        }
        FText[size_t(index)] = text.toUtf8();
        break;
    }
    case QMetaType::QDateTime:
        // Fixed-width text with the largest unit first sorts in time order; milliseconds are
        // dropped.
        FText[size_t(index)] = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        break;
    case QMetaType::QDate:
        FText[size_t(index)] = value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        break;
    default:
        FText[size_t(index)] = value.toString().toUtf8();
        break;
    }
    const QByteArray &t = FText[size_t(index)];
    sqlite3_bind_text(FStmt, index, t.constData(), int(t.size()), SQLITE_STATIC);
}

void TSqliteStatement::BindNull(int index)
{
    if (FStmt && index > 0)
        sqlite3_bind_null(FStmt, index);
}

void TSqliteStatement::BindInt(int index, qint64 value)
{
    if (FStmt && index > 0)
        sqlite3_bind_int64(FStmt, index, value);
}

void TSqliteStatement::BindUtf8(int index, const char *data, int size)
{
    if (!FStmt || index <= 0)
        return;
    if (size == 0) {
        sqlite3_bind_text(FStmt, index, "", 0, SQLITE_STATIC);
        return;
    }
    QByteArray &buffer = FText[size_t(index)];
    buffer.resize(size);  // keeps the buffer of the last run when it is large enough
    memcpy(buffer.data(), data, size_t(size));
    sqlite3_bind_text(FStmt, index, buffer.constData(), size, SQLITE_STATIC);
}

void TSqliteStatement::BindText(int index, QStringView text)
{
    if (!FStmt || index <= 0)
        return;
    if (text.isEmpty()) {
        sqlite3_bind_text(FStmt, index, "", 0, SQLITE_STATIC);
        return;
    }
    // UTF-8 written into the parameter's buffer of the last run: no text of its own per value. Text
    // that is not valid UTF-16 (a lone surrogate) takes QString's own conversion, as Bind does.
    QByteArray &buffer = FText[size_t(index)];
    // Three bytes per UTF-16 unit is the upper bound: a single unit needs at most 3, a surrogate
    // pair 4 for its two units. The loop relies on this and writes without checking for room.
    buffer.resize(text.size() * 3);
    char *out = buffer.data();
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    while (in < end) {
        const char32_t c = *in++;
        // The branches follow the length of the UTF-8 form. U+00E9 takes the two-byte one: 0xC0 |
        // 3 and 0x80 | 0x29 give C3 A9.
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
            // Each half of the pair carries 10 bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, written as F0 9F 98 80.
            const char32_t u = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*in++) - 0xDC00);
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            // The assignment discards the bytes written so far and leaves out pointing into the
            // old buffer, so this branch binds and returns at once.
            buffer = text.toUtf8();
            sqlite3_bind_text(FStmt, index, buffer.constData(), int(buffer.size()), SQLITE_STATIC);
            return;
        }
    }
    const int size = int(out - buffer.constData());
    sqlite3_bind_text(FStmt, index, buffer.constData(), size, SQLITE_STATIC);
}

int TSqliteStatement::Execute(const std::function<void(TSqliteStatement &)> &onRow)
{
    if (!FStmt)
        throw EDatabaseError(QStringLiteral("数据库连接已关闭"), TDbErrorKind::ConnectionLost);
    // The result is the difference of the connection's running total, so rows changed by triggers
    // count too, and a plain SELECT gives 0.
    const qint64 before = sqlite3_total_changes64(FDb);
    for (;;) {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW) {
            if (onRow)
                onRow(*this);
            continue;
        }
        if (rc == SQLITE_DONE) {
            // Without the reset the statement could not be bound again; the parameters keep their
            // values through it.
            sqlite3_reset(FStmt);
            return int(sqlite3_total_changes64(FDb) - before);
        }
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

// Goes by the type of the value in the current row, not by the column's declared type. Text and
// blobs are copied, so the result outlives the next step; NULL gives an invalid variant.
QVariant TSqliteStatement::Column(int index) const
{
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

EDatabaseError TSqliteStatement::Error() const
{
    const int code = sqlite3_extended_errcode(FDb);
    // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff = 5,
    // SQLITE_BUSY, so the variants of busy and locked are reported as Deadlock too.
    const int primary = code & 0xff;
    const QString message = QString::fromUtf8(sqlite3_errmsg(FDb));
    TDbErrorKind kind = TDbErrorKind::Other;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || TSqlDialect::MessageIsDeadlock(message))
        kind = TDbErrorKind::Deadlock;
    return EDatabaseError(message, kind, QString::number(code));
}
