/*
 * Turns .xlsx, .xls and CSV data into rows of text cells. Opening settles the format, from the
 * first bytes or else the file name, and collects the sheet names; ReadSheet then gives the rows
 * of one sheet, so an open that succeeded has to come before it. CSV and xlsx sheets are parsed
 * from the kept bytes at each ReadSheet, while an .xls is read whole at opening by a forked child
 * whose records are checked one by one. All three put their cells into TSheetCells, which holds
 * them to the row, column and cell bounds and builds the rectangular result.
 */
#include "runtime/spreadsheet_reader.h"

#include "runtime/gbk.h"

#include <freexl.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString XlsxBroken = QStringLiteral("不是有效的 Excel 2007 (.xlsx) 文件");
const QString XlsBroken = QStringLiteral("不是有效的 Excel 97-2003 (.xls) 文件");
// The longest part of an xlsx file read (its XML text); a larger one is taken for a zip bomb.
constexpr qint64 MaxPartBytes = 512LL * 1024 * 1024;

// The bound of a sheet or file that a read ran into.
enum class TSheetLimit { None, Rows, Columns, Cells, Part };

// What the seller is told of a limit: which bound the file passed.
QString SheetLimitText(TSheetLimit limit)
{
    // Cells and None share the text after the switch, so a caller that has no exact bound still
    // gets a usable sentence. The figures come from the constants themselves, so a changed bound
    // shows up in the message too: 512 * 1024 * 1024 bytes is told as 512 MB.
    switch (limit) {
    case TSheetLimit::Rows: return QStringLiteral("表格过大：超过 %1 行").arg(TSpreadsheetReader::MaxRows);
    case TSheetLimit::Columns: return QStringLiteral("表格过大：超过 %1 列").arg(TSpreadsheetReader::MaxColumns);
    case TSheetLimit::Part: return QStringLiteral("表格过大：工作表内容超过 %1 MB").arg(MaxPartBytes / (1024 * 1024));
    case TSheetLimit::Cells:
    case TSheetLimit::None: break;
    }
    return QStringLiteral("表格过大：超过 %1 个单元格").arg(TSpreadsheetReader::MaxCells);
}

// The cells read so far of one sheet, sparse, in the order rows come.
class TSheetCells {
public:
    // The limit the file passed with this cell (None while it fits).
    TSheetLimit Put(qint64 row, qint64 column, const QString &text)
    {
        // The place is checked before the text, so empty cells past a bound stop the read as well.
        // Row and column stay 64-bit up to here, because a reference in a file can name a place
        // that an int cannot hold; the casts below rely on these two checks.
        if (row < 0 || row >= TSpreadsheetReader::MaxRows)
            return TSheetLimit::Rows;
        if (column < 0 || column >= TSpreadsheetReader::MaxColumns)
            return TSheetLimit::Columns;
        // An empty cell takes no memory and does not widen the sheet; Rows fills the gap with an
        // empty string.
        if (text.isEmpty())
            return TSheetLimit::None;
        // Counts puts, not places: a cell given twice keeps its later text but counts twice, which
        // bounds the work a file can cause as well as the memory.
        if (++FCount > TSpreadsheetReader::MaxCells)
            return TSheetLimit::Cells;
        FRows[int(row)][int(column)] = text;
        FWidth = qMax(FWidth, int(column) + 1);
        return TSheetLimit::None;
    }
    // False when the rows would hold more cells than a file may.
    bool Rows(TSpreadsheetRows &rows) const
    {
        rows.clear();
        if (FRows.empty())
            return true;
        // The map is ordered by row, so its last key gives the height. Blank rows after the last
        // filled cell are dropped, those before or between filled ones are kept.
        const int height = FRows.rbegin()->first + 1;
        // Put counts only filled cells, but the result is a full rectangle. Two cells at (0, 0)
        // and (99, 49) count as 2 there and take 100 * 50 = 5000 strings here, so the product
        // needs its own check before anything is reserved.
        if (qint64(height) * FWidth > TSpreadsheetReader::MaxCells)
            return false;
        rows.reserve(height);
        // Both the map and the loop go upwards, so a single iterator meets each filled row at its
        // own r and no lookup is needed.
        auto next = FRows.begin();
        for (int r = 0; r < height; ++r) {
            QStringList row;
            row.reserve(FWidth);
            for (int c = 0; c < FWidth; ++c)
                row << QString();
            if (next != FRows.end() && next->first == r) {
                for (const auto &[column, text] : next->second)
                    row[column] = text;
                ++next;
            }
            rows << std::move(row);
        }
        return true;
    }

private:
    // Row, then column, then text; both levels are sorted, which Rows depends on.
    std::map<int, std::map<int, QString>> FRows;
    // One more than the highest filled column; every row of the result gets this many cells.
    int FWidth = 0;
    qint64 FCount = 0;
};

