// help_pages.h — the vendor's support pages of the main window's status panel ("联系我们", "客服评价"): the
// page on the support host ("Help.SupportHost") with the signed-in user id, hidden by the static cipher the
// pages share, as its "userName".
#pragma once

#include <QString>

class TLocalSettings;

namespace HelpPages {

inline const QString DefaultSupportHost = QStringLiteral("https://www.velmora.net");
inline const QString ContactPage = QStringLiteral("/customer/contactus.html");
inline const QString ContactTitle = QStringLiteral("联系我们");
inline const QString ServiceVotePage = QStringLiteral("/customer/servicevote.html");
inline const QString ServiceVoteTitle = QStringLiteral("客服评价");
inline const QString DefaultVideoUrl = QStringLiteral("https://www.velmora.net/videos/vlm/video.html");
constexpr int PageWidth = 800;
constexpr int PageHeight = 600;

// The page's address for the user.
QString PageUrl(const TLocalSettings *settings, const QString &page, const QString &userId);
// The vendor's video page ("Help.VideoUrl").
QString VideoUrl(const TLocalSettings *settings);

} // namespace HelpPages
