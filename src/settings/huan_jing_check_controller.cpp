/*
 * Checks the machine in three stages: date and time text with the desktop shortcut, then printers
 * and local print ports, then free disk space. Run goes through them in order on the calling
 * thread, and StageDone moves the stage counters and emits Changed so that a view can follow.
 * Clock, port, process and disk access goes through the replaceable functions in FHooks, and
 * warnings and questions go through the prompts object, so hooks and arguments have to be set
 * before Run. A process that holds a print port and is turned down by AcceptedOwner is signalled
 * to end only after the user answers Yes.
 */
#include "settings/huan_jing_check_controller.h"

#include "platform/helpers/ini_api.h"
#include "runtime/command_line.h"
#include "platform/helpers/local_settings.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"
#include "settings/wind_api.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPrinterInfo>
#include <QStorageInfo>

#include <csignal>

namespace {

const QString HuanJingCheckLogTag = QStringLiteral("环境检查");
const QString Section = QStringLiteral("Velmora");
const QString ShortcutKey = QStringLiteral("AutoCreateDesktopShortCutEnabled");


} // namespace

THuanJingCheckController::THuanJingCheckController(IHuanJingPrompts &prompts, QObject *parent)
    : QObject(parent), FPrompts(prompts),
      FArguments(CurrentArguments())
{
    programFolder = TAppPaths::ProgramDir();
    FHooks.dateText = [] { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat); };
    FHooks.timeText = [] { return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat); };
    // The program writes its dates and times in these formats itself; the system's own are the user's.
    FHooks.setShortDateFormat = [](const QString &format) {
        TLog::Info(HuanJingCheckLogTag, QStringLiteral("系统短日期格式不是 yyyy-MM-dd，程序按 %1 显示日期").arg(format));
    };
    FHooks.setTimeFormat = [](const QString &format) {
        TLog::Info(HuanJingCheckLogTag, QStringLiteral("系统时间格式不是 HH:mm:ss，程序按 %1 显示时间").arg(format));
    };
    // The two format hooks above only log, so there is no change to announce. The hook still needs
    // a body, because calling an empty std::function throws.
    FHooks.broadcastSettingsChange = [] {};
    FHooks.createShortcut = [] {
        TWindApi::CreateLinkFile(QCoreApplication::applicationFilePath());
    };
    FHooks.printerInstalled = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };
    FHooks.portOwner = [](quint16 port) {
        TPortListenProcess owner;
        GetPortListenProcess(0, port, owner);
        return owner;
    };
    // True means the signal was sent, not that the process has ended: a receiver can handle or
    // ignore SIGTERM.
    FHooks.terminate = [](qint64 pid) { return ::kill(pid_t(pid), SIGTERM) == 0; };
    // -1 keeps an unreadable volume apart from a full one, which gives 0.
    FHooks.freeBytes = [](const QString &folder) {
        const QStorageInfo storage(folder);
        return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : qint64(-1);
    };
}

// Run takes the rows in this order, so conflict questions appear in it too. The default port
// serves when the setting cannot be read.
QList<TPrintComponentPort> THuanJingCheckController::PortTable()
{
    return {
        {QStringLiteral("菜鸟"), QStringLiteral("Waybill.Config.Cainiao.WSPort"), 13528, QStringLiteral("CNPrintClient.exe"),
         QStringLiteral("cainiao-x-print.xjar"), TPrintProgramKind::Cainiao},
        {QStringLiteral("拼多多"), QStringLiteral("Waybill.Config.Pdd.WSPort"), 5000, QStringLiteral("PddPrintClient.exe"), QString(),
         TPrintProgramKind::Pinduoduo},
        {QStringLiteral("京东"), QStringLiteral("Waybill.Config.Jd.WSPort"), 9113, QStringLiteral("JD打印组件.exe"), QString(),
         TPrintProgramKind::Jd},
        {QStringLiteral("抖音"), QStringLiteral("Waybill.Config.Douyin.WSPort"), 13888, QStringLiteral("CloudPrintClient.exe"), QString(),
         TPrintProgramKind::Douyin},
    };
}

// File names are compared without case but command lines with it, so a path ending in
// /cnprintclient.exe fits the row for CNPrintClient.exe.
bool THuanJingCheckController::AcceptedOwner(const TPrintComponentPort &row, const TPortListenProcess &owner)
{
    const QString program = QFileInfo(owner.Path).fileName();
    if (program.compare(row.program, Qt::CaseInsensitive) == 0 || program.compare(QStringLiteral("javaw.exe"), Qt::CaseInsensitive) == 0)
        return true;
    // QString::contains is true for an empty text, so without the isEmpty test a row that has no
    // text would accept every program.
    if (!row.commandLine.isEmpty() && owner.Cmdline.contains(row.commandLine))
        return true;
    // Here both parts must fit: the file name, and the mark in the command line unless that owner
    // has no mark.
    for (const TPrintProgramOwner &accepted : TPrintProgram::FromLocalSettings(row.kind).owners)
        if (program.compare(accepted.executable, Qt::CaseInsensitive) == 0 &&
            (accepted.commandLineMark.isEmpty() || owner.Cmdline.contains(accepted.commandLineMark)))
            return true;
    return false;
}

