// privacy_values.h — one receiver's name, mobile, phone and address in one form (plain, masked or search
// form) with the receiver hash used for merging orders, and the request records of the marketplaces'
// search-form and batch-decryption services.
#pragma once

#include "platform/model/enum_set.h"

#include <QString>

#include <memory>

enum class TOrderEncryptPart : quint8 { epNick, epName, epNormal, epPhone, epSimple, epSearch, epMobile, epAddress };
// A set of parts: bit n is the part of value n.
using TOrderEncryptParts = quint8;
constexpr TOrderEncryptParts EncryptParts(std::initializer_list<TOrderEncryptPart> parts)
{
    return EnumSet<TOrderEncryptParts>(parts);
}
constexpr bool HasEncryptPart(TOrderEncryptParts parts, TOrderEncryptPart part)
{
    return InEnumSet(parts, part);
}

enum class TPrivacyHashSetting : quint8 { hsName = 0, hsMobile = 1, hsPhone = 2, hsAddress = 3 };
// Bit n is the setting of value n.
using TPrivacyHashSettings = quint8;
constexpr TPrivacyHashSettings HashSettings(std::initializer_list<TPrivacyHashSetting> settings)
{
    return EnumSet<TPrivacyHashSettings>(settings);
}

// The receiver parts the trade table's merge hash covers: all four for JD orders (shop kind "Jop"),
// name and address for every other kind.
TPrivacyHashSettings ReceiverHashSettingsFor(const QString &shopKind);

struct TPrivacyValues {
    QString Name;
    QString Mobile;
    QString Phone;
    QString Address;
    // An extra value some marketplaces return with a decrypted value; not part of the hash.
    QString Tail;
    // The cached receiver hash; empty until GetHash.
    QString Hash;
    // The record has been filled.
    bool Invoked = false;

    static TPrivacyValues Create(const QString &name, const QString &mobile, const QString &phone,
                                 const QString &address);
    // Sets the four values and clears the cached hash.
    void Values(const QString &name, const QString &mobile, const QString &phone, const QString &address);
    // Fields that hold exactly the marker U+FEFF become empty; the hash is cleared.
    void ResetUnchanged();
    // The receiver hash (computed once, then cached even if the arguments differ): MD5 of the chosen
    // parts written as base-93 text of its high then low 64-bit half. With hsAddress the address part
    // is the detail address, or the part of privacyKey before its first "-" when privacyKey is set.
    QString GetHash(const QString &prov, const QString &city, const QString &county, const QString &township,
                    const QString &privacyKey, TPrivacyHashSettings settings);
    static QString GetHash(const QString &name, const QString &mobile, const QString &phone, const QString &prov,
                           const QString &city, const QString &county, const QString &township,
                           const QString &address, const QString &privacyKey, TPrivacyHashSettings settings);
};

// A plain value whose marketplace search form is wanted.
struct TSearchKey {
    TOrderEncryptPart KeyType = TOrderEncryptPart::epNormal;
    QString Key;
    // The caller's label, returned unchanged to match results to requests.
    QString Tag;
    static TSearchKey Create(TOrderEncryptPart keyType, const QString &key, const QString &tag)
    {
        return TSearchKey{keyType, key, tag};
    }
};

// One encrypted value of an order for a batch decryption.
struct TOrderCipher {
    QString OrderId;
    QString Cipher;
    QString Tag;
    TOrderEncryptPart CipherType = TOrderEncryptPart::epNormal;
    // Extra data a decryption service may attach.
    std::shared_ptr<void> Exts;
    static TOrderCipher Create(const QString &orderId, const QString &cipher, TOrderEncryptPart type)
    {
        return TOrderCipher{orderId, cipher, QString(), type, nullptr};
    }
};
