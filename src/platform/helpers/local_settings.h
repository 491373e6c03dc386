// local_settings.h — the local settings document "config.settings" of the data folder: JSON read and
// written by dotted path with defaults, saved 1 s after the last change so that bursts of changes give
// one write.
#pragma once

#include "runtime/json.h"

#include <QString>

#include <atomic>
#include <mutex>

class TWorkers;

class TLocalSettings {
public:
    static constexpr qint64 SaveDelayMs = 1000;

    // The document of the data folder ("config.settings").
    static QString DefaultPath();

    // The document at path; saves run as delayed jobs of pool (the shared worker pool when null).
    explicit TLocalSettings(const QString &path = DefaultPath(), TWorkers *pool = nullptr);
    // A save still pending is done at once, so a change made just before the end is not lost.
    ~TLocalSettings();
    TLocalSettings(const TLocalSettings &) = delete;
    TLocalSettings &operator=(const TLocalSettings &) = delete;

    // The settings of the process (the start-up registers them); null before.
    static TLocalSettings *Current();
    static void SetCurrent(TLocalSettings *settings);

    QString Path() const { return FPath; }
    // Reads the file; a missing file gives an empty document. A file that exists and cannot be used gives
    // an empty document too, and false: its text is no JSON object (it is moved beside, to DamagedCopy(),
    // so that what it held is kept and the next save starts a new file), or it cannot be read (then no
    // save replaces it). LoadFault() says which, for the user.
    bool Load();
    // What went wrong with the last Load, in the user's words; empty when the file loaded (or was missing).
    QString LoadFault() const;
    // Where the file that did not load was kept; empty when none was.
    QString DamagedCopy() const;
    // A copy of the whole document.
    TJson Document() const;
    void SetDocument(const TJson &document);

    bool Contains(const QString &path) const;
    QString ValueByPath(const QString &path, const QString &def = QString()) const;
    qint64 IntByPath(const QString &path, qint64 def = 0) const;
    bool BoolByPath(const QString &path, bool def = false) const;
    double FloatByPath(const QString &path, double def = 0.0) const;
    // A copy of the item at path, null when absent.
    TJson ItemByPath(const QString &path) const;
    // Writes value at path, creating the missing steps; does not save (see SaveLocalSettings).
    void SetByPath(const QString &path, const TJson &value);
    // Deletes the member at path (a dotted path of names); false when it was absent. Does not save.
    bool RemoveByPath(const QString &path);

    // Schedules the saving of the document SaveDelayMs later; a later call supersedes a pending one.
    void SaveLocalSettings();
    bool SavePending() const;
    // Writes the document now (indented UTF-8, replaced atomically), cancelling a pending save.
    bool SaveNow();

private:
    void RunScheduledSave(const std::atomic<qint64> &job);
    bool Write(const TJson &document);

    const QString FPath;
    TWorkers *FPool;
    mutable std::mutex FLock;  // the document, the pending save's handle and the load's outcome
    TJson FDocument;
    qint64 FSaveJob = 0;
    QString FLoadFault;
    QString FDamagedCopy;
    // The file at the path did not load and is still there: a save would lose it.
    bool FKeepFile = false;
};
