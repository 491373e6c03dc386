// refund_service.h — a shop's after-sale (refund) service, for marketplaces that report refunds apart
// from their orders. Its listing joins it with the refund download.
#pragma once

#include "platform/model/interface.h"
#include "platform/orders/refund_order.h"
#include "runtime/date_time.h"

#include <vector>

class IRefundService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IRefundService, "{7E2C5A93-0B4D-4F61-9A8E-2D6F1C3B5E19}")

    // The after-sale records of the window, pages counted from 1; raises when the marketplace call fails.
    virtual std::vector<IRefundOrderPtr> GetRefunds(const TDateTime &start, const TDateTime &stop, int page,
                                                    int pageSize) = 0;
};
using IRefundServicePtr = std::shared_ptr<IRefundService>;
