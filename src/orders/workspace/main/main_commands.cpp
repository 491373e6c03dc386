/*
 * Keeps the main window's commands in one list and decides where they appear and whether they may
 * run. Add keeps names and non-empty signals unique, which lets a lookup stop at its first match.
 * Run is the single way to a handler, and RunSignal only translates a signal into a name before
 * going there. Adding or redirecting a command calls the change callback, so whoever displays the
 * commands can rebuild.
 */
#include "orders/workspace/main/main_commands.h"

#include "data/table_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "runtime/log.h"

#include <algorithm>

namespace {

const QString MainCommandsLogTag = QStringLiteral("主窗口");

// The menu name counts only for Popup places; for the other kinds it is ignored, so callers may
// pass anything.
bool SamePlace(const TCommandPlace &place, TCommandPlaceKind kind, const QString &menu)
{
    return place.Kind == kind && (kind != TCommandPlaceKind::Popup || place.Menu == menu);
}

} // namespace

TMainCommands::TChecks TMainCommands::SessionChecks()
{
    // The functions query the session each time they are called, so a later change of user or
    // selection takes effect without building the checks again.
    TChecks checks;
    checks.HasRight = [](TRight right) { return TGlobalApi::HasRight(right); };
    checks.HasSelection = [] { return TMyTableXuanZhongApi(TTableNameEnum::top_trade).MyCheckXuanZhongExist(); };
    return checks;
}

// Either check may be left empty; Run then skips that test and lets the command through.
TMainCommands::TMainCommands(IMainPrompts &prompts, TChecks checks) : FPrompts(prompts), FChecks(std::move(checks)) {}

bool TMainCommands::Add(TMainCommand command)
{
    // The first command registered under a name wins; a later one, or one without a name, is
    // refused.
    if (command.Name.isEmpty() || Find(command.Name)) {
        TLog::Error(MainCommandsLogTag, QStringLiteral("命令 %1 重复注册，已忽略").arg(command.Name));
        return false;
    }
    // A taken signal does not reject the command: it is still added and can be run by name, but
    // the signal stays with its first owner.
    if (!command.Signal.isEmpty() && FindBySignal(command.Signal)) {
        TLog::Error(MainCommandsLogTag, QStringLiteral("信号 %1 已绑定命令 %2，命令 %3 未绑定")
                                .arg(command.Signal, FindBySignal(command.Signal)->Name, command.Name));
        command.Signal.clear();
    }
    FCommands.push_back(std::move(command));
    NotifyChanged();
    return true;
}

const TMainCommand *TMainCommands::Find(const QString &name) const
{
    for (const TMainCommand &command : FCommands)
        if (command.Name == name)
            return &command;
    return nullptr;
}

bool TMainCommands::Redirect(const QString &name, std::function<void()> handler)
{
    for (TMainCommand &command : FCommands)
        if (command.Name == name) {
            command.Handler = std::move(handler);
            // The right and the selection demand belonged to the old handler and are dropped, so
            // the new one must do such checks itself. Enabled, Signal and Places stay in force.
            command.Right.reset();
            command.SelectionMessage.clear();
            NotifyChanged();
            return true;
        }
    return false;
}

const TMainCommand *TMainCommands::FindBySignal(const QString &signal) const
{
    // Commands without a signal store an empty one, so without this test an empty search would
    // return the first of them.
    if (signal.isEmpty())
        return nullptr;
    for (const TMainCommand &command : FCommands)
        if (command.Signal == signal)
            return &command;
    return nullptr;
}

QStringList TMainCommands::Names() const
{
    QStringList names;
    for (const TMainCommand &command : FCommands)
        names << command.Name;
    return names;
}

QStringList TMainCommands::Signals() const
{
    QStringList names;
    for (const TMainCommand &command : FCommands)
        if (!command.Signal.isEmpty())
            names << command.Signal;
    return names;
}

const TCommandPlace *TMainCommands::PlaceOf(const TMainCommand &command, TCommandPlaceKind kind, const QString &menu)
{
    // The first match counts: a command listed twice in the same place appears once, with the
    // order of its first entry.
    for (const TCommandPlace &place : command.Places)
        if (SamePlace(place, kind, menu))
            return &place;
    return nullptr;
}

QList<const TMainCommand *> TMainCommands::At(TCommandPlaceKind kind, const QString &menu) const
{
    QList<const TMainCommand *> found;
    for (const TMainCommand &command : FCommands)
        if (PlaceOf(command, kind, menu))
            found << &command;
    // The files that register commands run in no fixed order: each place is ordered by its numbers (a
    // submenu stands where its first item does).
    std::stable_sort(found.begin(), found.end(), [&](const TMainCommand *a, const TMainCommand *b) {
        // PlaceOf cannot be null here, because the list holds only commands found at this place.
        // Equal numbers keep their order of registration: A 20, B 10, C 10 become B, C, A.
        return PlaceOf(*a, kind, menu)->Order < PlaceOf(*b, kind, menu)->Order;
    });
    return found;
}

bool TMainCommands::IsEnabled(const QString &name) const
{
    const TMainCommand *command = Find(name);
    // Covers only the command's own condition. Rights and selection are left to Run, so an enabled
    // command can still be refused with a message.
    return command && (!command->Enabled || command->Enabled());
}

TCommandOutcome TMainCommands::Run(const QString &name)
{
    const TMainCommand *command = Find(name);
    if (!command || !command->Handler)
        return TCommandOutcome::Unknown;
    // Disabled comes first and without a message; a missing right or selection is explained to the
    // user. The right is tested before the selection, so nobody is asked to select orders for a
    // command they may not use.
    if (command->Enabled && !command->Enabled())
        return TCommandOutcome::Disabled;
    if (command->Right && FChecks.HasRight && !FChecks.HasRight(*command->Right)) {
        FPrompts.Inform(RefusalTitle, QString::fromUtf8(NoRightMessage));
        return TCommandOutcome::NoRight;
    }
    if (!command->SelectionMessage.isEmpty() && FChecks.HasSelection && !FChecks.HasSelection()) {
        FPrompts.Inform(RefusalTitle, command->SelectionMessage);
        return TCommandOutcome::NoSelection;
    }
    // The handler may add commands (a window made on first use): keep a copy of what runs.
    const std::function<void()> handler = command->Handler;
    handler();
    return TCommandOutcome::Ran;
}

TCommandOutcome TMainCommands::RunSignal(const QString &signal)
{
    const TMainCommand *command = FindBySignal(signal);
    return command ? Run(command->Name) : TCommandOutcome::Unknown;
}

void TMainCommands::NotifyChanged() const
{
    if (FChanged)
        FChanged();
}
