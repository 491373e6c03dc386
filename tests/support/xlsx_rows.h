// xlsx_rows.h — an .xlsx file read back by python3-openpyxl, a reader we did not write: the rows of its
// active sheet as text, each row's cells joined by '|' (an empty cell as nothing).
#pragma once

#include <QString>
#include <QStringList>

struct TXlsxRows {
    bool Finished = false;  // the reader ended within the time
    int ExitCode = -1;
    QStringList Rows;
    QString Error;  // what the reader wrote to its error output
};

TXlsxRows ReadXlsxRows(const QString &file, int timeoutMs = 30000);
