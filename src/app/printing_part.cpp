// printing_part.cpp — the waybill printing windows that need no selection, offered in the main window's
// tool centre. The windows open on their signals (printing_commands.h), so the entry only raises the
// signal; it lives with the program because the printing layer stands above the workspace.
#include "orders/workspace/main_controller.h"
#include "orders/workspace/main_parts.h"
#include "printing/printing_commands.h"
#include "runtime/workers.h"

VELMORA_MAIN_PART(PrintingWindows)
{
    TMainController &c = main.Controller;
    int rank = 2000;
    for (const TPrintingCommand &command : PrintingCommands()) {
        const QString signal = command.signal;
        c.Commands().Add({.Name = QStringLiteral("tc") + signal.section(u'.', -1),
                          .Caption = command.caption,
                          .Places = {TCommandPlace::ToolCentre(rank += 10)},
                          .Handler = [signal] { Workers().Signal(signal); }});
    }
}
