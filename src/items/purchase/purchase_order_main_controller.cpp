/*
 * Turns the orders a user selected into a pick-up list and keeps it as an in-memory grid for
 * display, printing and export. Build has the data layer prepare the user's list, then BuildGrid
 * queries it grouped by the switches stored in the ini file. A changed switch repeats only the
 * second step. The report and the export read the grid model and not the database, so they contain
 * what the last BuildGrid left there.
 */
#include "items/purchase/purchase_order_main_controller.h"

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/templates/report_template_api.h"
#include "items/item_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "print_engine/data/print_api.h"
#include "report/report_data_set.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "runtime/log.h"
#include "ui/grid_columns.h"
#include "ui/grid_export.h"

#include <QCryptographicHash>
#include <QStandardItemModel>

namespace {

const QString PurchaseTag = QStringLiteral("拿货单");

}  // namespace

TPurchaseOrderController::TPurchaseOrderController(TDbConnection &db, IItemPrompts &prompts, const QString &iniFile,
                                                   const QString &userId)
    : FDb(db), FPrompts(prompts), FIniFile(iniFile), FUserId(userId.isEmpty() ? TableApiSession::CurrentUserId() : userId),
      FGrid(std::make_unique<QStandardItemModel>())
{
}

// Defined here because the header only forward-declares the types held by its unique_ptr members,
// and deleting them needs the full definitions.
TPurchaseOrderController::~TPurchaseOrderController() = default;

QList<bool> TPurchaseOrderController::Switches() const
{
    const TIniApi ini(FIniFile.isEmpty() ? TIniApi::SetupFileName() : FIniFile);
    QList<bool> on;
    for (const TPurchaseSwitch &column : TPurchaseOrderApi::Switches())
        on << ini.ReadBool(Section, column.Key, false);
    return on;
}

// The index counts in the order of TPurchaseOrderApi::Switches(), and one outside that table is
// ignored. Only BuildGrid follows, since a switch changes the grouping and not the user's list.
void TPurchaseOrderController::SetSwitch(int index, bool on)
{
    if (index < 0 || index >= TPurchaseOrderApi::Switches().size())
        return;
    TIniApi ini(FIniFile.isEmpty() ? TIniApi::SetupFileName() : FIniFile);
    ini.WriteBool(Section, TPurchaseOrderApi::Switches().at(index).Key, on);
    BuildGrid();
}

int TPurchaseOrderController::Build(const std::function<void(int done, int total)> &progress)
{
    // Emptied first, so rows of an earlier build are gone even if BuildGrid stops for lack of
    // columns.
    FGrid->clear();
    int rows = 0;
    try {
        rows = TPurchaseOrderApi(&FDb).Build(FUserId, progress);
    } catch (const std::exception &e) {
        // A shop exception carries its own text; others only offer what(), read here as UTF-8.
        // Either way rows stays 0 and BuildGrid below still runs.
        const QString text = dynamic_cast<const EShopException *>(&e) ? static_cast<const EShopException &>(e).Message()
                                                                       : QString::fromUtf8(e.what());
        TLog::Error(PurchaseTag, QStringLiteral("拿货单生成失败：") + text);
        FPrompts.Inform(text);
    }
    BuildGrid();
    return rows;
}

bool TPurchaseOrderController::BuildGrid()
{
    const QString sql = TPurchaseOrderApi::GridSql(Switches());
    // This return comes before the grid is cleared, so a grid already on show keeps its rows when
    // the last switch is turned off.
    if (sql.isEmpty()) {
        FPrompts.Inform(NoColumns);
        return false;
    }
    FGrid->clear();
    TAqApi q(FDb);
    q.SetSql(sql).Bind(":uid", FUserId).Open();
    const QStringList titles = q.Data().FieldNames();
    FGrid->setColumnCount(int(titles.size()));
    FGrid->setHorizontalHeaderLabels(titles);
    QList<bool> numbers;
    // Compared with the field names of the result, so these must equal the titles GridSql gives
    // its columns. Values stored as doubles sort as numbers, 9 before 10, and an empty one turns
    // into 0.
    static const QStringList numberTitles = QStringLiteral("商品单价,平均进价,最近进价,平均售价,最近售价,目前库存,商品重量,商品体积,实付金额,数量统计").split(u',');
    for (const QString &title : titles)
        numbers << numberTitles.contains(title);
    for (; !q.Eof(); q.Next()) {
        QList<QStandardItem *> row;
        for (int column = 0; column < titles.size(); ++column) {
            QVariant value = q.Data().Field(column).Value();
            // Decimals come as text from PostgreSQL: numbers on both backends.
            if (numbers.at(column))
                value = value.toDouble();
            auto *item = new QStandardItem;
            item->setData(value, Qt::EditRole);
            item->setEditable(false);
            item->setTextAlignment(Qt::AlignCenter);
            row << item;
        }
        FGrid->appendRow(row);
    }
    return true;
}

QStringList TPurchaseOrderController::TemplateNames()
{
    const QString names = TPurchaseTemplateApi(&FDb).GetPurchaseNameListStr();
    if (!names.isEmpty())
        return names.split(u',');
    // Without stored templates the names come from the shipped files: the part after the first
    // slash, cut at its first dot. A file "pick.v2.xml" in the folder would be listed as "pick".
    QStringList shipped;
    for (const QString &file : DefaultReportTemplates())
        if (file.startsWith(QLatin1String(PurchaseTemplateFolder) + u'/'))
            shipped << file.section(u'/', 1).section(u'.', 0, 0);
    return shipped;
}

QString TPurchaseOrderController::GridAlias(const QString &templateName)
{
    return QStringLiteral("PurchaseOrderShowDbg_")
           + QString::fromLatin1(QCryptographicHash::hash(templateName.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

bool TPurchaseOrderController::PrepareReport(TReportEngine &engine, const QString &templateName)
{
    const QString name = templateName.trimmed();
    if (name.isEmpty()) {
        FPrompts.Inform(NoTemplate);
        return false;
    }
    QString code = TPurchaseTemplateApi(&FDb).GetPurchaseCodeByName(name);
    // A name without a stored code serves as the code itself, which suits the shipped templates,
    // whose names TemplateNames took from the file names.
    if (code.isEmpty())
        code = name;
    TReportRows rows;
    for (int column = 0; column < FGrid->columnCount(); ++column)
        rows.Columns << FGrid->headerData(column, Qt::Horizontal).toString();
    // Rows are read in the model's present order, so a sort made in the view carries over to the
    // print. BuildGrid puts an item in every cell, which the unchecked item() call relies on.
    for (int row = 0; row < FGrid->rowCount(); ++row) {
        QVariantList values;
        for (int column = 0; column < FGrid->columnCount(); ++column)
            values << FGrid->item(row, column)->data(Qt::EditRole);
        rows.Values << values;
    }
    // A missing file leaves an empty report, as the preview then shows.
    engine.LoadFromFile(ReportTemplateFile(QLatin1String(PurchaseTemplateFolder), code));
    engine.ClearVariables();
    engine.ClearDataSets();
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(DataSetName, rows));
    FPrint = std::make_unique<TPrintApi>(&FDb);
    FPrint->RegisterFunctions(engine);
    engine.Prepare(false);
    return true;
}

bool TPurchaseOrderController::Export(TGridExportController &exporter)
{
    return exporter.Export(*FGrid, ModelColumns(*FGrid));
}
