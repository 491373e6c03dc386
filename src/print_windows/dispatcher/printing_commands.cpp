/*
 * Connects the printing windows to the signals that open them. RegisterPrintingWindows() starts
 * with the template server, then registers the openers through which the print dispatcher reaches
 * the carrier windows, and last the handlers for the address list, the printer setup and the
 * options. Those handlers take what they need from the job's named parameters when the signal
 * arrives, so they hold no window or service between calls.
 */
#include "print_windows/dispatcher/printing_commands.h"

#include "data/client_dm.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "print_windows/cainiao/cai_niao_printer_form.h"
#include "print_windows/jd/jd_print_windows.h"
#include "print_windows/sf/hot_print_form.h"
#include "print_windows/sf/sf_set_form.h"
#include "print_windows/waybill/waybill_print_form.h"
#include "print_windows/waybill/waybill_printer_setup_form.h"
#include "print_windows/waybill/waybill_template_server.h"
#include "print_windows/waybill/wlb_add_show_form.h"
#include "runtime/log.h"
#include "runtime/workers.h"

QList<TPrintingCommand> PrintingCommands()
{
    return {{QStringLiteral("电子面单地址库列表"), AddressListSignal}};
}

void RegisterPrintingWindows(std::function<void(quint16)> serverStarted)
{
    // Registration happens once per process. A later call returns at once and its serverStarted is
    // dropped, which keeps a signal from getting a second handler and opening its window twice.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    RegisterTemplateServer(std::move(serverStarted));
    // The print dispatcher hands its thermal-waybill templates to the electronic-waybill window.
    RegisterWaybillPrintOpener();
    // Its SF thermal templates go to the SF thermal print window.
    RegisterSfHotPrintOpener();
    // Its JD Express thermal templates go to the JD Express window.
    RegisterJdPrintOpeners();
    // The data module of the moment: the handlers outlive any one of them.
    Workers().Wait(AddressListSignal, [](TJob &) { TfrmWlbAddShow::ShowList(TfrmClientDm::Instance()); }, nullptr, true);
    Workers().Wait(
        PrinterSetupSignal,
        [](TJob &job) {
            QString platformCode = job.Params().ValueByName(QStringLiteral("platform"));
            // A job without a platform is treated as "Top". An unknown code gives a null platform
            // and a platform may have no waybill service; both cases end in the same logged
            // warning, and no window opens.
            if (platformCode.isEmpty())
                platformCode = QStringLiteral("Top");
            const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(platformCode);
            const IWaybillServicePtr service = platform ? platform->GetWaybillService() : nullptr;
            if (!service) {
                TLog::Warning(QStringLiteral("打印设置"), QStringLiteral("平台 %1 没有电子面单服务").arg(platformCode));
                return;
            }
            TfrmWaybillPrinterSetup::ShowPrinterSetup(service, job.Params().ValueByName(QStringLiteral("template")));
        },
        nullptr, true);
    Workers().Wait(
        CaiNiaoPrinterSignal,
        [](TJob &job) {
            TfrmCaiNiaoPrinter::ShowPrinter(job.Params().ValueByName(QStringLiteral("template")),
                                            job.Params().ValueByName(QStringLiteral("name")));
        },
        nullptr, true);
    Workers().Wait(
        SfOptionsSignal, [](TJob &job) { TfrmSfSet::ShowOptions(job.Params().ValueByName(QStringLiteral("template"))); }, nullptr,
        true);
}
