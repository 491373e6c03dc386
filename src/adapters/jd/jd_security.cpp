/*
 * Converts a JD key id between raw bytes, its 16-byte value and a QUuid; input of any length but
 * 16 yields the all-zero id, not an error.
 */
#include "adapters/jd/jd_security.h"

#include <cstring>

TJdSecurityId TJdSecurityId::FromBytes(const QByteArray &bytes)
{
    TJdSecurityId id;
    if (bytes.size() == 16)
        std::memcpy(id.Data8.data(), bytes.constData(), 16);
    return id;
}

TJdSecurityId TJdSecurityId::Local()
{
    TJdSecurityId id;
    id.Data8.fill(0xFF);
    return id;
}

QByteArray TJdSecurityId::ToBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(Data8.data()), 16);
}

QUuid TJdSecurityId::Data() const
{
    return QUuid::fromRfc4122(ToBytes());
}
