// web_view.h — the embedded web engine (Qt WebEngine with a web channel) for the pages that run script:
// pages the program writes itself (the parcel-pickup panel) and the vendor's own pages (the web modules,
// help links). A page talks back through one script function, Signal(name, json), which raises the
// program's named signal with the parsed JSON as its data, for the names the view allows. The vendor's
// pages open only over https on the vendor's hosts (IsVendorPageUrl); a link clicked in a page the program
// wrote never loads inside it but goes to LinkClicked. Plain notices need no engine: they use QTextBrowser.
#pragma once

#include "runtime/json.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class IWebEngineHost;

// The native functions of the pages (named, with their arguments as a JSON array): the page's address as
// the engine shows it and whether the program wrote the page come with every call. Registered once by
// the start-up; without it the pages have Signal alone.
using TWebBridgeCall = std::function<QString(const QString &name, const TJson &args, const QUrl &page, bool ownPage)>;
void SetWebBridge(const QStringList &names, TWebBridgeCall call);

// The engine view that shows its page in w (a web view, the engine's own widget, or a window holding one),
// nullptr where none does: the program driver acts in the page through it as the seller does.
IWebEngineHost *WebEngineHostOf(QWidget *w);

// Whether the engine can run here; the first call prepares it and loads its module (Chromium's sandbox
// cannot run as root, so a root process runs the pages without it).
bool InitWebEngine();

class TWebView : public QWidget {
    Q_OBJECT
public:
    explicit TWebView(QWidget *parent = nullptr);
    ~TWebView() override;

    // The signals the page may raise: a name is raised when the filter says yes (empty filter: none).
    void SetSignalFilter(std::function<bool(const QString &signal)> allowed);
    // A page the program wrote; its links go to LinkClicked.
    void SetHtml(const QString &html);
    // A vendor page; false, with a warning line and nothing loaded, for any other address.
    bool Navigate(const QUrl &url);
    // Runs script in the page as it is now.
    void RunScript(const QString &script);
    // Runs script and hands its value back on the user-interface thread (an invalid value when the page
    // has gone or the script failed).
    void Evaluate(const QString &script, std::function<void(const QVariant &value)> done);

    // The last page written and the last script run (the program driver and tests read them).
    const QString &Html() const { return FHtml; }
    const QString &LastScript() const { return FScript; }
    QUrl Url() const;
    // The engine's own widget (nothing where the engine cannot run).
    QWidget *Engine() const;

    // A link the user followed in a page the program wrote (the view stays on its page).
    std::function<void(const QUrl &url)> LinkClicked;

signals:
    void LoadFinished(bool ok);
    // Raised after the named signal went out.
    void SignalRaised(const QString &name, const TJson &params);

private:
    void Raise(const QString &name, const QString &data);
    bool AcceptNavigation(const QUrl &url, bool linkClicked, bool mainFrame, bool popup);

    std::unique_ptr<IWebEngineHost> FEngine;
    std::function<bool(const QString &)> FAllowed;
    QString FHtml;
    QString FScript;
    bool FOwnPage = false;
};

// The embedded browser window of the vendor's pages ("TfrmWebBrowser"): any signal a page raises is
// the program's own.
class TfrmWebBrowser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWebBrowser(const QString &caption, QWidget *parent = nullptr);
    // False for an address that is not a vendor page (nothing is shown).
    bool SetUrl(const QString &url);
    TWebView *View() const { return FView; }

private:
    TWebView *FView = nullptr;
};

// Opens a vendor page in the embedded browser window titled caption (modal: waits until it closes);
// false, with a warning line, when the engine cannot run or the address is not a vendor page. A valid size
// is the window's client size (the help pages ask for theirs).
bool ShowWebBrowser(const QString &caption, const QString &url, bool modal, QWidget *parent = nullptr, QSize size = QSize());

// A marketplace's own page that the seller must pass (a risk check): shown modally in a window titled
// caption, with no script bridge, loading only http(s) pages of the given hosts; a page that closes itself
// closes the window. Returns the last address the window showed; empty when the engine cannot run or the
// address is not on one of the hosts.
QString ShowVerificationPage(const QString &caption, const QUrl &url, const QStringList &hosts, QWidget *parent = nullptr);
