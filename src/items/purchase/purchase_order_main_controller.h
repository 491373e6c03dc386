// purchase_order_main_controller.h — the pick-up list "拿货单统计": the lines of the orders the user selected
// in the main window, with the stock data of the catalogue, grouped by the columns the user switched on
// (kept in setup.ini [PrintTopPurchaseOrder]), printed through a purchase template or saved as a workbook.
#pragma once

#include "data/stock/purchase_order_api.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IItemPrompts;
class QStandardItemModel;
class TDbConnection;
class TReportEngine;
class TGridExportController;
class TPrintApi;

class TPurchaseOrderController {
public:
    static inline const QString Caption = QStringLiteral("拿货单统计");
    static inline const QString Section = QStringLiteral("PrintTopPurchaseOrder");
    static inline const QString Building = QStringLiteral("数据整理生成中,请耐心等待.....");
    static inline const QString NoColumns = QStringLiteral("请选择参与统计的字段");
    static inline const QString NoTemplate = QStringLiteral("请选择拿货单模板");
    static inline const QString DataSetName = QStringLiteral("拿货单");

    TPurchaseOrderController(TDbConnection &db, IItemPrompts &prompts, const QString &iniFile = QString(),
                             const QString &userId = QString());
    ~TPurchaseOrderController();

    // The switches as stored, in the table's order.
    QList<bool> Switches() const;
    // A click on a switch: stored, then the grid built again.
    void SetSwitch(int index, bool on);

    // The window's show: the user's list built again from the selected orders, then the grid. A database
    // error is shown and leaves the list empty. progress gets the lines done and their number.
    int Build(const std::function<void(int done, int total)> &progress = {});
    // The grid over the user's list; false (with "请选择参与统计的字段") when no column is grouped.
    bool BuildGrid();
    QStandardItemModel &Grid() { return *FGrid; }

    // The purchase templates by name; the shipped one while the seller has none.
    QStringList TemplateNames();
    // The layout key of the grid under a template: each template keeps its own columns.
    static QString GridAlias(const QString &templateName);
    // "打印拿货单": the template loaded with the grid's rows as "拿货单" and the print functions; false (with
    // "请选择拿货单模板") without a template name.
    bool PrepareReport(TReportEngine &engine, const QString &templateName);
    // "导出Excel" through the export's dialogs.
    bool Export(TGridExportController &exporter);

private:
    TDbConnection &FDb;
    IItemPrompts &FPrompts;
    QString FIniFile;
    QString FUserId;
    std::unique_ptr<QStandardItemModel> FGrid;
    // The print functions the prepared report calls; kept as long as the report may print.
    std::unique_ptr<TPrintApi> FPrint;
};
