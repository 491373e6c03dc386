// advert_strip.h — the vendor's sliding adverts of a window (the sign-in window, the shop list): the
// advert list of a category, each picture through the local file cache, the slide-in animation with
// each advert's easing and a pause between slides, stepping back and forth, and the click that opens an
// advert's page. TAdvertStripController holds it; TAdvertStrip draws it.
#pragma once

#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QLabel;
class TfrmSliderNav;

struct TAdImage {
    QString target;
    QString image;
    QEasingCurve::Type easing = QEasingCurve::Linear;
    QPixmap picture;  // null until it arrived
};

class TAdvertStripController : public QObject {
    Q_OBJECT
public:
    TAdvertStripController(const QString &category, int pauseMs, QObject *parent = nullptr);

    // "quadratic" ... "bounce"; any other name is linear.
    static QEasingCurve::Type EasingOf(const QString &name);

    // Asks the server for the category's adverts (asynchronous; the reply is handled on the GUI thread).
    void Request();
    const QList<TAdImage> &Adverts() const { return FAdverts; }
    int Current() const { return FCurrent; }
    void Next();
    void Previous();
    // The strip's width: the animation moves a picture's left edge from -width to 0.
    void SetWidth(int width);
    QVariantAnimation &Animation() { return FAnimation; }
    // A click on advert index: its target opened when it is a web page.
    void Click(int index);

    std::function<void(const QString &url)> openUrl;

signals:
    void Changed();
    void PictureArrived(int index);

private:
    void LoadPicture(int index);
    void Arrived(int index, const QByteArray &bytes);
    void CycleEnded();
    void Restart();

    QString FCategory;
    int FPauseMs;
    QList<TAdImage> FAdverts;
    int FCurrent = 0;
    int FWidth = 0;
    QVariantAnimation FAnimation;
};

// The strip itself: the placeholder until pictures arrive, then the current picture sliding in.
class TAdvertStrip : public QWidget {
    Q_OBJECT
public:
    TAdvertStrip(const QString &category, int pauseMs, const QString &placeholder, QWidget *parent = nullptr);
    ~TAdvertStrip() override;
    TAdvertStripController &Controller() { return *FController; }
    // Hides the navigation window (the owner is closing).
    void HideNavigation();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    void Place(int left);

    TAdvertStripController *FController = nullptr;
    QLabel *FPlaceholder = nullptr;
    QLabel *FPicture = nullptr;
    TfrmSliderNav *FNavigation = nullptr;
};
