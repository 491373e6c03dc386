/*
 * Describes each courier's local print program, finds out who listens on its port, and starts the
 * program when needed. A description begins with built-in defaults, over which the local settings
 * lay port and owners. The owner check answers with an empty text for an accepted listener and a
 * message for the user otherwise; starting a program uses the same check to learn when it is
 * ready. To ensure that a program runs, the code checks the port first, then searches the install
 * folders, and only then launches.
 */
#include "data/print/print_program.h"

#include "platform/helpers/local_settings.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/net_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Names are trimmed and blank ones dropped, so "a, ,b" split at its commas gives two owners. The
// mark stays empty: these entries are judged by executable name alone.
QList<TPrintProgramOwner> OwnersOf(const QStringList &names)
{
    QList<TPrintProgramOwner> owners;
    for (const QString &name : names)
        if (!name.trimmed().isEmpty())
            owners.append({name.trimmed(), QString()});
    return owners;
}

// An executable only its owner (the administrator or this user) can change, in a folder of the same kind.
bool IsTrustedExecutable(const QFileInfo &file)
{
    if (!file.isFile() || !file.isExecutable())
        return false;
    const uint me = ::getuid();
    // Owner id 0 is root. Write permission for the group or for others rules a file out, since
    // another account could then replace its content.
    const auto trusted = [me](const QFileInfo &info) {
        const QFile::Permissions p = info.permissions();
        return (info.ownerId() == 0 || info.ownerId() == me) && !(p & QFile::WriteGroup) && !(p & QFile::WriteOther);
    };
    // The folder must pass as well: whoever may write to it could swap the file without having any
    // right on the file itself.
    return trusted(file) && trusted(QFileInfo(file.absolutePath()));
}

} // namespace

TPrintProgram TPrintProgram::Defaults(TPrintProgramKind kind)
{
    TPrintProgram p;
    p.kind = kind;
    p.path = QStringLiteral("/");
    switch (kind) {
    case TPrintProgramKind::Cainiao:
        // The code is also part of the settings' names: "Pdd", for example, leads to
        // "Waybill.Config.Pdd.WSPort". Changing one would cut off the values users have stored.
        p.code = QStringLiteral("Cainiao");
        p.name = QStringLiteral("菜鸟");
        p.defaultPort = 13528;
        p.processName = QStringLiteral("CNPrintClient.exe");
        p.owners = OwnersOf({QStringLiteral("CNPrintClient.exe"), QStringLiteral("CNPrintClient"),
                             QStringLiteral("cainiao-x-print"), QStringLiteral("cainiao-x-print.exe")});
        p.installNames = {QStringLiteral("CNPrintClient"), QStringLiteral("CNPrintClient.exe"), QStringLiteral("cainiao-x-print")};
        break;
    case TPrintProgramKind::Pinduoduo:
        p.code = QStringLiteral("Pdd");
        p.name = QStringLiteral("拼多多");
        p.defaultPort = 5000;
        p.processName = QStringLiteral("PDDPrintClient.exe");
        p.owners = OwnersOf({QStringLiteral("PDDPrintClient.exe"), QStringLiteral("PDDPrintClient")});
        p.installNames = {QStringLiteral("PDDPrintClient"), QStringLiteral("PDDPrintClient.exe")};
        break;
    case TPrintProgramKind::Jd:
        p.code = QStringLiteral("Jd");
        p.name = QStringLiteral("京东");
        p.defaultPort = 9113;
        p.processName = QStringLiteral("JD打印组件.exe");
        p.owners = OwnersOf({QStringLiteral("JD打印组件.exe"), QStringLiteral("JD打印组件")});
        p.installNames = {QStringLiteral("JD打印组件"), QStringLiteral("JD打印组件.exe")};
        break;
    case TPrintProgramKind::Douyin:
        p.code = QStringLiteral("Douyin");
        p.name = QStringLiteral("抖音");
        p.defaultPort = 13888;
        p.processName = QStringLiteral("CloudPrintClient.exe");
        p.owners = OwnersOf({QStringLiteral("CloudPrintClient.exe"), QStringLiteral("CloudPrintClient")});
        p.installNames = {QStringLiteral("CloudPrintClient"), QStringLiteral("CloudPrintClient.exe")};
        break;
    case TPrintProgramKind::Kuaishou:
        p.code = QStringLiteral("KuaiShou");
        p.name = QStringLiteral("快手");
        p.defaultPort = 16888;
        p.path = QStringLiteral("/ks/printer");
        p.processName = QStringLiteral("kuaishou-print.exe");
        // The running program is a Java process of the program's archive: java alone is not enough.
        p.owners = OwnersOf({QStringLiteral("kuaishou-print.exe"), QStringLiteral("kuaishou-print")});
        // The second value must occur in the listener's command line, so a Java process of another
        // program on this port is refused.
        p.owners.append({QStringLiteral("java"), QStringLiteral("kuaishou-print.xjar")});
        p.owners.append({QStringLiteral("java.exe"), QStringLiteral("kuaishou-print.xjar")});
        p.installNames = {QStringLiteral("kuaishou-print"), QStringLiteral("kuaishou-print.exe")};
        break;
    }
    // Done after the switch, once the kind has set its default port; a local setting may still
    // replace it.
    p.port = p.defaultPort;
    return p;
}

