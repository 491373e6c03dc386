/*
 * Has a short openpyxl script print the active sheet and splits its output into rows, keeping the
 * exit state and error text for the test to check.
 */
#include "support/xlsx_rows.h"

#include <QFile>
#include <QProcess>

TXlsxRows ReadXlsxRows(const QString &file, int timeoutMs)
{
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import openpyxl,sys\n"
                                         "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                         "for row in ws.iter_rows(values_only=True):\n"
                                         "    print('|'.join('' if v is None else str(v) for v in row))\n"),
                          file});
    TXlsxRows read;
    read.Finished = reader.waitForFinished(timeoutMs);
    // An exit code means something only after a normal exit, so a timeout or a crash gives -1.
    read.ExitCode = read.Finished && reader.exitStatus() == QProcess::NormalExit ? reader.exitCode() : -1;
    // Skipping empty parts drops the piece after the last newline. A row of one empty cell
    // vanishes too, while two empty cells remain as "|".
    read.Rows = QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    read.Error = QString::fromUtf8(reader.readAllStandardError());
    return read;
}
