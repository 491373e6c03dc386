// db_request.h — one request to a database worker: the statement, its values, the result, the error and the
// event the caller waits on until the worker has run it.
#pragma once

#include "data/query/aq_api.h"
#include "data/query/data_set.h"
#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"

#include <QSemaphore>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class TDBRequest;

class IDBRequest {
public:
    virtual ~IDBRequest() = default;
    virtual TDBRequest *GetSelf() = 0;
};
using IDBRequestPtr = std::shared_ptr<IDBRequest>;

class TDBRequest : public IDBRequest {
public:
    // dataSet given: a data-set request whose result lands there.
    TDBRequest(TDataSetPtr dataSet, const QString &sql, const TDbParams &params = {});
    TDBRequest *GetSelf() override { return this; }

    const TDataSetPtr &DataSet() const { return FDataSet; }
    const QString &SQL() const { return FSQL; }
    const TDbParams &Params() const { return FParams; }
    const QString &ErrorMsg() const { return FErrorMsg; }
    TDbErrorKind ErrorKind() const { return FErrorKind; }
    void SetError(const QString &message, TDbErrorKind kind) { FErrorMsg = message; FErrorKind = kind; }
    void ClearError() { FErrorMsg.clear(); FErrorKind = TDbErrorKind::Other; }
    int RowCount() const { return FRowCount; }
    void SetRowCount(int rows) { FRowCount = rows; }
    TIsolationLevel IsolationLevel() const { return FIsolationLevel; }
    void SetIsolationLevel(TIsolationLevel level) { FIsolationLevel = level; }
    virtual bool IsValueRequest() const { return false; }
    virtual bool IsJobRequest() const { return false; }

    // The worker signals when it has finished with the request.
    void Signal()
    {
        FFinished.store(true);
        FEvent.release();
    }
    // Whether the worker has finished with it; other code than the one caller can ask without taking the
    // caller's wake-up.
    bool Finished() const { return FFinished.load(); }
    // Waits without a time limit; on the GUI thread events keep being processed meanwhile.
    void Wait();
    // Raises the stored error, if any.
    void RaiseIfFailed() const;

private:
    QString FErrorMsg;
    TDbErrorKind FErrorKind = TDbErrorKind::Other;
    TDataSetPtr FDataSet;
    QSemaphore FEvent;
    std::atomic<bool> FFinished{false};
    QString FSQL;
    TDbParams FParams;
    int FRowCount = 0;
    TIsolationLevel FIsolationLevel = TIsolationLevel::ilUnspecified;
};

class TDBValueRequest : public TDBRequest {
public:
    TDBValueRequest(const QString &sql, const TDbParams &params = {}) : TDBRequest(nullptr, sql, params) {}
    bool IsValueRequest() const override { return true; }
    const QVariant &Value() const { return FValue; }
    void SetValue(const QVariant &value) { FValue = value; }

private:
    QVariant FValue;
};

// Work of several statements on the worker's own connection (a transaction of its own, say); its caller
// waits as for a statement and gets its error raised the same way.
class TDBJobRequest : public TDBRequest {
public:
    using TJob = std::function<void(TDbConnection &connection)>;
    explicit TDBJobRequest(TJob job) : TDBRequest(nullptr, QStringLiteral("-- job")), FJob(std::move(job)) {}
    bool IsJobRequest() const override { return true; }
    void Run(TDbConnection &connection) const { FJob(connection); }

private:
    TJob FJob;
};
