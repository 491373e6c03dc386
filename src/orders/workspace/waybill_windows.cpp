/*
 * Hands out one shared TWorkspaceWaybillWindows, created on first use.
 */
#include "orders/workspace/waybill_windows.h"

TWorkspaceWaybillWindows &WorkspaceWaybillWindows()
{
    static TWorkspaceWaybillWindows windows;
    return windows;
}
