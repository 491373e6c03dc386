/*
 * Draws a progress panel and drives it for callers. TfmProgress holds the widgets, the cancelled
 * flag and the cancel handler, while TProgressView places one such frame on a caller's window or
 * in a small window of its own and forwards calls to it. A click on either button, or Cancel() on
 * the view, ends in TfmProgress::SetCanceled, which runs the handler; showing the frame clears the
 * flag for the next run. Progress updates on the GUI thread also process pending events, so a
 * click can take effect in the middle of a loop. A countdown uses the same display and calls back
 * from a timer.
 */
#include "ui/progress_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>

namespace {

const QString CancelCaption = QStringLiteral("取消");
const QString CancellingCaption = QStringLiteral("取消中...");
constexpr int CancellableHeight = 100;
constexpr int PlainHeight = 70;
constexpr int FrameWidth = 420;

// Read when a countdown timer is created, so a change does not reach a countdown already under
// way.
std::atomic<int> CountdownTickMs{1000};

void ProcessPending()
{
    // Processing events lets the bar repaint and a cancel click arrive while a long task holds the
    // GUI thread, so other handlers may run inside the calls that use this. On another thread, or
    // with no application object, it does nothing.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}

} // namespace

// ---- the frame

TfmProgress::TfmProgress(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *panel1 = new QVBoxLayout(this);
    panel1->setContentsMargins(8, 4, 8, 6);
    panel1->setSpacing(4);

    auto *panel2 = new QHBoxLayout;
    imgIcon = new QLabel(this);
    imgIcon->setFixedSize(16, 16);
    lblTitle = new QLabel(QStringLiteral("Progress title"), this);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    sbClose = new QToolButton(this);
    sbClose->setText(QStringLiteral("✕"));
    sbClose->setAutoRaise(true);
    panel2->addWidget(imgIcon);
    // Stretch 1 gives the title the spare width and keeps the close button at the right edge.
    panel2->addWidget(lblTitle, 1);
    panel2->addWidget(sbClose);
    panel1->addLayout(panel2);

    lblHint = new QLabel(this);
    lblHint->setWordWrap(true);
    panel1->addWidget(lblHint);
    pbProgress = new QProgressBar(this);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    panel1->addWidget(pbProgress);

    // The layout keeps the button centred when the area is resized.
    pnlCancel = new QWidget(this);
    auto *cancelLayout = new QHBoxLayout(pnlCancel);
    cancelLayout->setContentsMargins(0, 0, 0, 0);
    btnCancel = new QPushButton(CancelCaption, pnlCancel);
    cancelLayout->addStretch(1);
    cancelLayout->addWidget(btnCancel);
    cancelLayout->addStretch(1);
    panel1->addWidget(pnlCancel);

    connect(sbClose, &QToolButton::clicked, this, &TfmProgress::sbCloseClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfmProgress::sbCloseClick);
    resize(FrameWidth, CancellableHeight);
    setFixedHeight(CancellableHeight);
}

TfmProgress::~TfmProgress()
{
    FHelper = nullptr;
}

void TfmProgress::ShowProgress(const QString &title, const QString &hint, int position)
{
    SetCaption(title);
    SetHint(hint);
    SetProgress(position);
    show();
    // showEvent clears FCanceled but leaves the button alone, so the caption and enabled state
    // left by a cancelled run are put back here.
    btnCancel->setText(CancelCaption);
    btnCancel->setEnabled(FCanCancel);
    raise();
    ProcessPending();
}

void TfmProgress::HideProgress()
{
    hide();
}

void TfmProgress::Cancel()
{
    SetCanceled(true);
    // A first cancel has just disabled the button, and click() on a disabled QPushButton does
    // nothing, so the handler is not run a second time.
    btnCancel->click();
}

int TfmProgress::Progress() const
{
    return pbProgress->value();
}

void TfmProgress::SetProgress(int position)
{
    // QProgressBar ignores a value outside its range: with 0..100, passing 120 leaves the bar
    // where it was.
    pbProgress->setValue(position);
}

QString TfmProgress::Caption() const
{
    return lblTitle->text();
}

void TfmProgress::SetCaption(const QString &caption)
{
    lblTitle->setText(caption);
}

QString TfmProgress::Hint() const
{
    return lblHint->text();
}

void TfmProgress::SetHint(const QString &hint)
{
    lblHint->setText(hint);
}

QString TfmProgress::CancelText() const
{
    return btnCancel->text();
}

void TfmProgress::SetCancelText(const QString &text)
{
    btnCancel->setText(text);
}

void TfmProgress::SetCanCancel(bool value)
{
    FCanCancel = value;
    pnlCancel->setVisible(value);
    setFixedHeight(value ? CancellableHeight : PlainHeight);
}

bool TfmProgress::IsMarquee() const
{
    return pbProgress->maximum() == 0 && pbProgress->minimum() == 0;
}

// Switching to the busy range resets the bar if its position was above 0, so the old position does
// not return with 0..100; set it again afterwards.
void TfmProgress::SetIsMarquee(bool marquee)
{
    // A range of 0..0 is Qt's busy indicator.
    if (marquee)
        pbProgress->setRange(0, 0);
    else
        pbProgress->setRange(0, 100);
}

void TfmProgress::SetCanceled(bool value)
{
    // A repeated cancel stops here, so the handler runs once for each change from false to true.
    if (value == FCanceled)
        return;
    // The flag and the button change before the handler runs: a handler that asks Canceled() gets
    // true, and one that cancels again returns at once.
    FCanceled = value;
    if (value) {
        btnCancel->setText(CancellingCaption);
        btnCancel->setEnabled(false);
        // At most one of the two handlers is set, because each SetOnCancel overload clears the
        // other. The closure takes the view as its argument, so it is skipped when no helper is
        // set.
        if (FOnCancelClosure) {
            if (FHelper)
                FOnCancelClosure(*FHelper);
        } else if (FOnCancelMethod) {
            FOnCancelMethod(*this);
        }
    } else {
        btnCancel->setText(CancelCaption);
        btnCancel->setEnabled(FCanCancel);
    }
}

void TfmProgress::SetOnCancel(TMethodHandler handler)
{
    FOnCancelMethod = std::move(handler);
    FOnCancelClosure = nullptr;
}

void TfmProgress::SetOnCancel(TProgressCancelCallback handler)
{
    FOnCancelClosure = std::move(handler);
    FOnCancelMethod = nullptr;
}

void TfmProgress::showEvent(QShowEvent *event)
{
    // Each showing is a new run; the button's caption is ShowProgress's business.
    FCanceled = false;
    QFrame::showEvent(event);
}

void TfmProgress::sbCloseClick()
{
    SetCanceled(true);
}

// ---- the view

TProgressView::TProgressView(QWidget *host, int height, TProgressCancelCallback onCancel)
{
    FView = new TfmProgress;
    // Decides who owns the window: with no host the view creates one and must delete it, otherwise
    // the window stays the caller's.
    FFormOwner = host == nullptr;
    if (host) {
        FForm = host;
        FView->setParent(host);
    } else {
        auto *form = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        // Closing the window must only hide it, since the view goes on using it for the next run.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(form);
        layout->setContentsMargins(0, 0, 0, 0);
        FView->setParent(form);
        layout->addWidget(FView);
        form->resize(FView->width(), FView->height());
        FForm = form;
    }
    if (height > 0)
        FView->setFixedHeight(height);
    FView->SetHelper(this);
    if (onCancel)
        FView->SetOnCancel(std::move(onCancel));
    // An explicit hide keeps the frame from appearing together with its parent; it stays hidden
    // until something calls show() on it.
    FView->hide();
}

TProgressView::~TProgressView()
{
    // The timeout lambda captures this view and has no context object, so deleting the timer is
    // what stops further ticks. Deleting null is harmless when no countdown runs.
    delete FTimer;
    // The frame may already be gone if its parent was destroyed first; the QPointer is then null.
    if (FView)
        FView->SetHelper(nullptr);
    if (FFormOwner)
        delete FForm.data();
    else
        delete FView.data();
}

QString TProgressView::GetHint() const
{
    return FView->Hint();
}

void TProgressView::SetHint(const QString &hint)
{
    FView->SetHint(hint);
    ProcessPending();
}

int TProgressView::GetProgress() const
{
    return FView->Progress();
}

void TProgressView::SetProgress(int position)
{
    FView->SetProgress(position);
    ProcessPending();
}

bool TProgressView::GetCanceled() const
{
    return FView->Canceled();
}

void TProgressView::Cancel()
{
    FView->SetCanceled(true);
}

void TProgressView::ShowProgress(const QString &title, const QString &hint, int position)
{
    FView->SetCaption(title);
    FView->SetHint(hint);
    FView->SetProgress(position);
    FView->ShowProgress(title, hint, position);
    FView->repaint();
    if (!FFormOwner) {
        // Centres the frame on the host: a 420x100 frame on a 1000x600 host goes to (290, 250).
        FView->move((FForm->width() - FView->width()) / 2, (FForm->height() - FView->height()) / 2);
        FForm->setVisible(true);
    } else if (!FForm->isVisible()) {
        // The frame's height may have changed since the window was made, so the size is taken over
        // before centring. A window that is already visible keeps its place.
        FForm->resize(FView->width(), FView->height());
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            FForm->move(area.center() - QPoint(FForm->width() / 2, FForm->height() / 2));
        }
        FForm->show();
    }
    ProcessPending();
}

