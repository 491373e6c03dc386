/*
 * Moves the order download's options between the two stores and an in-memory TCaptureSetup that
 * the page edits. Load fills the values, some setters write their option at once, and Save writes
 * the whole set again. Save pauses the order poller around its writes and applies the chosen
 * engine to the shared HTTP pool. The ini file is always present, because the constructor creates
 * one when none is given, whereas the settings document may be absent and is checked before use.
 * Questions and the final message go through the prompts interface, so no widget is touched here.
 */
#include "settings/capture_setup.h"

#include "orders/pipeline/download/download_run.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "server/network_settings.h"
#include "tasks/order_poller.h"

namespace {

const QString CaptureVelmora = QStringLiteral("Velmora");
const QString CaptureCaiJi = QStringLiteral("TradeCaiJi");
const QString CaptureTag = QStringLiteral("系统设置");
const QString MergeOffQuestion =
    QStringLiteral("您关闭了此功能，会造成同一个人的多个订单，打印出多个快递单，发送多个包裹，从而造成快递邮费的浪费，请您在知晓的情况下操作，");

} // namespace

// The order of this list is also the order in which the filter is loaded and saved. The names are
// matched as whole strings against the stored text, so changing one here drops it from filters
// already saved.
const QStringList &TCaptureSetupController::ProvinceItems()
{
    static const QStringList items = QStringLiteral(
        "北京,天津,河北省,山西省,内蒙古自治区,辽宁省,吉林省,黑龙江省,上海,江苏省,浙江省,安徽省,福建省,江西省,山东省,河南省,"
        "湖北省,湖南省,广东省,广西壮族自治区,海南省,重庆,四川省,贵州省,云南省,西藏自治区,陕西省,甘肃省,青海省,宁夏回族自治区,"
        "新疆维吾尔自治区,台湾,香港特别行政区,澳门特别行政区,海外,其它").split(u',');
    return items;
}

const QStringList &TCaptureSetupController::FlagColours()
{
    // The position is the stored flag number, so "黄色" is saved as 2; reordering would change the
    // meaning of saved settings.
    static const QStringList colours{QStringLiteral("灰色"), QStringLiteral("红色"), QStringLiteral("黄色"),
                                     QStringLiteral("绿色"), QStringLiteral("蓝色"), QStringLiteral("紫色")};
    return colours;
}

const QStringList &TCaptureSetupController::Engines()
{
    static const QStringList engines{QStringLiteral("系统内置(默认引擎)"), QStringLiteral("第三方引擎")};
    return engines;
}

