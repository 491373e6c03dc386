// window_position.h — the main window's bounds kept across restarts: the member "Positions" of the local
// settings ("WindowState" 0 normal, 1 minimised, 2 maximised, "Left", "Top", "Right", "Bottom") written at
// close and read at the next start into a normal window of at least 1024 × 700 inside the usable area.
#pragma once

#include "runtime/json.h"

#include <QRect>

class TWindowPosition {
public:
    static constexpr int MinWidth = 1024;
    static constexpr int MinHeight = 700;
    static inline const QString SettingsKey = QStringLiteral("Positions");

    // The bounds to open with: the work area without saved positions; the work area within the usable
    // area when the window was maximised or minimised; else the saved rectangle, at least the minimum
    // size, moved (cut where the area is smaller) so that it lies inside the usable area.
    static QRect Restore(const TJson &positions, const QRect &workArea, const QRect &usableArea);
    // The "Positions" object for a window with these bounds and state (0, 1 or 2).
    static TJson Save(const QRect &bounds, int windowState);
};
