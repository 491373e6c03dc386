/*
 * Lets a caller block until the worker signals its request, then raises the worker's stored error
 * on the caller's own thread.
 */
#include "data/query/db_request.h"

#include <QCoreApplication>
#include <QThread>

TDBRequest::TDBRequest(TDataSetPtr dataSet, const QString &sql, const TDbParams &params)
    : FDataSet(std::move(dataSet)), FSQL(sql), FParams(params)
{
}

void TDBRequest::Wait()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Waits at most 10 ms at a time, so events are handled between tries.
        while (!FEvent.tryAcquire(1, 10))
            QCoreApplication::processEvents();
        return;
    }
    FEvent.acquire();
}

void TDBRequest::RaiseIfFailed() const
{
    if (!FErrorMsg.isEmpty())
        throw EDatabaseError(FErrorMsg, FErrorKind);
}
