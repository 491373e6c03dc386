/*
 * Shows one order line at a time in a borderless black window and leaves the moves and the texts
 * to the controller. A key or an arrow button ends in PressKey, which moves the controller and
 * then has Synchronize copy its texts into the labels and try the picture. While the picture has
 * not arrived, TryPlacePicture shows the loading text and keeps a 50 ms timer running; the timer
 * and the main window's picture signal both lead back to it until the placing succeeds. The
 * controller keeps references to the two grid models and the picture, so these must outlive the
 * window.
 */
#include "orders/workspace/views/order_image_viewer_form.h"

#include "orders/workspace/views/goods_picture.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *ViewerLabel(QWidget *parent, const char *name, Qt::Alignment align)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(align | Qt::AlignVCenter);
    // Receiver and item texts are data: as plain text, a "<" or "&" in them is shown as it stands
    // instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton *ViewerArrow(QWidget *parent, const char *name, const QString &glyph, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(glyph);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    // The keys belong to the window, never to a button that kept the focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TfrmOrderImageViewer::TfrmOrderImageViewer(TGridModel &trades, TGridModel &lines, TGoodsPicture &picture, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FController(trades, lines, picture)
{
    setObjectName(QStringLiteral("frmOrderImageViewer"));
    setWindowTitle(TOrderImageViewerController::Caption);
    // The # selectors match the object names set in this constructor, so renaming one of these
    // widgets there loses its black background.
    setStyleSheet(QStringLiteral("#frmOrderImageViewer, #sbPicture, #pnlPictureBox { background: black; }"
                                 "QLabel { color: white; font-size: 14pt; }"
                                 "QToolButton { color: white; font-size: 20pt; border: none; padding: 4px 12px; }"
                                 "QToolButton:hover { color: #ffcc00; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);

    auto *top = new QHBoxLayout;
    QToolButton *prior = ViewerArrow(this, "btnPriorItem", QStringLiteral("◀"), QStringLiteral("上一商品"));
    QToolButton *next = ViewerArrow(this, "btnNextItem", QStringLiteral("▶"), QStringLiteral("下一商品"));
    QToolButton *close = ViewerArrow(this, "btnClose", QStringLiteral("✕"), QStringLiteral("关闭"));
    lblReceiver = ViewerLabel(this, "lblReceiver", Qt::AlignLeft);
    lblItem = ViewerLabel(this, "lblItem", Qt::AlignHCenter);
    lblQuantity = ViewerLabel(this, "lblQuantity", Qt::AlignRight);
    top->addWidget(prior);
    top->addWidget(lblReceiver, 2);
    top->addWidget(lblItem, 5);
    top->addWidget(lblQuantity, 2);
    top->addWidget(next);
    top->addWidget(close);
    layout->addLayout(top);

    sbPicture = new QScrollArea(this);
    sbPicture->setObjectName(QStringLiteral("sbPicture"));
    sbPicture->setFrameShape(QFrame::NoFrame);
    sbPicture->setFocusPolicy(Qt::NoFocus);
    // The box stretches to fill the viewport but never shrinks below its minimum size, which
    // TryPlacePicture sets to the picture's size; a larger picture therefore brings scroll bars.
    sbPicture->setWidgetResizable(true);
    // Created without a parent because setWidget below takes ownership. It has no layout: the
    // picture and the loading text are positioned by hand inside it.
    FBox = new QWidget;
    FBox->setObjectName(QStringLiteral("pnlPictureBox"));
    imgPicture = new QLabel(FBox);
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    imgPicture->hide();
    lblLoading = new QLabel(TOrderImageViewerController::LoadingText, FBox);
    lblLoading->setObjectName(QStringLiteral("lblLoading"));
    lblLoading->setAlignment(Qt::AlignCenter);
    sbPicture->setWidget(FBox);
    FBox->installEventFilter(this);
    layout->addWidget(sbPicture, 1);

    auto *bottom = new QHBoxLayout;
    lblPosition = ViewerLabel(this, "lblPosition", Qt::AlignLeft);
    lblOrderNo = ViewerLabel(this, "lblOrderNo", Qt::AlignHCenter);
    QLabel *hint = ViewerLabel(this, "lblHint", Qt::AlignRight);
    hint->setText(TOrderImageViewerController::Hint);
    bottom->addWidget(lblPosition, 3);
    bottom->addWidget(lblOrderNo, 2);
    bottom->addWidget(hint, 3);
    layout->addLayout(bottom);

    // The arrows send the same key codes as the keyboard, so there is a single path for moving.
    connect(prior, &QToolButton::clicked, this, [this] { PressKey(Qt::Key_Left); });
    connect(next, &QToolButton::clicked, this, [this] { PressKey(Qt::Key_Right); });
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    // While the picture is on its way the window looks again whenever the program is idle; it also looks
    // as soon as the main window's picture changes.
    FIdle.setInterval(50);
    connect(&FIdle, &QTimer::timeout, this, &TfrmOrderImageViewer::TryPlacePicture);
    connect(&picture, &TGoodsPicture::Changed, this, [this] {
        // Once a picture is placed, the text is hidden and the timer stopped, so a later change is
        // ignored until the next Synchronize. The timer is asked too because isVisible() is false
        // for a label whose window is hidden.
        if (lblLoading->isVisible() || FIdle.isActive())
            TryPlacePicture();
    });

    // The work area of the monitor the main window is on.
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->availableGeometry());
}

void TfrmOrderImageViewer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Queued, so it runs from the event loop after the show event has returned: TryPlacePicture
    // measures the viewport, which should have its final size by then. Showing the window again
    // reads the current line afresh.
    QMetaObject::invokeMethod(this, &TfrmOrderImageViewer::Synchronize, Qt::QueuedConnection);
}

