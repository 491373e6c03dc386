/*
 * Checks that the wanted printer exists, then draws the prepared pages on a worker thread while a
 * local event loop keeps the caller's windows painting. Both stages report trouble the same way,
 * as the returned text. The call comes back only after the worker has ended, so the caller may use
 * or drop the engine straight away.
 */
#include "print_windows/dispatcher/report_spool.h"

#include "platform/model/shop_exception.h"
#include "report/report_engine.h"

#include <QEventLoop>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>

QString SpoolReport(TReportEngine &engine, const QString &printerName, const QString &pdfFile, const QString &docName)
{
    if (pdfFile.isEmpty() && !printerName.isEmpty() && QPrinterInfo::printerInfo(printerName).isNull())
        return QStringLiteral("打印机“%1”不存在").arg(printerName);
    if (pdfFile.isEmpty() && printerName.isEmpty() && QPrinterInfo::defaultPrinter().isNull())
        return QStringLiteral("没有可用的打印机");
    QString error;
    // Drawing on a printer works off the user-interface thread; the window keeps answering meanwhile.
    QThread *thread = QThread::create([&engine, &error, &printerName, &pdfFile, &docName] {
        // An exception that left the thread's function would end the program, so its text travels
        // out through the captured error.
        try {
            QPrinter printer(QPrinter::HighResolution);
            if (!pdfFile.isEmpty()) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(pdfFile);
            } else if (!printerName.isEmpty()) {
                printer.setPrinterName(printerName);
            }
            printer.setDocName(docName);
            engine.RenderToPrinter(printer);
        } catch (const EShopException &e) {
            error = e.Message();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // A finish that falls between this check and exec is not lost: quit is queued to this thread
    // and handled once the loop runs.
    if (!thread->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // From here on the worker no longer touches the captured locals, so error may be read.
    thread->wait();
    delete thread;
    return error;
}
