// item_ext_attr.h — extended order attributes: the definitions a marketplace registers (type id, JSON path,
// display texts and colours), the per-marketplace registry, and the values an order carries.
#pragma once

#include "platform/model/interface.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Red in the low byte, then green, then blue.
using TColor = quint32;
inline constexpr TColor ColorRed = 0x0000FF;
inline constexpr TColor ColorWhite = 0xFFFFFF;

using TItemExtAttrValueFetchCallback = std::function<QString(const QString &value)>;

class IItemAttr : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IItemAttr, "{3E6B8A10-5C2D-4F1E-8B7A-9D0C2E4F6A13}")

    virtual int GetTypeId() const = 0;
    virtual int GetIcon() const = 0;
    virtual QString GetFieldName() const = 0;
    virtual QString GetShortName(const QString &value) const = 0;
    virtual QString GetDisplayName(const QString &value) const = 0;
    virtual QString GetSource() const = 0;
    virtual QString GetRemark() const = 0;
    virtual QString GetDisplayValue(const QString &value) const = 0;
    virtual QString GetDefaultValue() const = 0;
    virtual TColor GetBackgroundColor() const = 0;
    virtual TColor GetFontColor() const = 0;
    virtual QString GetRiskPrompt() const = 0;
    virtual int GetPrority() const = 0;
};
using IItemAttrPtr = std::shared_ptr<IItemAttr>;

class TItemExtAttr : public virtual IItemAttr {
public:
    TItemExtAttr(int typeId, const QString &fieldName, const QString &source, const QString &defaultValue);

    int GetTypeId() const override { return FTypeId; }
    int GetIcon() const override { return FIcon; }
    QString GetFieldName() const override { return FFieldName; }
    // The short name when set, else the display name.
    QString GetShortName(const QString &value) const override;
    // The display-name callback when set, else the fixed name.
    QString GetDisplayName(const QString &value) const override;
    QString GetSource() const override { return FSource; }
    QString GetRemark() const override { return FRemark; }
    // The value callback when set, else the value unchanged.
    QString GetDisplayValue(const QString &value) const override;
    QString GetDefaultValue() const override { return FDefaultValue; }
    TColor GetBackgroundColor() const override { return FBackgroundColor; }
    TColor GetFontColor() const override { return FFontColor; }
    QString GetRiskPrompt() const override { return FRiskPrompt; }
    int GetPrority() const override { return FPrority; }

    void SetIcon(int value) { FIcon = value; }
    void SetShortName(const QString &value) { FShortName = value; }
    void SetDisplayName(const QString &value) { FDisplayName = value; }
    void SetRemark(const QString &value) { FRemark = value; }
    void SetBackgroundColor(TColor value) { FBackgroundColor = value; }
    void SetFontColor(TColor value) { FFontColor = value; }
    void SetRiskPrompt(const QString &value) { FRiskPrompt = value; }
    void SetPrority(int value) { FPrority = value; }
    void SetOnGetDisplayName(TItemExtAttrValueFetchCallback callback) { FOnGetDisplayName = std::move(callback); }
    void SetOnGetDisplayValue(TItemExtAttrValueFetchCallback callback) { FOnGetDisplayValue = std::move(callback); }

private:
    int FTypeId;
    int FIcon = 0;
    int FPrority = 0;
    TColor FBackgroundColor = ColorRed;
    TColor FFontColor = ColorWhite;
    QString FFieldName;
    QString FShortName;
    QString FDisplayName;
    QString FSource;
    QString FRemark;
    QString FDefaultValue;
    QString FRiskPrompt;
    TItemExtAttrValueFetchCallback FOnGetDisplayName;
    TItemExtAttrValueFetchCallback FOnGetDisplayValue;
};
using TItemExtAttrPtr = std::shared_ptr<TItemExtAttr>;

class IRegisteredExtAttrs : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IRegisteredExtAttrs, "{7C4D2B91-0E3F-4A68-B5D1-2F8E6A9C4B14}")

    virtual IItemAttrPtr GetItems(int index) const = 0;
    virtual int GetCount() const = 0;
    // Exact, case-sensitive; the first in list order.
    virtual IItemAttrPtr ItemByFieldName(const QString &name) const = 0;
    virtual IItemAttrPtr ItemById(int typeId) const = 0;
};
using IRegisteredExtAttrsPtr = std::shared_ptr<IRegisteredExtAttrs>;

// One per marketplace, filled at start-up. The first lookup by id after an addition sorts the list by
// type id in place, so GetItems then answers in type-id order.
class TRegisteredExtAttrs : public virtual IRegisteredExtAttrs {
public:
    TItemExtAttrPtr Add(int id, int icon, const QString &source, const QString &fieldName, const QString &displayName,
                        TItemExtAttrValueFetchCallback valueCallback = {}, const QString &defaultValue = QString());
    TItemExtAttrPtr Add(int id, int icon, const QString &source, const QString &fieldName,
                        TItemExtAttrValueFetchCallback getDisplayName, TItemExtAttrValueFetchCallback valueCallback,
                        const QString &defaultValue);

    IItemAttrPtr GetItems(int index) const override;
    int GetCount() const override;
    IItemAttrPtr ItemByFieldName(const QString &name) const override;
    IItemAttrPtr ItemById(int typeId) const override;
    void Delete(int index);
    void Clear();

private:
    TItemExtAttrPtr Append(TItemExtAttrPtr attr);

    // Lookups may come from several threads; the in-place sort is the one write they share.
    mutable std::mutex FLock;
    mutable std::vector<IItemAttrPtr> FItems;
    mutable bool FSorted = false;
};

// One attribute value of an item: Key is the item's serial number (the marketplace order id).
struct TItemAttr {
    IItemAttrPtr Attr;
    QString Key;
    QString Value;

    // Stored only when it differs (exactly) from the attribute's default; an entry without attribute has
    // no table, key or type to be stored under.
    bool NeedStore() const { return Attr && Value != Attr->GetDefaultValue(); }
};

class TItemAttrs {
public:
    // Appends and answers the index; an entry without attribute is refused (-1, nothing added).
    int Add(const IItemAttrPtr &attr, const QString &key, const QString &value);
    // The value of the first entry of that type id; empty when none.
    QString AttrValue(int typeId) const;
    bool Exists(const QString &fieldName) const;
    bool Exists(int typeId) const;
    // True with a copy of the first match; item untouched otherwise.
    bool HasAttr(const QString &fieldName, TItemAttr &item) const;
    bool HasAttr(int typeId, TItemAttr &item) const;
    bool HasAttr(const IItemAttrPtr &attr, TItemAttr &item) const;
    TItemAttr GetItems(int index) const { return FItems.at(index); }
    int Count() const { return int(FItems.size()); }
    void Delete(int index);
    void Clear() { FItems.clear(); }

private:
    int IndexOf(const std::function<bool(const TItemAttr &)> &matches) const;

    std::vector<TItemAttr> FItems;
};
using TItemAttrsPtr = std::shared_ptr<TItemAttrs>;
