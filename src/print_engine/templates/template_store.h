// template_store.h — the one road of print templates between the vendor's template library and the
// template folders: a template code checked before it names a file, the file of a code inside its folder,
// the server's template lists read page by page, a template fetched from the template store (primary
// address, then the mirror), checked to be our own report format, and saved in place. The template lists
// of the settings centre and the template library windows use it; nothing else builds a template path
// from a code.
#pragma once

#include "platform/session/vlm_helper.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A code that may name a file: 1 to 100 characters of letters (any script), digits, "_", "-" and ".",
// not beginning with "." and without "..". Codes from the server and the database are checked with it.
bool IsTemplateCode(const QString &code);
// Template/<folder>/<code><extension> in the data folder; an unfit code raises EShopException
// "模板编码不合法：…" so that no code names a file outside the template folders.
QString TemplateFilePath(const QString &folder, const QString &code, const QString &extension = QStringLiteral(".fr3"));

struct TServerTemplateEntry {
    int Number = 0;   // 1-based running number over all pages
    QString Name;
    QString Code;
};

class TTemplateStore {
public:
    static constexpr int PageSize = 100;
    using TFetchPage = std::function<IVlmResponsePtr(int page, int pageSize)>;
    using TPageRead = std::function<void(const QList<TServerTemplateEntry> &entries)>;

    // Pages of PageSize from page 1 until a page with fewer entries or a reply without "templateList";
    // after each page onPage sees every entry read so far. Entries whose code is unfit are left out (and
    // logged). A failed call ends the listing like a missing list.
    static QList<TServerTemplateEntry> ListServerTemplates(const TFetchPage &fetch, const TPageRead &onPage = {});

    // The courier templates' library: pages of PageSize from page 1 until a page without entries (the data
    // is the array itself or an object whose "templateList" is); onPage(page) is told before each request.
    // Entries whose code is unfit are left out (and logged); a failed call raises its error, the entries
    // read so far handed to onItems first.
    using TItemsRead = std::function<void(const TJson &item)>;
    static void ListServerItems(const TFetchPage &fetch, const TItemsRead &onItem, const std::function<void(int page)> &onPage = {});

    // The two base addresses of the template store ("Template.Store.Mirrors" of config.settings, an
    // array of URLs ending in "/"; the vendor's two hosts by default).
    static QStringList Mirrors();
    // GETs base + storePath + code + extension from each base in turn; the first success answers, the
    // last failure is raised.
    static QByteArray Fetch(const QString &storePath, const QString &code, const QString &extension = QStringLiteral(".fr3"));
    // Raises EShopException unless bytes are a report template of our own format.
    static void CheckReportTemplate(const QByteArray &bytes, const QString &name);
    // Writes bytes as folder's file of the code (replacing one of that name, atomically); returns its path.
    static QString Save(const QString &folder, const QString &code, const QByteArray &bytes,
                        const QString &extension = QStringLiteral(".fr3"));
    // Fetch, check and save: the report template of code from the store into folder.
    static QString DownloadReportTemplate(const QString &storePath, const QString &folder, const QString &code);
    // The files of code with these extensions (".png", ".fr3") from the first base address that serves
    // them without an error: a 404 leaves a file out, another failure moves on to the next address (the
    // last one's failure is raised). A report template of another format or a picture that is none is
    // refused (raised) and nothing is saved. Returns the paths saved.
    static QStringList DownloadFiles(const QString &storePath, const QString &folder, const QString &code,
                                     const QStringList &extensions);
};
