/*
 * Keeps a local library of report templates, in which a table row holds name and code and a file
 * in the kind's folder holds the content, and fills it from imported files or from the server. The
 * list controller works on the current row, checks the user's right before each change and reloads
 * afterwards; the server controller lists remote entries and downloads one by its row. Several
 * rows may share a code, so a file is removed only once no row names it. Both controllers hold
 * their page by reference and depend on its being one of the three static instances.
 */
#include "settings/report_template_list.h"

#include "orders/pipeline/pipeline_prompts.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString TemplateListTag = QStringLiteral("报表模板");

// EShopException carries its text as a QString, which is taken directly; for other exceptions
// what() is read as UTF-8.
QString ErrorText(const std::exception &e)
{
    if (const auto *shop = dynamic_cast<const EShopException *>(&e))
        return shop->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

// Pages are told apart by address, so pass on this reference and never a copy. The last two values
// are Imports and NeedsOrder; this is the one page whose designer needs an order.
const TReportTemplatePage &TReportTemplatePage::Invoice()
{
    static const TReportTemplatePage page{&TReportTemplateKind::Invoice(), QStringLiteral("发货单模板"),
                                          QStringLiteral("云端在线发货单模板库"), QStringLiteral("template/invoice/"), true, true};
    return page;
}

const TReportTemplatePage &TReportTemplatePage::Purchase()
{
    static const TReportTemplatePage page{&TReportTemplateKind::Purchase(), QStringLiteral("拿货单模板"),
                                          QStringLiteral("云端在线拿货单模板库"), QStringLiteral("template/purchase/"), true, false};
    return page;
}

const TReportTemplatePage &TReportTemplatePage::Sale()
{
    static const TReportTemplatePage page{&TReportTemplateKind::Sale(), QStringLiteral("销售单模板"),
                                          QStringLiteral("云端在线销售统计模板库"), QStringLiteral("template/SaleCount/"), false, false};
    return page;
}

TReportTemplateListController::TReportTemplateListController(const TReportTemplatePage &page, IPipelinePrompts &prompts,
                                                             TDbConnection *connection)
    : FPage(page), FPrompts(prompts), FApi(*page.Kind, connection)
{
}

// Reads the rows again and keeps the selection by Id, since positions shift when rows come or go.
// If the former row is gone the first one becomes current, and an empty list gives -1.
void TReportTemplateListController::Reload()
{
    const qint64 key = FCurrent >= 0 && FCurrent < FRows.size() ? FRows[FCurrent].Id : 0;
    FRows = FApi.Rows();
    FCurrent = FRows.isEmpty() ? -1 : 0;
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Id == key)
            FCurrent = i;
}

bool TReportTemplateListController::CheckRight()
{
    if (TGlobalApi::HasRight(TRight::templateEdt))
        return true;
    FPrompts.Inform(QString::fromUtf8(NoRightMessage));
    return false;
}

// The list is read again once the opener returns, so templates added by then show up.
void TReportTemplateListController::Add()
{
    if (!CheckRight())
        return;
    if (FOpeners.Library)
        FOpeners.Library();
    Reload();
}

// The right is checked before the row, so a user without it is told so even with nothing selected.
// Pages that need no order pass group 0 to the designer. True means the checks passed, even when
// no designer is set.
bool TReportTemplateListController::Edit()
{
    if (!CheckRight() || FCurrent < 0 || FCurrent >= FRows.size())
        return false;
    qint64 group = 0;
    if (FPage.NeedsOrder) {
        group = FOpeners.CurrentGroup ? FOpeners.CurrentGroup() : 0;
        if (group <= 0) {
            FPrompts.Inform(QStringLiteral("编辑模板需要选中一个订单才可,因为不选中订单无法预览,请选中一个订单再编辑模板"));
            return false;
        }
    }
    const QString file = TemplateFilePath(FPage.Kind->Folder, FRows[FCurrent].Code);
    if (FOpeners.Designer)
        FOpeners.Designer(file, group);
    return true;
}

bool TReportTemplateListController::Delete()
{
    if (!CheckRight() || FCurrent < 0 || FCurrent >= FRows.size())
        return false;
    if (!FPrompts.Ask(QStringLiteral("提示"), QStringLiteral("是否确定删除此模板")))
        return false;
    const TReportTemplateRow row = FRows[FCurrent];
    // The row goes before its code is counted, so a count of 0 means that no other row uses the
    // file. Counting first would include this row and the file would never be removed.
    try {
        FApi.DeleteById(row.Id);
    } catch (const std::exception &e) {
        // The list shows what the table holds now rather than an error about a row another PC removed.
        TLog::Warning(TemplateListTag, QStringLiteral("删除模板 %1 失败：%2").arg(row.Name, ErrorText(e)));
        Reload();
        return false;
    }
    // The file goes with the last row that names it; a code that cannot name a file has none.
    if (IsTemplateCode(row.Code) && FApi.CountByCode(row.Code) == 0)
        QFile::remove(TemplateFilePath(FPage.Kind->Folder, row.Code));
    Reload();
    return true;
}

