// spreadsheet_reader.h — the sheets of a spreadsheet file as rows of cell texts, for the importers: .xls
// (the old binary workbooks, through libfreexl in a child process of its own), .xlsx (its zip parts read with QuaZip and
// QXmlStreamReader) and .csv (UTF-8, else GB18030, as Excel saves it on a Chinese Windows). Numbers come
// as the shortest text that gives them back (12-digit waybill numbers stay whole), cells in a date format
// as "yyyy-mm-dd hh:nn:ss" (or the date or time alone). A file that is not what it claims, or is damaged,
// gives the reader's error text and no rows.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

enum class TSpreadsheetFormat { Unknown, Xls, Xlsx, Csv };

// One sheet: every row as wide as the widest row, without the empty rows at its end.
using TSpreadsheetRows = QList<QStringList>;

class TSpreadsheetReader {
public:
    // Bounds of a sheet (Excel's own) and of a whole file, so a hostile file cannot take all memory.
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;
    // Rows × columns of a sheet as it is handed out.
    static constexpr qint64 MaxCells = 2000000;

    // By the file's first bytes (a compound document, a zip archive), else by its extension.
    static TSpreadsheetFormat FormatOf(const QString &fileName, const QByteArray &head = QByteArray());

    // Reads the file's sheet list; false with Error() set.
    bool Open(const QString &fileName);
    // The same over the bytes of a file of that format (a format of Unknown is guessed from the bytes).
    bool OpenData(const QByteArray &data, TSpreadsheetFormat format);

    TSpreadsheetFormat Format() const { return FFormat; }
    const QStringList &SheetNames() const { return FSheetNames; }
    // The rows of a sheet; false with Error() set (and rows empty).
    bool ReadSheet(int index, TSpreadsheetRows &rows);
    const QString &Error() const { return FError; }

    // Called first in the child process that reads an .xls file (a fuzz target drops its crash handlers
    // there: a fault of the library in the child is the reader's concern, not the target's).
    static void SetXlsChildSetup(void (*setup)());

    // The text of a number cell: integers without a fraction, others with up to 15 significant digits.
    static QString NumberText(double value);
    // The text of a date serial (days since 1899-12-30, the fraction the time of day).
    static QString DateText(double serial);

private:
    bool Fail(const QString &reason);
    bool ReadXlsWorkbook();

    TSpreadsheetFormat FFormat = TSpreadsheetFormat::Unknown;
    QByteArray FData;
    QStringList FSheetNames;
    QStringList FSheetParts;  // xlsx: the zip entry of each sheet
    QStringList FSharedStrings;
    QList<bool> FDateStyles;  // xlsx: per cell style, whether it formats a date
    QList<TSpreadsheetRows> FXlsSheets;  // xls: every sheet, read at once
    bool FDate1904 = false;
    QString FError;
};
