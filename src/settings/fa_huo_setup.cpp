/*
 * Moves two pages of shipping and stock-out settings between storage and plain value structs. Load
 * fills the struct, the page edits it through Values(), and Save writes it back and confirms with
 * a message. Both controllers work on an ini file that is either passed in or created and owned
 * here; the second also keeps its flag list in the local settings document. Two switches of the
 * first page bypass Save and are written as soon as they are set.
 */
#include "settings/fa_huo_setup.h"

#include "orders/pipeline/pipeline_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"

namespace {

const QString FaHuoVelmora = QStringLiteral("Velmora");
const QString FaHuoSection = QStringLiteral("FaHuo");

} // namespace

TFaHuoSetupController::TFaHuoSetupController(IPipelinePrompts &prompts, TIniFile *ini) : FPrompts(prompts), FIni(ini)
{
    // FOwnIni is set only when no file was passed, so the destructor deletes just that one. A
    // passed file stays the caller's and must outlive the controller.
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TFaHuoSetupController::~TFaHuoSetupController()
{
    delete FOwnIni;
}

void TFaHuoSetupController::Load()
{
    TIniFile &ini = *FIni;
    TFaHuoSetup &v = FValues;
    // Only the exact text "online" turns this on; a missing key or other text means offline.
    v.OnlineSend = ini.ReadString(FaHuoVelmora, QStringLiteral("LogisticsSendType")) == QLatin1String("online");
    v.OnlineFalseToOffline = ini.ReadBool(FaHuoVelmora, QStringLiteral("LogisticsOnlineSendFalseAutoSwitchOfflineEnabled"), false);
    v.PrintCreateOutSid = ini.ReadBool(FaHuoVelmora, QStringLiteral("PrintCreateOutSidEnabled"), false);
    v.CreateOutSidWhen = ini.ReadBool(FaHuoVelmora, QStringLiteral("PrintHouCreateOutSidEnabled"), false) ? 1 : 0;
    // An empty value counts as absent. Writing true gives other readers of the file an explicit
    // value, and one already stored is left alone.
    for (const char *key : {"RefundTidNotFaHuoEnabled", "CompleteAutoCloseEnabled"})
        if (ini.ReadString(FaHuoSection, QString::fromLatin1(key)).isEmpty())
            ini.WriteBool(FaHuoSection, QString::fromLatin1(key), true);
    v.RefundNotSend = ini.ReadBool(FaHuoSection, QStringLiteral("RefundTidNotFaHuoEnabled"), true);
    v.CompleteAutoClose = ini.ReadBool(FaHuoSection, QStringLiteral("CompleteAutoCloseEnabled"), true);
    // A case-sensitive substring test: "Admin,Import" sets the Admin and Import switches and
    // clears Copy.
    const QString autoSend = ini.ReadString(FaHuoVelmora, QStringLiteral("AutoSend"));
    v.AutoSendAdmin = autoSend.contains(QLatin1String("Admin"));
    v.AutoSendCopy = autoSend.contains(QLatin1String("Copy"));
    v.AutoSendImport = autoSend.contains(QLatin1String("Import"));
}

void TFaHuoSetupController::SetRefundNotSend(bool on)
{
    // Save does not write this switch, so a change made through Values() alone would not reach the
    // file.
    FValues.RefundNotSend = on;
    FIni->WriteBool(FaHuoSection, QStringLiteral("RefundTidNotFaHuoEnabled"), on);
}

void TFaHuoSetupController::SetCompleteAutoClose(bool on)
{
    FValues.CompleteAutoClose = on;
    FIni->WriteBool(FaHuoSection, QStringLiteral("CompleteAutoCloseEnabled"), on);
}

void TFaHuoSetupController::Save()
{
    TIniFile &ini = *FIni;
    const TFaHuoSetup &v = FValues;
    ini.WriteString(FaHuoVelmora, QStringLiteral("LogisticsSendType"), v.OnlineSend ? QStringLiteral("online") : QStringLiteral("offline"));
    // With -1 neither choice is made, and the stored value stays as it was.
    if (v.CreateOutSidWhen >= 0)
        ini.WriteBool(FaHuoVelmora, QStringLiteral("PrintHouCreateOutSidEnabled"), v.CreateOutSidWhen == 1);
    ini.WriteBool(FaHuoVelmora, QStringLiteral("PrintCreateOutSidEnabled"), v.PrintCreateOutSid);
    ini.WriteBool(FaHuoVelmora, QStringLiteral("LogisticsOnlineSendFalseAutoSwitchOfflineEnabled"), v.OnlineFalseToOffline);
    ini.WriteBool(FaHuoSection, QStringLiteral("CompleteAutoCloseEnabled"), v.CompleteAutoClose);
    // Admin and Import on give "Admin,Import"; with none on, an empty string is stored, which Load
    // reads as all three off.
    QStringList kinds;
    if (v.AutoSendAdmin)
        kinds << QStringLiteral("Admin");
    if (v.AutoSendCopy)
        kinds << QStringLiteral("Copy");
    if (v.AutoSendImport)
        kinds << QStringLiteral("Import");
    ini.WriteString(FaHuoVelmora, QStringLiteral("AutoSend"), kinds.join(u','));
    FPrompts.Inform(QStringLiteral("保存成功"));
}

const QStringList &TChuKuSetupController::AfterValues()
{
    // The position is the value of TChuKuSetup::After, so 2 stands for PrintKuaiDiDan. Reordering
    // the list would change what each button stores.
    static const QStringList values{QString(), QStringLiteral("PrintFaHuoDan"), QStringLiteral("PrintKuaiDiDan"),
                                    QStringLiteral("LogisticsSendTrue")};
    return values;
}

TChuKuSetupController::TChuKuSetupController(IPipelinePrompts &prompts, TIniFile *ini, TLocalSettings *settings)
    : FPrompts(prompts), FIni(ini), FSettings(settings)
{
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TChuKuSetupController::~TChuKuSetupController()
{
    delete FOwnIni;
}

void TChuKuSetupController::Load()
{
    // The list holds an empty string at index 0, so without the separate check an unset key would
    // select 0.
    const QString after = FIni->ReadString(QStringLiteral("JinXiaoCun"), QStringLiteral("ChuKuByAfter"));
    // An empty or unknown value changes no button.
    if (!after.isEmpty() && AfterValues().contains(after))
        FValues.After = int(AfterValues().indexOf(after));
    const TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();
    const QString flags = settings ? settings->ValueByPath(QStringLiteral("Store.ManuOutFlags")) : QString();
    // The switch has no key of its own: it is on exactly when the list is not empty, and off when
    // there is no settings document.
    FValues.ManuOutByFlags = !flags.isEmpty();
    // Whole elements are compared: "1,4" sets flags 1 and 4, whereas "14" sets none. An empty text
    // splits into one empty element, which matches no number.
    const QStringList numbers = flags.split(u',');
    for (int i = 0; i < 6; ++i)
        FValues.Flags[i] = numbers.contains(QString::number(i));
}

void TChuKuSetupController::Save()
{
    // Stays empty when the switch is off, which clears the stored colours. Switched on with no
    // colour ticked also stores an empty list, and so loads as off.
    QStringList numbers;
    if (FValues.ManuOutByFlags)
        for (int i = 0; i < 6; ++i)
            if (FValues.Flags.value(i))
                numbers << QString::number(i);
    if (TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current())
        settings->SetByPath(QStringLiteral("Store.ManuOutFlags"), TJson(numbers.join(u',')));
    // Both 0 and -1 are stored as an empty string, as is an index outside the list.
    FIni->WriteString(QStringLiteral("JinXiaoCun"), QStringLiteral("ChuKuByAfter"),
                      FValues.After > 0 && FValues.After < AfterValues().size() ? AfterValues()[FValues.After] : QString());
    FPrompts.Inform(QStringLiteral("保存成功"));
}
