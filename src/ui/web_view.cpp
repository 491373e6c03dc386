#include "ui/web_view.h"

#include "platform/helpers/platform_helpers.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/web_engine_host.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

// Qt GUI's own setter of the context every shared context shares with (exported, not in a public header).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

const QString WebLogTag = QStringLiteral("网页");

TCreateWebEngineHost CreateHost = nullptr;

QStringList &BridgeNames()
{
    static QStringList names;
    return names;
}

TWebBridgeCall &BridgeCall()
{
    static TWebBridgeCall call;
    return call;
}

// The engine draws its pages in an OpenGL context shared with the windows'. Made when the application
// starts (Qt::AA_ShareOpenGLContexts), that context loads the GL driver, its compiler with it, into every
// run: some 55 MB before the sign-in, in a program most of whose runs never show a web page. So it is made
// here, before the engine's module is loaded, by the same call the application would have made.
void ShareContextForTheEngine()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // Kept even where it cannot be made (no OpenGL on this display): the engine asks for it and, finding it
    // invalid, draws its pages without OpenGL, as it would with the application's own.
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The engine views alive now, so that the page a window shows can be found from its widget.
std::vector<IWebEngineHost *> &LiveHosts()
{
    static std::vector<IWebEngineHost *> hosts;
    return hosts;
}

// A new engine view under parent, known to WebEngineHostOf until its widget goes.
IWebEngineHost *NewWebEngineHost(QWidget *parent, TWebEngineHooks hooks)
{
    IWebEngineHost *host = CreateHost(parent, std::move(hooks));
    LiveHosts().push_back(host);
    QObject::connect(host->Widget(), &QObject::destroyed, [host] { std::erase(LiveHosts(), host); });
    return host;
}

} // namespace

IWebEngineHost *WebEngineHostOf(QWidget *w)
{
    if (!w)
        return nullptr;
    const std::vector<IWebEngineHost *> &hosts = LiveHosts();
    const auto found = std::find_if(hosts.begin(), hosts.end(), [w](IWebEngineHost *host) {
        return host->Widget() == w || w->isAncestorOf(host->Widget());
    });
    return found == hosts.end() ? nullptr : *found;
}

void SetWebBridge(const QStringList &names, TWebBridgeCall call)
{
    BridgeNames() = names;
    BridgeCall() = std::move(call);
}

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
        ShareContextForTheEngine();
        // The module beside the program, loaded for good (the engine's threads run until the end).
        QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VELMORA_WEB_ENGINE_MODULE)));
        module.setLoadHints(QLibrary::PreventUnloadHint);
        CreateHost = reinterpret_cast<TCreateWebEngineHost>(module.resolve(VELMORA_WEB_ENGINE_ENTRY));
        if (!CreateHost) {
            TLog::Warning(WebLogTag, QStringLiteral("网页引擎模块未能载入，内嵌网页不可用：%1").arg(module.errorString()));
            return false;
        }
        return true;
    }();
    return ready;
}

TWebView::TWebView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!InitWebEngine())
        return;
    TWebEngineHooks hooks;
    hooks.AcceptNavigation = [this](const QUrl &url, TWebNavigation how, bool mainFrame, bool popup) {
        return AcceptNavigation(url, how == TWebNavigation::LinkClicked, mainFrame, popup);
    };
    hooks.Signal = [this](const QString &name, const QString &data) { Raise(name, data); };
    hooks.LoadFinished = [this](bool ok) { emit LoadFinished(ok); };
    if (BridgeCall()) {
        hooks.CallNames = BridgeNames();
        hooks.Call = [this](const QString &name, const QString &argsJson) {
            TJson args;
            if (!args.TryParse(argsJson.toUtf8()) || !args.IsArray())
                args = TJson::Array();
            // The address is the engine's, never what the page says of itself.
            return BridgeCall() ? BridgeCall()(name, args, Url(), FOwnPage) : QString();
        };
    }
    hooks.UrlChanged = [](const QUrl &url) { TLog::Debug(WebLogTag, QStringLiteral("页面地址：%1").arg(url.toString().left(200))); };
    FEngine.reset(NewWebEngineHost(this, std::move(hooks)));
    layout->addWidget(FEngine->Widget());
}

// The program's own pages stay on their HTML and the vendor's on the vendor's hosts.
bool TWebView::AcceptNavigation(const QUrl &url, bool linkClicked, bool mainFrame, bool popup)
{
    // A window a link opened ("target=blank") loads nothing: its address goes where a click goes.
    if (popup) {
        if (LinkClicked && url.isValid() && !url.isEmpty())
            LinkClicked(url);
        return false;
    }
    if (!mainFrame)
        return true;
    if (FOwnPage) {
        if (linkClicked) {
            if (LinkClicked)
                LinkClicked(url);
            return false;
        }
        // The program's HTML itself (a data address) and its reloads.
        return url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about");
    }
    if (IsVendorPageUrl(url))
        return true;
    TLog::Warning(WebLogTag, QStringLiteral("内嵌网页不打开非本公司的https地址：%1").arg(url.toString().left(200)));
    if (linkClicked)
        PostOpenUrl(url.toString());
    return false;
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
    if (FEngine)
        FEngine->SetHtml(html);
}

bool TWebView::Navigate(const QUrl &url)
{
    if (!IsVendorPageUrl(url)) {
        TLog::Warning(WebLogTag, QStringLiteral("内嵌网页不打开非本公司的https地址：%1").arg(url.toString().left(200)));
        return false;
    }
    FOwnPage = false;
    FHtml.clear();
    if (FEngine)
        FEngine->SetUrl(url);
    return true;
}

void TWebView::RunScript(const QString &script)
{
    FScript = script;
    if (FEngine)
        FEngine->RunScript(script);
}

void TWebView::Evaluate(const QString &script, std::function<void(const QVariant &)> done)
{
    if (FEngine)
        FEngine->Evaluate(script, std::move(done));
    else if (done)
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(QVariant()); }, Qt::QueuedConnection);
}

QUrl TWebView::Url() const
{
    return FEngine ? FEngine->Url() : QUrl();
}

QWidget *TWebView::Engine() const
{
    return FEngine ? FEngine->Widget() : nullptr;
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

bool ShowWebBrowser(const QString &caption, const QString &url, bool modal, QWidget *parent, QSize size)
{
    if (!IsVendorPageUrl(QUrl(url.trimmed()))) {
        TLog::Warning(WebLogTag, QStringLiteral("内嵌网页不打开非本公司的https地址：%1").arg(url.left(200)));
        return false;
    }
    if (!InitWebEngine())
        return false;
    auto *window = new TfrmWebBrowser(caption, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (size.isValid())
        window->resize(size);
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
    // A page of the marketplace: it may go to the hosts it was opened for, nowhere else, opens no window
    // and raises nothing.
    TWebEngineHooks hooks;
    hooks.AcceptNavigation = [allowed](const QUrl &to, TWebNavigation, bool mainFrame, bool popup) {
        if (popup)
            return false;
        if (!mainFrame || OnVerificationHost(to, allowed))
            return true;
        TLog::Warning(WebLogTag, QStringLiteral("验证网页不打开其他网站的地址：%1").arg(to.toString().left(200)));
        return false;
    };
    hooks.CloseRequested = [&window] { window.accept(); };
    const std::unique_ptr<IWebEngineHost> engine(NewWebEngineHost(&window, std::move(hooks)));
    engine->Widget()->setObjectName(QStringLiteral("wbVerification"));
    layout->addWidget(engine->Widget());
    window.resize(900, 680);
    engine->SetUrl(url);
    window.exec();
    return engine->Url().toString();
}
