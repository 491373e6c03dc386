/*
 * Converts between the window's rectangle and its saved JSON form, without touching the window or
 * the settings. Save and Restore agree on exclusive right and bottom edges, so a normal window
 * comes back unchanged unless it has to be enlarged, shrunk or moved.
 */
#include "orders/workspace/main/window_position.h"

#include <algorithm>

QRect TWindowPosition::Restore(const TJson &positions, const QRect &workArea, const QRect &usableArea)
{
    if (!positions.IsObject())
        return workArea;
    // The saved edges are ignored for any state other than 0.
    if (positions.IntByPath(QStringLiteral("WindowState"), 0) != 0)
        return workArea.intersected(usableArea);

    // Right and Bottom are exclusive edges (left + width), as they were written.
    int left = int(positions.IntByPath(QStringLiteral("Left"), workArea.left()));
    int top = int(positions.IntByPath(QStringLiteral("Top"), workArea.top()));
    int right = int(positions.IntByPath(QStringLiteral("Right"), workArea.left() + workArea.width()));
    int bottom = int(positions.IntByPath(QStringLiteral("Bottom"), workArea.top() + workArea.height()));
    // Swapped edges are put in order first, so the width and height below cannot be negative.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    // The minimum is applied before the cap, so the area wins: a saved width of 600 becomes 1024,
    // then 800 on an area 800 wide.
    int width = std::max(right - left, MinWidth);
    int height = std::max(bottom - top, MinHeight);

    // Inside the usable area: moved back where it sticks out, cut only where the area is smaller.
    width = std::min(width, usableArea.width());
    height = std::min(height, usableArea.height());
    const int areaRight = usableArea.left() + usableArea.width();
    const int areaBottom = usableArea.top() + usableArea.height();
    // With an area from 0 to 1920, left 1500 and width 1024 would end at 2524, so left becomes
    // 896.
    if (left + width > areaRight)
        left = areaRight - width;
    if (top + height > areaBottom)
        top = areaBottom - height;
    left = std::max(left, std::max(0, usableArea.left()));
    top = std::max(top, std::max(0, usableArea.top()));
    return QRect(left, top, width, height);
}

TJson TWindowPosition::Save(const QRect &bounds, int windowState)
{
    TJson positions = TJson::Object();
    positions.Add(QStringLiteral("WindowState"), TJson(qint64(windowState)));
    positions.Add(QStringLiteral("Left"), TJson(qint64(bounds.left())));
    positions.Add(QStringLiteral("Top"), TJson(qint64(bounds.top())));
    // QRect::right() is left + width - 1, hence the sum for the exclusive edge.
    positions.Add(QStringLiteral("Right"), TJson(qint64(bounds.left() + bounds.width())));
    positions.Add(QStringLiteral("Bottom"), TJson(qint64(bounds.top() + bounds.height())));
    return positions;
}
