// sf_sim.h — a stand-in for the SF Express order web service: the SOAP 1.1 operation "sfexpressService"
// on "/bsp-oisp/ws/expressService", whose envelope, Head (customer code and check word) and request XML
// (OrderService, OrderZDService, OrderSearchService) it checks with its own reading of the courier's
// element list; it issues waybill and sub-waybill numbers from a range, refuses a bad check word, a
// repeated order id ("重复下单") and a malformed request as the courier does, filters receivers out of
// its range, and can fail a number of calls (HTTP error, SOAP fault, dropped connection, garbage).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TSfSimThread;

// One call as it arrived and how it was answered.
struct TSfSimCall {
    QString method;       // "POST", "GET" (a WSDL fetch)
    QString path;
    QByteArray contentType, soapAction;
    QString service;      // "OrderService", "OrderZDService", "OrderSearchService"
    QString requestXml;   // the text of arg0
    QString head;         // the Head as sent
    QString orderId;
    QStringList problems; // what the simulator found wrong with the envelope or the request
    QString errorCode;    // the refusal's code, empty when accepted
    QString replyXml;     // the reply in "return"
    QMap<QString, QString> attributes;  // of Order / OrderZD / OrderSearch
    QMap<QString, QString> option;      // of OrderOption
    QStringList addedServices;          // the AddedService names in order
    bool accepted = false;
};

class TSfSim {
public:
    // The seeded account: customer code, check word and monthly account.
    static constexpr const char *CustomerCode = "VLM7550001";
    static constexpr const char *CheckWord = "sfSimCheckWord2026";
    static constexpr const char *MonthlyAccount = "7551234567";
    static constexpr quint16 DefaultPort = 18791;
    static constexpr const char *ServicePath = "/bsp-oisp/ws/expressService";

    enum class TFault { None, HttpError, SoapFault, Drop, Garbage };

    TSfSim();
    ~TSfSim();
    TSfSim(const TSfSim &) = delete;
    TSfSim &operator=(const TSfSim &) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) in a thread of its own; returns the port, 0 on failure.
    quint16 Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return FPort; }
    // "http://127.0.0.1:<port>/bsp-oisp/ws/expressService?wsdl": the server entry of the print window.
    QString WsdlUrl() const;

    void AddAccount(const QString &customerCode, const QString &checkWord);
    // The waybill numbers handed out, first to last (12 digits each); past the last, orders are refused.
    void SetNumberRange(qint64 first, qint64 last);
    // Orders whose receiver address holds the text are not served: filter_result and remark as given.
    void SetUnservedAddress(const QString &text, int filterResult, const QString &remark);
    // The next calls (times < 0: all) fail this way before they are read.
    void SetFault(TFault fault, int times = -1);
    static bool FaultFromName(const QString &name, TFault *fault);

    QList<TSfSimCall> Calls() const;
    QList<TSfSimCall> CallsFor(const QString &service) const;
    // Accepted calls of the service.
    int AcceptedCount(const QString &service) const;
    // The order id's numbers: the main number first, then the sub numbers; empty for an unknown id.
    QStringList Numbers(const QString &orderId) const;
    int OrderCount() const;
    void ClearCalls();

    struct TReply {
        int status = 200;
        QByteArray body;
        bool drop = false;
    };
    TReply Handle(const QString &method, const QString &path, const QByteArray &contentType,
                  const QByteArray &soapAction, bool hasSoapAction, const QByteArray &body);

private:
    struct TOrder {
        QString customerCode;
        QStringList numbers;
        QString origin, dest;
    };
    QString Answer(TSfSimCall &call);
    QString OrderReply(TSfSimCall &call, const TOrder *order, bool search) const;
    bool NextNumber(QString &number);

    mutable std::mutex FLock;
    QMap<QString, QString> FAccounts;
    QMap<QString, TOrder> FOrders;
    QList<TSfSimCall> FCalls;
    qint64 FNext = 444000000001LL, FLast = 444999999999LL;
    QString FUnservedText, FUnservedRemark;
    int FUnservedResult = 3;
    TFault FFault = TFault::None;
    int FFaultTimes = 0;
    std::unique_ptr<TSfSimThread> FThread;
    quint16 FPort = 0;
};
