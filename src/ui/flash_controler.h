// flash_controler.h — drawing the user's eye to a control: it flashes red (an image button toggles its
// selected look) for a number of toggles, optionally with a red hint under it. One animation drives every
// flashing control; a control flashed again keeps its one helper with a new count and hint.
#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <climits>
#include <vector>

class QLabel;
class QWidget;

class TFlashControler : public QObject {
    Q_OBJECT
public:
    static constexpr int LoopMs = 200;  // 0.1 s run and 0.1 s pause: one toggle per loop
    static constexpr int Forever = INT_MAX;

    static TFlashControler &Instance();

    void Flash(QWidget *control, const QString &hint, int toggles);
    void Cancel(QWidget *control);
    // The red hint at the control's bottom-left corner (above it when there is no room below).
    void ActivateHint(QWidget *control, const QString &hint);
    void CancelHint();

    // One loop of the animation: every helper toggles once, spent ones end, an old hint goes.
    void Step();

    bool IsFlashing(const QWidget *control) const;
    int Remaining(const QWidget *control) const;
    int HelperCount() const { return int(FHelpers.size()); }
    bool Running() const { return FTimer.isActive(); }
    bool HintShown() const;
    QLabel *HintWindow() const { return FHint; }
    // How long a hint stays, in milliseconds of the runtime clock (negative: until the flashing ends).
    int HintHidePause = 2500;

private:
    TFlashControler();
    struct THelper {
        QPointer<QWidget> Control;
        QPalette Palette;
        bool AutoFill = false;
        bool Red = false;
        int Remaining = 0;
    };
    void Toggle(THelper &helper);
    void Restore(THelper &helper);
    void Remove(std::size_t index);
    void Forget(QObject *gone);

    std::vector<THelper> FHelpers;
    QTimer FTimer;
    QLabel *FHint = nullptr;
    qint64 FHintShownAt = 0;
};

// Makes control flash for toggles toggles (TFlashControler::Forever: until cancelled), showing hint.
void FlashControl(QWidget *control, const QString &hint = QString(), int toggles = 10);
void CancelFlashControl(QWidget *control);
