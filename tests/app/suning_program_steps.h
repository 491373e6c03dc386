// suning_program_steps.h — the seller's steps (as Drive takes them, comma-separated, each line ending in a
// comma) that authorise vendor-sim's next shop as "苏宁易购" in the wizard "店铺授权" and save it in the shop
// editor with the sender's province, city and name, as the Suning program tests start their day.
#pragma once

inline constexpr const char *AuthoriseSuningShop = R"(
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"苏宁易购"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora苏宁店"},
    {"do":"wait","widget":"TopSellerPhone_edt","contains":"025-66996699"},
    {"do":"choose","widget":"TopSellerState_cbb","text":"浙江省"},
    {"do":"type","widget":"TopSellerCity_cbb","text":"杭州市"},
    {"do":"type","widget":"TopSellerName_edt","text":"苏店长"},
    {"do":"screenshot","file":"%DIR%/suning-editor.png"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora苏宁店 | 苏宁 | 正常运行"},
    {"do":"report","file":"%DIR%/shops.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"close","widget":"ShopShow_grid"},
)";
