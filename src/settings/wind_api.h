// wind_api.h — the desktop helpers: the program's desktop entry ("Velmora软件"), the computer's host name
// and its local IP address.
#pragma once

#include <QString>

class TWindApi {
public:
    // Writes "Velmora软件.desktop" into desktopFolder (the user's desktop when empty): the program file with
    // "--data-dir <dataFolder>" (the running data folder when empty) and no other argument as its command,
    // its folder as the working folder, its icon, the maker's name as the comment.
    static QString CreateLinkFile(const QString &programFile, const QString &desktopFolder = QString(),
                                  const QString &dataFolder = QString());
    static QString GetComputerName();
    static QString GetComputerIp();
};
