// banner_part.cpp — the banner carousel of the main window's toolbar: the vendor's "toolbar" adverts,
// each picture through the local file cache, sliding in with its own easing and a 3 s pause, a click
// opening the advert's page in the browser. The strip is the sign-in window's advert strip; it lives
// with the program because the accounts layer stands beside the workspace, not below it.
#include "accounts/advert_strip.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_parts.h"
#include "runtime/log.h"

#include <QLayout>

namespace {

constexpr int BannerPauseMs = 3000;

} // namespace

VELMORA_MAIN_PART(Banners)
{
    TfrmMain *form = TfrmMain::Current();
    if (!form || main.Window != form)
        return;
    auto *strip = new TAdvertStrip(QStringLiteral("toolbar"), BannerPauseMs, QString(), form->BannerPanel());
    strip->setObjectName(QStringLiteral("imgAdBanner"));
    strip->hide();
    form->BannerPanel()->layout()->addWidget(strip);
    TAdvertStripController &banners = strip->Controller();
    QObject::connect(&banners, &TAdvertStripController::Changed, strip, [strip] {
        const QList<TAdImage> &adverts = strip->Controller().Adverts();
        const bool shown = std::any_of(adverts.cbegin(), adverts.cend(), [](const TAdImage &a) { return !a.picture.isNull(); });
        if (shown != strip->isVisible()) {
            strip->setVisible(shown);
            TLog::Info(TMainController::LogTag, QStringLiteral("工具栏横幅已显示（%1 张）").arg(adverts.size()));
        }
    });
}
