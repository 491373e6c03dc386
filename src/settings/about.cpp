#include "settings/about.h"

#include "platform/helpers/local_settings.h"

TAboutController::TAboutController(TLocalSettings *settings, QObject *parent) : QObject(parent), FSettings(settings)
{
    FTimer.setSingleShot(true);
    // A coarse timer may fire up to a twentieth early; the page waits its whole half second.
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(NavigateDelayMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { emit NavigateRequested(ContactUrl()); });
}

QString TAboutController::ContactUrl() const
{
    const QString url = FSettings ? FSettings->ValueByPath(ContactKey, DefaultContactUrl).trimmed() : QString();
    return url.isEmpty() ? DefaultContactUrl : url;
}

void TAboutController::Activated()
{
    FTimer.start();
}

void TAboutController::Closed()
{
    FTimer.stop();
}
