// request_id.cpp — request ids of the gateway requests.
#include "server/request_id.h"

#include "runtime/clock.h"
#include "runtime/date_time.h"
#include "server/machine_info.h"

quint32 BkdrHash(const QByteArray &bytes)
{
    quint32 hash = 0;
    for (const char byte : bytes)
        hash = hash * 131u + static_cast<quint8>(byte);
    return hash;
}

QByteArray DefaultRouteMac(const QString &root)
{
    return TMachineInfo(root).DefaultRouteMac();
}

quint32 TRequestId::SeqFromDays(double days)
{
    const double units = (days - 44000.0) * 100000.0;
    return units <= 0 ? 0u : static_cast<quint32>(static_cast<quint64>(units));
}

TRequestId TRequestId::FromThisMachine()
{
    const double days = TDateTime::FromQDateTime(TClock::Current().Now()).Value();
    return TRequestId(BkdrHash(DefaultRouteMac()), SeqFromDays(days));
}

QString TRequestId::Next()
{
    const quint32 seq = FSeq.fetch_add(1) + 1;
    return Text(FPrefix, seq);
}

namespace {

// Eight upper-case hexadecimal digits, most significant first.
void PutHex(char16_t *out, quint32 value)
{
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, value >>= 4)
        out[i] = Digits[value & 0xF];
}

}  // namespace

QString TRequestId::Text(quint32 prefix, quint32 seq)
{
    // Every gateway request formats one; done by hand, as the general formatting allocates per step.
    QString text(17, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    PutHex(out, prefix);
    out[8] = u'-';
    PutHex(out + 9, seq);
    return text;
}
