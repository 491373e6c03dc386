// authorize_page.h — the marketplace's login page a shop authorisation opens in the seller's browser, as
// vendor-sim serves it on its own port: GET "/authorize?shopType=…&state=…" shows the authorisation's
// marketplace, the seller's shop there (a name the seller may change) and an authorise button, a form
// posted to "/authorize/confirm"; that post is the seller logging into the shop (SimCompleteAuthorization),
// after which the program's "授权成功后确认" binds the shop. A state that is unknown or confirmed already
// gets a page saying so (HTTP 404), a refused login the refusal (HTTP 409).
#pragma once

#include <QString>

class TVendorSim;
struct TSimState;

void RegisterAuthorizePages(TVendorSim &sim);

namespace SimAuthorizePage {
inline constexpr const char *ConfirmPath = "authorize/confirm";
// State member "accounts.marketplaceShops": shop type -> array of the seller's shop names at that
// marketplace; the page offers the first (an empty box without one).
QString OfferedShop(const TSimState &state, const QString &shopType);
} // namespace SimAuthorizePage
