/*
 * Shows the contact page in an embedded web view, loaded with a delay. Activating the window
 * starts the controller's timer, whose signal makes the view navigate; closing stops it. The
 * dialog lives only as long as the modal call in ShowContact.
 */
#include "settings/about_form.h"

#include "platform/helpers/local_settings.h"
#include "runtime/log.h"
#include "ui/web_view.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent), FController(TLocalSettings::Current())
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(TAboutController::Caption);
    resize(820, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FView = new TWebView(this);
    FView->setObjectName(QStringLiteral("wbContact"));
    layout->addWidget(FView);
    connect(&FController, &TAboutController::NavigateRequested, this, [this](const QString &url) {
        if (!FView->Navigate(QUrl(url)))
            TLog::Warning(QStringLiteral("联系我们"), QStringLiteral("联系页面地址不可用：%1").arg(url));
    });
    // Centres within the available area, which leaves out task bars; without any screen the
    // position stays as it was.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmAbout::ShowContact(QWidget *parent)
{
    TfrmAbout about(parent);
    about.exec();
}

bool TfrmAbout::event(QEvent *event)
{
    // Each activation restarts the wait: activations at 0 and 300 ms give one request, at 800 ms.
    if (event->type() == QEvent::WindowActivate)
        FController.Activated();
    return QDialog::event(event);
}

void TfrmAbout::closeEvent(QCloseEvent *event)
{
    FController.Closed();
    QDialog::closeEvent(event);
}

// Escape reaches done() without a close event, so the timer must be stopped here too.
void TfrmAbout::done(int result)
{
    FController.Closed();
    QDialog::done(result);
}
