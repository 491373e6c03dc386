// ks_program_steps.h — the seller's steps that authorise vendor-sim's next Kuaishou shop in the wizard
// "店铺授权", type the sender's contact Kuaishou does not give, and save it in the shop editor, as the
// Kuaishou program tests start their day.
#pragma once

inline constexpr const char *AuthoriseKsShop = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"快手"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"screenshot","file":"%DIR%/ks-wizard.png"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora快手新店"},
    {"do":"type","widget":"TopShopName_edt","text":"velmora快手新店"},
    {"do":"type","widget":"TopSellerState_cbb","text":"浙江省"},
    {"do":"type","widget":"TopSellerCity_cbb","text":"杭州市"},
    {"do":"type","widget":"TopSellerName_edt","text":"王店长"},
    {"do":"type","widget":"TopSellerMobile_edt","text":"13900001111"},
    {"do":"screenshot","file":"%DIR%/ks-editor.png"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora快手新店 | 快手 | 正常运行"},
    {"do":"report","file":"%DIR%/authorised.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"screenshot","file":"%DIR%/ks-shops.png"},
    {"do":"close","widget":"ShopShow_grid"}
])";
