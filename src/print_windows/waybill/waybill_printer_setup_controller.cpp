/*
 * Keeps printer, offsets and logo choices per waybill template in an INI section named after the
 * template code, and carries them to the print component before a run. The controller fills its
 * fields from that section, or from the component's own configuration when the section is absent,
 * and Save writes them back. ApplyPrinterSettings later reads the section afresh, so it sees only
 * what was saved. Calls into the print component go through RunOffUiThread, which keeps the window
 * responsive while they block.
 */
#include "print_windows/waybill/waybill_printer_setup_controller.h"

#include "data/couriers/logistics_company_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_service.h"
#include "print_windows/waybill/printer_paper.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QSize>
#include <QThread>

#include <exception>
#include <future>

namespace {

const QString WaybillPrinterSetupControllerLogTag = QStringLiteral("打印设置");

// Without an application object the answer is false, so RunOffUiThread then calls its function
// directly.
bool OnGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// "0.##" and "0.00" of the dialog's offset edits.
QString FormatOffset(double value, bool twoDecimals)
{
    if (twoDecimals)
        return QString::number(value, 'f', 2);
    QString text = QString::number(value, 'f', 2);
    // Zeros go only while a decimal point remains, so 1.50 becomes 1.5 and 10.00 becomes 10, not
    // 1. A tiny negative such as -0.001 is cut down to -0, which the last line turns into 0.
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Text that is no number, empty text included, counts as 0. The conversion expects a decimal
// point, so 1,5 gives 0 as well.
double ParseOffset(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0;
}

// A flag reads as false when there are no local settings, so both switches used below are off by
// default.
bool LocalBool(const QString &path)
{
    const TLocalSettings *local = TLocalSettings::Current();
    return local && local->BoolByPath(path, false);
}

QString PlatformCode(const IWaybillServicePtr &service)
{
    const IShopPlatformServicePtr platform = service ? service->GetPlatform() : nullptr;
    return platform ? platform->GetCode() : QString();
}

} // namespace

// Returns only when f has finished, so callers may let f capture their locals by reference. On the
// user-interface thread, events are handled during the wait, so other handlers can run before this
// returns.
void RunOffUiThread(const std::function<void()> &f)
{
    if (!OnGuiThread()) {
        f();
        return;
    }
    auto done = std::async(std::launch::async, f);
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Rethrows here whatever f threw on the other thread, so callers see the same exception on
    // either path.
    done.get();
}

TWaybillPrinterSettings TWaybillPrinterSettings::Read(const TIniFile &ini, const QString &code)
{
    TWaybillPrinterSettings s;
    s.hasSection = ini.SectionExists(code);
    s.printer = ini.ReadString(code, QStringLiteral("printer"));
    if (s.printer.isEmpty())
        s.printer = ini.ReadString(code, QStringLiteral("AssignPrinter"));
    // The test is for the key's presence, not its value: a stored xOffset of 0 wins over an older
    // OffsetLeft of 3.
    s.xOffset = ini.ValueExists(code, QStringLiteral("xOffset")) ? ini.ReadFloat(code, QStringLiteral("xOffset"))
                                                                  : ini.ReadFloat(code, QStringLiteral("OffsetLeft"));
    s.yOffset = ini.ValueExists(code, QStringLiteral("yOffset")) ? ini.ReadFloat(code, QStringLiteral("yOffset"))
                                                                  : ini.ReadFloat(code, QStringLiteral("OffsetTop"));
    // The older keys said whether the logo was left out ("0": it prints); a template that says neither
    // prints none.
    const auto logo = [&](const char *key, const char *older) {
        const QString name = QString::fromLatin1(key);
        if (ini.ValueExists(code, name))
            return ini.ReadBool(code, name);
        // The older value is inverted: CpLogoUp stored as 0 gives topLogo true, stored as 1 gives
        // false.
        return ini.ValueExists(code, QString::fromLatin1(older)) && !ini.ReadBool(code, QString::fromLatin1(older), true);
    };
    s.topLogo = logo("topLogo", "CpLogoUp");
    s.bottomLogo = logo("bottomLogo", "CpLogoDown");
    s.useNodeAddr = ini.ReadBool(code, QStringLiteral("UseNodeAddr"));
    return s;
}

// Each logo takes the bit at its enum position; ChoosePrinter tests the same bits when it reads a
// configuration.
TWaybillLogos TWaybillPrinterSettings::Logos() const
{
    TWaybillLogos logos = 0;
    if (topLogo)
        logos |= 1 << int(TWaybillLogo::wlTop);
    if (bottomLogo)
        logos |= 1 << int(TWaybillLogo::wlBottom);
    return logos;
}

QSize StandardWaybillPaper(const QString &templateCode)
{
    // Only the first digit decides: a code like ab180 gives 76 by 130, ab210 gives 100 by 180, and
    // a code without digits also gets 100 by 180.
    for (const QChar c : templateCode)
        if (c.isDigit())
            return c == u'1' ? QSize(76, 130) : QSize(100, 180);
    return QSize(100, 180);
}

// --- the dialog -------------------------------------------------------------------------------------------

TWaybillPrinterSetupController::TWaybillPrinterSetupController(TPrompts prompts) : FPrompts(std::move(prompts)) {}

void TWaybillPrinterSetupController::SetService(const IWaybillServicePtr &service)
{
    if (service == FService)
        return;
    FService = service;
    Load();
}

void TWaybillPrinterSetupController::SetTemplateCode(const QString &code)
{
    if (code == FTemplateCode)
        return;
    FTemplateCode = code;
    QString name;
    // The name serves the caption alone, so a failed lookup is logged and the settings still load.
    try {
        name = TLogisticsCompanyApi().GetTemplateNameByTemplateCode(code);
    } catch (const std::exception &e) {
        TLog::Warning(WaybillPrinterSetupControllerLogTag, QString::fromUtf8(e.what()));
    }
    FCaption = QStringLiteral("打印设置-") + name;
    Load();
}

void TWaybillPrinterSetupController::Load()
{
    // Cleared first so that every early return below leaves the dialog marked as not loaded.
    // Service and template may be set in either order; nothing is read until both are there.
    FLoaded = false;
    if (!FService || FTemplateCode.isEmpty())
        return;
    QStringList printers;
    int defaultPrinter = 0;
    RunOffUiThread([&] {
        printers = FService->GetPrinters();
        defaultPrinter = FService->GetDefaultPrinter();
    });
    FPrinters = printers;
    if (FPrinters.isEmpty()) {
        if (FPrompts.Error)
            FPrompts.Error(QStringLiteral("组件缺失"), QStringLiteral("打印组件未返回任何可用的打印机，请先进入打印组件添加可用的打印机。"));
        return;
    }
    FLoaded = true;
    TIniApi ini;
    const TWaybillPrinterSettings settings = TWaybillPrinterSettings::Read(ini, FTemplateCode);
    // A template never saved starts with the first printer and that printer's own offsets and
    // logos.
    if (!settings.hasSection) {
        ChoosePrinter(0);
        return;
    }
    FPrinterIndex = int(FPrinters.indexOf(settings.printer));
    // A saved printer that is gone gives way to the component's default, or to the first one if
    // that index is out of range: with three printers, a default of 5 becomes 0. The saved offsets
    // and logos are kept either way.
    if (FPrinterIndex < 0)
        FPrinterIndex = defaultPrinter >= 0 && defaultPrinter < FPrinters.size() ? defaultPrinter : 0;
    FOffsetX = FormatOffset(settings.xOffset, false);
    FOffsetY = FormatOffset(settings.yOffset, false);
    FTopLogo = settings.topLogo;
    FBottomLogo = settings.bottomLogo;
}

void TWaybillPrinterSetupController::ChoosePrinter(int index)
{
    if (!FService || index < 0 || index >= FPrinters.size())
        return;
    FPrinterIndex = index;
    // Copied because events handled during the wait can reach Load, which replaces FPrinters while
    // the other thread still uses the name.
    const QString printer = FPrinters[index];
    IWaybillPrintConfigPtr config;
    RunOffUiThread([&] { config = FService->GetPrinterConfig(printer); });
    // The lines below dereference config, so this call has to leave the method by raising.
    if (!config)
        RaiseShopError(-1, QStringLiteral("无法获取打印机 %1 的配置信息，请检查打印机状态并重启打印组件后重试").arg(printer));
    FOffsetX = FormatOffset(config->GetOffset().x(), true);
    FOffsetY = FormatOffset(config->GetOffset().y(), true);
    FTopLogo = (config->GetPrintLogos() & (1 << int(TWaybillLogo::wlTop))) != 0;
    FBottomLogo = (config->GetPrintLogos() & (1 << int(TWaybillLogo::wlBottom))) != 0;
}

bool TWaybillPrinterSetupController::Save()
{
    if (!FService || FTemplateCode.isEmpty())
        return false;
    TIniApi ini;
    // Only the newer keys are written. Read prefers them, so offsets and logos under the older
    // names lose their effect after a save. UseNodeAddr is left as it stands.
    ini.WriteString(FTemplateCode, QStringLiteral("printer"), FPrinters.value(FPrinterIndex));
    ini.WriteFloat(FTemplateCode, QStringLiteral("xOffset"), ParseOffset(FOffsetX));
    ini.WriteFloat(FTemplateCode, QStringLiteral("yOffset"), ParseOffset(FOffsetY));
    ini.WriteBool(FTemplateCode, QStringLiteral("topLogo"), FTopLogo);
    ini.WriteBool(FTemplateCode, QStringLiteral("bottomLogo"), FBottomLogo);
    return true;
}

// --- before a run -----------------------------------------------------------------------------------------

bool ApplyPrinterSettings(const IWaybillServicePtr &service, const QString &templateCode, int width, bool askWhenMissing,
                          int height, const std::function<void()> &ask)
{
    if (!service || LocalBool(QStringLiteral("Waybill.Print.DisableConfig")))
        return false;
    TWaybillPrinterSettings settings = TWaybillPrinterSettings::Read(TIniApi(), templateCode);
    QStringList printers;
    RunOffUiThread([&] { printers = service->GetPrinters(); });
    if (!printers.contains(settings.printer)) {
        TLog::Warning(WaybillPrinterSetupControllerLogTag, QStringLiteral("模板 %1 打印机当前设置为 [%2] 在打印组件返回的打印机列表中不存在，无法加载其设置。")
                                  .arg(templateCode, settings.printer));
        if (!askWhenMissing || !ask)
            return false;
        // The settings are read again after ask, because it may have saved another printer; that
        // one must be in the list fetched above.
        ask();
        settings = TWaybillPrinterSettings::Read(TIniApi(), templateCode);
        if (!printers.contains(settings.printer))
            return false;
    }
    bool applied = false;
    RunOffUiThread([&] {
        service->SetDefaultPrinter(int(printers.indexOf(settings.printer)));
        const IWaybillPrintConfigPtr config = service->GetPrinterConfig(settings.printer);
        // Leaves only the lambda: applied stays false and the function reports failure, though the
        // default printer has already been switched.
        if (!config)
            return;
        QSize paper(width, height);
        // One missing measure discards both, so a width of 100 with height 0 falls back to the
        // template's standard size.
        if (width == 0 || height == 0)
            paper = StandardWaybillPaper(templateCode);
        // Only an exact match in both measures is taken; with none, the configuration keeps the
        // paper it came with.
        for (const IWaybillPaperPtr &candidate : service->GetPapers())
            if (candidate && candidate->GetWidth() == paper.width() && candidate->GetHeight() == paper.height()) {
                config->SetPaper(candidate);
                break;
            }
        config->SetOffset(QPointF(settings.xOffset, settings.yOffset));
        config->SetPrintLogos(settings.Logos());
        // Paper, offset and logos are all set on config before it is handed back for this printer.
        service->SetPrinterConfig(settings.printer, config);
        service->GetOptions()->SetSenderSource(settings.useNodeAddr ? TWaybillSenderSource::wssNode
                                                                    : TWaybillSenderSource::wssShop);
        applied = true;
        const QString platform = PlatformCode(service);
        // Switched on per platform. The size passed is the one wanted, even if no paper of the
        // component matched it.
        if (LocalBool(QStringLiteral("Waybill.Print.%1.ChangePaperSize").arg(platform)))
            SetPrinterPaper(settings.printer, platform, paper.width(), paper.height());
    });
    return applied;
}
