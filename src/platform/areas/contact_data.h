// contact_data.h — a contact record (receiver, sender, seller): name, phones and an address kept both
// as one line of text and in split form.
#pragma once

#include "platform/areas/area_item.h"
#include "platform/model/extendable_object.h"
#include "platform/areas/split_address.h"

#include <QString>

#include <memory>

class TContactData : public TExtendableObject {
public:
    TContactData() = default;
    TContactData(const TContactData &) = delete;
    TContactData &operator=(const TContactData &) = delete;

    qint64 Id() const { return FId; }
    void SetId(qint64 v) { FId = v; }
    QString Name() const { return FName; }
    void SetName(const QString &v) { FName = v; }
    QString NickName() const { return FNickName; }
    void SetNickName(const QString &v) { FNickName = v; }
    QString PostCode() const { return FPostCode; }
    void SetPostCode(const QString &v) { FPostCode = v; }
    QString Phone() const { return FPhone; }
    void SetPhone(const QString &v) { FPhone = v; }
    QString Mobile() const { return FMobile; }
    void SetMobile(const QString &v) { FMobile = v; }
    QString Email() const { return FEmail; }
    void SetEmail(const QString &v) { FEmail = v; }
    QString Company() const { return FCompany; }
    void SetCompany(const QString &v) { FCompany = v; }

    QString GetAddress() const { return FAddress; }
    QString Address() const { return FAddress; }
    // A new text drops the cached lookup; a split form already built keeps its parts.
    void SetAddress(const QString &value);
    void SetAddress(const QString &province, const QString &city, const QString &county,
                    const QString &township, const QString &village, const QString &detail);
    void SetAddress(const QString &province, const QString &city, const QString &county,
                    const QString &detail);
    // By area code: the names of the area and its ancestors, then the detail.
    void SetAddressByCode(const QString &areaCode, const QString &detail);

    // The area lookup of the text, computed when needed; two or more entries mean it is ambiguous.
    const TAreaLookupResults &GetSplitAddress();
    const TAreaLookupResults &SplitAddress() { return GetSplitAddress(); }
    // The split form, built from the best lookup result on first use.
    TSplitAddress *GetAddressEx();
    TSplitAddress *AddressEx() { return GetAddressEx(); }
    // Copies the given split form (nullptr frees it and empties the text).
    void SetAddressEx(const TSplitAddress *value);

    // The extension part first, then the fields the record copies (not id, e-mail and company).
    void Assign(TContactData *source);
    // Fills the record from pasted free text.
    void Decode(const QString &text);
    QString ToString(const QString &prefix = QString()) const;

private:
    qint64 FId = 0;
    QString FName;
    QString FNickName;
    QString FPostCode;
    QString FPhone;
    QString FMobile;
    QString FAddress;
    QString FEmail;
    QString FCompany;
    std::unique_ptr<TSplitAddress> FAddressEx;
    TAreaLookupResults FSplitAddress;
};
