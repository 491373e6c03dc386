#include "ui/web_view.h"

#include "platform/helpers/platform_helpers.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <unistd.h>

namespace {

const QString WebLogTag = QStringLiteral("网页");

// Defines Signal(name, data) in every page: calls made before the channel is up wait for it.
QString BridgeScript()
{
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script = channel.open(QIODevice::ReadOnly) ? QString::fromUtf8(channel.readAll()) : QString();
    script += QStringLiteral(R"(
(function () {
    var queued = [];
    var bridge = null;
    window.Signal = function (name, data) {
        var text = data === undefined || data === null ? "" : String(data);
        if (bridge)
            bridge.Signal(String(name), text);
        else
            queued.push([String(name), text]);
    };
    if (typeof qt === "undefined" || !qt.webChannelTransport)
        return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.velmora;
        queued.forEach(function (call) { bridge.Signal(call[0], call[1]); });
        queued = [];
    });
})();
)");
    return script;
}

} // namespace

// What a page's script reaches: one call, the named signal.
class TWebBridge : public QObject {
    Q_OBJECT
public:
    explicit TWebBridge(TWebView &view) : QObject(&view), FView(view) {}

public slots:
    void Signal(const QString &name, const QString &data) { FView.Raise(name, data); }

private:
    TWebView &FView;
};

// A page that keeps the program's own pages on their HTML and the vendor's on the vendor's hosts.
class TWebPage : public QWebEnginePage {
public:
    TWebPage(TWebView &view, bool popup = false) : QWebEnginePage(&view), FView(view), FPopup(popup) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // A window a link opened ("target=blank") loads nothing: its address goes where a click goes.
        if (FPopup) {
            if (FView.LinkClicked && url.isValid() && !url.isEmpty())
                FView.LinkClicked(url);
            deleteLater();
            return false;
        }
        if (!isMainFrame)
            return true;
        if (FView.FOwnPage) {
            if (type == NavigationTypeLinkClicked) {
                if (FView.LinkClicked)
                    FView.LinkClicked(url);
                return false;
            }
            // The program's HTML itself (a data address) and its reloads.
            return url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about");
        }
        if (IsVendorPageUrl(url))
            return true;
        TLog::Warning(WebLogTag, QStringLiteral("内嵌网页不打开非本公司的https地址：%1").arg(url.toString().left(200)));
        if (type == NavigationTypeLinkClicked)
            PostOpenUrl(url.toString());
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override { return new TWebPage(FView, true); }

private:
    TWebView &FView;
    bool FPopup = false;
};

bool InitWebEngine()
{
    static const bool ready = [] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return false;
        const QString helper = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(QStringLiteral("QtWebEngineProcess"));
        if (!QFile::exists(helper) && qEnvironmentVariableIsEmpty("QTWEBENGINE_PROCESS_PATH")) {
            TLog::Warning(WebLogTag, QStringLiteral("找不到网页引擎进程 %1，内嵌网页不可用").arg(helper));
            return false;
        }
        // Chromium refuses its sandbox to a root process; everyone else keeps it.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return true;
    }();
    return ready;
}

TWebView::TWebView(QWidget *parent) : QWidget(parent)
{
    InitWebEngine();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FView = new QWebEngineView(this);
    FView->setObjectName(QStringLiteral("WebEngine"));
    FPage = new TWebPage(*this);
    FView->setPage(FPage);
    FBridge = new TWebBridge(*this);
    auto *channel = new QWebChannel(FPage);
    channel->registerObject(QStringLiteral("velmora"), FBridge);
    FPage->setWebChannel(channel);
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("velmora-bridge"));
    bridge.setSourceCode(BridgeScript());
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    FPage->scripts().insert(bridge);
    connect(FPage, &QWebEnginePage::loadFinished, this, &TWebView::LoadFinished);
    connect(FPage, &QWebEnginePage::urlChanged, this,
            [](const QUrl &url) { TLog::Debug(WebLogTag, QStringLiteral("页面地址：%1").arg(url.toString().left(200))); });
    layout->addWidget(FView);
}

TWebView::~TWebView() = default;

void TWebView::SetSignalFilter(std::function<bool(const QString &)> allowed)
{
    FAllowed = std::move(allowed);
}