// After stage 1 this gives one stage done and stage 2 running; after stage 3 the running stage
// returns to 0. Both fields are set before the signal, since slots read them while it is emitted.
void THuanJingCheckController::StageDone(int stage)
{
    FDone = stage;
    FStage = stage < 3 ? stage + 1 : 0;
    emit Changed();
}

void THuanJingCheckController::Run()
{
    // Skipping leaves the stages done at 0, but FCanClose must still be set or the window would
    // refuse to close.
    if (HasCommandSwitch(FArguments, QStringLiteral("NoEnvCheck"))) {
        TLog::Info(HuanJingCheckLogTag, QStringLiteral("检查到NoEnvCheck参数，忽略环境检查。"));
        FCanClose = true;
        emit Changed();
        return;
    }
    FStage = 1;
    emit Changed();
    TLog::Debug(HuanJingCheckLogTag, QStringLiteral("检查系统日期时间格式设置"));
    bool changed = false;
    const QString date = FHooks.dateText();
    // Only the shape is tested: a yyyy/M/d text fails because it has no dash.
    if (!(date.contains(u'-') && date.size() == 10)) {
        FHooks.setShortDateFormat(QStringLiteral("yyyy-MM-dd"));
        changed = true;
    }
    const QString time = FHooks.timeText();
    // 09:05:07 has eight characters and passes, while 9:05:07 has seven and does not.
    if (!(time.contains(u':') && time.size() == 8)) {
        FHooks.setTimeFormat(QStringLiteral("HH:mm:ss"));
        changed = true;
    }
    if (changed)
        FHooks.broadcastSettingsChange();

    TIniApi ini;
    // Read before the write below, which would hide that the key was missing. A first run thus
    // stores true and makes the shortcut; a later false from the user is respected.
    const bool absent = !ini.ValueExists(Section, ShortcutKey);
    if (absent)
        ini.WriteBool(Section, ShortcutKey, true);
    if (absent || ini.ReadBool(Section, ShortcutKey, false)) {
        TLog::Debug(HuanJingCheckLogTag, QStringLiteral("重建桌面快捷方式"));
        // A shortcut that cannot be made is only logged, so the remaining stages still run.
        try {
            FHooks.createShortcut();
        } catch (const std::exception &e) {
            TLog::Error(HuanJingCheckLogTag, QString::fromUtf8(e.what()));
        }
    }
    StageDone(1);

    if (!FHooks.printerInstalled())
        FPrompts.Warn(QStringLiteral("未安装打印机"),
                      QStringLiteral("系统中未发现已安装的打印机，在您安装打印机之前，打印功能将暂时被禁用。"));

    TLog::Debug(HuanJingCheckLogTag, QStringLiteral("检查各平台打印组件端口"));
    // May be null, in which case every row uses its default port.
    const TLocalSettings *local = TLocalSettings::Current();
    for (const TPrintComponentPort &row : PortTable()) {
        const quint16 port = quint16(local ? local->IntByPath(row.setting, row.defaultPort) : row.defaultPort);
        const TPortListenProcess owner = FHooks.portOwner(port);
        // Process id 0 stands for a port that nobody holds.
        if (owner.ProcessId == 0)
            continue;
        if (AcceptedOwner(row, owner))
            continue;
        TLog::Error(HuanJingCheckLogTag, QStringLiteral("端口冲突，期望应用：%1，实际应用：%2").arg(row.program, owner.Path));
        // The first arg() fills every %1 with the component's name, then the next two fill %2 and
        // %3.
        const QString question =
            QStringLiteral("%1打印组件资源被以下程序占用\r\n\r\n进程ID:%2\r\n程序:%3\r\n\r\n这将造成无法打印%1电子面单。\r\n"
                           "打印%1电子面单前必需释放该资源，并重启%1打印组件。\r\n是否强制结束该进程？")
                .arg(row.name)
                .arg(owner.ProcessId)
                .arg(owner.Path);
        // The && keeps terminate from being called unless the answer is Yes; the warning is logged
        // only when that call fails.
        if (FPrompts.Ask(QStringLiteral("端口冲突"), question) && !FHooks.terminate(owner.ProcessId))
            TLog::Warning(HuanJingCheckLogTag, QStringLiteral("无法结束进程 %1").arg(owner.ProcessId));
    }
    StageDone(2);

    TLog::Debug(HuanJingCheckLogTag, QStringLiteral("检查磁盘空间"));
    const qint64 temp = FHooks.freeBytes(QDir::tempPath());
    // The program's folder is looked at only when the temp folder's volume cannot be read. The
    // limit is 1024 * 1024 * 1024 bytes, and exactly that much free space gives no warning.
    if (temp >= 0) {
        if (temp < DiskThreshold)
            FPrompts.Warn(QStringLiteral("警告"), QStringLiteral("系统临时目录磁盘空间紧张，建议释放空间以保证业务正常进行"));
    } else {
        const qint64 program = FHooks.freeBytes(programFolder);
        if (program >= 0 && program < DiskThreshold)
            FPrompts.Warn(QStringLiteral("警告"), QStringLiteral("应用当前磁盘空间紧张，建议释放空间以保证业务正常进行"));
    }
    StageDone(3);
    FCanClose = true;
    emit Changed();
}
