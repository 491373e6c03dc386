// main_parts.h — the parts other windows add to the main window from their own source files: commands,
// signal handlers, tab pages and their show routines. A part is a function registered by
// VELMORA_MAIN_PART; every main window runs all parts once while it is created (the workspace is an object
// library, so no part is dropped by the linker), in no fixed order: places carry their own order numbers.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TMainController;
class QWidget;

// What a part is given: the window's controller (commands, signals, tabs, status, refresh, settings,
// data module) and, when the window has a screen, its widget (a parent for the windows the part makes).
struct TMainPartContext {
    TMainController &Controller;
    QWidget *Window = nullptr;
};

using TMainPartSetup = void (*)(TMainPartContext &main);

class TMainParts {
public:
    // Registered at static initialisation, before main().
    static bool Register(const char *name, TMainPartSetup setup);
    // Runs every registered part (or only those named, for tests) on the context.
    static int RunAll(TMainPartContext &main);
    static bool Run(const QString &name, TMainPartContext &main);
    static QStringList Names();
};

#define VELMORA_MAIN_PART_JOIN2(a, b) a##b
#define VELMORA_MAIN_PART_JOIN(a, b) VELMORA_MAIN_PART_JOIN2(a, b)
// VELMORA_MAIN_PART(Name) { main.Controller.Commands().Add({...}); ... }
#define VELMORA_MAIN_PART(Name)                                                                               \
    static void VELMORA_MAIN_PART_JOIN(MainPart_, Name)(TMainPartContext & main);                           \
    [[maybe_unused]] static const bool VELMORA_MAIN_PART_JOIN(MainPartRegistered_, Name) =                  \
        TMainParts::Register(#Name, &VELMORA_MAIN_PART_JOIN(MainPart_, Name));                               \
    static void VELMORA_MAIN_PART_JOIN(MainPart_, Name)(TMainPartContext & main)

// A command's kept window: made on first use by make (with the main window as its parent), shown modally
// each time the command runs, then after runs (a reload of the tab, for one).
template <class TForm>
std::function<void()> KeptModalWindow(QPointer<QWidget> window, std::function<TForm *(QWidget *parent)> make,
                                      std::function<void()> after = {})
{
    auto form = std::make_shared<QPointer<TForm>>();
    return [window, make = std::move(make), after = std::move(after), form] {
        if (!*form)
            *form = make(window);
        (*form)->exec();
        if (after)
            after();
    };
}
