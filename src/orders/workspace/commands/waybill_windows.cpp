/*
 * Holds the one set of waybill callbacks its callers share.
 */
#include "orders/workspace/commands/waybill_windows.h"

TWorkspaceWaybillWindows &WorkspaceWaybillWindows()
{
    static TWorkspaceWaybillWindows windows;
    return windows;
}
