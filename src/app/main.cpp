// main.cpp — the program's start-up order.
#include "app/main_window.h"
#include "platform/local_settings.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "server/network_settings.h"
#include "server/vlm_helper.h"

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

    // The local settings say where the gateway is and how the HTTP pool waits.
    TLocalSettings localSettings;
    localSettings.Load();
    TLocalSettings::SetCurrent(&localSettings);
    const TNetworkSettings network = TNetworkSettings::FromSettings(localSettings.Document());
    network.Apply(TVlmHelper::GetCurrent(), THttpPool::Shared());
    TLog::Info(QStringLiteral("系统"), QStringLiteral("网关 %1://%2%3")
                                         .arg(network.gateway.scheme, network.gateway.Host(QStringLiteral("core-v4")),
                                              network.gateway.connectTo.isEmpty()
                                                  ? QString()
                                                  : QStringLiteral(" 连接到 ") + network.gateway.connectTo));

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
