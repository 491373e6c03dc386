// web_engine_module.cpp — the embedded web engine behind IWebEngineHost: a Qt WebEngine view whose page
// asks the web view's hooks where it may go and whose script reaches the hooks through one web channel
// object.
#include "ui/web_engine_host.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// Defines Signal(name, data) and the native functions in every page: calls made before the channel is up
// wait for it; a native function answers a promise of its text.
QString BridgeScript(const QStringList &callNames)
{
    // Qt's channel client goes first, because the code appended below calls QWebChannel and cannot
    // count on a page to load it.
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script = channel.open(QIODevice::ReadOnly) ? QString::fromUtf8(channel.readAll()) : QString();
    // %1 becomes a JSON array, so names A and B give ["A","B"].forEach(...). arg() works on this
    // literal alone, which leaves percent signs in the client's text untouched. When the channel
    // opens, the queued signals go out before the queued calls, so the order between the two kinds
    // is not kept. In a page without a transport the script returns early: signals stay queued and
    // promises stay pending.
    script += QStringLiteral(R"(
(function () {
    var queued = [];
    var calls = [];
    var bridge = null;
    %1.forEach(function (name) {
        window[name] = function () {
            var args = JSON.stringify(Array.prototype.slice.call(arguments));
            return new Promise(function (resolve) {
                if (bridge)
                    bridge.Call(name, args, resolve);
                else
                    calls.push([name, args, resolve]);
            });
        };
    });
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
        calls.forEach(function (call) { bridge.Call(call[0], call[1], call[2]); });
        calls = [];
    });
})();
)").arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(callNames)).toJson(QJsonDocument::Compact)));
    return script;
}

} // namespace

// What a page's script reaches: one call, the named signal.
class TWebEngineBridge : public QObject {
    Q_OBJECT
public:
    // The hooks belong to the TWebEngineHost and are held by reference, so the bridge must not
    // outlive it.
    TWebEngineBridge(const TWebEngineHooks &hooks, QObject *parent) : QObject(parent), FHooks(hooks) {}

public slots:
    void Signal(const QString &name, const QString &data)
    {
        if (FHooks.Signal)
            FHooks.Signal(name, data);
    }
    QString Call(const QString &name, const QString &args)
    {
        // The name is checked here as well, because the channel exposes this slot itself and not
        // just the functions generated from the list. Any other name gets an empty text, so the
        // promise still resolves.
        return FHooks.Call && FHooks.CallNames.contains(name) ? FHooks.Call(name, args) : QString();
    }

private:
    const TWebEngineHooks &FHooks;
};

// A page that goes only where the hooks allow; a window a link opens loads nothing and goes away.
class TWebEnginePage : public QWebEnginePage {
public:
    TWebEnginePage(const TWebEngineHooks &hooks, QObject *parent, bool popup = false)
        : QWebEnginePage(parent), FHooks(hooks), FPopup(popup)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        const TWebNavigation how = type == NavigationTypeLinkClicked ? TWebNavigation::LinkClicked : TWebNavigation::Other;
        // Without a hook nothing may load. The hook is asked for a popup too, which is how the
        // view learns the address a new window was meant for.
        const bool accepted = FHooks.AcceptNavigation && FHooks.AcceptNavigation(url, how, isMainFrame, FPopup);
        if (FPopup) {
            // The engine is still calling into this page, so it cannot be deleted on the spot.
            deleteLater();
            return false;
        }
        return accepted;
    }

    // The engine wants a page before it tells the address, so it gets a temporary one. The view is
    // its parent and frees it if no navigation ever follows.
    QWebEnginePage *createWindow(WebWindowType) override { return new TWebEnginePage(FHooks, parent(), true); }

private:
    const TWebEngineHooks &FHooks;
    bool FPopup = false;
};

class TWebEngineHost : public IWebEngineHost {
public:
    // The hooks are moved into the member before the page and the bridge are made, since both keep
    // references to that member.
    TWebEngineHost(QWidget *parent, TWebEngineHooks hooks) : FHooks(std::move(hooks))
    {
        FView = new QWebEngineView(parent);
        FView->setObjectName(QStringLiteral("WebEngine"));
        // The page is a child of the view, and the channel and bridge are children of the page, so
        // deleting the view takes them all.
        FPage = new TWebEnginePage(FHooks, FView);
        FView->setPage(FPage);
        auto *channel = new QWebChannel(FPage);
        // The name has to match channel.objects.velmora in BridgeScript; otherwise the script
        // finds no bridge.
        channel->registerObject(QStringLiteral("velmora"), new TWebEngineBridge(FHooks, FPage));
        FPage->setWebChannel(channel);
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("velmora-bridge"));
        bridge.setSourceCode(BridgeScript(FHooks.CallNames));
        // Runs before the page's own scripts, so they can call Signal and the native functions
        // from their first line.
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // The page's scripts run in the main world; functions defined in another one would be
        // invisible to them.
        bridge.setWorldId(QWebEngineScript::MainWorld);
        bridge.setRunsOnSubFrames(false);
        FPage->scripts().insert(bridge);
        // The view is the context object, so these connections end with it and the lambdas are not
        // called once it is gone.
        QObject::connect(FPage, &QWebEnginePage::loadFinished, FView, [this](bool ok) {
            if (FHooks.LoadFinished)
                FHooks.LoadFinished(ok);
        });
        QObject::connect(FPage, &QWebEnginePage::urlChanged, FView, [this](const QUrl &url) {
            if (FHooks.UrlChanged)
                FHooks.UrlChanged(url);
        });
        QObject::connect(FPage, &QWebEnginePage::windowCloseRequested, FView, [this] {
            if (FHooks.CloseRequested)
                FHooks.CloseRequested();
        });
    }

    // The view goes first: its page and bridge hold the hooks.
    ~TWebEngineHost() override { delete FView; }

    QWidget *Widget() override { return FView; }
    // Loading goes on after the call returns; its end is reported through the LoadFinished hook.
    void SetHtml(const QString &html) override { FView->setHtml(html); }
    void SetUrl(const QUrl &url) override { FView->setUrl(url); }
    void RunScript(const QString &script) override { FPage->runJavaScript(script); }
    void Evaluate(const QString &script, std::function<void(const QVariant &)> done) override
    {
        // The value arrives later. If the view has gone by then, done is not called from here.
        QPointer<QWebEngineView> view(FView);
        FPage->runJavaScript(script, [view, done = std::move(done)](const QVariant &value) {
            if (view && done)
                done(value);
        });
    }
    QUrl Url() const override { return FView->url(); }

private:
    TWebEngineHooks FHooks;
    // The parent widget may delete the view before the host goes; the pointer is then null and the
    // destructor's delete does nothing.
    QPointer<QWebEngineView> FView;
    TWebEnginePage *FPage = nullptr;
};

// C linkage keeps the name plain, so the function can be looked up by name when the module is
// loaded at run time. The caller owns the host.
extern "C" Q_DECL_EXPORT IWebEngineHost *VelmoraCreateWebEngineHost(QWidget *parent, TWebEngineHooks hooks)
{
    return new TWebEngineHost(parent, std::move(hooks));
}

#include "web_engine_module.moc"
