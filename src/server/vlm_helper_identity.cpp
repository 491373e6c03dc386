// vlm_helper_identity.cpp — what the gateway client tells the servers about this computer.
#include "server/vlm_helper.h"

TJson TVlmHelper::GetHardwareInfos()
{
    return TJson::Object();
}
