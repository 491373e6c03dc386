/*
 * Copies the templates built into the program as Qt resources to the template folder on disk.
 * Listing, reading and copying share one relative name, "<folder>/<code>.fr3", so the disk tree
 * mirrors the resource tree. A target that exists is skipped, so a repeated install only fills
 * gaps.
 */
#include "report/report_templates.h"

#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

namespace {

// The closing slash matters: cutting this prefix off a found path leaves the relative name, and
// putting it back finds the resource again.
const QString ResourceRoot = QStringLiteral(":/templates/");

} // namespace

QString ReportTemplateFile(const QString &folder, const QString &code)
{
    return QDir(TAppPaths::TemplateDir()).filePath(folder + '/' + code + QStringLiteral(".fr3"));
}

QStringList DefaultReportTemplates()
{
    QStringList names;
    QDirIterator it(ResourceRoot, {QStringLiteral("*.fr3")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(ResourceRoot.size());
    names.sort();
    return names;
}

QByteArray DefaultReportTemplate(const QString &relativeName)
{
    QFile file(ResourceRoot + relativeName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int InstallDefaultReportTemplates()
{
    int copied = 0;
    const QDir root(TAppPaths::TemplateDir());
    for (const QString &name : DefaultReportTemplates()) {
        const QString target = root.filePath(name);
        if (QFile::exists(target))
            continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QSaveFile puts the target in place only on commit, so a failed write leaves no partial
        // file that the exists check would skip next time.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(DefaultReportTemplate(name)) < 0 || !file.commit()) {
            TLog::Error(QStringLiteral("报表"), QStringLiteral("无法写入默认模板 %1").arg(target));
            continue;
        }
        ++copied;
    }
    return copied;
}

int StartReportEngine()
{
    return InstallDefaultReportTemplates();
}
