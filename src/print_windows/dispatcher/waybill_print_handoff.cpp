/*
 * Keeps one opener per print window, each in its own function-local static that a setter and a
 * getter share. The getters return a reference to the slot itself, so a reference taken earlier
 * also sees a later registration.
 */
#include "print_windows/dispatcher/waybill_print_handoff.h"

namespace {

// The static is built on the first call, whichever unit makes it; until a setter runs it holds an
// empty function, which must be tested before it is called.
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

TWaybillPrintOpener &jopHotOpener()
{
    static TWaybillPrintOpener opener;
    return opener;
}

TWaybillPrintOpener &jingDongSocketOpener()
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

void SetJopHotPrintOpener(TWaybillPrintOpener opener)
{
    jopHotOpener() = std::move(opener);
}

const TWaybillPrintOpener &JopHotPrintOpener()
{
    return jopHotOpener();
}

void SetJingDongSocketOpener(TWaybillPrintOpener opener)
{
    jingDongSocketOpener() = std::move(opener);
}

const TWaybillPrintOpener &JingDongSocketOpener()
{
    return jingDongSocketOpener();
}
