// huan_jing_check_controller.h — the environment check after sign-in ("软件环境监测"): the date and time
// formats the program relies on, the desktop entry, installed printers, programs that hold the print
// components' local ports, and the free disk space. TfrmHuanJingCheck shows its three stages.
#pragma once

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
    QString ownersSetting;  // the local setting naming the further programs the component's own port check accepts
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
    // The program file names that may hold a component's port: its own, "javaw.exe" and, for Cainiao, the
    // owners its print transport accepts ("Waybill.Config.Cainiao.PortOwners").
    static QStringList AcceptedPrograms(const TPrintComponentPort &row);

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
