// update_controller.h — the update window's state and its run: the version list from the gateway, the
// package from two mirrors checked against the list's MD5 before anything is written, the program file
// swapped and the package extracted only inside the program folder, the database brought up to date,
// and the restart. TfrmUpdate shows it; tests drive it with a program folder of their own.
#pragma once

#include <QIODevice>
#include <QObject>
#include <QStringList>

#include <functional>

class TfrmClientDm;

class IUpdatePrompts {
public:
    enum class TIcon { Information, Warning, Error };
    virtual ~IUpdatePrompts() = default;
    virtual void Message(const QString &title, const QString &text, TIcon icon) = 0;
    // Yes/No; true for Yes.
    virtual bool Ask(const QString &title, const QString &text) = 0;
};

struct TUpdateHooks {
    std::function<void()> openDatabase;          // close and reopen the main connection from setup.ini
    std::function<void()> showConnectionDialog;  // the database connection dialog, modally
    std::function<void()> upgradeDatabase;       // the schema upgrade with the stored values
    std::function<void()> saveSettingsNow;       // the local settings written at once
    std::function<bool(const QString &)> processRunning;
    // Starts the new program; the caller then ends this process.
    std::function<void(const QString &program, const QStringList &arguments)> restart;
    std::function<void(int)> endProcess;
    std::function<void()> quitApplication;
    // Download and install progress (percent, title, hint): the window's progress view. The pool answers
    // a download whole, so a download shows 0 and then 100.
    std::function<void(int, const QString &, const QString &)> progress;
    // Writes an extracted file's bytes (tests make it fail or fall short); unset: the file's own write.
    std::function<qint64(QIODevice &file, const QByteArray &bytes)> writeFile;
};

class TUpdateController : public QObject {
    Q_OBJECT
public:
    enum class TResult { None, Ok, Cancel };

    TUpdateController(TfrmClientDm &dm, IUpdatePrompts &prompts, QObject *parent = nullptr);

    TUpdateHooks &Hooks() { return FHooks; }
    void SetIsLoginQian(bool value) { FBeforeSignIn = value; }
    void SetIsForceUpdate(bool value) { FForced = value; }
    void SetIsTipUpdate(bool value) { FOffered = value; }
    void SetServerVersion(const QString &value) { FServerVersion = value; }
    // "强制更新程序本身" (shown only with the switch "ForceUpdate").
    void SetForceBox(bool ticked) { FForceBox = ticked; }

    // Where the program lives (the running program by default).
    QString programFile;
    // The running build's time ("yyyy-MM-dd HH:mm:ss").
    QString buildTime;
    // The two download mirrors, each ending in "/" (config.settings "Upgrade.Mirrors").
    QStringList mirrors;

    // The window was shown: the version list and the notes; then AfterShow (posted by the window).
    void Show();
    void AfterShow();
    // "开 始 升 级".
    void StartByUser();
    void Run();

    QStringList Memo() const { return FMemo; }
    QString ClientVersionLabel() const { return buildTime; }
    QString ServerVersionLabel() const { return FServerLabel; }
    QString ServerVersion() const { return FServerVersion; }
    QString PackageHash() const { return FHash; }
    bool Forced() const { return FForced; }
    bool Offered() const { return FOffered; }
    bool Running() const { return FRunning; }
    TResult Result() const { return FResult; }
    // Closing while idle without a result marks it cancelled.
    void CloseRequested();

    // Entry names of a zip archive that would land outside folder (absolute, "..", links); the archive
    // is refused when any exists. False when the archive cannot be read.
    static bool ArchiveStaysInside(const QString &archive, const QString &folder, QStringList *leaving = nullptr);

signals:
    void Changed();
    void Done();

private:
    void AddMemo(const QString &line);
    bool DatabaseInitialized() const;
    void SetDatabaseInitialized(bool value);
    bool CheckLastUpgrade();
    void SaveUpgradeMark();
    bool Download(QByteArray &package);
    bool Install(const QByteArray &package, bool &restart);
    // Every entry written beside its target and checked, then moved in with the replaced files kept
    // aside; on any failure everything goes back as it was. The failure's text, empty on success.
    QString Extract(const QString &zipPath);
    void CheckDatabase(bool &restart);
    void Finish(bool success, bool restart);
    QString ProgramDir() const;

    TfrmClientDm &FDm;
    IUpdatePrompts &FPrompts;
    TUpdateHooks FHooks;
    bool FBeforeSignIn = false;
    bool FForced = false;
    bool FOffered = false;
    bool FAutomatic = false;
    bool FForceBox = false;
    bool FRunning = false;
    QString FServerVersion;
    QString FServerLabel;
    QString FHash;
    QString FUrl;  // the download URL in use
    QStringList FMemo;
    TResult FResult = TResult::None;
};
