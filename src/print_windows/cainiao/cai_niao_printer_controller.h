// cai_niao_printer_controller.h — what the dialog "为【…】指定打印机" does without a screen
// (TCaiNiaoPrinterController): a Cainiao waybill template's printer, print offsets and courier logos in
// setup.ini (section named by the template code), the printers the Cainiao print program lists as enabled,
// and the offsets' typing rule.
#pragma once

#include "print_windows/dispatcher/print_prompts.h"

#include <QChar>
#include <QString>
#include <QStringList>

class TCaiNiaoPrintClient;

class TCaiNiaoPrinterController {
public:
    static inline const QString NoDriverText = QStringLiteral("您的电脑上还没有安装打印机驱动，请您先安装打印机驱动再操作。");

    // client: the data module's Cainiao channel (the print program on its local WebSocket).
    TCaiNiaoPrinterController(IPrintPrompts &prompts, TCaiNiaoPrintClient &client);

    void SetPrinterTemplateCode(const QString &code) { FPrinterTemplateCode = code; }
    const QString &PrinterTemplateCode() const { return FPrinterTemplateCode; }
    void SetPrinterTemplateName(const QString &name) { FPrinterTemplateName = name; }
    const QString &PrinterTemplateName() const { return FPrinterTemplateName; }
    QString Caption() const;

    // The template's values as the dialog shows them.
    void Show();
    // Asks the print program for its printers; the enabled ones. Without an answer the channel's message
    // is shown and its help page opened.
    QStringList LoadPrinters();
    // "保 存": false (and "请选择打印机！") without a printer.
    bool Save();

    QString Printer, OffsetTop = QStringLiteral("0"), OffsetLeft = QStringLiteral("0");
    bool LogoUp = false, LogoDown = false;
    const QStringList &Printers() const { return FPrinters; }

    // A key typed into an offset whose text and caret are given: digits, "-" (once, put first), "." (once),
    // Backspace and Enter pass; false for any other key. An accepted "-" or digit or "." is inserted.
    static bool TypeOffsetKey(QString &text, int &cursor, QChar key);

private:
    IPrintPrompts &FPrompts;
    TCaiNiaoPrintClient &FClient;
    QString FPrinterTemplateCode, FPrinterTemplateName;
    QStringList FPrinters;
};
