// web_modules.h — the account's web modules ("BetaModulesGet") in the main window: each becomes a toolbar
// button ("main"), a tool-page button ("tools", only with a product code) and a browser tab ("tabs", only
// when the embedded web engine runs), and its name a signal that runs it. Running a module raises its
// "signal" (no payload) or opens its "url" in the embedded browser window titled "text" — only a vendor
// page (https on the vendor's hosts) opens; any other address is refused with a warning line.
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <vector>

class TMainController;

struct TWebModule {
    QString Name;
    bool Main = false;
    bool Tools = false;
    bool Tabs = false;
    QString Text;
    QString Url;
    QString Signal;
    QString Icon;
    QString BitmapIcon;
    QString Code;
    QString Super;
    QString Sub;
};

class TWebModules {
public:
    // The modules of the answer's data (an object, module name → module), in order.
    static std::vector<TWebModule> Parse(const TJson &modules);
    // The command names a module's buttons get.
    static QString ToolbarCommand(const QString &module) { return QStringLiteral("WebModule.") + module; }
    static QString ToolCommand(const QString &module) { return QStringLiteral("WebTool.") + module; }

    // Builds every module on the window once; returns the number built.
    static int Load(TMainController &main, const TJson &modules);
    // What a click on the module's button does.
    static void Run(TMainController &main, const TWebModule &module);
};
