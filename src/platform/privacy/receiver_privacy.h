// receiver_privacy.h — what the marketplaces offer for turning protected receiver values into plain ones:
// the shop's batch decryption of cipher values, the order's decryption of its own receiver, and the
// platform's handling of the four-digit extension of virtual numbers. The registry's operations that use
// them (DecryptPrivacyIfNeeded and the masks) are in shop_platform_services.h.
#pragma once

#include "platform/privacy/privacy_values.h"
#include "platform/shops/shop_platform_service.h"

#include <QString>
#include <QStringList>

#include <vector>

// A shop whose marketplace decrypts cipher values in batches (Pinduoduo, Douyin, Kuaishou).
class IOrderEncrypted : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderEncrypted, "{DD458850-DE52-4FFA-BA2E-593EE3F1F751}")

    // One plain text per cipher, in the same order; usage is the marketplace's usage code.
    virtual QStringList GetPlainText(const std::vector<TOrderCipher> &ciphers, int usage) = 0;
    // The marketplace's cipher of a plain value of the order (its id as the tag), and of several at once
    // in key order; a marketplace without them answers "方法不再受支持" (-98).
    virtual QString EncryptValue(TOrderEncryptPart part, const QString &plain, const QString &orderId);
    virtual QStringList EncryptValues(const std::vector<TSearchKey> &keys);
};

// A shop whose marketplace gives the masked display form of its ciphers.
class IOrderMasked : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderMasked, "{6F3C2B1A-58D4-4E7B-9A0C-1D2E3F4A5B6C}")

    virtual QString GetMaskedText(const QString &cipher, const QString &orderId, TOrderEncryptPart part) = 0;
};

// A shop whose marketplace keeps a search index of its ciphers, and turns plain search keys into it.
class IOrderIndex : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderIndex, "{8A7D6C5B-4E3F-4A2B-9C1D-0E9F8A7B6C5D}")

    virtual QString GetIndexText(const QString &cipher) = 0;
    // One index text per key, in key order (empty where the marketplace has none).
    virtual QStringList GetIndexKeys(const std::vector<TSearchKey> &keys) = 0;
};

// An order whose receiver can be changed at the marketplace.
class IOrderReceiverUpdater : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderReceiverUpdater, "{37D50811-C5D5-45D2-A935-C7E5FBEB9D38}")

    virtual void ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone, const QString &province,
                                 const QString &city, const QString &county, const QString &township,
                                 const QString &address, const QString &zip) = 0;
};

// An order that decrypts its own receiver by its id and privacy key (Taobao, JD, 1688, Suning).
class IOrderDecryptService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderDecryptService, "{104C9C44-29F6-4DFE-ACCD-ED8BC309BD1D}")

    // Decrypts the requested parts into the order's receiver fields and leaves in parts those it did.
    virtual void DecryptParts(TOrderEncryptParts &parts) = 0;
};

// A platform whose marketplace hands out virtual numbers with extensions (Pinduoduo, Douyin).
class IPrivacyTailService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPrivacyTailService, "{35AFBF59-2BF1-48A0-B369-28AB6E341A0A}")

    virtual bool IsPrivacyPhone(const QString &text) const = 0;
    virtual QString GetPrivacyTail(const QString &text) const = 0;
    virtual QString ReplacePrivacyTail(const QString &text, const QString &tail) const = 0;
    virtual QString StripPrivacyTail(const QString &text) const = 0;
    virtual QString AppendPrivacyTail(const QString &text, const QString &tail, TOrderEncryptPart part) const = 0;
};

// A platform service (TBaseShopPlatformService or a descendant) that offers the privacy-tail service with
// the base operations.
template <class TPlatform = TBaseShopPlatformService>
class TPrivacyTailPlatform : public TPlatform, public virtual IPrivacyTailService {
public:
    using TPlatform::TPlatform;

    bool IsPrivacyPhone(const QString &text) const override { return TPlatform::IsPrivacyPhone(text); }
    QString GetPrivacyTail(const QString &text) const override { return TPlatform::GetPrivacyTail(text); }
    QString ReplacePrivacyTail(const QString &text, const QString &tail) const override
    {
        return TPlatform::ReplacePrivacyTail(text, tail);
    }
    QString StripPrivacyTail(const QString &text) const override { return TPlatform::StripPrivacyTail(text); }
    QString AppendPrivacyTail(const QString &text, const QString &tail, TOrderEncryptPart part) const override
    {
        return TPlatform::AppendPrivacyTail(text, tail, part);
    }
};
