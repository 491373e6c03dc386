// refund_service.h — a shop's after-sale (refund) service, for marketplaces that report refunds apart
// from their orders. Its listing joins it with the refund download.
#pragma once

#include "platform/interface.h"

class IRefundService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IRefundService, "{7E2C5A93-0B4D-4F61-9A8E-2D6F1C3B5E19}")
};
using IRefundServicePtr = std::shared_ptr<IRefundService>;
