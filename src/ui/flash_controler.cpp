/*
 * Flashes controls by switching their look on a shared timer and shows one shared hint label
 * beside a control. Flash records a control's original look in a helper and starts the timer; each
 * Step toggles every helper and counts it down. Spent, cancelled and destroyed controls all leave
 * through Remove, which restores the look and, after the last helper, stops the timer and hides
 * the hint.
 */
#include "ui/flash_controler.h"

#include "runtime/clock.h"
#include "ui/image_button.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

TFlashControler &TFlashControler::Instance()
{
    // Parented to the application when there is one, so it goes down with it; otherwise it has no
    // parent.
    static TFlashControler *instance = [] {
        auto *controler = new TFlashControler();
        if (QCoreApplication::instance())
            controler->setParent(QCoreApplication::instance());
        return controler;
    }();
    return *instance;
}

TFlashControler::TFlashControler()
{
    FTimer.setInterval(LoopMs);
    connect(&FTimer, &QTimer::timeout, this, &TFlashControler::Step);
}

void TFlashControler::Flash(QWidget *control, const QString &hint, int toggles)
{
    if (!control)
        return;
    // A control already flashing keeps its helper. A new one made during a red phase would save
    // red as the original palette.
    auto found = std::find_if(FHelpers.begin(), FHelpers.end(), [control](const THelper &h) { return h.Control == control; });
    if (found == FHelpers.end()) {
        THelper helper;
        helper.Control = control;
        helper.Palette = control->palette();
        helper.AutoFill = control->autoFillBackground();
        FHelpers.push_back(helper);
        found = FHelpers.end() - 1;
        connect(control, &QObject::destroyed, this, [this](QObject *gone) { Forget(gone); });
    }
    found->Remaining = toggles;
    if (!hint.isEmpty())
        ActivateHint(control, hint);
    if (!FTimer.isActive())
        FTimer.start();
}

void TFlashControler::Cancel(QWidget *control)
{
    // Walks backwards because Remove erases from the vector and shifts the later entries down.
    for (std::size_t i = FHelpers.size(); i-- > 0;)
        if (FHelpers[i].Control == control)
            Remove(i);
}

bool TFlashControler::IsFlashing(const QWidget *control) const { return Remaining(control) > 0; }

int TFlashControler::Remaining(const QWidget *control) const
{
    for (const THelper &helper : FHelpers)
        if (helper.Control == control)
            return helper.Remaining;
    return 0;
}

void TFlashControler::Toggle(THelper &helper)
{
    QWidget *control = helper.Control;
    if (!control)
        return;
    helper.Red = !helper.Red;
    if (auto *button = qobject_cast<TImageButton *>(control)) {
        button->SetFixedSelected(helper.Red);
        return;
    }
    if (helper.Red) {
        // Starts from the saved palette, not the current one, so other colour roles keep their
        // original values.
        QPalette red = helper.Palette;
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            red.setColor(role, QColor(255, 0, 0));
        control->setAutoFillBackground(true);
        control->setPalette(red);
    } else {
        control->setPalette(helper.Palette);
        control->setAutoFillBackground(helper.AutoFill);
    }
    control->update();
}

void TFlashControler::Restore(THelper &helper)
{
    QWidget *control = helper.Control;
    if (!control)
        return;
    if (auto *button = qobject_cast<TImageButton *>(control)) {
        button->SetFixedSelected(false);
        return;
    }
    control->setPalette(helper.Palette);
    control->setAutoFillBackground(helper.AutoFill);
    control->update();
}

void TFlashControler::Remove(std::size_t index)
{
    // The look must be put back before the erase, as the saved palette goes with the helper.
    Restore(FHelpers[index]);
    FHelpers.erase(FHelpers.begin() + std::ptrdiff_t(index));
    // The hint can end here before its own pause: 10 toggles at 200 ms take 2000 ms, less than the
    // default 2500.
    if (FHelpers.empty()) {
        FTimer.stop();
        CancelHint();
    }
}

void TFlashControler::Forget(QObject *gone)
{
    // The control is half destroyed: nothing of it is restored.
    for (std::size_t i = FHelpers.size(); i-- > 0;) {
        // Qt clears a QPointer before it emits destroyed, so the null test normally finds the
        // helper.
        if (FHelpers[i].Control.data() == gone || !FHelpers[i].Control) {
            // With a null pointer Restore returns at once and Remove just drops the entry.
            FHelpers[i].Control.clear();
            Remove(i);
        }
    }
}

void TFlashControler::Step()
{
    for (std::size_t i = FHelpers.size(); i-- > 0;) {
        Toggle(FHelpers[i]);
        // A count of 0 or less still gives one toggle before removal. An odd count ends on red,
        // which Restore undoes. Forever is a countdown from INT_MAX, over 13 years at 200 ms a
        // step.
        if (--FHelpers[i].Remaining <= 0)
            Remove(i);
    }
    if (HintShown() && (HintHidePause < 0 ? false : TClock::Current().Ticks() - FHintShownAt >= HintHidePause))
        CancelHint();
}

void TFlashControler::ActivateHint(QWidget *control, const QString &hint)
{
    if (!FHint) {
        FHint = new QLabel();
        FHint->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        FHint->setStyleSheet(QStringLiteral("QLabel { color: red; background: #FFFFE1; border: 1px solid gray; padding: 3px; }"));
        FHint->setWordWrap(true);
        // The label has no parent widget, so its deletion is tied to the controller here.
        connect(this, &QObject::destroyed, FHint, &QObject::deleteLater);
    }
    // There is one label for all controls: a later hint replaces the text and place of an earlier
    // one and restarts its time.
    FHint->setText(hint);
    QScreen *screen = control->screen() ? control->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // The width limit has to precede adjustSize, which wraps the text within it to find the
    // height.
    FHint->setMaximumWidth(area.width());
    FHint->adjustSize();
    QPoint at = control->mapToGlobal(QPoint(0, control->height()));
    const QPoint top = control->mapToGlobal(QPoint(0, 0));
    // Goes above the control if it would cross the bottom edge and fits there. With the area's
    // bottom at 1079, a control from 1036 to 1060 and a hint 30 high, 1090 is too low, so the hint
    // moves to 1006.
    if (at.y() + FHint->height() > area.bottom() && top.y() - FHint->height() >= area.top())
        at.setY(top.y() - FHint->height());
    FHint->move(at);
    FHint->show();
    FHintShownAt = TClock::Current().Ticks();
}

void TFlashControler::CancelHint()
{
    if (FHint)
        FHint->hide();
}

bool TFlashControler::HintShown() const { return FHint && FHint->isVisible(); }

void FlashControl(QWidget *control, const QString &hint, int toggles)
{
    TFlashControler::Instance().Flash(control, hint, toggles);
}

void CancelFlashControl(QWidget *control) { TFlashControler::Instance().Cancel(control); }
