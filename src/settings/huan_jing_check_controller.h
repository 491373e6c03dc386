// huan_jing_check_controller.h — the environment check after sign-in ("软件环境监测"): the date and time
// formats the program relies on, the desktop entry, installed printers, programs that hold the print
// components' local ports, and the free disk space. TfrmHuanJingCheck shows its three stages.
#pragma once

#include "data/print/print_program.h"
#include "runtime/net_helpers.h"

#include <QObject>
#include <QStringList>

#include <functional>

class IHuanJingPrompts {
public:
    virtual ~IHuanJingPrompts() = default;
    // A warning on top of every window.
    virtual void Warn(const QString &title, const QString &text) = 0;
    // A Yes/No question on top whose default (Enter) is No; true for Yes.
    virtual bool Ask(const QString &title, const QString &text) = 0;
};

// One print component's port and the programs that may hold it.
struct TPrintComponentPort {
    QString name;        // "菜鸟"
    QString setting;     // "Waybill.Config.Cainiao.WSPort"
    quint16 defaultPort = 0;
    QString program;     // "CNPrintClient.exe"
    QString commandLine; // also accepted when the holder's command line contains it
    // The print program whose sender checks the port's owner: its owners ("Waybill.Config.<code>.PortOwners")
    // are accepted here too.
    TPrintProgramKind kind = TPrintProgramKind::Cainiao;
};

struct THuanJingHooks {
    std::function<QString()> dateText;    // today in the user's short date format
    std::function<QString()> timeText;    // now in the user's time format
    std::function<void(const QString &)> setShortDateFormat;
    std::function<void(const QString &)> setTimeFormat;
    std::function<void()> broadcastSettingsChange;
    std::function<void()> createShortcut;
    std::function<bool()> printerInstalled;
    std::function<TPortListenProcess(quint16)> portOwner;
    std::function<bool(qint64)> terminate;
    std::function<qint64(const QString &)> freeBytes;  // -1 when it cannot be read
};

class THuanJingCheckController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DiskThreshold = 1073741824;

    explicit THuanJingCheckController(IHuanJingPrompts &prompts, QObject *parent = nullptr);

    THuanJingHooks &Hooks() { return FHooks; }
    void SetArguments(const QStringList &arguments) { FArguments = arguments; }
    QString programFolder;

    // The four components in table order.
    static QList<TPrintComponentPort> PortTable();
    // Whether the process holding a component's port may hold it: the component's own program or
    // "javaw.exe" (by file name, without case), a process whose command line holds the row's text, or one
    // of the owners the print program's sender accepts (its "PortOwners" setting, else its built-in
    // owners), so the check never offers to end the program the seller prints through.
    static bool AcceptedOwner(const TPrintComponentPort &row, const TPortListenProcess &owner);

    // Runs every stage; then the window may close.
    void Run();
    // 0 none, 1..3 the stage running; the stages done.
    int Stage() const { return FStage; }
    int StagesDone() const { return FDone; }
    bool CanClose() const { return FCanClose; }

signals:
    void Changed();

private:
    void StageDone(int stage);

    IHuanJingPrompts &FPrompts;
    THuanJingHooks FHooks;
    QStringList FArguments;
    int FStage = 0;
    int FDone = 0;
    bool FCanClose = false;
};