// "AB12" → column 27 (0-based), row 11; false for another form. A place past the sheet's bounds is read
// as it is written, so that the reader can say which bound it passes.
bool ParseCellReference(QStringView ref, qint64 &row, qint64 &column)
{
    // Letters are digits 1 to 26 in base 26 with no zero. For "AB": A gives 1, B gives 1 * 26 + 2
    // = 28, and the 0-based column is 27. At most seven letters are taken, which keeps the sum far
    // inside 64 bits.
    qint64 c = 0;
    int i = 0;
    for (; i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128; ++i) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (i >= 7)
            return false;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    if (!ok || r < 1)
        return false;
    // The outputs are written only once the whole reference has parsed, so the caller's own guess
    // at the place stays as it was on failure.
    row = r - 1;
    column = c - 1;
    return true;
}

// The built-in number formats of dates and times, and custom format codes that show a date or a time.
bool IsDateFormat(int id, const QString &code)
{
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    if (code.isEmpty())
        return false;
    // What is left to look at are letters outside quotes and brackets. In "[Red]0.00" the d
    // belongs to the colour and the format stays a number; in "[h]:mm" the m outside the bracket
    // makes it a time.
    bool quoted = false;
    bool bracket = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (ch == u'\\' || ch == u'_' || ch == u'*') {
            ++i;  // the next character is shown as it is (or is padding)
        } else if (ch == u'[') {
            bracket = true;
        } else if (ch == u']') {
            bracket = false;
        } else if (!bracket) {
            const char c = char(ch.toLower().unicode());
            if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's')
                return true;
        }
    }
    return false;
}

// Gives access to the parts of an archive held in memory. It copies nothing, so the byte array
// must outlive it, and the buffer is opened only for reading, which is why the const_cast writes
// to nothing. An archive has one current file at a time: finish with one part before asking for
// the next.
class TZipParts {
public:
    explicit TZipParts(const QByteArray &data) : FBuffer(const_cast<QByteArray *>(&data)), FZip(&FBuffer) {}
    bool Open()
    {
        FBuffer.open(QIODevice::ReadOnly);
        return FZip.open(QuaZip::mdUnzip);
    }
    bool Has(const QString &name) { return FZip.setCurrentFile(name, QuaZip::csInsensitive); }
    // The part as a device to read from as it is parsed; null when it is missing or damaged.
    std::unique_ptr<QuaZipFile> Stream(const QString &name)
    {
        if (!FZip.setCurrentFile(name, QuaZip::csInsensitive))
            return nullptr;
        // The device reads through FZip, so the caller must let go of it before this object ends.
        // ReadSheet declares the archive first and the part second, which destroys them in the
        // right order.
        auto file = std::make_unique<QuaZipFile>(&FZip);
        if (!file->open(QIODevice::ReadOnly))
            return nullptr;
        return file;
    }
    // The whole part; false when it is missing, damaged or too large (TooLarge then says so; a part that
    // says it is too large is not read at all).
    bool Read(const QString &name, QByteArray &bytes)
    {
        bytes.clear();
        FTooLarge = false;
        if (!FZip.setCurrentFile(name, QuaZip::csInsensitive))
            return false;
        QuaZipFile file(&FZip);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // The size the archive states is only a first check that saves unpacking; the loop below
        // counts what really comes out, since the stated size may be too small.
        if (file.usize() > MaxPartBytes) {
            FTooLarge = true;
            return false;
        }
        char chunk[65536];
        for (;;) {
            const qint64 got = file.read(chunk, sizeof chunk);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            if (bytes.size() + got > MaxPartBytes) {
                FTooLarge = true;
                return false;
            }
            bytes.append(chunk, int(got));
        }
        // The checksum of a part is compared when it is closed after being read to its end, so the
        // error is asked for after close() and not before.
        file.close();
        return file.getZipError() == UNZ_OK;
    }
    bool TooLarge() const { return FTooLarge; }

private:
    bool FTooLarge = false;
    // Declared before FZip, which works on it: members are destroyed in reverse order, so the
    // archive goes first.
    QBuffer FBuffer;
    QuaZip FZip;
};

// Whether a reader has more to give. A sheet read from the archive ends early when its compressed part is
// damaged; from a device that is not at its end, Qt reports that premature end as "not at end" and every
// further read as the same end again, so an error ends the reading too.
bool MoreXml(const QXmlStreamReader &xml)
{
    return !xml.atEnd() && !xml.hasError();
}

