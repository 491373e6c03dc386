// vlm_helper_identity.cpp — what the gateway client tells the servers about this computer, and the
// two machine operations: reporting the device codes and starting a system service.
#include "server/vlm_helper.h"

#include "platform/model/shop_exception.h"
#include "runtime/app_paths.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "server/global_api.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace {

// Derives the values that identify this computer from one TMachineInfo and keeps them in
// TIdentity, where a lock guards them. A getter returns the kept value or copies the machine info
// out, computes without the lock and stores the result; SetMachineInfo swaps the machine info and
// drops what was kept. GetHardwareInfos bundles several of these values for the calls that send
// hardEnvInfo. Starting a service is separate: it goes through RunSystemctl, whose program name
// has a lock of its own.
const QString VlmHelperIdentityLogTag = QStringLiteral("网关");
const QString Unknown = QStringLiteral("<Unknown>");

// Guards SystemctlProgram, which SetSystemctlProgram may replace while another thread is about to
// start a process.
std::mutex SystemctlLock;
QString SystemctlProgram = QStringLiteral("systemctl");

// Major, minor and build of a version text ("22.04", "6.1.0-18-amd64"); missing parts are 0.
std::array<int, 3> VersionNumbers(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    std::array<int, 3> numbers{0, 0, 0};
    // Groups that did not match are captured as empty texts, which toInt turns into 0. "22.04"
    // gives 22, 4, 0, so the leading zero is lost; a text that does not start with a digit leaves
    // all three at 0.
    for (int i = 0; i < 3 && match.hasMatch(); ++i)
        numbers[i] = match.captured(i + 1).toInt();
    return numbers;
}

