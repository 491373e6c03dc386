// request_id.h — the gateway's request ids: a prefix hashed from this PC's default-route MAC and a
// sequence that starts from the clock and is incremented atomically for every request.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// BKDR hash: start at 0, for each byte value * 131 + byte, wrapping at 32 bits.
quint32 BkdrHash(const QByteArray &bytes);

// The six bytes of the MAC of the adapter that carries the IPv4 default route, read from
// <root>/proc/net/route and <root>/sys/class/net/<if>/address; six zero bytes when there is none.
QByteArray DefaultRouteMac(const QString &root = QStringLiteral("/"));

class TRequestId {
public:
    TRequestId() = default;
    TRequestId(quint32 prefix, quint32 seq) : FPrefix(prefix), FSeq(seq) {}

    // Prefix from the default-route MAC, sequence from the runtime clock's local time.
    static TRequestId FromThisMachine();
    // (days since 1899-12-30 - 44000) * 100000, truncated: units of 0.864 s since 2020-06-18.
    static quint32 SeqFromDays(double days);

    quint32 Prefix() const { return FPrefix; }
    quint32 Seq() const { return FSeq.load(); }
    quint64 Id() const { return (quint64(Seq()) << 32) | FPrefix; }
    // Increments the sequence and returns the id text of the incremented value.
    QString Next();
    // "PPPPPPPP-SSSSSSSS", both halves as 8 upper-case hexadecimal digits.
    static QString Text(quint32 prefix, quint32 seq);
    QString ToString() const { return Text(FPrefix, Seq()); }

    TRequestId(const TRequestId &other) : FPrefix(other.FPrefix), FSeq(other.Seq()) {}
    TRequestId &operator=(const TRequestId &other)
    {
        FPrefix = other.FPrefix;
        FSeq.store(other.Seq());
        return *this;
    }

private:
    quint32 FPrefix = 0;
    std::atomic<quint32> FSeq{0};
};
