// pdd_risk_check.h — the window in which the seller passes the marketplace's risk check before Pinduoduo
// decrypts a receiver: the marketplace's verification page shown modally on the main thread. Whether the
// check passed is asked of the vendor's server afterwards, never read from where the window ended.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class IPddRiskCheckBrowser {
public:
    virtual ~IPddRiskCheckBrowser() = default;
    // Shows url with caption until the seller closes the window (or the page closes itself); only pages
    // of hosts may load in it. Returns the last address it showed. Called on the main thread.
    virtual QString Show(const QString &url, const QString &caption, const QStringList &hosts) = 0;
};

// The program's window on the embedded web engine, until another is installed (tests install a fake);
// nullptr puts it back.
void SetPddRiskCheckBrowser(std::shared_ptr<IPddRiskCheckBrowser> browser);
std::shared_ptr<IPddRiskCheckBrowser> PddRiskCheckBrowser();