TPrintProgram TPrintProgram::FromLocalSettings(TPrintProgramKind kind)
{
    TPrintProgram p = Defaults(kind);
    const TLocalSettings *local = TLocalSettings::Current();
    if (!local)
        return p;
    const QString prefix = QStringLiteral("Waybill.Config.") + p.code + u'.';
    bool ok = false;
    const int port = local->ValueByPath(prefix + QStringLiteral("WSPort"), QString::number(p.defaultPort)).toInt(&ok);
    // ok rules out text that is no number, the range rules out values that do not fit a port; in
    // both cases the default stays.
    if (ok && port > 0 && port < 65536)
        p.port = quint16(port);
    const QString owners = local->ValueByPath(prefix + QStringLiteral("PortOwners"));
    // Replaces the default owners instead of adding to them, and without command line marks: the
    // archive name asked of Java processes does not carry over from the defaults.
    if (!owners.trimmed().isEmpty())
        p.owners = OwnersOf(owners.split(u',', Qt::SkipEmptyParts));
    return p;
}

QList<TPrintProgramKind> TPrintProgram::All()
{
    return {TPrintProgramKind::Cainiao, TPrintProgramKind::Pinduoduo, TPrintProgramKind::Jd, TPrintProgramKind::Douyin,
            TPrintProgramKind::Kuaishou};
}

QString TPrintProgram::Url() const
{
    // The address is fixed to the local machine; only port and path vary.
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path.isEmpty() ? QStringLiteral("/") : path);
}