// Texts equal but for case are ordered by their exact characters, so "AB" comes before "ab".
// Without this tie-break std::sort could leave them in either order, and DeviceText needs the same
// order each time.
bool LessIgnoringCase(const QString &a, const QString &b)
{
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

// An exitCode of -1 also stands for a process that crashed, so testing for non-zero covers both.
// The output is kept raw for parsing, while the error is trimmed for messages.
struct TSystemctlRun {
    int exitCode = -1;
    QString output;
    QString error;
};

// Runs systemctl with an argument list (never through a shell); raises when it cannot run at all.
TSystemctlRun RunSystemctl(const QStringList &arguments, int timeoutMs)
{
    // Only the copy is made under the lock; holding it while the process runs would block
    // SetSystemctlProgram for up to the whole timeout.
    QString program;
    {
        std::lock_guard lock(SystemctlLock);
        program = SystemctlProgram;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        throw EShopException(-1, QStringLiteral("无法运行 %1：%2").arg(program, process.errorString()));
    if (!process.waitForFinished(timeoutMs)) {
        // The short wait after kill lets the child's end be collected before QProcess is destroyed
        // by the exception.
        process.kill();
        process.waitForFinished(1000);
        throw EShopException(-1, QStringLiteral("%1 %2 超时").arg(program, arguments.value(0)));
    }
    TSystemctlRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return run;
}

} // namespace

// The lock covers all fields. An optional without a value means not computed yet, which is
// different from a computed empty text: that is kept and not computed again.
struct TVlmHelper::TIdentity {
    std::mutex lock;
    TMachineInfo machine;
    std::optional<TJson> hardware;
    std::optional<QString> deviceId, localClientId, wanMac, osName, osVersion, appPath;

    // Returns a copy, so slow queries run on it without the lock. Must not be called with the lock
    // held: std::mutex is not recursive.
    TMachineInfo Machine()
    {
        std::lock_guard guard(lock);
        return machine;
    }

    // The kept value, or the computed one kept. Computing runs without the lock: it reads files, and
    // one value may need another; two threads at once compute the same value and the first one stays.
    QString Kept(std::optional<QString> TIdentity::*field, const std::function<QString()> &compute)
    {
        {
            std::lock_guard guard(lock);
            if (this->*field)
                return *(this->*field);
        }
        const QString value = compute();
        std::lock_guard guard(lock);
        if (!(this->*field))
            this->*field = value;
        return *(this->*field);
    }
};

// TIdentity is defined only in this file, so it has to be created here; the shared_ptr carries the
// matching deleter to places where the type is incomplete.
std::shared_ptr<TVlmHelper::TIdentity> TVlmHelper::NewIdentity()
{
    return std::make_shared<TIdentity>();
}

// Everything kept is dropped together with the old machine info, or getters would go on describing
// the former machine. A new kept field must be added to this list; hardware stands apart because
// its type differs.
void TVlmHelper::SetMachineInfo(const TMachineInfo &machine)
{
    std::lock_guard guard(FIdentity->lock);
    FIdentity->machine = machine;
    FIdentity->hardware.reset();
    for (auto field : {&TIdentity::deviceId, &TIdentity::localClientId, &TIdentity::wanMac, &TIdentity::osName,
                       &TIdentity::osVersion, &TIdentity::appPath})
        (*FIdentity.*field).reset();
}

TJson TVlmHelper::GetHardwareInfos()
{
    {
        std::lock_guard guard(FIdentity->lock);
        if (FIdentity->hardware)
            return *FIdentity->hardware;
    }
    const TMachineInfo machine = FIdentity->Machine();
    TJson infos = TJson::Object();
    // Holds infos by reference, so it stores whatever has been added by the time it is called, on
    // success as well as on failure. An object already stored by another thread wins and is the
    // one returned.
    const auto keep = [&] {
        std::lock_guard guard(FIdentity->lock);
        if (!FIdentity->hardware)
            FIdentity->hardware = infos;
        return *FIdentity->hardware;
    };
    TLog::Debug(VlmHelperIdentityLogTag, QStringLiteral("尝试获取硬件信息……"));
    try {
        const QString versionId = machine.OsVersionId();
        const std::array<int, 3> version =
            VersionNumbers(versionId.isEmpty() ? machine.KernelRelease() : versionId);
        infos.Add("osVersion", QStringLiteral("%1 [版本 %2.%3.%4.0]")
                                   .arg(GetOSName())
                                   .arg(version[0])
                                   .arg(version[1])
                                   .arg(version[2]));
        const QString biosId = machine.ProductUuid();
        infos.Add("biosId", biosId.isEmpty() ? Unknown : biosId);

        QString error;
        // A failed CPU or disk query is reported through the error text: it is logged, the field
        // becomes "<Unknown>" and the collection goes on.
        const QString cpuId = machine.CpuId(&error);
        if (!error.isEmpty())
            TLog::Error(VlmHelperIdentityLogTag, QStringLiteral("无法获取硬件信息：%1").arg(error));
        infos.Add("cpuId", cpuId.isEmpty() ? Unknown : cpuId);

        error.clear();
        QString diskId;
        // The first disk that has a serial number is taken, so the result depends on the order in
        // which FixedDisks lists them.
        for (const TDiskDrive &disk : machine.FixedDisks(&error)) {
            if (!disk.SerialNumber.isEmpty()) {
                diskId = disk.SerialNumber;
                break;
            }
        }
        if (!error.isEmpty())
            TLog::Error(VlmHelperIdentityLogTag, QStringLiteral("无法获取硬件信息：%1").arg(error));
        infos.Add("diskId", diskId.isEmpty() ? Unknown : diskId);

        // GetWanMac takes the identity lock itself, one more reason why it must not be held here.
        infos.Add("pcMacAddress", GetWanMac());
        infos.Add("routerMacAddress", TMachineInfo::FormatMac(machine.GatewayMac()));
    } catch (const std::exception &e) {
        // What was built stays: later calls get the same partial object.
        TLog::Error(VlmHelperIdentityLogTag, QStringLiteral("初始化硬件信息失败：%1").arg(QString::fromUtf8(e.what())));
        // The first caller gets the exception, but later calls find the kept object and return it
        // without raising.
        keep();
        throw;
    }
    const TJson kept = keep();
    if (TLog::IsEnabled(TLogLevel::Debug))
        TLog::Debug(VlmHelperIdentityLogTag, QStringLiteral("初始化硬件信息成功：\r\n%1").arg(QString::fromUtf8(kept.ToUtf8(true))));
    return kept;
}

// Builds the text whose hash is the device id, so any change to its order, separators or
// placeholders gives every computer a new id. One disk and one adapter yield
// "MACHINE=m&DISKS&product=serial&NET&mac@deviceId".
QString TVlmHelper::DeviceText(const TMachineInfo &machine)
{
    QStringList disks;
    for (const TDiskDrive &disk : machine.FixedDisks())
        disks << disk.ProductId + u'=' +
                     (disk.SerialNumber.isEmpty() ? QStringLiteral("00000000000000") : disk.SerialNumber);
    std::sort(disks.begin(), disks.end(), LessIgnoringCase);

    // One line per PCI adapter, device first, as the lines are ordered; the MAC is what counts.
    QList<std::pair<QString, QString>> adapters;
    for (const TNetAdapter &adapter : machine.Adapters()) {
        // Adapters not on PCI, such as virtual ones, and those without a MAC are left out, so they
        // do not affect the id when they come and go.
        if (!adapter.OnPci || adapter.Mac.isEmpty())
            continue;
        const QString mac = TMachineInfo::FormatMac(adapter.Mac);
        adapters.append({adapter.DevicePath + u'=' + mac, mac});
    }
    std::sort(adapters.begin(), adapters.end(),
              [](const auto &a, const auto &b) { return LessIgnoringCase(a.first, b.first); });

    // Cloned virtual machines and containers can show the very same disks and adapters; the
    // installation's machine id keeps them apart.
    QString text;
    const QString machineId = machine.MachineId();
    if (!machineId.isEmpty())
        text += QStringLiteral("MACHINE=%1&").arg(machineId);
    text += QStringLiteral("DISKS&");
    // "&" separates the entries, so one inside a value becomes "_". The loop copies each line
    // because replace changes it in place.
    for (QString line : disks)
        text += line.replace(u'&', u'_') + u'&';
    text += QStringLiteral("NET&");
    for (auto &adapter : adapters)
        text += adapter.second.replace(u'&', u'_') + u'&';
    // Removes the last "&". One is there even without disks or adapters, because "NET&" is always
    // written; the text is then "DISKS&NET@deviceId", after the machine id if there is one.
    text.chop(1);
    return text + QStringLiteral("@deviceId");
}

QString TVlmHelper::GetDeviceId()
{
    return FIdentity->Kept(&TIdentity::deviceId, [this] {
        return QString::fromLatin1(Md5(DeviceText(FIdentity->Machine()).toUtf8()).toHex());
    });
}

// Depends on the MAC of the default route alone, unlike the device id, and is upper-case hex where
// that one is lower-case. Once computed it stays until SetMachineInfo, even if the route changes.
QString TVlmHelper::GetLocalClientId()
{
    return FIdentity->Kept(&TIdentity::localClientId, [this] {
        const QString mac = TMachineInfo::FormatMac(FIdentity->Machine().DefaultRouteMac(), QString());
        return QString::fromLatin1(Md5((mac + QStringLiteral("@vlmclient")).toUtf8()).toHex()).toUpper();
    });
}

QString TVlmHelper::GetWanMac()
{
    return FIdentity->Kept(&TIdentity::wanMac,
                           [this] { return TMachineInfo::FormatMac(FIdentity->Machine().DefaultRouteMac()); });
}

// Not kept in TIdentity: each call asks the machine info again.
QString TVlmHelper::GetLocalIp()
{
    return FIdentity->Machine().DefaultRouteLocalIp();
}

QString TVlmHelper::GetOSName()
{
    return FIdentity->Kept(&TIdentity::osName, [this] {
        const QString name = FIdentity->Machine().OsName();
        return name.isEmpty() ? QStringLiteral("Linux") : name;
    });
}

QString TVlmHelper::GetOSVersion()
{
    return FIdentity->Kept(&TIdentity::osVersion, [this] {
        const TMachineInfo machine = FIdentity->Machine();
        const QString versionId = machine.OsVersionId();
        const QString kernel = machine.KernelRelease();
        // A rolling release has no version of its own: the kernel's release is the whole version.
        if (versionId.isEmpty() && !kernel.isEmpty())
            return kernel;
        // Only major and minor come from the system, followed by the full kernel release: "22.04"
        // with "6.1.0-18-amd64" gives "22.4.6.1.0-18-amd64". With neither known the result is
        // "0.0".
        const std::array<int, 3> version = VersionNumbers(versionId);
        QString text = QStringLiteral("%1.%2").arg(version[0]).arg(version[1]);
        if (!kernel.isEmpty())
            text += u'.' + kernel;
        return text;
    });
}

// The path always ends in a slash, so callers can append a file name directly.
QString TVlmHelper::GetAppPath()
{
    return FIdentity->Kept(&TIdentity::appPath, [] {
        QString path = TAppPaths::ProgramDir();
        if (!path.endsWith(u'/'))
            path += u'/';
        return path;
    });
}

bool TVlmHelper::MarkHardwareInfo()
{
    // Empty codes are left out of the call.
    const THttpPairs params{HttpPair(QStringLiteral("diskCode"), TGlobalApi::DiskCode()),
                            HttpPair(QStringLiteral("boardCode"), TGlobalApi::BoardCode())};
    // A shop exception is logged and becomes false, like a refusal, so a failed report does not
    // interrupt the caller. Other exception types still pass through.
    try {
        const IVlmResponsePtr reply = Rest(QStringLiteral("HardwareInfoSet"), params, QStringLiteral("core-v4"));
        return reply && reply->GetSuccess();
    } catch (const EShopException &e) {
        TLog::Warning(VlmHelperIdentityLogTag, QStringLiteral("HardwareInfoSet: %1").arg(e.Message()));
        return false;
    }
}

// An empty name restores the default. The change takes effect with the next RunSystemctl; a
// process already started is not touched.
void TVlmHelper::SetSystemctlProgram(const QString &program)
{
    std::lock_guard lock(SystemctlLock);
    SystemctlProgram = program.isEmpty() ? QStringLiteral("systemctl") : program;
}

bool TVlmHelper::StartService(const QString &name)
{
    // A unit name only: nothing that systemctl could read as an option or a path.
    static const QRegularExpression unitName(QStringLiteral("\\A[A-Za-z0-9:_.@\\\\-]+\\z"));
    // The pattern allows "-" and "." inside a name, so a leading one is tested separately.
    // "nginx.service" passes; "-H", "../x" and an empty name do not.
    if (name.startsWith(u'-') || name.startsWith(u'.') || !unitName.match(name).hasMatch())
        throw EShopException(-1, QStringLiteral("服务名无效：%1").arg(name));

    // "--" ends the options, so the name can only be read as a unit.
    const TSystemctlRun show = RunSystemctl(
        {QStringLiteral("show"), QStringLiteral("--property=LoadState,UnitFileState,ActiveState"), QStringLiteral("--"), name},
        15000);
    // systemctl show also succeeds for a unit that does not exist; that case is caught by the
    // LoadState test below.
    if (show.exitCode != 0)
        throw EShopException(-1, show.error.isEmpty() ? QStringLiteral("systemctl show: %1").arg(show.exitCode) : show.error);
    QHash<QString, QString> states;
    for (const QString &line : show.output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        // Splits at the first "=", so a value may contain more of them; lines without a key are
        // skipped.
        if (equals > 0)
            states.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    if (states.value(QStringLiteral("LoadState")) != QLatin1String("loaded"))
        throw EShopException(-1, QStringLiteral("指定的服务未安装：%1").arg(name));

    // Only a unit reported as "disabled" is enabled; other states, such as "static", are left as
    // they are.
    if (states.value(QStringLiteral("UnitFileState")) == QLatin1String("disabled")) {
        const TSystemctlRun enable =
            RunSystemctl({QStringLiteral("enable"), QStringLiteral("--no-ask-password"), QStringLiteral("--"), name}, 30000);
        // systemd starts a disabled unit all the same, so a refused enable does not stop the start.
        if (enable.exitCode != 0)
            TLog::Warning(VlmHelperIdentityLogTag, QStringLiteral("无法设置服务 %1 自动启动：%2").arg(name, enable.error));
    }
    // This is the state from before the enable call, which does not start the unit. A reloading
    // unit is already running; states such as "inactive" or "failed" go on to the start.
    const QString active = states.value(QStringLiteral("ActiveState"));
    if (active == QLatin1String("active") || active == QLatin1String("reloading"))
        return true;
    // --no-ask-password keeps systemctl from waiting for a password nobody can type. A start that
    // takes longer than 90 seconds raises, whereas a refused one is logged and returns false.
    const TSystemctlRun start =
        RunSystemctl({QStringLiteral("start"), QStringLiteral("--no-ask-password"), QStringLiteral("--"), name}, 90000);
    if (start.exitCode != 0) {
        TLog::Error(VlmHelperIdentityLogTag, QStringLiteral("无法启动服务 %1：%2").arg(name, start.error));
        return false;
    }
    return true;
}
