/*
 * Turns a JSON object of modules into buttons, tabs and signal handlers of the main window. Load
 * parses the object and places each module where its flags say; the buttons and the signal handler
 * share one closure that calls Run, so a click and a raised signal act alike. That closure refers
 * to the controller, which must therefore outlive the commands and signals built here. Page
 * addresses pass IsVendorPageUrl before the host gets them, in Run for the browser window and in
 * Load for tabs.
 */
#include "orders/workspace/main/web_modules.h"

#include "orders/workspace/main/main_controller.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QUrl>

#include <algorithm>

namespace {

const QString ModuleLogTag = QStringLiteral("网页模块");

} // namespace

std::vector<TWebModule> TWebModules::Parse(const TJson &modules)
{
    std::vector<TWebModule> parsed;
    // An answer that is no object gives an empty list, so Load builds nothing and returns 0.
    if (!modules.IsObject())
        return parsed;
    for (int i = 0; i < modules.Count(); ++i) {
        const TJson &entry = modules[i];
        if (!entry.IsObject())
            continue;
        TWebModule module;
        module.Name = modules.NameAt(i);
        const auto text = [&entry](const char *name) { return entry.ValueByName(QString::fromLatin1(name)); };
        // "Main, tabs" splits into "Main" and " tabs"; trimmed and compared without case, they set
        // Main and Tabs. Unknown words are ignored, and the "or" keeps a flag that an earlier word
        // set.
        const QStringList places = text("entry").split(u',', Qt::SkipEmptyParts);
        for (const QString &place : places) {
            const QString trimmed = place.trimmed();
            module.Main = module.Main || trimmed.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0;
            module.Tools = module.Tools || trimmed.compare(QLatin1String("tools"), Qt::CaseInsensitive) == 0;
            module.Tabs = module.Tabs || trimmed.compare(QLatin1String("tabs"), Qt::CaseInsensitive) == 0;
        }
        // A missing or blank entry means the tool page. An entry of just "," is not blank, so it
        // sets no flag and the module is reachable by its signal name alone.
        if (text("entry").trimmed().isEmpty())
            module.Tools = true;
        module.Text = text("text");
        module.Url = text("url");
        module.Signal = text("signal");
        module.Icon = text("icon");
        module.BitmapIcon = text("bitmapIcon");
        module.Code = text("code");
        module.Super = text("super");
        module.Sub = text("sub");
        parsed.push_back(std::move(module));
    }
    return parsed;
}

void TWebModules::Run(TMainController &main, const TWebModule &module)
{
    // A signal wins over a page: when both are given, the url is not even checked.
    if (!module.Signal.isEmpty()) {
        main.Pool().Signal(module.Signal);
        return;
    }
    if (!IsVendorPageUrl(QUrl(module.Url.trimmed()))) {
        TLog::Warning(ModuleLogTag, QStringLiteral("模块 %1 的网页不是本公司的https地址，不打开：%2").arg(module.Name, module.Url.left(200)));
        return;
    }
    const TMainWindowHost &host = main.WindowHost();
    // A host without the callback and a callback that returns false end in the same warning.
    if (!host.ShowWebBrowser || !host.ShowWebBrowser(module.Text, module.Url))
        TLog::Warning(ModuleLogTag, QStringLiteral("模块 %1 的网页无法打开").arg(module.Name));
}

int TWebModules::Load(TMainController &main, const TJson &modules)
{
    TMainCommands &commands = main.Commands();
    // New toolbar buttons go to the right of the rightmost one.
    int toolbarOrder = 0;
    // Finds the highest order in use, so that the first new button gets that plus 100: with 300 as
    // the highest, new ones get 400, 500 and so on. The tool page below is numbered the same way.
    for (const TMainCommand *command : commands.At(TCommandPlaceKind::Toolbar))
        if (const TCommandPlace *place = TMainCommands::PlaceOf(*command, TCommandPlaceKind::Toolbar))
            toolbarOrder = std::max(toolbarOrder, place->Order);
    int toolOrder = 0;
    for (const TMainCommand *command : commands.At(TCommandPlaceKind::ToolCentre))
        if (const TCommandPlace *place = TMainCommands::PlaceOf(*command, TCommandPlaceKind::ToolCentre))
            toolOrder = std::max(toolOrder, place->Order);

    int built = 0;
    for (const TWebModule &module : Parse(modules)) {
        // The module is captured by value because the parsed list is gone once Load returns, while
        // the handlers stay.
        const auto run = [&main, module] { Run(main, module); };
        if (module.Main) {
            // A button of that caption already on the toolbar is the module's button: its click runs the
            // module.
            QString present;
            // The first match is kept. Its name is copied and the redirect made after the loop, so
            // the commands are not changed while they are being walked.
            for (const TMainCommand *command : commands.At(TCommandPlaceKind::Toolbar))
                if (present.isEmpty() && command->Caption == module.Text)
                    present = command->Name;
            if (!present.isEmpty())
                commands.Redirect(present, run);
            else
                commands.Add({.Name = ToolbarCommand(module.Name),
                              .Caption = module.Text,
                              .Places = {TCommandPlace::Toolbar(toolbarOrder += 100)},
                              .Handler = run,
                              .IconUrl = module.Icon.isEmpty() ? module.BitmapIcon : module.Icon});
        }
        // One tool-page button per product code: a button of the code is the module's button.
        QString coded;
        // An empty code matches nothing, otherwise it would take over the first button that has no
        // product code.
        for (const TMainCommand *command : commands.At(TCommandPlaceKind::ToolCentre))
            if (coded.isEmpty() && !module.Code.isEmpty() && command->ProductCode == module.Code)
                coded = command->Name;
        // Redirecting comes first so that a code already on the page does not get a second button.
        if (module.Tools && !coded.isEmpty())
            commands.Redirect(coded, run);
        else if (module.Tools && !module.Code.isEmpty())
            commands.Add({.Name = ToolCommand(module.Name),
                          .Caption = module.Text,
                          .Places = {TCommandPlace::ToolCentre(toolOrder += 100)},
                          .Handler = run,
                          .IconUrl = module.Icon,
                          .SuperIconUrl = module.Super,
                          .SubIconUrl = module.Sub,
                          .ProductCode = module.Code});
        // A tab gets its address directly rather than through Run, so the address check is
        // repeated here. A host without AddBrowserTab gets no tab and no warning.
        if (module.Tabs) {
            const TMainWindowHost &host = main.WindowHost();
            if (!IsVendorPageUrl(QUrl(module.Url.trimmed())))
                TLog::Warning(ModuleLogTag, QStringLiteral("模块 %1 的网页不是本公司的https地址，不加标签页").arg(module.Name));
            else if (host.AddBrowserTab)
                host.AddBrowserTab(module.Text, module.Url);
        }
        // Raising the module's name runs it as a click does.
        if (!main.Signals().Has(module.Name))
            main.Signals().Add(module.Name, [run](const TJson &) { run(); });
        // Counts parsed modules, including those that got no button or tab.
        ++built;
    }
    return built;
}
