// print_program.h — the five couriers' local print programs (Cainiao, Pinduoduo, JD, Douyin, Kuaishou):
// where each listens (its port setting, default port and path), which process may own that port before
// receiver data goes to it, and where an installed program is looked for. Loopback peers are not
// authenticated: the owner check is what keeps a stranger on the port from reading the print data, and a
// program is started only from fixed installation folders, never from a path a setting or a shortcut names.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

enum class TPrintProgramKind : quint8 { Cainiao, Pinduoduo, Jd, Douyin, Kuaishou };

// A listener whose executable has this file name (compared without case) and, when mark is set, whose
// command line holds mark, is the program.
struct TPrintProgramOwner {
    QString executable;
    QString commandLineMark;
};

struct TPrintProgram {
    TPrintProgramKind kind = TPrintProgramKind::Cainiao;
    QString code;            // the settings' name: "Waybill.Config." + code + ".WSPort"
    QString name;            // in the user's texts: "菜鸟", "拼多多", "京东", "抖音", "快手"
    quint16 defaultPort = 0;
    QString path;            // of the WebSocket address ("/" or "/ks/printer")
    QString processName;     // the executable the system looks for among running processes
    QList<TPrintProgramOwner> owners;
    QStringList installNames;    // executable names looked for in the program's install folders
    quint16 port = 0;

    // The program with its built-in values (port = default port).
    static TPrintProgram Defaults(TPrintProgramKind kind);
    // The same with "Waybill.Config.<code>.WSPort" and ".PortOwners" (comma-separated executable names,
    // replacing the built-in owners) of the local settings, read now.
    static TPrintProgram FromLocalSettings(TPrintProgramKind kind);
    static QList<TPrintProgramKind> All();

    QString Url() const;  // ws://127.0.0.1:port + path
    bool IsJd() const { return kind == TPrintProgramKind::Jd; }
};

// Empty when the process listening on the program's port on this computer is one the port helpers can
// name and that matches one of the program's owners (or has the executable name extraOwner); else the
// message for the user. Nothing may be sent to the port before this answers empty.
QString CheckPrintProgramOwner(const TPrintProgram &program, const QString &extraOwner = QString());

// The fixed folders an installed program is looked for in, per program; tests and packagers may name
// others here (never from settings).
QStringList &PrintProgramFolders(TPrintProgramKind kind);

// The installed program's executable: the first of its install names in its install folders that only its
// owner (root or this user) can change, in a folder of the same kind; empty when there is none.
QString FindInstalledPrintProgram(const TPrintProgram &program);
// Starts that executable as the current user in its own folder and waits on the runtime clock, looking
// every pollMs, up to waitMs for the owner check to pass. False when it could not be started or did not
// come up; error then says why.
bool StartPrintProgram(const TPrintProgram &program, const QString &executable, int waitMs, int pollMs,
                       QString *error = nullptr);
// The program of the local settings running and proved to be the program: true at once when it already
// listens; otherwise its installed executable started (5 s for it to come up, looked at every 50 ms).
// False, with the reason logged under logTag, when it is not installed or did not come up.
bool EnsurePrintProgramStarted(TPrintProgramKind kind, const QString &logTag);
