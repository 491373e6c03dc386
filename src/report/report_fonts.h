// report_fonts.h — the fonts reports print with: the CJK faces of fonts-noto-cjk, registered explicitly,
// stand for the Windows faces templates name (黑体, 宋体, 微软雅黑 …), so that a page looks the same on
// every machine.
#pragma once

#include <QFont>
#include <QString>

// Registers the CJK font files once (any thread); false when none could be found.
bool EnsureReportFonts();
// The installed family for a family a template names ("黑体" → the Noto Sans CJK face).
QString ReportFontFamily(const QString &family);
// A font for printing: the mapped family at a point size, hinting off so that text measures alike at
// every resolution.
QFont ReportFont(const QString &family, double pointSize, bool bold = false, bool italic = false);
