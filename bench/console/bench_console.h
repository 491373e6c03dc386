// bench_console.h — the download console as the engine sees it in the download benches: the run log and
// the error log kept in memory, never stopped.
#pragma once

#include "orders/pipeline/download/download_run.h"

#include <QStringList>

class TBenchConsole : public IDownloadConsole {
public:
    bool IsStop() const override { return false; }
    void SetStop(bool) override {}
    TDateTime StartTime() const override { return Start; }
    TDateTime EndTime() const override { return End; }
    QString DebugOrder() const override { return QString(); }
    void Log(const QString &text) override { Logs << text; }
    void AddErrorLog(const QString &platform, const QString &shop, const QString &message) override
    {
        Errors << platform + u'|' + shop + u'|' + message;
    }
    void SetProgressCaption(const QString &) override {}
    void SetProgress(const QString &text, int) override
    {
        if (!text.isEmpty())
            Hint = text;
    }
    void ProcessMessages() override {}

    TDateTime Start, End;
    QStringList Logs, Errors;
    QString Hint;
};
