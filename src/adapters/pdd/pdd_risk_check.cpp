/*
 * Holds the browser used for the risk check: the web window is built on the first request and kept
 * until another is installed.
 */
#include "adapters/pdd/pdd_risk_check.h"

#include "ui/web_view.h"

#include <QUrl>

#include <mutex>

namespace {

class TPddWebRiskCheck : public IPddRiskCheckBrowser {
public:
    QString Show(const QString &url, const QString &caption, const QStringList &hosts) override
    {
        return ShowVerificationPage(caption, QUrl(url), hosts);
    }
};

std::mutex RiskCheckLock;
std::shared_ptr<IPddRiskCheckBrowser> TheRiskCheck;

} // namespace

void SetPddRiskCheckBrowser(std::shared_ptr<IPddRiskCheckBrowser> browser)
{
    std::lock_guard lock(RiskCheckLock);
    TheRiskCheck = std::move(browser);
}

// Hands out a shared reference, so installing another browser does not destroy one that a caller
// is still showing.
std::shared_ptr<IPddRiskCheckBrowser> PddRiskCheckBrowser()
{
    std::lock_guard lock(RiskCheckLock);
    if (!TheRiskCheck)
        TheRiskCheck = std::make_shared<TPddWebRiskCheck>();
    return TheRiskCheck;
}
