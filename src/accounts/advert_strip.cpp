/*
 * Shows adverts that slide in one after another over a placeholder. The controller fetches the
 * list, loads each picture from the disk cache or over HTTP, and runs the cycle: slide, pause,
 * next advert. The strip draws what the controller reports through Changed and the animation's
 * values, and hands its width and clicks back. The arrow window steps the same controller. With
 * two or more adverts the cycle starts when the first picture arrives.
 */
#include "accounts/advert_strip.h"

#include "accounts/account_text.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/app_paths.h"
#include "runtime/crypto.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

namespace {


QString CacheFile(const QString &url)
{
    // Hashing the address gives a valid file name whatever characters it holds, and a separate
    // file for each picture address.
    return QDir(TAppPaths::CacheDir()).filePath(QStringLiteral("ad_") + QString::fromLatin1(Md5(url.toUtf8()).toHex()));
}

} // namespace

// The small window over the strip with the two arrows.
class TfrmSliderNav : public QWidget {
public:
    // A top-level window without a parent, so Qt does not delete it with the strip; the strip's
    // destructor does. It keeps a reference to the controller and must go before it.
    explicit TfrmSliderNav(TAdvertStripController &controller)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FController(controller)
    {
        setWindowOpacity(100.0 / 255.0);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        FLeft = Arrow(QStringLiteral("◀"));
        FRight = Arrow(QStringLiteral("▶"));
        layout->addWidget(FLeft);
        layout->addStretch();
        layout->addWidget(FRight);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The labels do not handle the mouse themselves, so their clicks arrive here in this
        // window's coordinates.
        if (FLeft->geometry().contains(event->pos()))
            FController.Previous();
        else if (FRight->geometry().contains(event->pos()))
            FController.Next();
    }
    void leaveEvent(QEvent *) override { hide(); }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ActivationChange && !isActiveWindow())
            hide();
        QWidget::changeEvent(event);
    }

private:
    QLabel *Arrow(const QString &glyph)
    {
        auto *label = new QLabel(glyph, this);
        label->setFixedWidth(32);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("QLabel{background:#fff8dc;} QLabel:hover{background:yellow;}"));
        return label;
    }

    TAdvertStripController &FController;
    QLabel *FLeft = nullptr;
    QLabel *FRight = nullptr;
};

TAdvertStripController::TAdvertStripController(const QString &category, int pauseMs, QObject *parent)
    : QObject(parent), FCategory(category), FPauseMs(pauseMs)
{
    openUrl = [](const QString &url) { PostOpenUrl(url); };
    FAnimation.setDuration(1000);
    // The value is the picture's left edge. It runs from minus the strip's width, set in SetWidth
    // and Restart, to 0, so the picture enters from the left.
    FAnimation.setEndValue(0);
    connect(&FAnimation, &QVariantAnimation::finished, this, &TAdvertStripController::CycleEnded);
}

QEasingCurve::Type TAdvertStripController::EasingOf(const QString &name)
{
    static const QList<QPair<QString, QEasingCurve::Type>> kinds = {
        {QStringLiteral("quadratic"), QEasingCurve::InOutQuad},   {QStringLiteral("cubic"), QEasingCurve::InOutCubic},
        {QStringLiteral("quartic"), QEasingCurve::InOutQuart},    {QStringLiteral("quintic"), QEasingCurve::InOutQuint},
        {QStringLiteral("sinusoidal"), QEasingCurve::InOutSine},  {QStringLiteral("exponential"), QEasingCurve::InOutExpo},
        {QStringLiteral("circular"), QEasingCurve::InOutCirc},    {QStringLiteral("elastic"), QEasingCurve::OutElastic},
        {QStringLiteral("back"), QEasingCurve::OutBack},          {QStringLiteral("bounce"), QEasingCurve::OutBounce},
    };
    for (const auto &[text, kind] : kinds)
        if (name.compare(text, Qt::CaseInsensitive) == 0)
            return kind;
    // "linear" and unknown names both end here.
    return QEasingCurve::Linear;
}

void TAdvertStripController::Request()
{
    // The controller may be destroyed before the reply comes; the guarded pointer is then null and
    // the reply is dropped.
    QPointer<TAdvertStripController> self(this);
    TVlmHelper::GetCurrent().GetAds(FCategory, [self](const IVlmResponsePtr &reply) {
        if (!self || !reply || !reply->GetSuccess())
            return;
        const TJson data = reply->GetData();
        self->FAdverts.clear();
        for (int i = 0; i < data.Count(); ++i) {
            TAdImage advert;
            advert.target = data[i].ValueByName("target");
            advert.image = data[i].ValueByName("image");
            advert.easing = EasingOf(data[i].ValueByName("interpolation", QStringLiteral("linear")));
            self->FAdverts << advert;
        }
        emit self->Changed();
        // Loading waits until the list is complete: a cached picture calls Arrived at once, and
        // that needs the final number of adverts to decide whether to start the cycle.
        for (int i = 0; i < self->FAdverts.size(); ++i)
            self->LoadPicture(i);
    });
}

void TAdvertStripController::LoadPicture(int index)
{
    const QString url = FAdverts[index].image;
    // The advert keeps its place in the list without a picture, so indexes still match.
    if (!TAccountText::IsWebUrl(url))
        return;
    QFile cached(CacheFile(url));
    // A cached picture is used without asking the server again.
    if (cached.open(QIODevice::ReadOnly)) {
        Arrived(index, cached.readAll());
        return;
    }
    THttpRequest request;
    request.method = "GET";
    request.url = url;
    QPointer<TAdvertStripController> self(this);
    THttpPool::Shared().SendAsync(request, [self, index, url](const THttpReply &reply) {
        if (reply.status != 200)
            return;
        const QByteArray bytes = reply.body;
        // Moves the rest to the application's thread, where widgets and pixmaps may be touched.
        // The application is the context object because the controller may be gone by then; the
        // lambda checks that first, and then that the index still belongs to the same address,
        // since a newer list may have replaced this one.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, index, url, bytes] {
                // The window may be gone by now: the picture is dropped then.
                if (!self || index >= self->FAdverts.size() || self->FAdverts[index].image != url)
                    return;
                QDir().mkpath(TAppPaths::CacheDir());
                QFile file(CacheFile(url));
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(bytes);
                self->Arrived(index, bytes);
            },
            Qt::QueuedConnection);
    });
}