TCaptureSetupController::TCaptureSetupController(IPipelinePrompts &prompts, TIniFile *ini, TLocalSettings *settings,
                                                 TOrderPoller *poller)
    : FPrompts(prompts), FIni(ini), FSettings(settings), FPoller(poller)
{
    // FOwnIni is set only when the object is created here, so the destructor deletes that one and
    // leaves a caller's ini alone.
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TCaptureSetupController::~TCaptureSetupController()
{
    delete FOwnIni;
}

TIniFile &TCaptureSetupController::Ini() const
{
    return *FIni;
}

TLocalSettings *TCaptureSetupController::Settings() const
{
    // Looked up at each call when no document was passed in, and the result may be null.
    return FSettings ? FSettings : TLocalSettings::Current();
}

void TCaptureSetupController::Load()
{
    TCaptureSetup &v = FValues;
    TIniFile &ini = Ini();
    v.AutoFlag = ini.ReadBool(CaptureVelmora, QStringLiteral("TongBuHouChaQiEnabled"), false);
    const QString flag = ini.ReadString(CaptureVelmora, QStringLiteral("TongBuHouChaQiFlag"));
    bool number = false;
    const int index = flag.toInt(&number);
    // Only a number within the list becomes a colour: "3" shows "绿色", while "6", an empty value or
    // other text leaves the combo blank.
    v.FlagText = number && index >= 0 && index < FlagColours().size() ? FlagColours()[index] : QString();
    v.PayMerge = ini.ReadBool(CaptureCaiJi, QStringLiteral("PayHeDanEnabled"), true);
    v.CodMerge = ini.ReadBool(CaptureCaiJi, QStringLiteral("CodHeDanEnabled"), false);
    const QStringList stored = ini.ReadString(CaptureVelmora, QStringLiteral("TongBuReceiverStateFilter")).split(u',');
    v.Provinces.clear();
    // Walking the known list rather than the stored one puts the ticks in list order and removes
    // duplicates. Stored names that are not in the list are ignored, and the next Save no longer
    // writes them.
    for (const QString &item : ProvinceItems())
        if (stored.contains(item))
            v.Provinces << item;
    // The download's own defaults, so that the page shows what the next download does.
    v.GetShortTitle = TDownloadSwitches::ReadGetShortTitle(ini);
    v.GetBarCode = ini.ReadBool(CaptureCaiJi, QStringLiteral("CaiJiShiGetBarCodeEnabled"), false);
    v.ShowSkuLogo = ini.ReadBool(QStringLiteral("Miscs"), QStringLiteral("ShowSkuLogo"), true);
    TLocalSettings *settings = Settings();
    // Without a settings document each option takes the default given at its call.
    const auto setting = [settings](const char *path, bool def) {
        return settings ? settings->BoolByPath(QString::fromLatin1(path), def) : def;
    };
    const int engine = settings ? int(settings->IntByPath(QStringLiteral("HttpEngine"), 0)) : 0;
    // Any number but 0 ticks the box, but only CurlEngine selects the second entry.
    v.CustomEngine = engine != 0;
    v.EngineIndex = engine == TNetworkSettings::CurlEngine ? 1 : 0;
    // Loading also writes: the stored number is replaced by the list index, 0 or 1, in the
    // document, though SaveLocalSettings is not called here.
    if (settings)
        settings->SetByPath(QStringLiteral("HttpEngine"), TJson(v.EngineIndex));
    v.UpdateWeightAndVolumn = setting("Trade.UpdateWeightAndVolumn", false);
    v.UseHttpDns = setting("Dns.UseHttpDns", false);
    v.DetectJdTruncatedProps = setting("Trade.Jd.DetectTruncatedProps", false);
    v.ReplacePropNames = setting("Trade.Poller.ReplacePropNames", false);
    v.UseLocalSkuImage = setting("Trade.UseLocalSkuImage", false);
    v.UseSpaceSplitJdAttrs = setting("Trade.Poller.Jd.UseSpaceSplitAttrs", false);
    v.UsePlatformIdOnEmpty = setting("Trade.Poller.UsePlatformIdOnEmpty", false);
    // The store holds "capture invoices" and the page shows the opposite, so the value is turned
    // round here and back again in Save.
    v.NoInvoiceCapture = !TDownloadSwitches::ReadCaptureInvoice(ini, settings);
    v.NoSslVerify = setting("DisableSSLVerify", false);
    v.DownloadRefundGoods = setting("Trade.Poller.DownloadRefundGoods", false);
}

void TCaptureSetupController::SetAutoFlag(bool on)
{
    FValues.AutoFlag = on;
    Ini().WriteBool(CaptureVelmora, QStringLiteral("TongBuHouChaQiEnabled"), on);
}

bool TCaptureSetupController::SetPayMerge(bool on)
{
    // Both answers must be Yes. A No to the first question skips the second, and either No returns
    // true with the ini left untouched, so the caller can tick the box again. Turning merging on
    // asks nothing.
    if (!on && !(FPrompts.Ask(QStringLiteral("提示"), MergeOffQuestion + QStringLiteral("请确认关闭？"))
                 && FPrompts.Ask(QStringLiteral("提示"), MergeOffQuestion + QStringLiteral("请再次确认关闭？")))) {
        FValues.PayMerge = true;
        return true;
    }
    FValues.PayMerge = on;
    Ini().WriteBool(CaptureCaiJi, QStringLiteral("PayHeDanEnabled"), on);
    return on;
}

void TCaptureSetupController::SetCodMerge(bool on)
{
    FValues.CodMerge = on;
    Ini().WriteBool(CaptureCaiJi, QStringLiteral("CodHeDanEnabled"), on);
}

void TCaptureSetupController::SetGetShortTitle(bool on)
{
    FValues.GetShortTitle = on;
    Ini().WriteBool(CaptureCaiJi, QStringLiteral("CaiJiShiGetShortTitleEnabled"), on);
}

void TCaptureSetupController::SetGetBarCode(bool on)
{
    FValues.GetBarCode = on;
    Ini().WriteBool(CaptureCaiJi, QStringLiteral("CaiJiShiGetBarCodeEnabled"), on);
}

void TCaptureSetupController::SetShowSkuLogo(bool on)
{
    FValues.ShowSkuLogo = on;
    Ini().WriteBool(QStringLiteral("Miscs"), QStringLiteral("ShowSkuLogo"), on);
    // The panel follows the click at once, without waiting for Save; the handler is optional.
    if (FGoodsPicture)
        FGoodsPicture(on);
}

// Only the value in memory changes; the settings document gets it in Save. Turning the option off
// asks nothing.
bool TCaptureSetupController::SetDetectJdTruncatedProps(bool on)
{
    if (on) {
        const QString text = QStringLiteral(
            "警告！！！\n\n此选项用于当标题+属性太长超出限制被京东截断时，软件自动取当前商品的最新销售属性，但这可能与实际销售属性并不是"
            "100%匹配。若此销售属性对应的商品有变更，请谨慎勾选！\n\n[建议]\n\n1、优选控制京东商品标题+销售属性总长度在50个字符以内，"
            "以避免出现此问题 。\n2、如果使用此选项，在修改新的销售属性前，请下载完全部待发货订单，以免受新修改销售属性影响 。");
        on = FPrompts.Ask(QStringLiteral("是否开启"), text);
    }
    FValues.DetectJdTruncatedProps = on;
    return on;
}

void TCaptureSetupController::Save()
{
    TCaptureSetup &v = FValues;
    TIniFile &ini = Ini();
    // Asked before the poller is paused, so downloads don't stand still while the question is
    // open. A No clears only this option, and the rest of the page is still saved.
    if (v.NoSslVerify
        && !FPrompts.Ask(QStringLiteral("警告"),
                         QStringLiteral("如果禁用数字证书验证，您的网络通讯被中间代理劫持时，\n无法保证隐私泄露安全，并可能带来相关风险。\n\n"
                                        "[建议]\n1、联系运营商投诉此问题。\n2、临时更换其它网络运营商，如临时接入移动网络。\n\n是否确认关闭验证？")))
        v.NoSslVerify = false;
    // The poller is held off while the options change, its running download finished first, so that no
    // download reads half of the old options and half of the new; it runs on with them afterwards.
    TOrderPoller *poller = FPoller ? FPoller : TOrderPoller::Current();
    if (poller) {
        // Disabling comes before waiting; the other way round, a new download could start between
        // the two calls.
        poller->Disable();
        poller->WaitDone();
    }
    // It runs again also when a write raises.
    struct TResume {
        // The destructor runs on every way out of Save, so an exception from a write can't leave
        // the poller disabled.
        TOrderPoller *poller;
        ~TResume()
        {
            if (poller)
                poller->Enable();
        }
    } resume{poller};
    ini.WriteBool(CaptureVelmora, QStringLiteral("TongBuHouChaQiEnabled"), v.AutoFlag);
    const QString flag = v.FlagText.trimmed();
    // A blank text is stored as "0", which Load then shows as "灰色". A known colour is stored as
    // its position, "红色" as "1", and a text outside the list leaves the stored flag as it was.
    if (flag.isEmpty())
        ini.WriteString(CaptureVelmora, QStringLiteral("TongBuHouChaQiFlag"), QStringLiteral("0"));
    else if (FlagColours().contains(flag))
        ini.WriteString(CaptureVelmora, QStringLiteral("TongBuHouChaQiFlag"), QString::number(FlagColours().indexOf(flag)));
    ini.WriteBool(CaptureCaiJi, QStringLiteral("PayHeDanEnabled"), v.PayMerge);
    ini.WriteBool(CaptureCaiJi, QStringLiteral("CodHeDanEnabled"), v.CodMerge);
    QStringList provinces;
    // Rebuilt from the known list, so ticks held as "上海", "北京" are saved as "北京,上海". With no ticks
    // an empty string is written.
    for (const QString &item : ProvinceItems())
        if (v.Provinces.contains(item))
            provinces << item;
    ini.WriteString(CaptureVelmora, QStringLiteral("TongBuReceiverStateFilter"), provinces.join(u','));
    ini.WriteBool(CaptureCaiJi, QStringLiteral("CaiJiShiGetShortTitleEnabled"), v.GetShortTitle);
    ini.WriteBool(CaptureCaiJi, QStringLiteral("CaiJiShiGetBarCodeEnabled"), v.GetBarCode);

    // libcurl is the pool's engine on every system here and comes with the program's packages: nothing is
    // downloaded or loaded for the third-party engine, so both choices stand.
    const int engine = v.CustomEngine ? qBound(0, v.EngineIndex, 1) : 0;
    // The shared pool is switched at once, while the poller is still paused, even when there is no
    // settings document to store the choice in.
    TNetworkSettings::ApplyEngine(THttpPool::Shared(), engine);
    TLocalSettings *settings = Settings();
    if (settings) {
        settings->SetByPath(QStringLiteral("HttpEngine"), TJson(engine));
        const auto write = [settings](const char *path, bool value) { settings->SetByPath(QString::fromLatin1(path), TJson(value)); };
        write("Trade.UpdateWeightAndVolumn", v.UpdateWeightAndVolumn);
        write("Dns.UseHttpDns", v.UseHttpDns);
        write("Trade.Jd.DetectTruncatedProps", v.DetectJdTruncatedProps);
        write("Trade.Poller.ReplacePropNames", v.ReplacePropNames);
        write("Trade.UseLocalSkuImage", v.UseLocalSkuImage);
        write("Trade.Poller.Jd.UseSpaceSplitAttrs", v.UseSpaceSplitJdAttrs);
        write("Trade.Poller.UsePlatformIdOnEmpty", v.UsePlatformIdOnEmpty);
        write("Trade.Poller.CaptureInvoice", !v.NoInvoiceCapture);
        write("DisableSSLVerify", v.NoSslVerify);
        write("Trade.Poller.DownloadRefundGoods", v.DownloadRefundGoods);
    }
    if (v.NoSslVerify)
        TLog::Warning(CaptureTag, TNetworkSettings::SslVerifyIgnored);
    // Called once after all the SetByPath calls, so that one save covers them together.
    if (settings)
        settings->SaveLocalSettings();
    // Downloads go on with the new options before the seller reads that they were saved.
    if (poller) {
        // Cleared first so that the guard's destructor does not enable the poller a second time.
        resume.poller = nullptr;
        poller->Enable();
    }
    FPrompts.Inform(Saved);
}