void TfrmOrderImageViewer::Synchronize()
{
    FController.Sync();
    lblReceiver->setText(FController.Receiver());
    lblItem->setText(FController.Item());
    lblQuantity->setText(FController.Quantity());
    lblPosition->setText(FController.Position());
    lblOrderNo->setText(FController.OrderNumber());
    // The former picture goes first, so it never stands under the new line's labels while the new
    // one loads.
    imgPicture->clear();
    imgPicture->hide();
    // The controller reports "nothing to show" through its text. No picture will come for such a
    // line, so the timer is stopped here instead of being started by TryPlacePicture.
    if (FController.Loading() == TOrderImageViewerController::NothingText) {
        FIdle.stop();
        lblLoading->setText(FController.Loading());
        lblLoading->show();
        CentreLoading();
        return;
    }
    TryPlacePicture();
}

void TfrmOrderImageViewer::TryPlacePicture()
{
    const QSize box = sbPicture->viewport()->size();
    if (FController.PlacePicture(box)) {
        FIdle.stop();
        const QImage &picture = FController.Picture();
        // With a viewport of 1000 x 600 and a picture of 1600 x 500, the box becomes 1600 wide and
        // scrolls sideways, while its height still fills the viewport.
        FBox->setMinimumSize(picture.size());
        imgPicture->setPixmap(QPixmap::fromImage(picture));
        imgPicture->setGeometry(FController.PictureRect());
        imgPicture->show();
        lblLoading->hide();
        return;
    }
    lblLoading->setText(FController.Loading());
    lblLoading->show();
    CentreLoading();
    // Starting a running timer would begin its interval again, so it is left to its beat when the
    // call came from the timer or the picture signal.
    if (!FIdle.isActive())
        FIdle.start();
}

void TfrmOrderImageViewer::CentreLoading()
{
    // The size must follow the new text before the position is worked out from it: a label 200
    // wide in a box 1000 wide lands at x = 400.
    lblLoading->adjustSize();
    lblLoading->move((FBox->width() - lblLoading->width()) / 2, (FBox->height() - lblLoading->height()) / 2);
}

void TfrmOrderImageViewer::PressKey(int key)
{
    // The result is not needed: a key without a move still refreshes the window for the current
    // line.
    FController.KeyPressed(key);
    Synchronize();
}

bool TfrmOrderImageViewer::event(QEvent *event)
{
    // The window sees every key first, the arrows and the page keys included.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape is left to QDialog, which closes the window. Any other key ends here, so Enter
        // and Tab do not get QDialog's usual handling.
        if (key->key() == Qt::Key_Escape)
            return QDialog::event(event);
        PressKey(key->key());
        return true;
    }
    // Accepting the override tells Qt that the window wants the key as an ordinary key press, not
    // as a shortcut that happens to use the same key.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    return QDialog::event(event);
}

bool TfrmOrderImageViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The loading text has no layout to keep it in the middle, so it is moved on every resize of
    // the box. The event itself still goes on to the box.
    if (watched == FBox && event->type() == QEvent::Resize)
        CentreLoading();
    return QDialog::eventFilter(watched, event);
}