// Looks up the process behind the port and compares its file name with the allowed ones. Empty
// means accepted, so callers test isEmpty() for success.
QString CheckPrintProgramOwner(const TPrintProgram &program, const QString &extraOwner)
{
    TPortListenProcess owner;
    GetPortListenProcess(0, program.port, owner);
    // A listener that cannot be named is refused just like a wrong one, and so is a port on which
    // nobody listens.
    if (owner.ProcessId == 0)
        return QStringLiteral("无法确认端口 %1 的监听程序，未发送打印数据。").arg(program.port);
    // Only the file name is compared, without regard to case; the folder of the listener plays no
    // part.
    const QString name = QFileInfo(owner.Path).fileName();
    QList<TPrintProgramOwner> allowed = program.owners;
    if (!extraOwner.isEmpty())
        allowed.append({extraOwner, QString()});
    for (const TPrintProgramOwner &entry : allowed) {
        // A name that matches without its mark does not end the search, since a later entry may
        // have the same name with another mark or none.
        if (name.compare(entry.executable, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.commandLineMark.isEmpty() || owner.Cmdline.contains(entry.commandLineMark))
            return QString();
    }
    return QStringLiteral("端口 %1 被其他程序(%2)占用，未发送打印数据。").arg(program.port).arg(owner.Path);
}

// Hands out the list itself, so a change made through the reference lasts for the rest of the
// process and affects later searches. No lock guards it.
QStringList &PrintProgramFolders(TPrintProgramKind kind)
{
    static QList<QStringList> folders = [] {
        QList<QStringList> all;
        // One list for each kind, picked by the enum's numeric value: the order here must follow
        // the enum.
        all << QStringList{QStringLiteral("/opt/CNPrintClient"), QStringLiteral("/opt/cainiao-x-print"), QStringLiteral("/usr/bin")}
            << QStringList{QStringLiteral("/opt/PDDPrintClient"), QStringLiteral("/usr/bin")}
            << QStringList{QStringLiteral("/opt/JDPrintClient"), QStringLiteral("/usr/bin")}
            << QStringList{QStringLiteral("/opt/CloudPrintClient"), QStringLiteral("/usr/bin")}
            << QStringList{QStringLiteral("/opt/kuaishou-print"), QStringLiteral("/usr/bin")};
        return all;
    }();
    return folders[int(kind)];
}

QString FindInstalledPrintProgram(const TPrintProgram &program)
{
    const QStringList folders = PrintProgramFolders(program.kind);
    // Folders come before names: any install name in the first folder wins over a better-placed
    // name in the second. With the default folders, /usr/bin is searched last.
    for (const QString &folder : folders)
        for (const QString &name : program.installNames) {
            const QFileInfo file(QDir(folder).filePath(name));
            if (IsTrustedExecutable(file))
                return file.absoluteFilePath();
        }
    return QString();
}

// Launches the program detached and then polls until it listens on its port. False means that it
// did not start, or started but was not seen listening in time; in the second case the process is
// left running.
bool StartPrintProgram(const TPrintProgram &program, const QString &executable, int waitMs, int pollMs, QString *error)
{
    // As the signed-in user, with its own folder as working folder: never elevated, never through a shell.
    qint64 pid = 0;
    if (executable.isEmpty() || !QProcess::startDetached(executable, {}, QFileInfo(executable).absolutePath(), &pid)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const qint64 start = TClock::Current().Ticks();
    // The started file's own name is passed as an extra owner, so a program found under an install
    // name that the PortOwners setting lacks is still recognised.
    bool up = CheckPrintProgramOwner(program, QFileInfo(executable).fileName()).isEmpty();
    // Checks once more after each sleep, so a program that comes up during the last one still
    // counts. The lower bound of 1 ms keeps a pollMs of 0 from becoming a loop without pause.
    while (!up && TClock::Current().Ticks() - start <= waitMs) {
        TClock::Current().Sleep(qMax(1, pollMs));
        up = CheckPrintProgramOwner(program, QFileInfo(executable).fileName()).isEmpty();
    }
    if (!up && error)
        *error = QStringLiteral("%1打印组件未在 %2 毫秒内开始监听端口 %3").arg(program.name).arg(waitMs).arg(program.port);
    return up;
}

bool EnsurePrintProgramStarted(TPrintProgramKind kind, const QString &logTag)
{
    const TPrintProgram program = TPrintProgram::FromLocalSettings(kind);
    // An accepted listener ends the call here, so no second copy is started. A port held by
    // another program does not: the launch is tried, and fails if that program keeps the port.
    if (CheckPrintProgramOwner(program).isEmpty())
        return true;
    const QString executable = FindInstalledPrintProgram(program);
    if (executable.isEmpty()) {
        TLog::Error(logTag, QStringLiteral("未发现%1打印组件安装目录").arg(program.name));
        return false;
    }
    QString error;
    // Started in its own folder; this process's own folder stays as it is.
    const bool listening = StartPrintProgram(program, executable, 5000, 50, &error);
    if (!listening)
        TLog::Error(logTag, QStringLiteral("启动%1打印组件失败:%2").arg(program.name, error));
    return listening;
}
