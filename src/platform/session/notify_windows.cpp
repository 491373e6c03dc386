/*
 * Places a window on a three-by-three grid that runs down each column, left to right, so 0 to 2
 * are the left edge and 4 is the centre.
 */
#include "platform/session/notify_windows.h"

QPoint PlaceNotifyWindow(int position, int width, int height, int left, int top, int right, int bottom)
{
    // Bounds 0 to 1920 and a width of 300 give (0 + 1920 - 300) / 2 = 810.
    const int middleX = (left + right - width) / 2;
    const int middleY = (top + bottom - height) / 2;
    switch (position) {
    case 0: return {left, top};
    case 1: return {left, middleY};
    case 2: return {left, bottom - height};
    case 3: return {middleX, top};
    case 4: return {middleX, middleY};
    case 5: return {middleX, bottom - height};
    case 6: return {right - width, top};
    case 7: return {right - width, middleY};
    default: return {right - width, bottom - height};
    }
}