// The text of an element with nested <t> runs (a shared or inline string), phonetic runs left out.
QString StringItemText(QXmlStreamReader &xml)
{
    QString text;
    int phonetic = 0;
    // The reader's name view does not survive the next readNext(), so the name is copied. The
    // caller stands on the opening element ("si" or "is"), and the loop leaves the reader on its
    // matching end.
    const QStringView end = xml.name();
    const QString endName = end.toString();
    while (MoreXml(xml)) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // A cell with mixed formatting has one t per run, and they are joined: runs "ab" and
            // "c" give "abc". A t inside rPh is a pronunciation aid, not cell text, and is passed
            // over while the count is above zero.
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == endName)
                break;
        }
    }
    return text;
}

// A byte order mark decides at once and is cut off, or it would become part of the first cell.
// Without one, UTF-8 is tried first: Chinese text in GB18030 rarely happens to be valid UTF-8, so
// a decoding error is a good sign of it. Plain ASCII reads the same either way.
QString DecodeCsvText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return FromGb18030(bytes);
}


// ---- .xls in a child process ---------------------------------------------------------------------------
// libfreexl has faults a crafted workbook reaches (a read past a buffer on its stack while it converts a
// string), so it parses in a forked child that only calls the library and writes what it found down a
// pipe; a fault, a hang or a lie ends the child, and the program says the file is damaged. The child runs
// plain C calls only, no Qt, no locks of the parent's.
namespace XlsDump {

// Each record begins with one of these bytes. Name is followed by a length and the bytes;
// Dimensions by sheet index, height and width; Int and Double by row, column and 8 bytes; Text by
// row, column, length and bytes; TooLarge by a limit number. The others stand alone. Numbers go in
// memory order, since both ends are the same program on one machine. ReadXlsWorkbook must be
// changed along with the writer.
enum : char { Name = 'N', Dimensions = 'D', Int = 'I', Double = 'F', Text = 'T', Encrypted = 'P', Broken = 'X',
              TooLarge = 'L', Done = 'Z' };
constexpr int ChildTimeoutMs = 15000;
std::atomic<void (*)()> ChildSetup{nullptr};
constexpr qint64 MaxDumpBytes = 256LL * 1024 * 1024;

// Gathers the child's output in a fixed buffer, without the heap. Child leaves by _exit, which
// runs no destructors, so it has to call Flush before each exit or the last records are lost.
class TWriter {
public:
    explicit TWriter(int fd) : FFd(fd) {}
    ~TWriter() { Flush(); }
    void Put(const void *data, size_t size)
    {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            const size_t room = sizeof FBuffer - FUsed;
            // Data larger than the room left goes in pieces: 70000 bytes put into an empty buffer
            // become 65536, a flush, and 4464 that wait for the next one.
            const size_t n = size < room ? size : room;
            std::memcpy(FBuffer + FUsed, p, n);
            FUsed += n;
            p += n;
            size -= n;
            if (FUsed == sizeof FBuffer)
                Flush();
        }
    }
    void Tag(char tag) { Put(&tag, 1); }
    void U32(quint32 value) { Put(&value, sizeof value); }
    void Flush()
    {
        size_t done = 0;
        while (done < FUsed) {
            // A pipe may take less than it is offered, so the rest is offered again. A write that
            // fails for any reason but an interruption ends the child with status 3, which makes
            // Run throw away the whole output.
            const ssize_t n = ::write(FFd, FBuffer + done, FUsed - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                ::_exit(3);
            }
            done += size_t(n);
        }
        FUsed = 0;
    }

private:
    int FFd;
    char FBuffer[65536];
    size_t FUsed = 0;
};

