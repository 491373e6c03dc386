// spreadsheet_fuzz.h — the body both spreadsheet targets share: any bytes, read as a workbook of one
// format, either fail with an error text or give every sheet's rows, each as wide as the widest, within
// the reader's bounds.
#pragma once

#include "runtime/spreadsheet_reader.h"

#include <cstdint>
#include <cstdlib>

inline int FuzzSpreadsheet(const uint8_t *data, size_t size, TSpreadsheetFormat format)
{
    // QuaZip reports every seek past a damaged archive's end through Qt's messages: not faults, only noise.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)quiet;
    TSpreadsheetReader reader;
    if (!reader.OpenData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), format)) {
        if (reader.Error().isEmpty())
            std::abort();
        return 0;
    }
    for (int sheet = 0; sheet < reader.SheetNames().size(); ++sheet) {
        TSpreadsheetRows rows;
        if (!reader.ReadSheet(sheet, rows)) {
            if (reader.Error().isEmpty() || !rows.isEmpty())
                std::abort();
            continue;
        }
        const qsizetype width = rows.isEmpty() ? 0 : rows.first().size();
        if (qint64(rows.size()) * width > TSpreadsheetReader::MaxCells)
            std::abort();
        for (const QStringList &row : rows)
            if (row.size() != width)
                std::abort();
    }
    return 0;
}
