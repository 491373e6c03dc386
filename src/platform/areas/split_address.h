// split_address.h — an address split into province, city, county, township, village and detail.
#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

class TSplitAddress {
public:
    TSplitAddress() = default;
    TSplitAddress(const QString &province, const QString &city, const QString &county,
                  const QString &township, const QString &village, const QString &detail);
    TSplitAddress(const QString &province, const QString &city, const QString &county,
                  const QString &detail);

    void From(const QString &province, const QString &city, const QString &county,
              const QString &township, const QString &village, const QString &detail);
    void From(const QString &province, const QString &city, const QString &county, const QString &detail);
    // Copies the parts, the hash key, Enabled and Priority; not the owner.
    void Assign(const TSplitAddress &source);

    // The parts joined by single blanks, empty parts left out.
    QString GetFullAddress() const;
    QString FullAddress() const { return GetFullAddress(); }
    // Hash key of the detail alone, so that a stored sender address is found again among several.
    QString GetId() const;
    QString Id() const { return GetId(); }
    void SetId(const QString &id) { FHashId = id; }

    QString Province() const { return FProvince; }
    QString City() const { return FCity; }
    QString County() const { return FCounty; }
    QString Township() const { return FTownship; }
    QString Village() const { return FVillage; }
    QString Detail() const { return FDetail; }
    void SetProvince(const QString &v) { FProvince = v; }
    void SetCity(const QString &v) { FCity = v; }
    void SetCounty(const QString &v) { FCounty = v; }
    void SetTownship(const QString &v) { FTownship = v; }
    void SetVillage(const QString &v) { FVillage = v; }
    void SetDetail(const QString &v) { FDetail = v; }
    const void *Owner() const { return FOwner; }
    void SetOwner(const void *owner) { FOwner = owner; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    int Priority() const { return FPriority; }
    void SetPriority(int v) { FPriority = v; }

    // The properties as one JSON object: "FullAddress", "Id", "Province", "City", "County", "Township",
    // "Village", "Detail", "Enabled", "Priority" (the names in excludedProperties left out).
    QString ToJSON() const { return ToJSON(QStringList()); }
    QString ToJSON(const QStringList &excludedProperties) const;
    // Reads the writable properties a JSON object holds (the others keep their values); false, nothing
    // changed, when the text is no JSON object.
    bool FromJSON(const QString &json);
    QString JSON() const { return ToJSON(); }
    void SetJSON(const QString &json) { FromJSON(json); }
    bool SaveToJSONFile(const QString &fileName) const;
    bool LoadFromJSONFile(const QString &fileName);
    bool SaveToJSONStream(QIODevice &stream) const;
    bool LoadFromJSONStream(QIODevice &stream);
    // Writes the JSON form to the log at debug level.
    void Log() const;

private:
    const void *FOwner = nullptr;
    mutable QString FHashId;
    QString FProvince;
    QString FCity;
    QString FCounty;
    QString FTownship;
    QString FVillage;
    QString FDetail;
    bool FEnabled = false;
    int FPriority = 0;
};