// What the child does: the whole workbook, sheet by sheet.
[[noreturn]] void Child(const char *path, int fd)
{
    // Runs after the fork and before the library sees the file, so whatever it sets holds for the
    // child alone.
    if (void (*setup)() = ChildSetup.load())
        setup();
    TWriter out(fd);
    const void *handle = nullptr;
    if (freexl_open(path, &handle) != FREEXL_OK) {
        out.Tag(Broken);
        out.Flush();
        ::_exit(0);
    }
    unsigned int value = 0;
    // Asked before any sheet is read, so the seller hears of the password and not of a damaged
    // file.
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value != FREEXL_BIFF_PLAIN) {
        out.Tag(Encrypted);
        out.Flush();
        ::_exit(0);
    }
    unsigned int sheets = 0;
    // The library takes sheet numbers as unsigned short; a larger count would wrap in the casts
    // below.
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets > 65535) {
        out.Tag(Broken);
        out.Flush();
        ::_exit(0);
    }
    qint64 cells = 0;
    for (unsigned int s = 0; s < sheets; ++s) {
        const char *name = nullptr;
        unsigned int height = 0;
        unsigned short width = 0;
        if (freexl_get_worksheet_name(handle, (unsigned short)s, &name) != FREEXL_OK ||
            freexl_select_active_worksheet(handle, (unsigned short)s) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &height, &width) != FREEXL_OK) {
            out.Tag(Broken);
            out.Flush();
            ::_exit(0);
        }
        const size_t length = name ? std::strlen(name) : 0;
        out.Tag(Name);
        out.U32(quint32(length));
        out.Put(name ? name : "", length);
        // The sum runs over all sheets, by their stated size: 1000 x 20 and then 500 x 10 make
        // 25000. This stricter count is made before any cell is fetched, so an enormous stated
        // sheet costs nothing.
        cells += qint64(height) * width;
        // Which bound the sheet passes, so that the seller is told it.
        const quint32 limit = height > unsigned(TSpreadsheetReader::MaxRows) ? 1u
                              : width > TSpreadsheetReader::MaxColumns      ? 2u
                              : cells > TSpreadsheetReader::MaxCells        ? 3u
                                                                            : 0u;
        // 1, 2 and 3 stand for rows, columns and cells; ReadXlsWorkbook turns them back into
        // TSheetLimit.
        if (limit != 0) {
            out.Tag(TooLarge);
            out.U32(limit);
            out.Flush();
            ::_exit(0);
        }
        out.Tag(Dimensions);
        out.U32(s);
        out.U32(height);
        out.U32(width);
        for (unsigned int r = 0; r < height; ++r)
            for (unsigned short c = 0; c < width; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) {
                    out.Tag(Broken);
                    out.Flush();
                    ::_exit(0);
                }
                switch (cell.type) {
                case FREEXL_CELL_INT: {
                    // Widened to 64 bits so that the reading side can take a fixed 8 bytes.
                    const qint64 v = cell.value.int_value;
                    out.Tag(Int);
                    out.U32(r);
                    out.U32(c);
                    out.Put(&v, sizeof v);
                    break;
                }
                case FREEXL_CELL_DOUBLE:
                    out.Tag(Double);
                    out.U32(r);
                    out.U32(c);
                    out.Put(&cell.value.double_value, sizeof cell.value.double_value);
                    break;
                // Dates and times come from the library as text already, so they travel as text
                // and DateText plays no part for .xls.
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    const char *text = cell.value.text_value;
                    const size_t n = text ? std::strlen(text) : 0;
                    out.Tag(Text);
                    out.U32(r);
                    out.U32(c);
                    out.U32(quint32(n));
                    out.Put(text ? text : "", n);
                    break;
                }
                // A cell without a value writes no record; Rows leaves an empty string in its
                // place.
                default:
                    break;
                }
            }
    }
    freexl_close(handle);
    // Written only after the last cell of the last sheet. Its absence is how the parent knows that
    // the output stops short.
    out.Tag(Done);
    out.Flush();
    ::_exit(0);
}

// Runs the child on the file; its whole output, empty when it failed.
QByteArray Run(const QString &path)
{
    int fds[2];
    // Close-on-exec keeps the pipe out of other programs started meanwhile; one that held the
    // write end would keep the parent from ever seeing the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QByteArray();
    // Encoded before the fork, because the child must not call Qt.
    const QByteArray name = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return QByteArray();
    }
    if (pid == 0) {
        ::close(fds[0]);
        Child(name.constData(), fds[1]);
    }
    ::close(fds[1]);
    QByteArray dump;
    bool failed = false;
    QElapsedTimer waited;
    waited.start();
    char chunk[65536];
    for (;;) {
        // The limit is for the whole run, not for each wait: after 14000 ms the next poll waits at
        // most 1000 ms, so a child that trickles out bytes cannot stretch it.
        const qint64 left = ChildTimeoutMs - waited.elapsed();
        if (left <= 0) {
            failed = true;
            break;
        }
        pollfd poll{fds[0], POLLIN, 0};
        const int ready = ::poll(&poll, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            failed = true;
            break;
        }
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the write end is closed: the parent closed its own copy above, so the child's
        // exit brings this about. Whether the output counts is decided by the exit status further
        // down.
        if (n <= 0)
            break;
        dump.append(chunk, qsizetype(n));
        // Holds down the parent's memory, whatever the child sends; the output can pass the bound
        // by one chunk at most.
        if (dump.size() > MaxDumpBytes) {
            failed = true;
            break;
        }
    }
    ::close(fds[0]);
    // A child given up on may still be running, and the waitpid below would wait for it. It is
    // waited for in either case, so that no zombie stays behind.
    if (failed)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that ended by a signal or with another status gives nothing, even if much had
    // arrived. A file the library refuses is different: that child exits with 0 and its output
    // holds a Broken record.
    if (failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QByteArray();
    return dump;
}

} // namespace XlsDump

} // namespace

// The function is called in each later child right after the fork, so it must keep to what a
// forked child may do: no Qt and no locks. Null means no setup.
void TSpreadsheetReader::SetXlsChildSetup(void (*setup)())
{
    XlsDump::ChildSetup = setup;
}

