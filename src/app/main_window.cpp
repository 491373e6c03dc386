#include "app/main_window.h"

#include "app/download_console_host.h"
#include "app/pickup_menu.h"
#include "app/startup.h"
#include "data/connection/db_signals.h"
#include "platform/helpers/platform_helpers.h"
#include "printing/printing_commands.h"
#include "runtime/workers.h"

#include <QDesktopServices>
#include <QUrl>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

TBareMainWindow::TBareMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velmora"));
    auto *label = new QLabel(QStringLiteral("Velmora"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1024, 700);
    AddPickupMenu(*this);
    AddDownloadConsole(*this);
    // The waybill printing windows that need no selection open by their signals.
    QMenu *printing = menuBar()->addMenu(QStringLiteral("电子面单"));
    for (const TPrintingCommand &command : PrintingCommands())
        printing->addAction(command.caption, this, [signal = command.signal] { Workers().Signal(signal); });
    // The start-up SQL runs on every connection; the user sees that the database is being prepared.
    TDbSignals::Wait(QStringLiteral("System.Database.Startup.Run"), [this] {
        const QString hint = QStringLiteral("正在准备数据库数据，请稍候……");
        MarkStatus(hint);
        LogStartupStep(hint);
    }, this, true);
    TDbSignals::Wait(QStringLiteral("System.Database.Startup.Ran"), [this] {
        MarkStatus(QString());
        LogStartupStep(QStringLiteral("数据库数据准备完成"));
    }, this, true);
    // Authorisation pages and help links open in the web browser; nothing but web pages is opened.
    Workers().Wait(OpenUrlSignal, [](TJob &job) {
        const QUrl url = OpenableUrl(job.Params());
        if (!url.isEmpty())
            QDesktopServices::openUrl(url);
    }, this, true);
}

TBareMainWindow::~TBareMainWindow()
{
    TDbSignals::Clear(this);
}

void TBareMainWindow::MarkStatus(const QString &hint)
{
    if (hint.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(hint);
}
