// area_api.h — the area table (top_area): one row per county-level area with its names, code, postcode
// and aliases, and the seller's courier settings for orders going there; marks on one area, a province,
// a city or the rows the current user holds, and the lookups of the editors and the courier assignment.
#pragma once

#include "data/table_api.h"

#include <QString>

#include <memory>

struct TJiBenArea {
    QString State;
    QString City;
    QString District;
    QString TargetId;
};

// What the courier recognition reads of an area's row.
struct TAreaCourierRule {
    bool Found = false;
    QString CompanyNames;  // default couriers, comma list, first preferred
    QString JudgeMode;     // "JingQue", "BaoPiao", "GuDing" or empty
    QString RuralCompany;  // courier name for rural addresses
};

class TAreaApi : public TMyTableXuanZhongApi {
public:
    explicit TAreaApi(TDbConnection *connection = nullptr);

    void Insert(int xuanzhong, const QString &state, const QString &city, const QString &district,
                const QString &targetId, const QString &zip, const QString &companyNames, const QString &judgeMode,
                const QString &adminMemo, const QString &ruralCompany, const QString &emsGekou,
                const QString &emsKind, const QString &emsCode, const QString &alias);

    int MarkCompanyNamesJudgeModeByState(const QString &state, const QString &companyNames, const QString &judgeMode);
    int MarkCompanyNamesByStateCity(const QString &state, const QString &city, const QString &companyNames);
    int MarkCompanyNamesByTargetId(const QString &targetId, const QString &companyNames);
    int MarkCompanyNamesByXuanzhongTrue(const QString &companyNames);
    int MarkJudgeModeByXuanTrue(const QString &judgeMode);
    int MarkCompanyNamesJudgeModeByXuanTrue(const QString &companyNames, const QString &judgeMode);
    int MarkRuralCompanyByState(const QString &state, const QString &ruralCompany);
    int MarkRuralCompanyBySelectEd(const QString &ruralCompany);
    int MarkEmsGekouByXuanTrue(const QString &emsGekou);
    int MarkEmsKindByXuanTrue(const QString &emsKind);
    int MarkEmsCodeByXuanTrue(const QString &emsCode);
    int MarkEmsGekouKindCodeByXuanTrue(const QString &emsGekou, const QString &emsKind, const QString &emsCode);
    int MarkSsqByTargetId(const QString &targetId, const QString &state, const QString &city, const QString &district,
                          const QString &alias);

    bool CheckTargetIdExist(const QString &targetId);
    bool CheckSsqExist(const QString &state, const QString &city, const QString &district);
    // True while no area with a postcode carries courier settings: the area data may be replaced as it is.
    bool CheckIsZhiJieUpdate();
    int GetTotalRecord();

    // From the area tree, not the table: the first 6 characters of the county's code (the city's when the
    // tree does not know the county).
    static QString GetTargetIdByStateCityDistrict(const QString &state, const QString &city, const QString &district);
    QString GetZipByStateCityDistrict(const QString &state, const QString &city, const QString &district);
    // The postcode of the city's first area.
    QString GetZipByStateCity(const QString &state, const QString &city);
    QString GetCompanyNamesByTargetId(const QString &targetId);
    QString GetEmsGekouByTargetId(const QString &targetId);
    QString GetEmsKindByTargetId(const QString &targetId);
    QString GetEmsCodeByTargetId(const QString &targetId);
    QString GetStateListStr();
    QString GetCityListStrByState(const QString &state);
    QString GetDistrictListStrByStateCity(const QString &state, const QString &city);
    QString GetJsonByTargetId(const QString &targetId);
    TJiBenArea GetSsqByTargetId(const QString &targetId);
    // The first row of the area, through one statement the object keeps (the recognition asks per order);
    // an empty area id finds none.
    TAreaCourierRule GetCourierRuleByTargetId(const QString &targetId);

private:
    // "UPDATE top_area SET <set> WHERE top_lock_uid = <the user>" with the values of set bound.
    int MarkHeld(const QString &set, const TDbParams &values);
    int Exec(const QString &sql, const TDbParams &values);
    QString ValueByTargetId(const QString &column, const QString &targetId);
    QString FirstText(const QString &sql, const TDbParams &values);
    QString JoinFirstColumn(const QString &sql, const TDbParams &values);

    std::shared_ptr<TAqApi> FRuleQuery;
};