// Content goes before name: "report.xls" that begins as a zip archive is read as xlsx. The suffix
// decides only when neither signature is there, so a damaged .xlsx still reaches the xlsx reader
// and is reported as broken, and plain text, which has no signature, is known by its suffix alone.
TSpreadsheetFormat TSpreadsheetReader::FormatOf(const QString &fileName, const QByteArray &head)
{
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return TSpreadsheetFormat::Xls;
    if (head.startsWith("PK\x03\x04"))
        return TSpreadsheetFormat::Xlsx;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xls"))
        return TSpreadsheetFormat::Xls;
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm"))
        return TSpreadsheetFormat::Xlsx;
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt"))
        return TSpreadsheetFormat::Csv;
    return TSpreadsheetFormat::Unknown;
}

// Dropping the names makes ReadSheet refuse every index after a failed open, so half-read data
// cannot be fetched. The false result lets callers report and return in one statement.
bool TSpreadsheetReader::Fail(const QString &reason)
{
    FError = reason;
    FSheetNames.clear();
    FSheetParts.clear();
    return false;
}

// A CSV holds no sheet name, so the file's base name replaces the placeholder that OpenData put
// there; OpenData alone, knowing no file name, leaves "Sheet1".
bool TSpreadsheetReader::Open(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("无法打开文件 %1：%2").arg(fileName, file.errorString()));
    const QByteArray data = file.readAll();
    TSpreadsheetFormat format = FormatOf(fileName, data.left(8));
    if (format == TSpreadsheetFormat::Unknown)
        return Fail(QStringLiteral("不支持的文件类型：%1").arg(QFileInfo(fileName).fileName()));
    if (!OpenData(data, format))
        return false;
    if (FFormat == TSpreadsheetFormat::Csv && !FSheetNames.isEmpty())
        FSheetNames[0] = QFileInfo(fileName).completeBaseName();
    return true;
}

bool TSpreadsheetReader::OpenData(const QByteArray &data, TSpreadsheetFormat format)
{
    // Kept for ReadSheet, which goes back to these bytes for CSV and xlsx. All that an earlier
    // file left is cleared with it, as strings and styles are looked up by position and would
    // otherwise mix with the new ones.
    FData = data;
    FError.clear();
    FSheetNames.clear();
    FSheetParts.clear();
    FSharedStrings.clear();
    FDateStyles.clear();
    FXlsSheets.clear();
    FDate1904 = false;
    // With no file name to go by, only a signature can settle an unknown format, so CSV data has
    // to be announced as such by the caller.
    FFormat = format == TSpreadsheetFormat::Unknown ? FormatOf(QString(), data.left(8)) : format;
    switch (FFormat) {
    case TSpreadsheetFormat::Unknown:
        return Fail(QStringLiteral("不支持的文件类型"));
    case TSpreadsheetFormat::Csv:
        FSheetNames << QStringLiteral("Sheet1");
        return true;
    case TSpreadsheetFormat::Xls:
        return ReadXlsWorkbook();
    case TSpreadsheetFormat::Xlsx:
        break;
    }

    TZipParts zip(FData);
    if (!zip.Open())
        return Fail(XlsxBroken);
    QByteArray bytes;
    if (!zip.Read(QStringLiteral("xl/workbook.xml"), bytes))
        return Fail(zip.TooLarge() ? SheetLimitText(TSheetLimit::Part) : XlsxBroken);
    QList<QPair<QString, QString>> sheets;  // name, relationship id
    {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"workbookPr") {
                const QStringView v = xml.attributes().value(QStringLiteral("date1904"));
                FDate1904 = v == u"1" || v == u"true";
            } else if (xml.name() == u"sheet") {
                QString rid;
                // The name is compared without its prefix, so r:id is found whatever prefix the
                // file uses, and sheetId is not mistaken for it.
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == u"id")
                        rid = a.value().toString();
                sheets.append({xml.attributes().value(QStringLiteral("name")).toString(), rid});
            }
        }
        if (xml.hasError())
            return Fail(XlsxBroken);
    }
    QHash<QString, QString> targets;
    if (zip.Read(QStringLiteral("xl/_rels/workbook.xml.rels"), bytes)) {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
                QString target = xml.attributes().value(QStringLiteral("Target")).toString();
                // A target starting with a slash counts from the root of the archive, any other
                // from xl/: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". Cleaning
                // resolves "..", which an archive lookup by name would not.
                target = target.startsWith(u'/') ? target.mid(1) : QDir::cleanPath(QStringLiteral("xl/") + target);
                targets.insert(xml.attributes().value(QStringLiteral("Id")).toString(), target);
            }
    }
    for (int i = 0; i < sheets.size(); ++i) {
        FSheetNames << sheets[i].first;
        // A sheet whose relationship is not found falls back to the customary part name by
        // position, so the first one is looked for as xl/worksheets/sheet1.xml.
        FSheetParts << targets.value(sheets[i].second, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1));
    }
    if (zip.Has(QStringLiteral("xl/sharedStrings.xml"))) {
        // A workbook may have no shared strings, but if the part is there it must be readable, as
        // cells would otherwise lose their text without a word.
        if (!zip.Read(QStringLiteral("xl/sharedStrings.xml"), bytes))
            return Fail(zip.TooLarge() ? SheetLimitText(TSheetLimit::Part) : XlsxBroken);
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
                if (FSharedStrings.size() >= MaxCells)
                    return Fail(SheetLimitText(TSheetLimit::Cells));
                // Empty strings are added too: cells refer to these by position, and a skipped one
                // would shift all that follow.
                FSharedStrings << StringItemText(xml);
            }
        if (xml.hasError())
            return Fail(XlsxBroken);
    }
    // Without styles the file still opens; date cells then come out as their serial numbers.
    if (zip.Read(QStringLiteral("xl/styles.xml"), bytes)) {
        QHash<int, QString> codes;
        QXmlStreamReader xml(bytes);
        // The xf elements also occur in cellStyleXfs, and only those in cellXfs are what a cell's
        // style number counts. Number formats come earlier in the part, so their codes are known
        // by then.
        bool inCellXfs = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"numFmt") {
                    codes.insert(xml.attributes().value(QStringLiteral("numFmtId")).toInt(),
                                 xml.attributes().value(QStringLiteral("formatCode")).toString());
                } else if (xml.name() == u"cellXfs") {
                    inCellXfs = true;
                } else if (inCellXfs && xml.name() == u"xf" && FDateStyles.size() < MaxColumns * 4) {
                    const int id = xml.attributes().value(QStringLiteral("numFmtId")).toInt();
                    // One entry for each xf in order, so that the position equals the cell's s
                    // attribute. Styles past the cap get no entry, and their cells are read as
                    // plain numbers.
                    FDateStyles << IsDateFormat(id, codes.value(id));
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
    }
    return true;
}

