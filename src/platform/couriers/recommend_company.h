// recommend_company.h — the couriers a marketplace recommends for an order.
#pragma once

#include "platform/couriers/logistics_company.h"

#include <vector>

class IAreaItem;
using IAreaItemPtr = std::shared_ptr<IAreaItem>;

class IRecommendCompany : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IRecommendCompany, "{5B9D1F3A-7C2E-4E84-A6B0-9D3F5A7C1E26}")

    virtual std::vector<ILogisticsCompanyPtr> GetList() const = 0;
    // The listed couriers' short names with the separator between them; empty entries are skipped.
    virtual QString GetNames(QChar separator) const = 0;
};
using IRecommendCompanyPtr = std::shared_ptr<IRecommendCompany>;

class TRecommendCompany : public virtual IRecommendCompany {
public:
    explicit TRecommendCompany(std::vector<ILogisticsCompanyPtr> list) : FList(std::move(list)) {}

    std::vector<ILogisticsCompanyPtr> GetList() const override { return FList; }
    QString GetNames(QChar separator) const override;

private:
    std::vector<ILogisticsCompanyPtr> FList;
};

// A shop whose marketplace recommends couriers for areas: each area gets its recommendation attached as an
// IRecommendCompany extension (asked once; an area that carries one is not asked again).
class ILogisticsRecommendService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ILogisticsRecommendService, "{C6A1E5F3-2B8D-4C47-9E0A-5D3F7B19A2C8}")

    // The number of couriers recommended for the areas.
    virtual int RecommendCompanies(const std::vector<IAreaItemPtr> &areas) = 0;
};
