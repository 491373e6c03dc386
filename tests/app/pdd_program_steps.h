// pdd_program_steps.h — the seller's steps that authorise vendor-sim's next Pinduoduo mall in the wizard
// "店铺授权" and save it in the shop editor, as the Pinduoduo program tests start their day.
#pragma once

inline constexpr const char *AuthorisePddShop = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"拼多多"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"screenshot","file":"%DIR%/pdd-wizard.png"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora拼多多新店"},
    {"do":"wait","widget":"TopSellerName_edt","contains":"王店长"},
    {"do":"screenshot","file":"%DIR%/pdd-editor.png"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora拼多多新店 | 拼多多 | 正常运行"},
    {"do":"report","file":"%DIR%/authorised.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"screenshot","file":"%DIR%/pdd-shops.png"},
    {"do":"close","widget":"ShopShow_grid"}
])";
