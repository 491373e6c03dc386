/*
 * Registers the Noto CJK font files with Qt once per process and builds the print fonts from them.
 * The families that templates name are reduced to one serif and one sans face, and ReportFont
 * makes sure of the registration before it builds a font.
 */
#include "report/report_fonts.h"

#include "runtime/log.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>

#include <mutex>

namespace {

QString SansFamily = QStringLiteral("Noto Sans CJK SC");
QString SerifFamily = QStringLiteral("Noto Serif CJK SC");
// Written only inside the call_once below, so a reader that has passed it sees the final value.
// One registered file is enough to set it.
bool FontsFound = false;

} // namespace

bool EnsureReportFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList folders{QStringLiteral("/usr/share/fonts/opentype/noto"), QStringLiteral("/usr/share/fonts/noto-cjk")};
        for (const char *file : {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", "NotoSerifCJK-Regular.ttc", "NotoSerifCJK-Bold.ttc"}) {
            for (const QString &folder : folders) {
                const QString path = QDir(folder).filePath(QLatin1String(file));
                if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0) {
                    FontsFound = true;
                    // Leaves only the folder loop: each file is taken from the first folder where
                    // it loads.
                    break;
                }
            }
        }
        if (!FontsFound)
            TLog::Warning(QStringLiteral("报表"), QStringLiteral("未找到 Noto CJK 字体（fonts-noto-cjk），中文可能无法正常打印"));
    });
    return FontsFound;
}

QString ReportFontFamily(const QString &family)
{
    static const QStringList serif{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("新宋体"),
                                   QStringLiteral("NSimSun"), QStringLiteral("仿宋"), QStringLiteral("FangSong"),
                                   QStringLiteral("楷体"), QStringLiteral("KaiTi"), QStringLiteral("Times New Roman"),
                                   QStringLiteral("serif")};
    // Whole names are compared, without case; a family not in the list, an empty one included,
    // prints in the sans face.
    for (const QString &name : serif)
        if (family.compare(name, Qt::CaseInsensitive) == 0)
            return SerifFamily;
    return SansFamily;
}

QFont ReportFont(const QString &family, double pointSize, bool bold, bool italic)
{
    EnsureReportFonts();
    QFont font(ReportFontFamily(family));
    // Qt needs a size above 0, so zero or negative sizes become 9 points.
    font.setPointSizeF(pointSize > 0 ? pointSize : 9);
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without merging, Qt does not fetch a missing glyph from some other installed font, which
    // would make the page depend on the machine.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoFontMerging));
    font.setKerning(true);
    return font;
}