bool TSpreadsheetReader::ReadXlsWorkbook()
{
    QTemporaryFile file;
    // The library opens files by name, so the bytes go to a temporary file, flushed because
    // another process reads it. The file is removed when this method returns, by which time the
    // child has ended.
    if (!file.open() || file.write(FData) != FData.size() || !file.flush())
        return Fail(QStringLiteral("无法读取文件：%1").arg(file.errorString()));
    const QByteArray dump = XlsDump::Run(file.fileName());
    // Reads the child's records; any record that does not fit makes the file damaged.
    qsizetype at = 0;
    // Copies the next bytes and moves on, or returns false and leaves the position alone. All
    // fixed-size fields go through it, so a record cut short is noticed and not read past the end.
    const auto take = [&](void *target, qsizetype size) {
        if (size < 0 || at + size > dump.size())
            return false;
        std::memcpy(target, dump.constData() + at, size_t(size));
        at += size;
        return true;
    };
    std::vector<TSheetCells> sheets;
    while (at < dump.size()) {
        const char tag = dump[at++];
        quint32 row = 0, column = 0;
        switch (tag) {
        case XlsDump::Done:
            // The end record must be the last byte; anything after it means the records were not
            // understood. The sheets become rows only here, so a dump that stops early delivers
            // none.
            if (at != dump.size())
                return Fail(XlsBroken);
            for (TSheetCells &cells : sheets) {
                TSpreadsheetRows rows;
                if (!cells.Rows(rows))
                    return Fail(SheetLimitText(TSheetLimit::Cells));
                FXlsSheets << rows;
            }
            while (FXlsSheets.size() < FSheetNames.size())
                FXlsSheets << TSpreadsheetRows();
            return true;
        case XlsDump::Encrypted:
            return Fail(QStringLiteral("文件已加密，请先去掉密码再导入"));
        case XlsDump::TooLarge: {
            // Stays 3, the cell bound, if the number itself did not arrive.
            quint32 limit = 3;
            take(&limit, sizeof limit);
            return Fail(SheetLimitText(limit == 1 ? TSheetLimit::Rows : limit == 2 ? TSheetLimit::Columns : TSheetLimit::Cells));
        }
        case XlsDump::Name: {
            quint32 length = 0;
            QByteArray name;
            // The length is bounded before memory is taken for it.
            if (!take(&length, sizeof length) || length > 65536)
                return Fail(XlsBroken);
            name.resize(qsizetype(length));
            if (!take(name.data(), qsizetype(length)))
                return Fail(XlsBroken);
            FSheetNames << (name.isEmpty() ? QStringLiteral("Sheet%1").arg(FSheetNames.size() + 1) : QString::fromUtf8(name));
            sheets.emplace_back();
            break;
        }
        case XlsDump::Dimensions: {
            quint32 index = 0, height = 0, width = 0;
            // The sheet announced must be the one just named: index 0 after the first name, 1
            // after the second. Height and width are only stepped over, since Rows works out the
            // size from the filled cells.
            if (!take(&index, 4) || !take(&height, 4) || !take(&width, 4) || index + 1 != sheets.size())
                return Fail(XlsBroken);
            break;
        }
        case XlsDump::Int:
        case XlsDump::Double:
        case XlsDump::Text: {
            // A cell belongs to the sheet named last, so one that comes before any name is
            // refused.
            if (sheets.empty() || !take(&row, 4) || !take(&column, 4))
                return Fail(XlsBroken);
            QString text;
            if (tag == XlsDump::Int) {
                qint64 v = 0;
                if (!take(&v, sizeof v))
                    return Fail(XlsBroken);
                text = QString::number(v);
            } else if (tag == XlsDump::Double) {
                double v = 0;
                if (!take(&v, sizeof v))
                    return Fail(XlsBroken);
                text = NumberText(v);
            } else {
                quint32 length = 0;
                // The length is compared with what is left of the dump before the text is decoded
                // in place.
                if (!take(&length, sizeof length) || qsizetype(length) > dump.size() - at)
                    return Fail(XlsBroken);
                text = QString::fromUtf8(dump.constData() + at, qsizetype(length));
                at += qsizetype(length);
            }
            if (const TSheetLimit limit = sheets.back().Put(row, column, text); limit != TSheetLimit::None)
                return Fail(SheetLimitText(limit));
            break;
        }
        default:
            // The child's Broken record ends up here as well, like any unknown tag.
            return Fail(XlsBroken);
        }
    }
    // No end record: the child failed, hung or was killed.
    return Fail(XlsBroken);
}

