// pdd_page_code.h — the page code every Pinduoduo gateway call sends as X-PDD-PageCode: one for the whole
// process, fetched with "PddCloudIsvPageCode" through the first shop that can make the call, and kept until
// its expiry (at most 8 hours, on the monotonic clock). A refresh is never seen half-written: the code and
// its expiry are one pair swapped under a lock that is never held across the call.
#pragma once

#include <QString>

namespace PddPageCode {
inline constexpr qint64 MaxLifetimeSeconds = 28800;
} // namespace PddPageCode

// The cached page code, fetched first when empty or expired; empty when it cannot be fetched.
QString GetPddPageCode();
// Fetches a new page code unconditionally and stores it (empty on failure, the expiry kept).
QString FetchPddPageCode();
// Forgets the cached code (the shutdown and tests).
void ResetPddPageCode();