void TAdvertStripController::Arrived(int index, const QByteArray &bytes)
{
    QPixmap picture;
    if (!picture.loadFromData(bytes))
        return;
    // Must be worked out before the new picture is stored, or it would never be true.
    const bool first = std::none_of(FAdverts.cbegin(), FAdverts.cend(), [](const TAdImage &a) { return !a.picture.isNull(); });
    FAdverts[index].picture = picture;
    emit PictureArrived(index);
    // The cycle begins with whichever picture arrives first: if that is index 2, the rotation
    // starts there. A single advert is shown by Changed alone, without sliding.
    if (first && FAdverts.size() > 1) {
        FCurrent = index;
        Restart();
    }
    emit Changed();
}

void TAdvertStripController::SetWidth(int width)
{
    FWidth = width;
    FAnimation.setStartValue(-width);
}

void TAdvertStripController::Restart()
{
    // Stopping early does not emit finished, so a manual step does not run CycleEnded for the
    // slide it cuts short.
    FAnimation.stop();
    FAnimation.setStartValue(-FWidth);
    // FCurrent must be a valid index whenever the list is not empty.
    FAnimation.setEasingCurve(FAdverts.isEmpty() ? QEasingCurve::Linear : FAdverts[FCurrent].easing);
    FAnimation.start();
    emit Changed();
}

void TAdvertStripController::CycleEnded()
{
    // A lone advert has no successor, so the cycle ends here.
    if (FAdverts.size() < 2)
        return;
    // The pause, then the next advert slides in.
    QPointer<TAdvertStripController> self(this);
    // Next calls Restart, whose finished signal leads back here; that loop keeps the strip moving,
    // one advert every 1000 ms plus the pause.
    QTimer::singleShot(FPauseMs, this, [self] {
        if (self)
            self->Next();
    });
}

void TAdvertStripController::Next()
{
    if (FAdverts.isEmpty())
        return;
    // The empty check above also prevents a remainder by zero. With 3 adverts, index 2 is followed
    // by 0.
    FCurrent = (FCurrent + 1) % int(FAdverts.size());
    Restart();
}

void TAdvertStripController::Previous()
{
    if (FAdverts.isEmpty())
        return;
    // The size is added first so that the remainder cannot be negative: from 0 of 3, (0 + 3 - 1) %
    // 3 = 2.
    FCurrent = (FCurrent + int(FAdverts.size()) - 1) % int(FAdverts.size());
    Restart();
}

void TAdvertStripController::Click(int index)
{
    // Also covers a click before the list has arrived, when index 0 does not exist yet.
    if (index < 0 || index >= FAdverts.size())
        return;
    const QString target = FAdverts[index].target.trimmed();
    // The target comes from the server, so only http and https addresses with a host are opened.
    if (!target.isEmpty() && TAccountText::IsWebUrl(target))
        openUrl(target);
}

TAdvertStrip::TAdvertStrip(const QString &category, int pauseMs, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
{
    FController = new TAdvertStripController(category, pauseMs, this);
    FPlaceholder = new QLabel(placeholder, this);
    FPlaceholder->setAlignment(Qt::AlignCenter);
    FPlaceholder->setStyleSheet(QStringLiteral("background:#1f5fa8;color:white;font-size:28px;"));
    FPicture = new QLabel(this);
    FPicture->hide();
    FNavigation = new TfrmSliderNav(*FController);
    connect(&FController->Animation(), &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        Place(value.toInt());
    });
    connect(FController, &TAdvertStripController::Changed, this, [this] {
        const QList<TAdImage> &adverts = FController->Adverts();
        const int current = FController->Current();
        // While the current advert has no picture yet, the label keeps showing the previous one,
        // or stays hidden over the placeholder if there was none.
        if (current < adverts.size() && !adverts[current].picture.isNull()) {
            FPicture->setPixmap(adverts[current].picture.scaledToWidth(width(), Qt::SmoothTransformation));
            FPicture->show();
            FPicture->raise();
        }
    });
    // Comes last, so the signals are connected before any reply can change the list.
    FController->Request();
}

TAdvertStrip::~TAdvertStrip()
{
    // Runs before QWidget deletes the child controller, so the arrow window never outlives the
    // object it refers to.
    delete FNavigation;
}

void TAdvertStrip::HideNavigation()
{
    FNavigation->hide();
}

void TAdvertStrip::Place(int left)
{
    // Easing curves that overshoot, such as "back", push left past 0 for a moment: at 110% of a
    // 300 pixel slide it is 30.
    FPicture->setGeometry(left, 0, width(), height());
}

void TAdvertStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FPlaceholder->setGeometry(rect());
    FPicture->setGeometry(rect());
    // The slide's start depends on the width, so the controller must learn of each resize.
    FController->SetWidth(width());
}

void TAdvertStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        FController->Click(FController->Current());
    QWidget::mouseReleaseEvent(event);
}

void TAdvertStrip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (FController->Adverts().isEmpty())
        return;
    // The arrow window is top-level and needs screen coordinates; it is placed anew on each entry
    // because the strip may have moved.
    FNavigation->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), size()));
    FNavigation->show();
}
