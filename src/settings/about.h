// about.h — the contact window's state: the address of the vendor's contact and help page (a local
// setting) and the short wait after the window is activated before the page is asked for, so the window
// is drawn before the browser starts loading.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class TLocalSettings;

class TAboutController : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("Velmora软件");
    static inline const QString ContactKey = QStringLiteral("Help.ContactHelpUrl");
    static inline const QString DefaultContactUrl = QStringLiteral("https://help.velmora.net/contacthelp.html");
    static constexpr int NavigateDelayMs = 500;

    explicit TAboutController(TLocalSettings *settings, QObject *parent = nullptr);

    QString ContactUrl() const;
    // The window became active: the page is asked for once the delay has run out.
    void Activated();
    // The window closed: a page not yet asked for is not asked for.
    void Closed();
    bool Waiting() const { return FTimer.isActive(); }

signals:
    void NavigateRequested(const QString &url);

private:
    TLocalSettings *FSettings;
    QTimer FTimer;
};
