// waybill_printer_setup_controller.h — each e-waybill template's printer settings and how they reach the
// print program: the printer, the horizontal and vertical offsets (mm) and the two courier logos, kept in
// setup.ini under the template code ("printer", "xOffset", "yOffset", "topLogo", "bottomLogo", with the
// older "AssignPrinter", "OffsetLeft", "OffsetTop", "CpLogoUp", "CpLogoDown" read when the new keys are
// missing), the dialog "打印设置-<template name>" that edits them, and ApplyPrinterSettings, which sets
// printer, paper, offsets, logos and sender source on the waybill service before a run. The service's
// calls wait for its print program: on the user-interface thread they run on a worker while the
// interface keeps handling its events.
#pragma once

#include "platform/waybill/waybill_service.h"

#include <QString>
#include <QStringList>

#include <functional>

class TIniFile;

// A template's section of setup.ini, read with the older keys as fall-backs.
struct TWaybillPrinterSettings {
    bool hasSection = false;
    QString printer;  // "printer", else "AssignPrinter"
    double xOffset = 0;
    double yOffset = 0;
    bool topLogo = false;
    bool bottomLogo = false;
    bool useNodeAddr = false;

    static TWaybillPrinterSettings Read(const TIniFile &ini, const QString &templateCode);
    TWaybillLogos Logos() const;
};

// The template's standard paper when the template gives none: 76 × 130 mm for a code whose first digit is
// 1, else 100 × 180 mm.
QSize StandardWaybillPaper(const QString &templateCode);

class TWaybillPrinterSetupController {
public:
    struct TPrompts {
        // An error box (title, text).
        std::function<void(const QString &title, const QString &text)> Error;
    };
    explicit TWaybillPrinterSetupController(TPrompts prompts = {});

    // Each loads the dialog when it changes (nothing is loaded while the template code is empty).
    void SetService(const IWaybillServicePtr &service);
    void SetTemplateCode(const QString &code);
    IWaybillServicePtr Service() const { return FService; }
    QString TemplateCode() const { return FTemplateCode; }
    QString Caption() const { return FCaption; }

    // After loading: false when the print program listed no printer (the dialog closes as cancelled).
    bool Loaded() const { return FLoaded; }
    QStringList Printers() const { return FPrinters; }
    int PrinterIndex() const { return FPrinterIndex; }
    QString OffsetXText() const { return FOffsetX; }
    QString OffsetYText() const { return FOffsetY; }
    bool TopLogo() const { return FTopLogo; }
    bool BottomLogo() const { return FBottomLogo; }

    // The user picks a printer: its configuration from the print program is shown; raises
    // "无法获取打印机 %s 的配置信息，…" when the program gives none.
    void ChoosePrinter(int index);
    void SetOffsetXText(const QString &text) { FOffsetX = text; }
    void SetOffsetYText(const QString &text) { FOffsetY = text; }
    void SetTopLogo(bool value) { FTopLogo = value; }
    void SetBottomLogo(bool value) { FBottomLogo = value; }
    // "保 存": writes the template's section; false without a service or a template code.
    bool Save();

private:
    void Load();

    TPrompts FPrompts;
    IWaybillServicePtr FService;
    QString FTemplateCode;
    QString FCaption;
    bool FLoaded = false;
    QStringList FPrinters;
    int FPrinterIndex = -1;
    QString FOffsetX;
    QString FOffsetY;
    bool FTopLogo = false;
    bool FBottomLogo = false;
};

// Before a run: the template's printer becomes the service's default printer, with the template's paper
// (width and height in mm; 0: the standard paper), offsets and logos written to the print program, and the
// sender source from "UseNodeAddr". Nothing when "Waybill.Print.DisableConfig" is on. A printer the program
// does not list is logged; with askWhenMissing, ask (the dialog) runs and the printer is checked again.
// True when the settings were applied. With "Waybill.Print.<platform>.ChangePaperSize" on, the system
// printer's default paper follows.
bool ApplyPrinterSettings(const IWaybillServicePtr &service, const QString &templateCode, int width, bool askWhenMissing,
                          int height, const std::function<void()> &ask = {});

// Runs f, off the user-interface thread when called on it (the interface keeps handling its events until
// f has ended); f's exception comes back to the caller.
void RunOffUiThread(const std::function<void()> &f);
