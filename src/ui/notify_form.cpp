/*
 * Builds small notification windows and keeps track of the open ones by id. Each window reports
 * its "不再提醒" button through OnDisabled, which TNotifyWindows::Open sets to either ask about a
 * local kind or mark a server notification read. Windows delete themselves on close, so the list
 * holds only QPointers, which turn null by themselves. Callers should try BringToTop before Open.
 */
#include "ui/notify_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TfrmNotify::TfrmNotify(const TNotifyWindowSpec &spec) : FSpec(spec)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(spec.Caption);
    setFixedSize(ClientWidth, ClientHeight);

    FContent = new QTextBrowser(this);
    FContent->setOpenLinks(false);
    FContent->setOpenExternalLinks(false);
    if (!spec.Html.isEmpty())
        FContent->setHtml(spec.Html);
    else
        FContent->setHtml(QStringLiteral("<h3>%1</h3><p><a href=\"%2\">%3</a></p>")
                              .arg(spec.Caption.toHtmlEscaped(), QUrl(spec.Url).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                   spec.Url.toHtmlEscaped()));

    auto *panel = new QWidget(this);
    // Of the 385 pixels of client height the browser gets the remaining 352, and inside the panel
    // the 3 pixel margins leave 27 for the buttons.
    panel->setFixedHeight(PanelHeight);
    auto *buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(5, 3, 5, 3);
    FDisable = new QPushButton(QStringLiteral("我知道了，不再提醒"), panel);
    FDisable->setFixedWidth(150);
    FClose = new QPushButton(QStringLiteral("关闭"), panel);
    FClose->setFixedWidth(78);
    buttons->addWidget(FDisable);
    buttons->addStretch();
    buttons->addWidget(FClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FContent);
    layout->addWidget(panel);

    connect(FClose, &QPushButton::clicked, this, &QWidget::close);
    connect(FDisable, &QPushButton::clicked, this, [this] {
        if (OnDisabled)
            OnDisabled(*this);
    });
}

TNotifyWindows::~TNotifyWindows()
{
    // Entries of windows the user has already closed are null and skipped.
    for (auto &[id, window] : FWindows)
        if (window)
            window->close();
}

TfrmNotify *TNotifyWindows::Window(const QString &id) const
{
    const auto found = FWindows.find(id);
    // Null both for an id never opened and for one whose window is gone, as its entry stays in the
    // map.
    return found == FWindows.end() ? nullptr : found->second.data();
}

bool TNotifyWindows::BringToTop(const QString &id)
{
    TfrmNotify *window = Window(id);
    if (!window)
        return false;
    window->raise();
    return true;
}

void TNotifyWindows::Open(const TNotifyWindowSpec &spec)
{
    auto *window = new TfrmNotify(spec);
    // The handler captures this list, which is why the destructor closes the windows still open.
    window->OnDisabled = [this](TfrmNotify &form) {
        const QString id = form.Spec().Id;
        if (form.Spec().Local) {
            const bool yes = ConfirmDisable ? ConfirmDisable()
                                            : QMessageBox::question(&form, QStringLiteral("关闭通知"),
                                                                    QStringLiteral("关闭以后该类通知将不再提示，是否确实要关闭？"))
                                                  == QMessageBox::Yes;
            if (yes && OnDisableLocal)
                OnDisableLocal(id);
            // A local notification's window stays open whether the answer was yes or no.
            return;
        }
        if (OnMarkRead)
            OnMarkRead(id);
        // Closing only schedules the deletion, so the button's click handler can still finish on a
        // live form.
        form.close();
    };
    const QWidget *active = QApplication::activeWindow();
    QScreen *screen = active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
    window->winId();  // the frame exists from here on, so its size counts
    // With no active window the primary screen is used, and with no screen at all a fixed
    // rectangle.
    const QRect bounds = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QSize outer = window->frameGeometry().size();
    // The far edges are computed as left plus width because QRect::right() is one less: a screen
    // at 1920 that is 1920 wide ends at 3840, not 3839.
    const QPoint corner = PlaceNotifyWindow(spec.Position, outer.width(), outer.height(), bounds.left(), bounds.top(),
                                            bounds.left() + bounds.width(), bounds.top() + bounds.height());
    window->move(corner);
    window->show();
    // Overwrites any entry under this id, so an earlier window still open would no longer be found
    // or closed through the list.
    FWindows[spec.Id] = window;
}
