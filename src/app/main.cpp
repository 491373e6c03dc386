// main.cpp — the program's start-up order.
#include "app/main_window.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"
#include "runtime/memory.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    TuneMemoryAllocator();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    const QStringList arguments = QApplication::arguments();
    TAppPaths::Init(arguments);
    TLog::Init();
    TLog::Info(QStringLiteral("系统"), QStringLiteral("启动, 数据目录 %1").arg(TAppPaths::DataDir()));

    // --quit-after-ms N closes the program by itself (smoke tests).
    for (int i = 0; i < arguments.size(); ++i) {
        QString value;
        if (arguments[i].startsWith(QStringLiteral("--quit-after-ms=")))
            value = arguments[i].mid(16);
        else if (arguments[i] == QStringLiteral("--quit-after-ms") && i + 1 < arguments.size())
            value = arguments[i + 1];
        bool ok = false;
        const int ms = value.toInt(&ok);
        if (ok && ms >= 0)
            QTimer::singleShot(ms, &app, &QApplication::quit);
    }

    TBareMainWindow window;
    window.show();
    const int code = app.exec();
    TLog::Info(QStringLiteral("系统"), QStringLiteral("退出"));
    TLog::Shutdown();
    return code;
}
