// db_fix.h — repair of a damaged database ("DBFix"): the embedded SQLite file is checked and, when
// damaged, its indexes are rebuilt or its readable rows are copied into a sound new file (the damaged file
// is kept beside it); a PostgreSQL database has its other sessions ended and its indexes rebuilt. The
// progress view shows each step with the system's texts.
#pragma once

#include "data/schema/sql_api.h"

#include <QString>

class IProgressView;

struct TDbFixResult {
    bool Ok = false;        // the database is sound now
    bool Repaired = false;  // damage was found and mended (false when it was sound already)
    QString Detail;         // what was found and done, for the log (never a password)
    QString KeptFile;       // where the damaged SQLite file was kept; empty when nothing was replaced
};

class TDbFix {
public:
    // Checks and repairs the database of the settings, showing the steps on the view. Never raises: any
    // failure (no connection, no rights, an unreadable file) comes back with Ok false and the reason in
    // Detail. Runs before anything else uses the database: close the main connection first (a rebuilt
    // SQLite file replaces the one an open connection still holds).
    static TDbFixResult RepairDatabase(const TDbConnectionSettings &settings, IProgressView &progress);

    // The SQLite file's own check: "ok" or the first problems found (or the error that stopped it).
    static QString SqliteIntegrity(const QString &file);

    // The dialog texts the repair ends with.
    static QString SuccessCaption() { return QStringLiteral("修复完成"); }
    static QString SuccessHeading() { return QStringLiteral("修复操作成功完成。"); }
    static QString SuccessText() { return QStringLiteral("程序将自动启动，如果仍有问题，请尝试其它修复办法。"); }
    static QString FailureCaption() { return QStringLiteral("修复失败"); }
    static QString FailureHeading() { return QStringLiteral("修复操作无法完成。"); }
    static QString FailureText()
    {
        return QStringLiteral("程序无法自动修复发现的问题，请尝试其它修复办法。\r\n现在程序将自动退出。");
    }
};
