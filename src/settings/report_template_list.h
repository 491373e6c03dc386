// report_template_list.h — the settings centre's pages "发货单模板", "拿货单模板" and "销售单模板" (the local
// libraries of packing-list, purchase-list and sales-count templates: listed, designed, deleted, imported
// from a file as "DaoRu"+n) and the three template library windows' work (the vendor's templates listed
// page by page, one downloaded into the local library).
#pragma once

#include "data/templates/report_template_api.h"
#include "print_engine/templates/template_store.h"

#include <QList>
#include <QString>

#include <functional>

class IPipelinePrompts;
class TDbConnection;

// What a page and its library window differ in besides the table.
struct TReportTemplatePage {
    const TReportTemplateKind *Kind;
    QString Caption;        // "发货单模板"
    QString LibraryCaption; // "云端在线发货单模板库"
    QString StorePath;      // "template/invoice/"
    bool Imports;           // "导入" is offered
    bool NeedsOrder;        // designing needs the main window's current order

    static const TReportTemplatePage &Invoice();
    static const TReportTemplatePage &Purchase();
    static const TReportTemplatePage &Sale();
};

class TReportTemplateListController {
public:
    static inline const QString ImportPrefix = QStringLiteral("DaoRu");

    struct TOpeners {
        std::function<void()> Library;
        std::function<qint64()> CurrentGroup;
        std::function<void(const QString &file, qint64 group)> Designer;
    };

    TReportTemplateListController(const TReportTemplatePage &page, IPipelinePrompts &prompts, TDbConnection *connection = nullptr);
    void SetOpeners(TOpeners openers) { FOpeners = std::move(openers); }
    const TReportTemplatePage &Page() const { return FPage; }

    void Reload();
    const QList<TReportTemplateRow> &Rows() const { return FRows; }
    int Current() const { return FCurrent; }
    void SetCurrent(int row) { FCurrent = row; }

    void Add();
    bool Edit();
    bool Delete();
    // "导入" of a picked file (empty: the dialog was cancelled).
    bool Import(const QString &fileName);
    // The next import code: "DaoRu" + (the largest number of the codes "DaoRu<n>" + 1).
    QString NextImportCode();

private:
    bool CheckRight();

    const TReportTemplatePage &FPage;
    IPipelinePrompts &FPrompts;
    TReportTemplateTableApi FApi;
    TOpeners FOpeners;
    QList<TReportTemplateRow> FRows;
    int FCurrent = -1;
};

// The template library window's work: the server's list and the download of a row.
class TServerTemplateController {
public:
    static inline const QString Downloaded = QStringLiteral("下载到本地模板库中成功");

    TServerTemplateController(const TReportTemplatePage &page, IPipelinePrompts &prompts, TDbConnection *connection = nullptr);

    // "显示所有模板" (and every activation); onPage sees the rows filled so far after each page.
    void List(const TTemplateStore::TPageRead &onPage = {});
    const QList<TServerTemplateEntry> &Entries() const { return FEntries; }
    // "下载到本地" of the entry at row; false (after telling why) when it failed.
    bool Download(int row);

private:
    const TReportTemplatePage &FPage;
    IPipelinePrompts &FPrompts;
    TReportTemplateTableApi FApi;
    QList<TServerTemplateEntry> FEntries;
};