void TWebView::SetHtml(const QString &html)
{
    FOwnPage = true;
    FHtml = html;
    FView->setHtml(html);
}

bool TWebView::Navigate(const QUrl &url)
{
    if (!IsVendorPageUrl(url)) {
        TLog::Warning(WebLogTag, QStringLiteral("内嵌网页不打开非本公司的https地址：%1").arg(url.toString().left(200)));
        return false;
    }
    FOwnPage = false;
    FHtml.clear();
    FView->setUrl(url);
    return true;
}

void TWebView::RunScript(const QString &script)
{
    FScript = script;
    FPage->runJavaScript(script);
}

void TWebView::Evaluate(const QString &script, std::function<void(const QVariant &)> done)
{
    QPointer<TWebView> self(this);
    FPage->runJavaScript(script, [self, done = std::move(done)](const QVariant &value) {
        if (self && done)
            done(value);
    });
}

QUrl TWebView::Url() const
{
    return FView->url();
}

void TWebView::Raise(const QString &name, const QString &data)
{
    if (!FAllowed || !FAllowed(name)) {
        TLog::Warning(WebLogTag, QStringLiteral("网页不能触发信号 %1").arg(name.left(100)));
        return;
    }
    TJson params;
    if (!data.isEmpty() && !params.TryParse(data.toUtf8()))
        params = TJson(data);
    Workers().Signal(name, params);
    emit SignalRaised(name, params);
}

TfrmWebBrowser::TfrmWebBrowser(const QString &caption, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWebBrowser"));
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FView = new TWebView(this);
    FView->setObjectName(QStringLiteral("wbBrowser"));
    FView->SetSignalFilter([](const QString &) { return true; });
    FView->LinkClicked = [](const QUrl &url) { PostOpenUrl(url.toString()); };
    layout->addWidget(FView);
    resize(1000, 700);
}

bool TfrmWebBrowser::SetUrl(const QString &url)
{
    return FView->Navigate(QUrl(url.trimmed()));
}

bool ShowWebBrowser(const QString &caption, const QString &url, bool modal, QWidget *parent)
{
    if (!IsVendorPageUrl(QUrl(url.trimmed()))) {
        TLog::Warning(WebLogTag, QStringLiteral("内嵌网页不打开非本公司的https地址：%1").arg(url.left(200)));
        return false;
    }
    if (!InitWebEngine())
        return false;
    auto *window = new TfrmWebBrowser(caption, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetUrl(url);
    if (modal)
        window->exec();
    else
        window->show();
    return true;
}

namespace {

bool OnVerificationHost(const QUrl &url, const QStringList &hosts)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    return hosts.contains(url.host().toLower());
}

// A page of the marketplace: it may go to the hosts it was opened for, nowhere else, and raises nothing.
class TVerificationPage : public QWebEnginePage {
public:
    TVerificationPage(const QStringList &hosts, QObject *parent) : QWebEnginePage(parent), FHosts(hosts) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || OnVerificationHost(url, FHosts))
            return true;
        TLog::Warning(WebLogTag, QStringLiteral("验证网页不打开其他网站的地址：%1").arg(url.toString().left(200)));
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    QStringList FHosts;
};

} // namespace

QString ShowVerificationPage(const QString &caption, const QUrl &url, const QStringList &hosts, QWidget *parent)
{
    QStringList allowed;
    for (const QString &host : hosts)
        if (!host.isEmpty())
            allowed << host.toLower();
    if (!OnVerificationHost(url, allowed)) {
        TLog::Warning(WebLogTag, QStringLiteral("验证网页不打开其他网站的地址：%1").arg(url.toString().left(200)));
        return QString();
    }
    if (!InitWebEngine())
        return QString();
    QDialog window(parent);
    window.setObjectName(QStringLiteral("frmVerificationPage"));
    window.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QWebEngineView(&window);
    view->setObjectName(QStringLiteral("wbVerification"));
    auto *page = new TVerificationPage(allowed, view);
    view->setPage(page);
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, &window, &QDialog::accept);
    layout->addWidget(view);
    window.resize(900, 680);
    view->setUrl(url);
    window.exec();
    return view->url().toString();
}

#include "web_view.moc"
