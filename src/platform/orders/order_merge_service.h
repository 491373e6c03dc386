// order_merge_service.h — a shop whose marketplace decides whether orders may ship as one parcel (JD and
// Pinduoduo); a shop without it has no such check.
#pragma once

#include "platform/model/interface.h"

#include <QString>

#include <vector>

struct TOrderMergeItem {
    QString OrderSn;
    QString PrivacyKey;
};

class IOrderMergeService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderMergeService, "{5B1F2C7A-9E34-4D86-A0B2-6C8E1F3D7A45}")

    // True when the marketplace allows these orders to ship together.
    virtual bool CanMerge(const std::vector<TOrderMergeItem> &orders) = 0;
};
using IOrderMergeServicePtr = std::shared_ptr<IOrderMergeService>;
