// legacy_sim.h — a stand-in for the vendor's legacy server: form posts to "AdmCal.php?a=<action>" and
// "AnsCal.php?a=<action>" whose "top_sgn" and account it checks, the token report "ApiCal.php/UpdateShopProp/"
// whose "sign" it checks, a seeded account with its login reply, per-action handlers, a failure switch
// and the log of every request as it arrived.
#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class TLegacySimThread;

struct TLegacyRequest {
    QString path;     // "AdmCal.php", "ApiCal.php/UpdateShopProp/"
    QString action;   // the "a" query value; for ApiCal the path's last segment ("UpdateShopProp")
    QString query;    // the whole query text
    QList<QPair<QString, QString>> fields;  // the form fields in the order they arrived
    bool signatureOk = false;  // "top_sgn" (or "sign" of a token report) matched the shared rule
    bool accountOk = false;    // "top_uid" and "top_pwd" named the seeded account

    QString Field(const QString &name) const;
    bool Has(const QString &name) const;
    QStringList Names() const;
};

class TLegacySim {
public:
    using THandler = std::function<QByteArray(const TLegacyRequest &request)>;

    // The seeded main account.
    static constexpr const char *UserId = "legacy-owner";
    static constexpr const char *Password = "legacy-pass-1";

    TLegacySim();
    ~TLegacySim();
    TLegacySim(const TLegacySim &) = delete;
    TLegacySim &operator=(const TLegacySim &) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) in a thread of its own; returns the port, 0 on failure.
    quint16 Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return FPort; }
    // "http://127.0.0.1:<port>/".
    QString BaseUrl() const;

    // The reply body of an action (by "a") or of "UpdateShopProp"; replaces the built-in one.
    void SetHandler(const QString &action, THandler handler);
    // Answer every request (times > 0: that many) with this HTTP status.
    void SetFailStatus(int status, int times = -1);
    // The login reply of the seeded account: shops of several kinds, an unknown kind and a fake shop.
    static TJson SeedLoginReply();
    void SetLoginReply(const TJson &reply);

    QList<TLegacyRequest> Requests() const;
    QList<TLegacyRequest> RequestsFor(const QString &action) const;
    int CountFor(const QString &action) const;
    void ClearRequests();

    struct TReply {
        int status = 200;
        QByteArray body;
    };
    TReply Handle(TLegacyRequest request);

private:
    mutable std::mutex FLock;
    QList<QPair<QString, THandler>> FHandlers;
    QList<TLegacyRequest> FRequests;
    TJson FLoginReply;
    int FFailStatus = 0;
    int FFailTimes = 0;
    std::unique_ptr<TLegacySimThread> FThread;
    quint16 FPort = 0;
};
