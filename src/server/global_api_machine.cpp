// global_api_machine.cpp — the session's questions about this computer: its network address and
// whether a program runs.
#include "server/global_api.h"

#include "server/machine_info.h"

QString TGlobalApi::GetLocalMac()
{
    return TMachineInfo().LocalMac();
}

bool TGlobalApi::CheckProcessExist(const QString &fileName)
{
    return TMachineInfo().ProcessExists(fileName);
}
