// app_paths.h — where the program keeps its files: one data folder (settings, Data/, Logs/, Caches/,
// Template/, Ini/), resolved once; tests and the simulators point it at a temporary folder.
#pragma once

#include <QString>
#include <QStringList>

class TAppPaths {
public:
    // Resolves the data folder from, in order: the "--data-dir=<path>" / "-DataDir <path>" switch,
    // the VELMORA_DATA_DIR environment variable, the per-user application data folder.
    static void Init(const QStringList &arguments);
    // Sets the data folder directly (tests).
    static void SetDataDir(const QString &path);

    static QString DataDir();
    // Folder holding the executable (read-only files such as start-up SQL come from here, never the
    // current folder).
    static QString ProgramDir();
    static QString LogDir();       // <data>/Logs
    static QString DatabaseDir();  // <data>/Data
    static QString CacheDir();     // <data>/Caches
    static QString TemplateDir();  // <data>/Template
    static QString IniDir();       // <data>/Ini
    // A file in the data folder; the folder part of name is created.
    static QString DataFile(const QString &name);

private:
    static QString SubDir(const QString &name);
};
