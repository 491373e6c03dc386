#include "print_windows/dispatcher/waybill_print_handoff.h"

namespace {

TWaybillPrintOpener &handoffOpener()
{
    static TWaybillPrintOpener opener;
    return opener;
}

TWaybillPrintOpener &sfHotOpener()
{
    static TWaybillPrintOpener opener;
    return opener;
}

} // namespace

void SetWaybillPrintOpener(TWaybillPrintOpener opener)
{
    handoffOpener() = std::move(opener);
}

const TWaybillPrintOpener &WaybillPrintOpener()
{
    return handoffOpener();
}

void SetSfHotPrintOpener(TWaybillPrintOpener opener)
{
    sfHotOpener() = std::move(opener);
}

const TWaybillPrintOpener &SfHotPrintOpener()
{
    return sfHotOpener();
}
