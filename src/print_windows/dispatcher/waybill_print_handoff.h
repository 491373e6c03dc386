// waybill_print_handoff.h — how the print dispatcher hands a thermal-waybill template to the
// electronic-waybill print window or to the SF thermal print window. Each window registers its opener at
// start-up; while none is registered the dispatcher's buttons for it stay disabled, so the dispatcher
// never depends on the windows' units.
#pragma once

#include <QString>

#include <functional>

class QWidget;

struct TWaybillPrintHandoff {
    QString templateCode;  // the template the seller chose in the dispatcher
    QString platformCode;  // the shop kind whose waybill service prints it: "Top", "Pdd", "Dou", "Ks", "Jop" (empty for SF)
    bool directPrint = false;  // the dispatcher's direct print: print without showing the window
    QWidget *parent = nullptr;
};

// Opens (or, for a direct print, runs) the window for one hand-off and returns when it has closed.
using TWaybillPrintOpener = std::function<void(const TWaybillPrintHandoff &)>;

// Registers the opener (an empty one unregisters it); once per program, from the user-interface thread.
void SetWaybillPrintOpener(TWaybillPrintOpener opener);
// The registered opener; empty while the window is not part of the program.
const TWaybillPrintOpener &WaybillPrintOpener();

// The SF thermal print window's opener (templates whose code begins with "SfHot"), registered the same way.
void SetSfHotPrintOpener(TWaybillPrintOpener opener);
const TWaybillPrintOpener &SfHotPrintOpener();

// The JD Express thermal window's opener (print kind JopHot) and the JD partner-courier window's
// (JingDongRemin), registered the same way.
void SetJopHotPrintOpener(TWaybillPrintOpener opener);
const TWaybillPrintOpener &JopHotPrintOpener();
void SetJingDongSocketOpener(TWaybillPrintOpener opener);
const TWaybillPrintOpener &JingDongSocketOpener();
