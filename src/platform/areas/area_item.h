// area_item.h — the in-memory tree of China's administrative areas: codes, names, short names and
// aliases, lookups by code and name, and the scoring that turns a free-text address into areas.
#pragma once

#include "platform/model/extendable_object.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

enum TAreaItemLevel : quint8 {
    ailUnknown = 0,
    ailCountry = 1,
    ailProvince = 2,
    ailCity = 3,
    ailCounty = 4,
    ailTownship = 5,
    ailVillage = 6,
    ailAddr = 7,
};

class IAreaItem;
class TAreaItem;
using IAreaItemPtr = std::shared_ptr<IAreaItem>;
using TAreaItemPtr = std::shared_ptr<TAreaItem>;

// Folds full-width forms to half width: U+3000 to a blank, U+FF01..U+FF5E to U+0021..U+007E.
QString FoldHalfWidth(QStringView text);

class IAreaItem : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(IAreaItem, "{6E2B7C1D-4A3F-4E8B-9D15-3C7A2F6B8E41}")

    virtual QString GetFullName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetCode() const = 0;
    virtual QString GetZipCode() const = 0;
    virtual IAreaItemPtr GetParent() const = 0;
    virtual int GetCount() const = 0;
    virtual IAreaItemPtr GetItems(int index) const = 0;
    virtual TAreaItemLevel GetLevel() const = 0;
    virtual IAreaItemPtr ByCode(const QString &code) const = 0;
    virtual IAreaItemPtr ByName(const QString &name) const = 0;
    virtual IAreaItemPtr ByAddr(const QString &addr) const = 0;
    virtual IAreaItemPtr ByCountry(const QString &name) const = 0;
    virtual IAreaItemPtr ByProvince(const QString &province) const = 0;
    virtual IAreaItemPtr ByCity(const QString &province, const QString &city, bool retain) const = 0;
    virtual IAreaItemPtr ByCounty(const QString &province, const QString &city, const QString &county,
                                  bool retain) const = 0;
    virtual IAreaItemPtr ByTownship(const QString &province, const QString &city, const QString &county,
                                    const QString &township, bool retain) const = 0;
    virtual IAreaItemPtr ByVillage(const QString &province, const QString &city, const QString &county,
                                   const QString &township, const QString &village, bool retain) const = 0;
    virtual void AddAlias(const QString &name) = 0;
    virtual int GetAliasCount() const = 0;
    virtual QString GetAliasNames(int index) const = 0;
    virtual bool Decode(QString &province, QString &city, QString &county, QString &township,
                        QString &village) const = 0;
    virtual QString ToString() const = 0;
};

// One result of an address lookup: the deepest area named and the rest of the text.
struct TAreaLookupResult {
    int Score = 0;
    IAreaItemPtr Item;
    QString DetailAddr;

    QString GetCountry() const;
    QString GetProvince() const;
    QString GetCity() const;
    QString GetCounty() const;
    QString GetTownship() const;
    QString GetVillage() const;
};
using TAreaLookupResults = std::vector<TAreaLookupResult>;

class TAreaItem : public TExtendableObject, public virtual IAreaItem {
public:
    explicit TAreaItem(const QString &code = QString());
    ~TAreaItem() override;
    static TAreaItemPtr Create(const QString &code = QString());

    // Building the tree.
    int Add(const TAreaItemPtr &item);
    TAreaItemPtr Add(const QString &code, const QString &name, TAreaItemLevel level);
    void AddAlias(const QString &name) override;
    void Clear();
    void Delete(int index);
    void Sort();
    void SetShortName(const QString &name);
    void SetZipCode(const QString &zip);
    void SetFullName(const QString &name);

    // The process-wide root; starts as an empty node without code.
    static TAreaItemPtr Root();
    static void SetRoot(const TAreaItemPtr &item);

    // Reading a node.
    QString GetFullName() const override { return FFullName; }
    QString GetShortName() const override;
    const QString &FullNameRef() const { return FFullName; }
    const QString &ShortNameRef() const;
    QString GetCode() const override { return FCode; }
    QString GetZipCode() const override { return FZipCode; }
    IAreaItemPtr GetParent() const override { return FParent.lock(); }
    TAreaItemPtr Parent() const { return FParent.lock(); }
    int GetCount() const override { return int(FItems.size()); }
    IAreaItemPtr GetItems(int index) const override;
    TAreaItemPtr GetItemsEx(int index) const;
    TAreaItemLevel GetLevel() const override { return FLevel; }
    int GetAliasCount() const override { return int(FAliasList.size()); }
    QString GetAliasNames(int index) const override;
    bool IsAliasName(const QString &name) const;
    QString ToString() const override;
    const std::vector<TAreaItemPtr> &Items() const { return FItems; }
    const QStringList &AliasList() const { return FAliasList; }

    // Lookups; each answers nil when nothing qualifies.
    IAreaItemPtr ByCode(const QString &code) const override;
    IAreaItemPtr ByName(const QString &name) const override;
    TAreaItemPtr ChildByName(const QString &name) const;
    IAreaItemPtr ByAddr(const QString &addr) const override;
    IAreaItemPtr ByCountry(const QString &name) const override;
    IAreaItemPtr ByProvince(const QString &province) const override;
    IAreaItemPtr ByCity(const QString &province, const QString &city, bool retain) const override;
    IAreaItemPtr ByCounty(const QString &province, const QString &city, const QString &county,
                          bool retain) const override;
    IAreaItemPtr ByTownship(const QString &province, const QString &city, const QString &county,
                            const QString &township, bool retain) const override;
    IAreaItemPtr ByVillage(const QString &province, const QString &city, const QString &county,
                           const QString &township, const QString &village, bool retain) const override;
    TAreaItemPtr Find(const QString &code, bool retain) const;
    IAreaItemPtr ForceAreas(const QString &code);
    bool Decode(QString &province, QString &city, QString &county, QString &township,
                QString &village) const override;
    int StartWith(QStringView addr) const;
    // Position of the first name of this node found in the text, -1 when none; length in `length`.
    qsizetype InAddr(QStringView addr, int &length) const;

    // Always scores the whole tree under the shared root.
    static TAreaLookupResults FindByAddr(const QString &addr);
    static QString TrimArea(const QString &name, bool retainAreaLevel);
    static bool IsAreaName(const QString &name);
    static QString TrimAddress(const QString &address, const QString &province, const QString &city,
                               const QString &county, const QString &township, const QString &village,
                               bool deleteSpaces, int passCount);
    static QString Merge(const QString &province, const QString &city, const QString &county,
                         const QString &township, const QString &village, const QString &detail,
                         bool ignoreCityIfSameEnding);
    static TAreaItemLevel LevelOfCode(const QString &code);
    // Counts changes of any tree, so that lookup indexes know when to rebuild.
    static quint64 Generation();

    // The counted reference of this node (every node lives under one).
    TAreaItemPtr Self() const;

private:
    void Detach(TAreaItem *child);
    static void Touch();

    QString FCode;
    QString FZipCode;
    std::weak_ptr<TAreaItem> FParent;
    mutable QString FShortName;
    mutable std::atomic<bool> FShortNameReady{false};
    QString FFullName;
    QStringList FAliasList;
    std::vector<TAreaItemPtr> FItems;
    TAreaItemLevel FLevel = ailUnknown;
};

// The shared root as the interface the model hands around.
IAreaItemPtr AreaRoot();
