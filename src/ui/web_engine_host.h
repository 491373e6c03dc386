// web_engine_host.h — what the web view asks of the embedded web engine. The engine (Qt WebEngine and its
// web channel) lives in a module of its own, libvelmora_web_engine.so beside the program, loaded when the
// first web view is made: linked into the program, Chromium's libraries are mapped and relocated in every
// run (some 28 MB before any page shows), and most runs never show a web page.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

// How the page asks to go somewhere: a link the user followed, or anything else (a script, a reload).
enum class TWebNavigation { LinkClicked, Other };

// The web view's side of a page: the engine asks it and tells it; it never reaches the program itself.
struct TWebEngineHooks {
    // Whether the page may load url; a window a link opened asks with popup set and never loads.
    std::function<bool(const QUrl &url, TWebNavigation how, bool mainFrame, bool popup)> AcceptNavigation;
    // The page's script called Signal(name, data).
    std::function<void(const QString &name, const QString &data)> Signal;
    std::function<void(bool ok)> LoadFinished;
    std::function<void(const QUrl &url)> UrlChanged;
    // The page's script called window.close().
    std::function<void()> CloseRequested;
    // The native functions the page's script may call by these names (each answers a promise of its
    // text): Call gets the name and the arguments as a JSON array.
    QStringList CallNames;
    std::function<QString(const QString &name, const QString &argsJson)> Call;
};

// One engine view with its page, its script bridge and the bridge's script in every page.
class IWebEngineHost {
public:
    virtual ~IWebEngineHost() = default;
    // The engine's own widget, a child of the parent it was made with.
    virtual QWidget *Widget() = 0;
    virtual void SetHtml(const QString &html) = 0;
    virtual void SetUrl(const QUrl &url) = 0;
    virtual void RunScript(const QString &script) = 0;
    virtual void Evaluate(const QString &script, std::function<void(const QVariant &value)> done) = 0;
    virtual QUrl Url() const = 0;
};

// The module's one entry: a new engine view under parent.
using TCreateWebEngineHost = IWebEngineHost *(*)(QWidget *parent, TWebEngineHooks hooks);
#define VELMORA_WEB_ENGINE_ENTRY "VelmoraCreateWebEngineHost"
#define VELMORA_WEB_ENGINE_MODULE "libvelmora_web_engine.so"
