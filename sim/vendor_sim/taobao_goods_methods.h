// taobao_goods_methods.h — the goods of vendor-sim's Taobao shops on "taobao-v8": the items on sale page by
// page ("TaobaoItemsOnsaleGet", title search), the items of one outer id ("TaobaoItemsCustomGet") and one
// item with its SKUs ("TaobaoItemSellerGet"), in Taobao's camel-cased shape, with pictures the simulator
// serves itself. Stock taken by "TaobaoItemQuantityUpdate" (shop member "quantities") is what the SKUs show.
#pragma once

#include "runtime/json.h"

class TVendorSim;

// Shop members: "goods" (an array of items in Taobao's shape: they replace the generated catalogue, for a
// test that needs items of its own) or "goodsConfig" {"count": items (12, at most 800), "skus": SKUs per item (3;
// at most 5,000 in all)}. A
// generated item i has the id FirstItemId + i and the outer id "G%04d" (the one the order lines of that item
// carry), its SKU k the id FirstSkuId + i × skus + k and the outer id "G%04d-k". Its pictures are served at
// "files/goods/taobao/<id>.jpg" on the host that was asked.
void RegisterTaobaoGoodsMethods(TVendorSim &sim);

namespace SimTaobaoGoods {
inline constexpr int DefaultCount = 12;
inline constexpr int DefaultSkus = 3;
// The bytes every picture of the simulated goods has (a small JPEG).
QByteArray PictureBytes();
} // namespace SimTaobaoGoods