// Errors here set FError directly and not through Fail, so the sheet names stay and another sheet
// can still be read.
bool TSpreadsheetReader::ReadSheet(int index, TSpreadsheetRows &rows)
{
    rows.clear();
    if (index < 0 || index >= FSheetNames.size()) {
        FError = QStringLiteral("没有第 %1 个工作表").arg(index + 1);
        return false;
    }
    TSheetCells cells;
    const QString tooLarge = SheetLimitText(TSheetLimit::Cells);

    if (FFormat == TSpreadsheetFormat::Csv) {
        const QString text = DecodeCsvText(FData);
        // Excel writes a tab-separated text for "Unicode 文本"; a first line with tabs and no comma is one.
        const qsizetype lineEnd = text.indexOf(u'\n');
        const QStringView first = QStringView(text).left(lineEnd < 0 ? text.size() : lineEnd);
        const QChar separator = first.contains(u'\t') && !first.contains(u',') ? u'\t' : u',';
        qint64 row = 0, column = 0;
        QString cell;
        bool quoted = false;
        // Goes one step past the text and takes a line break there, so a last line without one is
        // stored too. When the text does end in a break, the extra line is a single empty cell,
        // which Put does not store.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const QChar ch = i < text.size() ? text[i] : QChar(u'\n');
            if (quoted) {
                // Inside quotes a doubled quote is one quote character, and separators and line
                // breaks are plain text: "a ""b""" in the file gives a "b" in the cell.
                if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else if (ch == u'"') {
                    quoted = false;
                } else if (i < text.size()) {
                    cell += ch;
                }
                continue;
            }
            // A quote opens a quoted cell only while the cell is still empty; in 5"x it is kept as
            // a character.
            if (ch == u'"' && cell.isEmpty()) {
                quoted = true;
            } else if (ch == separator) {
                if (const TSheetLimit limit = cells.Put(row, column++, cell); limit != TSheetLimit::None) {
                    FError = SheetLimitText(limit);
                    return false;
                }
                cell.clear();
            } else if (ch == u'\n' || ch == u'\r') {
                // A CR LF pair ends one row, not two; a CR alone ends a row as well.
                if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                    ++i;
                if (const TSheetLimit limit = cells.Put(row, column, cell); limit != TSheetLimit::None) {
                    FError = SheetLimitText(limit);
                    return false;
                }
                cell.clear();
                column = 0;
                ++row;
            } else {
                cell += ch;
            }
        }
        if (!cells.Rows(rows)) {
            FError = tooLarge;
            return false;
        }
        return true;
    }

    if (FFormat == TSpreadsheetFormat::Xls) {
        // Read and checked when the workbook was opened, so there is nothing left here that can
        // fail.
        rows = FXlsSheets.value(index);
        return true;
    }

    // The sheet is parsed as it comes out of the archive: a sheet past a bound stops at the bound, without
    // first unpacking all of it.
    TZipParts zip(FData);
    const std::unique_ptr<QuaZipFile> part = zip.Open() ? zip.Stream(FSheetParts.value(index)) : nullptr;
    if (!part) {
        FError = XlsxBroken;
        return false;
    }
    QXmlStreamReader xml(part.get());
    qint64 row = -1, column = -1;
    while (MoreXml(xml)) {
        // Measured on unpacked bytes as they come, so the bound works whatever size the archive
        // states.
        if (part->pos() > MaxPartBytes) {
            FError = SheetLimitText(TSheetLimit::Part);
            return false;
        }
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const qint64 r = xml.attributes().value(QStringLiteral("r")).toLongLong(&ok);
            // The row number is optional in the file. A row without one follows the row before it,
            // and since row starts at -1 the first becomes 0; r="5" gives 4.
            row = ok && r >= 1 ? r - 1 : row + 1;
            column = -1;
            continue;
        }
        if (xml.name() != u"c")
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // The place expected when the cell has no reference: the next column of the current row.
        // ParseCellReference overwrites it when there is one.
        qint64 r = row < 0 ? 0 : row, c = column + 1;
        if (const QStringView ref = attributes.value(QStringLiteral("r")); !ref.isEmpty() && !ParseCellReference(ref, r, c)) {
            FError = XlsxBroken;
            return false;
        }
        // The reference wins over the row element, and counting goes on from it: after "C2" a cell
        // without a reference lands in D2.
        row = r;
        column = c;
        const QString type = attributes.value(QStringLiteral("t")).toString();
        const int style = attributes.value(QStringLiteral("s")).toInt();
        QString value;
        QString inlineText;
        // Takes the stored value or the inline string and skips the rest, a formula included, so a
        // formula cell shows the result saved with it.
        while (MoreXml(xml)) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"v")
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (xml.name() == u"is")
                    inlineText = StringItemText(xml);
                else
                    xml.skipCurrentElement();
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"c") {
                break;
            }
        }
        QString text;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int at = value.toInt(&ok);
            // A position outside the list gives an empty string, which Put then leaves out.
            text = ok ? FSharedStrings.value(at) : QString();
        } else if (type == QLatin1String("inlineStr")) {
            text = inlineText;
        } else if (type == QLatin1String("b")) {
            text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
            // Formula text, error values and dates written as text are already readable and are
            // kept as they stand.
            text = value;
        } else if (!value.isEmpty()) {
            // A number with no type of its own. Its style alone tells a date from a quantity, and
            // a cell without a style attribute has style 0. What does not parse as a number is
            // kept as written.
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok)
                text = value;
            else if (style >= 0 && style < FDateStyles.size() && FDateStyles[style])
                text = DateText(FDate1904 ? number + 1462 : number);
            else
                text = NumberText(number);
        }
        if (const TSheetLimit limit = cells.Put(r, c, text); limit != TSheetLimit::None) {
            FError = SheetLimitText(limit);
            return false;
        }
    }
    // MoreXml ends the loop on an error as well as at the end, so the two are told apart here;
    // rows is still empty at this point, and a damaged sheet hands over no part of itself.
    if (xml.hasError() || part->getZipError() != UNZ_OK) {
        FError = XlsxBroken;
        return false;
    }
    if (!cells.Rows(rows)) {
        FError = tooLarge;
        return false;
    }
    return true;
}

