// receiver_privacy.h — what the marketplaces offer for turning protected receiver values into plain ones:
// the shop's batch decryption of cipher values, the order's decryption of its own receiver, and the
// platform's handling of the four-digit extension of virtual numbers. The registry's operations that use
// them (DecryptPrivacyIfNeeded and the masks) are in shop_platform_services.h.
#pragma once

#include "platform/privacy_values.h"
#include "platform/shop_platform_service.h"

#include <QString>
#include <QStringList>

#include <vector>

// A shop whose marketplace decrypts cipher values in batches (Pinduoduo, Douyin, Kuaishou).
class IOrderEncrypted : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderEncrypted, "{DD458850-DE52-4FFA-BA2E-593EE3F1F751}")

    // One plain text per cipher, in the same order; usage is the marketplace's usage code.
    virtual QStringList GetPlainText(const std::vector<TOrderCipher> &ciphers, int usage) = 0;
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
