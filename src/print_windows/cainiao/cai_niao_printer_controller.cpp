/*
 * Keeps one template's printer, offsets and logo choices between the ini section named by the
 * template code and the public fields a dialog binds to. The template code must be set first,
 * since Show and Save both address their section by it; Show fills the fields, the dialog edits
 * them, and Save writes them back. LoadPrinters is separate from both: it asks the print program
 * over the client and keeps the enabled names in FPrinters.
 */
#include "print_windows/cainiao/cai_niao_printer_controller.h"

#include "data/print/cainiao_print.h"
#include "platform/helpers/ini_api.h"
#include "runtime/json.h"
#include "runtime/log.h"

TCaiNiaoPrinterController::TCaiNiaoPrinterController(IPrintPrompts &prompts, TCaiNiaoPrintClient &client)
    : FPrompts(prompts), FClient(client)
{
}

QString TCaiNiaoPrinterController::Caption() const
{
    return QStringLiteral("为【") + FPrinterTemplateName + QStringLiteral("】指定打印机");
}

void TCaiNiaoPrinterController::Show()
{
    const TIniApi ini;
    Printer = ini.ReadString(FPrinterTemplateCode, QStringLiteral("AssignPrinter"));
    OffsetTop = ini.ReadString(FPrinterTemplateCode, QStringLiteral("OffsetTop"), QStringLiteral("0"));
    OffsetLeft = ini.ReadString(FPrinterTemplateCode, QStringLiteral("OffsetLeft"), QStringLiteral("0"));
    // A logo prints when its key says it is not left out: "0"; missing or "1" leaves the box unticked.
    const auto printed = [&](const char *key) {
        return ini.ValueExists(FPrinterTemplateCode, QLatin1String(key)) && !ini.ReadBool(FPrinterTemplateCode, QLatin1String(key), true);
    };
    LogoUp = printed("CpLogoUp");
    LogoDown = printed("CpLogoDown");
}

QStringList TCaiNiaoPrinterController::LoadPrinters()
{
    TJson request = TJson::Object();
    request.Add(QStringLiteral("cmd"), QStringLiteral("getPrinters"));
    request.Add(QStringLiteral("requestID"), FClient.CaiNiaoJiaoHuChuShiHuaReturnGuid());
    request.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    const TCaiNiaoPrintXiangYing reply = FClient.CaiNiaoSendAndReceiveData(request.ToString());
    // Without an answer FPrinters is returned as it was, so a list loaded earlier survives a
    // failed request; it is cleared only once a reply has come.
    if (!reply.MessageIsOk) {
        FPrompts.Inform(reply.MessageContent);
        if (!reply.MessageHelp.isEmpty())
            FPrompts.OpenUrl(reply.MessageHelp);
        return FPrinters;
    }
    FPrinters.clear();
    const TJson answer = TJson::Parse(reply.MessageContent);
    const TJson &printers = answer[QStringLiteral("printers")];
    for (int i = 0; i < printers.Count(); ++i)
        if (printers[i].ValueByName(QStringLiteral("status")) == QLatin1String("enable"))
            FPrinters << printers[i].ValueByName(QStringLiteral("name"));
    if (FPrinters.isEmpty())
        FPrompts.Inform(NoDriverText);
    return FPrinters;
}

bool TCaiNiaoPrinterController::Save()
{
    // The printer is checked before the first write, so a refused save leaves the whole section
    // untouched.
    if (Printer.trimmed().isEmpty()) {
        FPrompts.Inform(QStringLiteral("请选择打印机！"));
        return false;
    }
    TIniApi ini;
    ini.WriteString(FPrinterTemplateCode, QStringLiteral("AssignPrinter"), Printer.trimmed());
    ini.WriteString(FPrinterTemplateCode, QStringLiteral("OffsetTop"), OffsetTop.trimmed());
    ini.WriteString(FPrinterTemplateCode, QStringLiteral("OffsetLeft"), OffsetLeft.trimmed());
    // The key says "left out", the reverse of the box: a ticked logo is stored as "0", which Show
    // reads back as ticked.
    ini.WriteString(FPrinterTemplateCode, QStringLiteral("CpLogoUp"), LogoUp ? QStringLiteral("0") : QStringLiteral("1"));
    ini.WriteString(FPrinterTemplateCode, QStringLiteral("CpLogoDown"), LogoDown ? QStringLiteral("0") : QStringLiteral("1"));
    TLog::Info(QStringLiteral("[打印设置]"), QStringLiteral("模板 %1 指定打印机 %2").arg(FPrinterTemplateCode, Printer.trimmed()));
    return true;
}

bool TCaiNiaoPrinterController::TypeOffsetKey(QString &text, int &cursor, QChar key)
{
    if (key == u'\b' || key == u'\r')
        return true;
    // With "12" and the caret at 2, "-" gives "-12" with the caret at 1, just behind the sign.
    if (key == u'-') {
        if (text.contains(u'-'))
            return false;
        // The sign stands first wherever the caret was.
        text.prepend(u'-');
        cursor = 1;
        return true;
    }
    if (key == u'.' && text.contains(u'.'))
        return false;
    if (key != u'.' && !(key >= u'0' && key <= u'9'))
        return false;
    // The caret comes from the caller, so it is brought into 0..size before the insert: a caret of
    // 9 in "12" inserts at 2.
    cursor = qBound(0, cursor, int(text.size()));
    text.insert(cursor, key);
    ++cursor;
    return true;
}
