// jd_security.h — the values of JD's field cipher: a key id of 16 bytes, one data key JD issues to a shop
// with its validity, version, status and digest, and the key list a shop publishes in one piece.
#pragma once

#include "runtime/date_time.h"

#include <QByteArray>
#include <QUuid>

#include <array>
#include <memory>
#include <vector>

struct TJdSecurityId {
    std::array<quint8, 16> Data8{};

    static TJdSecurityId FromBytes(const QByteArray &bytes);
    // 16 bytes of 0xFF: the id of the fields the program enciphers with a shop's own key.
    static TJdSecurityId Local();
    QByteArray ToBytes() const;
    QUuid Data() const;
    bool operator==(const TJdSecurityId &other) const = default;
};

struct TJdSecurityKey {
    TJdSecurityId Id;
    TDateTime ExpireTime;     // local time
    TDateTime EffectiveTime;  // local time
    QByteArray Key;
    qint32 Version = 0;
    qint32 Type = 0;
    qint32 Status = 0;        // 0 usable, else suspended or revoked
    QByteArray Hash;          // SHA-256 JD gave for Key; empty when JD's digest was not 32 bytes
    // The key's bytes match JD's digest (an unmatched key is never used to decipher).
    bool Intact = true;
};

// What a key fetch publishes: a reader takes the pointer once and works on that list to its end.
struct TJdSecurityKeys {
    std::vector<TJdSecurityKey> Items;
    int ActiveIndex = 0;
    QString Service;
    TJdSecurityId FutureId;
};
using TJdSecurityKeysPtr = std::shared_ptr<const TJdSecurityKeys>;
