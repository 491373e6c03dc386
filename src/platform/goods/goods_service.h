// goods_service.h — a shop's goods service: the factory of the shop's goods items and goods lists. The
// listing, the categories and the per-shop goods cache join it with the goods service base.
#pragma once

#include "platform/interface.h"

class IGoodsItem;
using IGoodsItemPtr = std::shared_ptr<IGoodsItem>;
class IGoodsList;
using IGoodsListPtr = std::shared_ptr<IGoodsList>;

class IGoodsService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IGoodsService, "{4F6A3D21-9B5E-4C07-8E1A-6D2B7C9F0A31}")

    // A new, empty item of the adapter's goods class for the shop.
    virtual IGoodsItemPtr CreateGoodsItem() = 0;
    // A new, empty goods list of the adapter's list class for the shop.
    virtual IGoodsListPtr CreateGoodsList() = 0;
};
using IGoodsServicePtr = std::shared_ptr<IGoodsService>;
