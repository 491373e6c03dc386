/*
 * Creates a refund's goods list with the shop at construction and, should a derived class clear
 * it, makes a new one on the next GetGoods.
 */
#include "platform/orders/refund_order.h"

#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"

TBaseRefundOrder::TBaseRefundOrder(const IShopItemPtr &shop)
    : FGoodsList(std::make_shared<TBaseGoodsList>(shop)), FShop(shop)
{
}

IGoodsListPtr TBaseRefundOrder::GetGoods()
{
    if (!FGoodsList) {
        const IGoodsServicePtr goods = FShop ? FShop->GetGoodsService() : nullptr;
        FGoodsList = goods ? goods->CreateGoodsList() : std::make_shared<TBaseGoodsList>(FShop);
    }
    return FGoodsList;
}