void TProgressView::ShowCountdown(const QString &title, const QString &hint, TProgressTimerCallback onTick, int seconds)
{
    // A countdown started while another runs keeps the existing timer and replaces only the
    // seconds and the callback.
    if (!FTimer) {
        FTimer = new QTimer;
        FTimer->setInterval(CountdownTickMs.load());
        QObject::connect(FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer->start();
    }
    // With 3 seconds the callback sees 2, 1 and 0 as remaining time, and the timer goes after the
    // last. With 0 it is still called once, seeing -1.
    FRemainTime = seconds;
    FTimerCallback = std::move(onTick);
    ShowProgress(title, hint, 0);
}

void TProgressView::Tick()
{
    // The callback may update the view and so process events; with the timer stopped, a slow
    // callback cannot be entered again by the next tick.
    FTimer->stop();
    --FRemainTime;
    // The timer goes or restarts even when the handler raises.
    struct TAfterTick {
        TProgressView *view;
        ~TAfterTick()
        {
            // Runs after the callback and reads the time afresh, so a callback that starts a new
            // countdown keeps the timer going. The view must still exist at this point.
            if (view->FRemainTime < 1) {
                // This runs inside the timer's own timeout signal, so deletion waits for the event
                // loop. Clearing the pointer makes the next ShowCountdown create a new timer.
                view->FTimer->deleteLater();
                view->FTimer = nullptr;
            } else {
                view->FTimer->start();
            }
        }
    } after{this};
    if (FTimerCallback)
        FTimerCallback(*this);
}

void TProgressView::Hide()
{
    // Only a window of the view's own is hidden; on a caller's window just the frame disappears.
    if (FFormOwner)
        FForm->hide();
    else
        FView->HideProgress();
}

void TProgressView::UpdateProgress(int position, const QString &hint)
{
    // An empty hint means "keep the present one"; SetHint with an empty string is the way to clear
    // it.
    if (!hint.isEmpty())
        SetHint(hint);
    SetProgress(position);
}

void TProgressView::SetFlags(TProgressFlags flags)
{
    if (flags == FFlags)
        return;
    FFlags = flags;
    FView->SetCanCancel(flags & ProgressFlag(TProgressFlag::pfCancelable));
    FView->SetIsMarquee(!(flags & ProgressFlag(TProgressFlag::pfProgress)));
    // Removing the cancel row takes the frame from 100 to 70 pixels, and the view's own window has
    // to follow; its width stays.
    if (FFormOwner)
        FForm->resize(FForm->width(), FView->height());
}

QImage TProgressView::GetIcon() const
{
    // Returns the icon as scaled by SetIcon, not the image that was passed in.
    return FView->imgIcon->pixmap().toImage();
}

void TProgressView::SetIcon(const QImage &icon)
{
    // Fits the image into the 16x16 label without distortion: a 64x32 image becomes 16x8.
    FView->imgIcon->setPixmap(QPixmap::fromImage(icon).scaled(FView->imgIcon->size(), Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation));
}

bool TProgressView::GetIsMarquee() const
{
    return FView->IsMarquee();
}

void TProgressView::SetIsMarquee(bool marquee)
{
    FView->SetIsMarquee(marquee);
}

QString TProgressView::GetCaption() const
{
    return FView->Caption();
}

void TProgressView::SetCaption(const QString &caption)
{
    FView->SetCaption(caption);
}

void TProgressView::Dock(QWidget *site, TProgressDock side)
{
    if (!site)
        return;
    FView->setParent(site);
    // In a box layout the side chooses only the position: first for Top and Left, last for the
    // others. Client also gets the stretch that lets it take spare room.
    if (auto *box = qobject_cast<QBoxLayout *>(site->layout())) {
        if (side == TProgressDock::Top || side == TProgressDock::Left)
            box->insertWidget(0, FView);
        else
            box->addWidget(FView, side == TProgressDock::Client ? 1 : 0);
    } else {
        // Without a box layout the frame is placed once and does not follow later resizes of the
        // site. For Bottom, a 100-pixel-high frame on an 800x600 site gets y = 500 and width 800.
        const QRect area = site->rect();
        switch (side) {
        case TProgressDock::Top: FView->setGeometry(0, 0, area.width(), FView->height()); break;
        case TProgressDock::Bottom:
            FView->setGeometry(0, area.height() - FView->height(), area.width(), FView->height());
            break;
        case TProgressDock::Left: FView->setGeometry(0, 0, FView->width(), area.height()); break;
        case TProgressDock::Right:
            FView->setGeometry(area.width() - FView->width(), 0, FView->width(), area.height());
            break;
        case TProgressDock::Client: FView->setGeometry(area); break;
        }
    }
    // QWidget::setParent hides the widget, even if it was visible before, so it has to be shown
    // again.
    FView->show();
}

void TProgressView::SetCountdownTickMs(int ms)
{
    // Zero or a negative length falls back to 1000 ms.
    CountdownTickMs = ms > 0 ? ms : 1000;
}

IProgressViewPtr CreateWidgetProgressView(QWidget *host, int height, TProgressCancelCallback onCancel)
{
    return std::make_shared<TProgressView>(host, height, std::move(onCancel));
}

void RegisterProgressViews()
{
    RegisterProgressViewFactory([](QWidget *host, int height, TProgressCancelCallback onCancel) -> IProgressViewPtr {
        // Widgets live on the GUI thread; a worker that asks gets a view that shows nothing.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return std::make_shared<TPlainProgressView>(std::move(onCancel));
        return CreateWidgetProgressView(host, height, std::move(onCancel));
    });
}
