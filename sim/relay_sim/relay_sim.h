// relay_sim.h — a stand-in for the vendor's network-point relay server: plain HTTP on 127.0.0.1 with
// "CnZTO/CnZTO.php" (the customer check "YanZheng", the record of an issued number "ShangChuan", the
// outlet's balance "ChaShengYu") and "CnZTO/CnZTO2.php" (the check that answers the outlet's Cainiao
// account, "top_jiekou_*"). It decodes the query as the server's PHP does ("+" is a blank), checks every
// request with its own rules (version, customer, password, courier, the number, the goods list, the relay
// account), answers with the JSON "status", records every request as it arrived and every number it
// accepted, and counts each outlet's numbers per courier.
#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TRelaySimThread;

struct TRelayRequest {
    QString method;    // "GET", "POST"
    QString path;      // "CnZTO/CnZTO.php"
    QByteArray query;  // the query as it came over the wire, still encoded
    QList<QPair<QString, QString>> items;  // query and form items, decoded, in the order they arrived
    bool accepted = false;
    QString refusal;   // the "msg" of a refused request

    QString Item(const QString &name) const;
    QStringList Names() const;
    QString Type() const { return Item(QStringLiteral("top_type")); }
};

// A number the relay took ("ShangChuan").
struct TRelayRecord {
    QString wangDian, uid, danHao, sellerNick, jiekouNick, company;
    TJson goods;  // the decoded "top_order_json"
};

// One outlet customer of the relay.
struct TRelayCustomer {
    QString wangDian, uid, password;
    QStringList companies;            // couriers it settles
    QString jiekouNick, jiekouKey;    // its Cainiao account (a Taobao shop) and that account's key
    QString name, phone, mobile, state, city, district, town, address;  // the outlet's sender contact
};

class TRelaySim {
public:
    static constexpr quint16 DefaultPort = 8003;

    // Seeded with the outlet of relay_accounts.h.
    TRelaySim();
    ~TRelaySim();
    TRelaySim(const TRelaySim &) = delete;
    TRelaySim &operator=(const TRelaySim &) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) in a thread of its own; returns the port, 0 on failure.
    quint16 Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return FPort; }
    // "http://127.0.0.1:<port>/".
    QString BaseUrl() const;

    static TRelayCustomer SeedCustomer();
    void AddCustomer(const TRelayCustomer &customer);
    // Answer every request (times > 0: that many) with this HTTP status and a page that is no JSON.
    void SetFailStatus(int status, int times = -1);
    // Refuse every request of that "top_type" with "status" false and the message (an empty type: none).
    void RefuseType(const QString &type, const QString &message);

    QList<TRelayRequest> Requests() const;
    QList<TRelayRequest> RequestsOf(const QString &type, const QString &path = QString()) const;
    QList<TRelayRecord> Records() const;
    void Clear();
    // What the outlet has left of a courier's numbers and has used today.
    int Remain(const QString &wangDian, const QString &company) const;
    int UsedToday(const QString &wangDian, const QString &company) const;

    struct TReply {
        int status = 200;
        QByteArray body;
    };
    TReply Handle(const QString &method, const QString &path, const QByteArray &query, const QByteArray &body);

private:
    struct TCounts {
        int remain = 0;
        int used = 0;
    };
    TJson Answer(TRelayRequest &request);
    const TRelayCustomer *Customer(const QString &wangDian, const QString &uid) const;
    TJson Refuse(TRelayRequest &request, const QString &message);

    mutable std::mutex FLock;
    QList<TRelayCustomer> FCustomers;
    QHash<QString, TCounts> FCounts;  // wangdian + "/" + company
    QList<TRelayRequest> FRequests;
    QList<TRelayRecord> FRecords;
    int FFailStatus = 0;
    QString FRefuseType, FRefuseMessage;
    int FFailTimes = 0;
    std::unique_ptr<TRelaySimThread> FThread;
    quint16 FPort = 0;
};