// The regular expression drops codes that merely contain the prefix, and the numbers are compared
// as numbers: "DaoRu2", "DaoRu10" and "DaoRuX" give "DaoRu11". With no match the first code is
// "DaoRu1".
QString TReportTemplateListController::NextImportCode()
{
    static const QRegularExpression numbered(QStringLiteral("^DaoRu(\\d+)$"));
    qint64 largest = 0;
    for (const QString &code : FApi.CodesContaining(ImportPrefix)) {
        const QRegularExpressionMatch match = numbered.match(code);
        if (match.hasMatch())
            largest = qMax(largest, match.captured(1).toLongLong());
    }
    return ImportPrefix + QString::number(largest + 1);
}

// The content is read and checked before the table is touched, so an unreadable or rejected file
// leaves no row behind. The reload keeps the former selection rather than moving to the imported
// template.
bool TReportTemplateListController::Import(const QString &fileName)
{
    if (!CheckRight())
        return false;
    if (fileName.isEmpty()) {
        FPrompts.Inform(QStringLiteral("导入失败"));
        return false;
    }
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly)) {
        FPrompts.Inform(QStringLiteral("导入失败：无法打开文件 %1：%2").arg(fileName, source.errorString()));
        return false;
    }
    const QByteArray bytes = source.readAll();
    try {
        TTemplateStore::CheckReportTemplate(bytes, fileName);
    } catch (const EShopException &e) {
        FPrompts.Inform(QStringLiteral("导入失败：") + e.Message());
        return false;
    }
    const QString code = NextImportCode();
    // Drops the last four characters, a dot and a three-letter extension: "list.fr3" becomes
    // "list". qMin is needed because chopped() must not be asked for more characters than the name
    // has.
    const QString name = QFileInfo(fileName).fileName().chopped(qMin<qsizetype>(4, QFileInfo(fileName).fileName().size()));
    FApi.Insert(code, name);
    const QString target = TemplateFilePath(FPage.Kind->Folder, code);
    // A file picked from the template folder may already be the target, and is then not written
    // over itself. Case is ignored because Windows paths differing only in case name the same
    // file.
    if (QFileInfo(target).absoluteFilePath().compare(QFileInfo(fileName).absoluteFilePath(), Qt::CaseInsensitive) != 0)
        TTemplateStore::Save(FPage.Kind->Folder, code, bytes);
    FPrompts.Inform(QStringLiteral("导入成功"));
    Reload();
    return true;
}

TServerTemplateController::TServerTemplateController(const TReportTemplatePage &page, IPipelinePrompts &prompts,
                                                     TDbConnection *connection)
    : FPage(page), FPrompts(prompts), FApi(*page.Kind, connection)
{
}

// The list is fetched in pages. onPage is captured by reference, so it may be called only until
// this method returns.
void TServerTemplateController::List(const TTemplateStore::TPageRead &onPage)
{
    const TReportTemplatePage *page = &FPage;
    FEntries = TTemplateStore::ListServerTemplates(
        [page](int number, int size) {
            TVlmHelper &helper = TVlmHelper::GetCurrent();
            // The address decides which server call is made; a page that is neither of these two
            // instances reads the packing-list templates.
            if (page == &TReportTemplatePage::Purchase())
                return helper.GetPurchaseTemplates(number, size);
            if (page == &TReportTemplatePage::Sale())
                return helper.GetSaleTemplates(number, size);
            return helper.GetInvoiceTemplates(number, size);
        },
        [this, &onPage](const QList<TServerTemplateEntry> &entries) {
            // Stored before onPage runs, so that a row index seen by the callback already fits
            // Entries() and Download.
            FEntries = entries;
            if (onPage)
                onPage(entries);
        });
}

// A row outside the list, such as -1 for no selection, returns false with no message. The file is
// fetched before the table changes, so a failed download leaves the rows as they were.
bool TServerTemplateController::Download(int row)
{
    if (row < 0 || row >= FEntries.size())
        return false;
    const TServerTemplateEntry entry = FEntries[row];
    try {
        TTemplateStore::DownloadReportTemplate(FPage.StorePath, FPage.Kind->Folder, entry.Code);
    } catch (const EShopException &e) {
        FPrompts.Inform(e.Message());
        return false;
    }
    if (!FApi.CheckExistByName(entry.Name)) {
        FApi.Insert(entry.Code, entry.Name);
    } else {
        // The name already listed now prints the template just downloaded: its row takes the new code,
        // and a file no row names any more goes.
        const QString old = FApi.CodeByName(entry.Name);
        // With an equal code the row is already right and the download has just renewed its file.
        // Otherwise the row is updated before the old code is counted: if "A" moves from code x1
        // to x2, the file of x1 goes only when no other row still names x1.
        if (old != entry.Code) {
            FApi.UpdateCodeByName(entry.Name, entry.Code);
            if (IsTemplateCode(old) && FApi.CountByCode(old) == 0)
                QFile::remove(TemplateFilePath(FPage.Kind->Folder, old));
            TLog::Info(TemplateListTag, QStringLiteral("模板 %1 已改用编码 %2（原 %3）").arg(entry.Name, entry.Code, old));
        }
    }
    FApi.MyRefreshTable(true);
    FPrompts.Inform(Downloaded);
    return true;
}
