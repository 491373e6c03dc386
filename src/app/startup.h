// startup.h — the steps of the program's start-up that have no window yet: the start-up log lines, the
// login sequence (database, sign-in, the end of the sequence), the refusal of a second copy, and the
// orderly end of the background work.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TfrmClientDm;
class TSingleInstanceLock;

// One start-up step done: a log line under "启动", echoed on standard output for scripts and terminals.
void LogStartupStep(const QString &text);

// The second copy's message: on standard error, in the log and, where there is a screen, in a box.
void RefuseSecondCopy(const TSingleInstanceLock &lock);

// "--quit-after-ms N" / "--quit-after-ms=N": the program closes itself N ms after its start-up has
// finished (smoke tests); -1 without it.
int QuitAfterMs(const QStringList &arguments);

// Lets the database start-up jobs still running end and the handlers they raised run (at most a few
// seconds), then stops the worker pool.
void FinishPendingWork();

// The sequence that runs once the main window is shown: a database to work on (built on a first run),
// the sign-in, then the end of the sequence ("System.Login.Ok", login stage 3).
class TLoginSequence {
public:
    // The sign-in window: true when the user signed in (it opens the database and loads the shops).
    using TSignIn = std::function<bool(TfrmClientDm &dm)>;

    explicit TLoginSequence(TfrmClientDm &dm) : FDm(dm) {}
    // Until a sign-in window exists the sequence opens the stored database without signing anybody in.
    void SetSignIn(TSignIn signIn) { FSignIn = std::move(signIn); }
    // The environment check shown once after the sign-in.
    void SetEnvironmentCheck(std::function<void()> check) { FEnvironmentCheck = std::move(check); }

    // False when the program has to end (no database could be had, the sign-in was abandoned).
    bool Run();

private:
    bool BuildFirstDatabase();
    static bool OpenStoredDatabase(TfrmClientDm &dm);

    TfrmClientDm &FDm;
    TSignIn FSignIn;
    std::function<void()> FEnvironmentCheck;
};
