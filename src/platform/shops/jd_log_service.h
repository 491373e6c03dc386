// jd_log_service.h — the JD marketplace's own access log of order data, which its platform service keeps
// and uploads: printing, deleting or changing JD orders anywhere in the system is recorded through it.
#pragma once

#include "platform/model/interface.h"

#include <QString>

enum class TJdOrderOperation : quint8 { jooQuery, jooPrint, jooExport, jooDelete, jooModify };

class IJdLogService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IJdLogService, "{8E2B5C41-7D3A-4F96-B1E8-3C9A0D6F2B57}")

    // Queues one access record: path is the caller's operation name and "/" (the service adds the shop),
    // orderIds are joined by ","; a record without a file name stands as "NULL".
    virtual void ReportOrderAccess(const QString &path, const QString &shop, const QString &orderIds,
                                   TJdOrderOperation operation, const QString &fileName,
                                   const QString &fileHash) = 0;
    // A sign-in to the system, successful or refused, with the JD shops it opened.
    virtual void ReportLogin(bool success, const QString &userName, const QString &message) = 0;
    // A statement run over the order table.
    virtual void ReportSQL(const QString &sql) = 0;
    // Order data handed to another party at that address.
    virtual void ReportTransmit(const QString &targetUrl) = 0;
};
using IJdLogServicePtr = std::shared_ptr<IJdLogService>;