QString TSpreadsheetReader::NumberText(double value)
{
    if (!std::isfinite(value))
        return QString();
    // Whole numbers are written without exponent or decimals, so a long article number such as
    // 6901234567890 stays intact. The bound keeps the conversion to a 64-bit integer in range.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // 15 significant digits hide the rounding of binary fractions: 0.1 + 0.2 gives "0.3".
    return QString::number(value, 'g', 15);
}

// Serials are days since 1899-12-30, with the time as the fraction: 45292.5 gives "2024-01-01
// 12:00:00" and 45292 gives "2024-01-01". For workbooks that count from 1904, ReadSheet has added
// the 1462 days between the two starting points.
QString TSpreadsheetReader::DateText(double serial)
{
    // A value that is no usable date is still shown, as a number: 3000000 gives "3000000". The
    // check also keeps the seconds below within 64 bits.
    if (!std::isfinite(serial) || serial < -657434 || serial > 2958465)
        return NumberText(serial);
    // Whole seconds, rounded, so 0.99999999 of a day is the next midnight and not 23:59:59.
    const qint64 seconds = qint64(std::llround(serial * 86400.0));
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime at = base.addSecs(seconds);
    // Division rounds towards zero, so negative values are shifted to round down: -0.25 is -21600
    // seconds, day -1, with 64800 seconds left over, which is 18:00 on 1899-12-29.
    const qint64 day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const bool hasTime = seconds - day * 86400 != 0;
    // Day 0 with a fraction is a time with no date, so 0.5 gives "12:00:00" and not a day in 1899.
    if (day == 0 && hasTime)
        return at.toString(QStringLiteral("HH:mm:ss"));
    return at.toString(hasTime ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd"));
}
