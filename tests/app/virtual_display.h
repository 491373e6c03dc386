// virtual_display.h — an X server of a run's own (Xvfb on a display number it picks itself), for the one
// run whose windows must draw as on a seller's screen: the web engine's pages show there under the xcb
// platform, where the offscreen platform of the other runs draws none of them.
#pragma once

#include <QProcess>
#include <QString>

class TVirtualDisplay {
public:
    TVirtualDisplay() = default;
    ~TVirtualDisplay();
    TVirtualDisplay(const TVirtualDisplay &) = delete;
    TVirtualDisplay &operator=(const TVirtualDisplay &) = delete;

    // Starts the server with one screen of width × height; false where Xvfb is missing or does not start.
    bool Start(int width, int height);
    // The display's name for DISPLAY (":N"); empty before a start.
    QString Name() const { return FName; }

private:
    QProcess FServer;
    QString FName;
};
