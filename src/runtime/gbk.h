// gbk.h — the Chinese code pages GBK and GB18030 to and from QString, through glibc's iconv.
#pragma once

#include <QByteArray>
#include <QString>

// A character that GBK cannot hold becomes "?", as the Windows ANSI conversion does.
QByteArray ToGbk(const QString &text);
// A byte sequence that is not GBK becomes U+FFFD.
QString FromGbk(const QByteArray &bytes);
// GB18030 holds every Unicode character.
QByteArray ToGb18030(const QString &text);
QString FromGb18030(const QByteArray &bytes);
