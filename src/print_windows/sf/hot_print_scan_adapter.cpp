#include "print_windows/sf/hot_print_scan_adapter.h"

#include "print_windows/sf/hot_print_form.h"
#include "runtime/log.h"

THotPrintScanAdapter::THotPrintScanAdapter()
    : FController(std::make_unique<THotPrintController>(THotPrintHost{.Prompts = *this}))
{
}

THotPrintScanAdapter::~THotPrintScanAdapter()
{
    // The drop-down edits this adapter's fields: it goes with them, unsaved.
    delete FOptions.data();
}

void THotPrintScanAdapter::ShowOptionsAt(QObject *control)
{
    if (!FOptions)
        FOptions = THotPrintOptionsPanel::ShowAt(*FController, qobject_cast<QWidget *>(control));
}

int THotPrintScanAdapter::GetAddressList(QStringList &list)
{
    list.clear();
    return 0;
}

void THotPrintScanAdapter::SetTemplateCode(const QString &code)
{
    FController->SetTemplateCode(code);
    FController->Show();
}

void THotPrintScanAdapter::Inform(const QString &text)
{
    FMessages << text;
    TLog::Info(QStringLiteral("[扫码打单]"), text);
}

bool THotPrintScanAdapter::Ask(const QString &text)
{
    // Nobody is there to answer: the invalid insured value is not used.
    Inform(text);
    return false;
}

void THotPrintScanAdapter::PrintGroup(qint64 group, QStringList &log)
{
    FMessages.clear();
    log << FController->PrintGroup(group);
    log << FMessages;
}
