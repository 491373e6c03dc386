#include "virtual_display.h"

#include <QStandardPaths>

bool TVirtualDisplay::Start(int width, int height)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return false;
    // The server writes the number of the display it took to descriptor 3, here the pipe of its output:
    // test programs running side by side never race for one number.
    FServer.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -screen 0 %1x%2x24 3>&1 >/dev/null 2>&1")
                                             .arg(width)
                                             .arg(height)});
    if (!FServer.waitForStarted(10000))
        return false;
    QByteArray number;
    while (!number.contains('\n') && FServer.waitForReadyRead(15000))
        number += FServer.readAllStandardOutput();
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        FServer.kill();
        FServer.waitForFinished(5000);
        return false;
    }
    FName = QStringLiteral(":%1").arg(display);
    return true;
}

TVirtualDisplay::~TVirtualDisplay()
{
    if (FServer.state() == QProcess::NotRunning)
        return;
    FServer.terminate();
    if (!FServer.waitForFinished(5000)) {
        FServer.kill();
        FServer.waitForFinished(5000);
    }
}
