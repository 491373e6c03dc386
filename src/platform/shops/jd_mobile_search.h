// jd_mobile_search.h — what the keyword search needs of the JD marketplace: for a mobile number, each
// connected JD shop's own search form of it. The JD adapter's platform service answers it; until one is
// registered the search simply has no JD conditions.
#pragma once

#include "platform/model/interface.h"
#include "platform/shops/shop_item.h"

#include <QString>

#include <utility>
#include <vector>

class IJdMobileSearch : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IJdMobileSearch, "{4E0B8C52-7A1D-4C39-9E64-2F5B1D7C8A30}")

    // In the order of the JD shop list, the shops that can answer with their search form of the mobile
    // number (so possibly fewer than the shops, or none).
    virtual std::vector<std::pair<IShopItemPtr, QString>> GetMobileSearch(const QString &mobile) = 0;
};
