// vlm_helper_services.cpp — the vendor's own services on the "core-v4" gateway.
#include "server/vlm_helper.h"

void TVlmHelper::LoadServerSettings()
{
}
