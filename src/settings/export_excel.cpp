/*
 * Exports the orders locked by the current user to a spreadsheet file in three stages. Staging
 * copies those orders, with or without their lines, into top_export_excel under the user's ID; the
 * grid is then a grouped query over these rows for the columns saved in the ini file. An export
 * stages on demand, asks for a verification code, writes what the grid holds and finally logs and
 * announces the exported orders. Column labels tie the stages together: they are the SQL aliases,
 * the grid titles and the keys for finding a field again. FStaged and FGridOpen record how far the
 * controller has come.
 */
#include "settings/export_excel.h"

#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"
#include "data/connection/sql_dialect.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_exports.h"
#include "platform/session/progress_view.h"
#include "runtime/gbk.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"
#include "settings/crm_trade.h"
#include "server/vlm_request.h"
#include "ui/grid_export.h"
#include "ui/grid_layout.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QMap>

#include <algorithm>
#include <map>

namespace {

const QString ExportTag = QStringLiteral("订单导出");

// The status codes as the order grids name them.
QString ExportStatusLabel(const QString &code)
{
    // A code without a label is shown as it is, so an unknown status stays visible in the export.
    for (const auto &status : TCrmTradeController::StatusLabels())
        if (status.first == code)
            return status.second;
    return code;
}

// The position is the flag value: 0 gives "灰色" and 3 gives "绿色". BuildGrid indexes this list
// directly, so the order must not change.
const QStringList &FlagLabels()
{
    static const QStringList labels{QStringLiteral("灰色"), QStringLiteral("红色"), QStringLiteral("黄色"),
                                    QStringLiteral("绿色"), QStringLiteral("蓝色"), QStringLiteral("紫色")};
    return labels;
}

// A text column of the source as text on both backends, never null.
QString AsText(const QString &expr)
{
    return QStringLiteral("COALESCE(CAST(%1 AS VARCHAR),'')").arg(expr);
}

// There is no cast here, unlike in AsText, so that the column can still be summed. The zero also
// covers the missing line of an order that the left join keeps.
QString AsNumber(const QString &expr)
{
    return QStringLiteral("COALESCE(%1,0)").arg(expr);
}

}  // namespace

// Replaces titles and rows together. Each row needs a cell for every title, because data() checks
// the column against the titles only.
void TExportGridModel::Reset(const QStringList &titles, QList<QList<QVariant>> rows)
{
    beginResetModel();
    FTitles = titles;
    FRows = std::move(rows);
    // One alignment flag for each title, rebuilt in step with FTitles since data() reads both by
    // the same column number.
    FLeft.clear();
    for (const QString &title : FTitles)
        FLeft << (title == u"商品标题" || title == u"卖家详址");
    endResetModel();
}

int TExportGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int TExportGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FTitles.size());
}

QVariant TExportGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size() || index.column() >= FTitles.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        // The raw value goes out, not a formatted text, so sums stay numbers for the footer.
        return FRows.at(index.row()).at(index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(FLeft.at(index.column()) ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                                            : Qt::Alignment(Qt::AlignCenter));
    default:
        return QVariant();
    }
}

QVariant TExportGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= FTitles.size())
        return QVariant();
    // The layout store knows the columns by their titles.
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole || role == TTableViewLayout::GridFieldRole)
        return FTitles.at(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return QVariant();
}

Qt::ItemFlags TExportGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TExportGridModel::sort(int column, Qt::SortOrder order)
{
    // Qt views pass column -1 when no sort column is set; the rows then keep their order.
    if (column < 0 || column >= FTitles.size())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::stable_sort(FRows.begin(), FRows.end(), [column, order](const QList<QVariant> &a, const QList<QVariant> &b) {
        // Descending order tests for Greater and does not negate Less. A negated test would be
        // true for equal values, which std::stable_sort does not allow; this way equal rows keep
        // their previous order in both directions.
        const QPartialOrdering c = QVariant::compare(a.at(column), b.at(column));
        return order == Qt::AscendingOrder ? c == QPartialOrdering::Less : c == QPartialOrdering::Greater;
    });
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TExportExcelApi::TExportExcelApi(TDbConnection &db) : FDb(db) {}

// Maps staged field names to labels and back, so labels must be unique. Some labels are also
// written out elsewhere: in the alignment test of Reset, in the status and flag lookup of
// BuildGrid, and in the footer list. Renaming one here means renaming it there too.
const QList<TExportColumn> &TExportExcelApi::Catalogue()
{
    static const QList<TExportColumn> columns = [] {
        const char *pairs[][2] = {
            {"top_seller_nick", "店铺旺旺"}, {"top_xuhao", "订单序号"}, {"top_tid", "订单编号"}, {"top_oid", "子单编号"},
            {"top_order_id", "子订单记录号"}, {"top_status", "订单状态"}, {"top_buyer_nick", "买家旺旺"},
            {"top_buyer_message", "买家留言"}, {"top_seller_memo", "卖家备注"}, {"top_seller_flag", "旗帜颜色"},
            {"top_created", "成交时间"}, {"top_pay_time", "付款时间"}, {"top_receiver_state", "买家省份"},
            {"top_receiver_city", "买家城市"}, {"top_receiver_district", "买家地区"}, {"top_receiver_zip", "买家邮编"},
            {"top_buyer_email", "买家邮箱"}, {"top_company_name", "快递类型"}, {"top_out_sid", "快递单号"},
            {"top_title", "商品标题"}, {"top_sku_properties_name", "销售属性"}, {"top_outer_iid", "商家编码"},
            {"top_outer_sid", "二级编码"}, {"top_sku_short_title", "二级简称"}, {"top_price", "商品单价"},
            {"top_num", "商品数量"}, {"top_yingfu", "应付金额"}, {"top_shifu", "实付金额"}, {"top_youhui", "优惠金额"},
            {"top_part_youfei", "分摊邮费"}, {"top_num_iid", "商品编号"}, {"top_trade_from", "交易来源"},
            {"top_invoice_info", "发票信息"}, {"top_print_logistics_time", "打印时间"}, {"top_custom_memo", "自定义区"},
            {"top_short_title", "商品简称"}, {"top_gift_item_name", "满就赠送"}, {"top_day_no", "打印编号"},
            {"top_template_name", "打印模板"}, {"top_agent_nick", "分销旺旺"}, {"top_seller_name", "卖家姓名"},
            {"top_seller_phone", "卖家电话"}, {"top_seller_mobile", "卖家手机"}, {"top_seller_state", "卖家省份"},
            {"top_seller_city", "卖家城市"}, {"top_seller_district", "卖家地区"}, {"top_seller_address", "卖家详址"}};
        QList<TExportColumn> list;
        for (const auto &pair : pairs)
            list.append({QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1])});
        return list;
    }();
    return columns;
}

// The order here is the column order of the export, because SetChosenLabels walks this list and
// not the user's selection. "买家邮箱" is in the catalogue but not offered here; its staged value is
// an empty text.
const QStringList &TExportExcelApi::CheckListLabels()
{
    static const QStringList labels = QStringLiteral(
        "店铺旺旺,订单编号,子单编号,子订单记录号,订单状态,买家旺旺,买家留言,卖家备注,旗帜颜色,成交时间,付款时间,买家省份,"
        "买家城市,买家地区,买家邮编,快递类型,快递单号,商品标题,商品简称,销售属性,商家编码,二级编码,二级简称,商品单价,商品数量,"
        "应付金额,实付金额,优惠金额,分摊邮费,商品编号,交易来源,订单序号,发票信息,打印时间,自定义区,分销旺旺,满就赠送,打印编号,"
        "打印模板,卖家姓名,卖家省份,卖家城市,卖家地区,卖家详址,卖家电话,卖家手机").split(u',');
    return labels;
}

QString TExportExcelApi::FieldOfLabel(const QString &label)
{
    for (const TExportColumn &column : Catalogue())
        if (column.Label == label)
            return column.Field;
    return QString();
}

QString TExportExcelApi::LabelOfField(const QString &field)
{
    for (const TExportColumn &column : Catalogue())
        if (column.Field == field)
            return column.Label;
    return QString();
}

// These columns are added up within a group. The unit price is not among them, so it is a grouping
// key: two lines that differ only in price stay two rows.
bool TExportExcelApi::IsSumColumn(const QString &field)
{
    static const QStringList sums{QStringLiteral("top_num"), QStringLiteral("top_yingfu"), QStringLiteral("top_shifu"),
                                  QStringLiteral("top_youhui"), QStringLiteral("top_part_youfei")};
    return sums.contains(field);
}

// Sender details are read live from top_shop, and the three exceptions come from the staged order.
// So top_seller_city becomes t.top_seller_city, while top_seller_memo becomes x.top_seller_memo.
bool TExportExcelApi::IsShopColumn(const QString &field)
{
    return field.startsWith(QStringLiteral("top_seller_")) && field != u"top_seller_nick" && field != u"top_seller_memo"
           && field != u"top_seller_flag";
}

// Replaces the user's staged rows with a fresh copy of the orders they have locked. In every mode
// but OnlyTradeMode an order gives one row for each of its lines. In OnlyTradeMode it gives one
// row, with line texts empty and line numbers 0, except that postage and paid amount are taken
// from the order itself.
int TExportExcelApi::Stage(const QString &mode, const QString &userId)
{
    const bool lines = mode != OnlyTradeMode;
    const QString line = lines ? QStringLiteral("o.") : QString();
    const auto lineText = [&](const char *column) {
        return lines ? AsText(line + QString::fromLatin1(column)) : QStringLiteral("''");
    };
    const auto lineNumber = [&](const char *column) {
        return lines ? AsNumber(line + QString::fromLatin1(column)) : QStringLiteral("0");
    };
    const auto t = [](const char *column) { return AsText(QStringLiteral("t.") + QString::fromLatin1(column)); };
    // The receiver's name, address, phones and e-mail are never staged.
    const QStringList values{
        t("top_seller_nick"), t("top_shop_kind"), AsNumber(QStringLiteral("t.top_xuhao")), t("top_tid"), lineText("top_oid"),
        lines ? QStringLiteral("COALESCE(NULLIF(o.top_status,''),t.top_status,'')") : t("top_status"),
        t("top_buyer_message"), t("top_seller_memo"), t("top_seller_flag"), t("top_created"), t("top_pay_time"),
        t("top_buyer_nick"), QStringLiteral("''"), t("top_receiver_state"), t("top_receiver_city"),
        t("top_receiver_district"), QStringLiteral("''"), t("top_receiver_zip"), QStringLiteral("''"), QStringLiteral("''"),
        QStringLiteral("''"), t("top_company_name"), t("top_out_sid"),
        lines ? lineNumber("top_part_youfei") : AsNumber(QStringLiteral("t.top_post_fee")), lineText("top_title"),
        lineText("top_sku_properties_name"), lineText("top_outer_iid"), lineText("top_outer_sid"), lineNumber("top_price"),
        lineNumber("top_num"), lineNumber("top_yingfu"),
        lines ? lineNumber("top_shifu") : AsNumber(QStringLiteral("t.top_payment")), lineNumber("top_youhui"),
        lineText("top_num_iid"), t("top_trade_from"), t("top_invoice_info"), t("top_print_logistics_time"),
        t("top_custom_memo"), lineText("top_short_title"), t("top_gift_item_name"), AsNumber(QStringLiteral("t.top_day_no")),
        t("top_template_name"), t("top_agent_nick"), lineText("top_sku_short_title"), lineNumber("top_order_id")};
    // Matched with the values above purely by position: the 6th name, top_status, receives the 6th
    // expression. A new column must go into both lists at the same place.
    static const QString columns = QStringLiteral(
        "top_seller_nick,top_shop_kind,top_xuhao,top_tid,top_oid,top_status,top_buyer_message,top_seller_memo,"
        "top_seller_flag,top_created,top_pay_time,top_buyer_nick,top_receiver_name,top_receiver_state,top_receiver_city,"
        "top_receiver_district,top_receiver_address,top_receiver_zip,top_receiver_mobile,top_receiver_phone,"
        "top_buyer_email,top_company_name,top_out_sid,top_part_youfei,top_title,top_sku_properties_name,top_outer_iid,"
        "top_outer_sid,top_price,top_num,top_yingfu,top_shifu,top_youhui,top_num_iid,top_trade_from,top_invoice_info,"
        "top_print_logistics_time,top_custom_memo,top_short_title,top_gift_item_name,top_day_no,top_template_name,"
        "top_agent_nick,top_sku_short_title,top_order_id");
    // Catches a differing length only, and only in builds with assertions; two swapped entries
    // would pass.
    Q_ASSERT(values.size() == 45);
    // The delete and the insert are committed together, so other connections do not see the user's
    // set half replaced.
    TDbTransaction transaction(FDb);
    TAqApi q(FDb);
    // Limited to this user's rows, so sets staged by others in the same table are left alone.
    q.SetSql(QStringLiteral("DELETE FROM top_export_excel WHERE top_lock_uid = :uid")).Bind(":uid", userId).ExecSql();
    // The left join keeps an order that has no lines, as a single row with empty line fields. The
    // test against '' makes an empty user ID stage nothing, where it would otherwise match each
    // order whose lock column is empty.
    q.SetSql(QStringLiteral("INSERT INTO top_export_excel (top_lock_uid,%1) SELECT :uid,%2 FROM top_trade t%3 "
                            "WHERE t.top_lock_uid = :uid AND t.top_lock_uid <> ''")
                 .arg(columns, values.join(u','),
                      lines ? QStringLiteral(" LEFT JOIN top_order o ON o.top_tid = t.top_tid") : QString()))
        .Bind(":uid", userId);
    const int rows = q.ExecSql();
    transaction.Commit();
    return rows;
}

// Builds the grid query from the chosen fields. With top_tid and top_num, for example, it selects
// x.top_tid and SUM(x.top_num) grouped by x.top_tid, so an order with lines of 2 and 3 pieces
// becomes one row with 5. The caller binds :uid.
QString TExportExcelApi::GridSql(const QStringList &fields)
{
    QStringList items, groups;
    for (const QString &field : fields) {
        const QString label = LabelOfField(field);
        // Field names come from the ini file and are joined into the SQL text, so only names found
        // in the catalogue get through.
        if (label.isEmpty())
            continue;
        const QString alias = TSqlDialect::QuoteIdentifier(label);
        if (IsSumColumn(field)) {
            items << QStringLiteral("SUM(x.%1) AS %2").arg(field, alias);
        } else {
            const QString column = (IsShopColumn(field) ? QStringLiteral("t.") : QStringLiteral("x.")) + field;
            items << column + QStringLiteral(" AS ") + alias;
            groups << column;
        }
    }
    if (items.isEmpty())
        return QString();
    // A left join, so staged rows whose shop is missing from top_shop stay in the export with null
    // sender details.
    QString sql = QStringLiteral("SELECT ") + items.join(u',')
                  + QStringLiteral(" FROM top_export_excel x left join top_shop t on x.top_shop_kind=t.top_shop_kind and "
                                   "x.top_seller_nick=t.top_seller_nick WHERE x.top_lock_uid = :uid");
    // The order of the group items changes no group; the line and order numbers first let the sort of
    // many rows tell them apart at the first or second key.
    static const QStringList distinctFirst{QStringLiteral("x.top_oid"), QStringLiteral("x.top_order_id"), QStringLiteral("x.top_tid")};
    // The ranks are 0, 1 and 2 for the three listed items and 3 for the rest, which keep their
    // order. Status, order number, line number thus becomes line number, order number, status.
    std::stable_sort(groups.begin(), groups.end(), [](const QString &a, const QString &b) {
        const auto rank = [](const QString &item) {
            const qsizetype at = distinctFirst.indexOf(item);
            return at < 0 ? distinctFirst.size() : at;
        };
        return rank(a) < rank(b);
    });
    // With nothing but sum columns chosen there is no GROUP BY, and the whole staged set becomes a
    // single row of totals.
    if (!groups.isEmpty())
        sql += QStringLiteral(" GROUP BY ") + groups.join(u',');
    // top_xuhao need not be among the chosen columns, so the sort needs an aggregate over the
    // group. A group holding 12 and 15 is placed by its 12, and the highest numbers come first.
    return sql + QStringLiteral(" ORDER BY MIN(x.top_xuhao) DESC");
}

// Collects the orders from the staged table and not from the grid, so they are known even when
// "订单编号" is not a chosen column. DISTINCT folds the lines of an order into one entry.
void TExportExcelApi::FillExports(const QString &userId, TOrderExports &exports)
{
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("SELECT DISTINCT top_tid,top_shop_kind,top_seller_nick FROM top_export_excel "
                            "WHERE top_lock_uid = :uid order by top_shop_kind,top_seller_nick,top_tid"))
        .Bind(":uid", userId)
        .Open();
    exports.SetCount(0);
    int index = 0;
    for (; !q.Eof(); q.Next()) {
        // The list grows by one before each SetItem, so the index being written is already within
        // the count.
        exports.SetCount(index + 1);
        exports.SetItem(index++, q.FieldByName(QStringLiteral("top_shop_kind")).AsString(),
                        q.FieldByName(QStringLiteral("top_seller_nick")).AsString(),
                        q.FieldByName(QStringLiteral("top_tid")).AsString());
    }
}

TExportExcelController::TExportExcelController(TDbConnection &db, IPipelinePrompts &prompts, const QString &iniFile)
    : FDb(db), FPrompts(prompts), FIniFile(iniFile), FGrid(std::make_unique<TExportGridModel>()),
      FLast(std::make_shared<TOrderExports>())
{
    // The gateway check is the default. AskCode is not set here, and while it is empty no export
    // gets past Verified().
    FHooks.SecondVerify = &TExportExcelController::SecondVerifyAtGateway;
    // Read once at construction; staging, grid and report all use this ID, so they work on the
    // same set of rows.
    FUserId = TableApiSession::CurrentUserId();
}

TExportExcelController::~TExportExcelController() = default;

QStringList TExportExcelController::ChosenFields()
{
    TIniApi ini(FIniFile.isEmpty() ? TIniApi::SetupFileName() : FIniFile);
    QString list = ini.ReadString(Section, FieldListKey);
    if (list.isEmpty())
        return {};
    // Names of older versions.
    QStringList fields = list.split(u',', Qt::SkipEmptyParts);
    for (QString &field : fields) {
        if (field == u"top_num_price") field = QStringLiteral("top_yingfu");
        else if (field == u"top_payment") field = QStringLiteral("top_shifu");
        else if (field == u"top_post_fee") field = QStringLiteral("top_part_youfei");
    }
    // Written back only when something changed. Dropped empty entries count as a change too:
    // "top_tid,,top_payment" is saved as "top_tid,top_shifu".
    const QString renamed = fields.join(u',');
    if (renamed != list)
        ini.WriteString(Section, FieldListKey, renamed);
    return fields;
}

// Saves the choice in check-list order and ignores labels that are not in the list. The grid is
// rebuilt from the rows already staged, without staging again.
void TExportExcelController::SetChosenLabels(const QStringList &labels)
{
    QStringList fields;
    for (const QString &label : TExportExcelApi::CheckListLabels())
        if (labels.contains(label))
            fields << TExportExcelApi::FieldOfLabel(label);
    TIniApi ini(FIniFile.isEmpty() ? TIniApi::SetupFileName() : FIniFile);
    ini.WriteString(Section, FieldListKey, fields.join(u','));
    BuildGrid();
}

int TExportExcelController::Stage(IProgressView *progress)
{
    if (progress)
        progress->ShowProgress(Caption, QStringLiteral("数据整理生成中,请耐心等待....."));
    int rows = 0;
    try {
        rows = TExportExcelApi(FDb).Stage(FMode, FUserId);
    } catch (...) {
        // The progress view is hidden on failure too, before the error goes on to the caller;
        // otherwise it would stay open.
        if (progress)
            progress->Hide();
        throw;
    }
    if (progress)
        progress->Hide();
    // Set before the grid is built, because the staged rows are valid even when no column is
    // chosen. The returned count is that of the staged rows, not of the grouped grid rows.
    FStaged = true;
    BuildGrid();
    return rows;
}

bool TExportExcelController::BuildGrid()
{
    // The old grid is emptied first and FGridOpen stays false until the new rows are in, so an
    // error or a missing choice cannot leave outdated rows open for export.
    FGrid->Reset();
    FGridOpen = false;
    const QStringList fields = ChosenFields();
    const QString sql = TExportExcelApi::GridSql(fields);
    // Also reached when the saved list holds only unknown names: GridSql then returns an empty
    // text although the list is not empty.
    if (fields.isEmpty() || sql.isEmpty()) {
        FPrompts.Inform(QStringLiteral("请选择要导出的列"));
        return false;
    }
    TAqApi q(FDb);
    q.SetSql(sql).Bind(":uid", FUserId).Open();
    const TDataSet &data = q.Data();
    const QStringList titles = data.FieldNames();
    // The index is -1 when the column was not chosen, which no column number in the loop below can
    // equal.
    const int status = int(titles.indexOf(QStringLiteral("订单状态")));
    const int flag = int(titles.indexOf(QStringLiteral("旗帜颜色")));
    // Sums are numbers on both backends (PostgreSQL hands decimals over as text).
    QList<bool> sums;
    // Worked out once per title, so the label lookup is not repeated for each cell.
    for (const QString &title : titles)
        sums << TExportExcelApi::IsSumColumn(TExportExcelApi::FieldOfLabel(title));
    QList<QList<QVariant>> rows;
    rows.reserve(data.RecordCount());
    for (int r = 0; r < data.RecordCount(); ++r) {
        QList<QVariant> row;
        row.reserve(titles.size());
        for (int column = 0; column < titles.size(); ++column) {
            QVariant value = data.Value(r, column);
            if (sums.at(column))
                value = value.toDouble();
            else if (column == status)
                value = ExportStatusLabel(value.toString());
            else if (column == flag) {
                bool ok = false;
                const int colour = value.toString().toInt(&ok);
                // A value of "3" becomes "绿色". A text that is no number, or a number outside the
                // list, is kept unchanged.
                if (ok && colour >= 0 && colour < FlagLabels().size())
                    value = FlagLabels().at(colour);
            }
            row << std::move(value);
        }
        rows << std::move(row);
    }
    FGrid->Reset(titles, std::move(rows));
    FGridOpen = true;
    return true;
}

QString TExportExcelController::FooterText(int column) const
{
    static const QStringList footed{QStringLiteral("应付金额"), QStringLiteral("实付金额"), QStringLiteral("优惠金额"),
                                    QStringLiteral("分摊邮费")};
    // "商品数量" is summed in the grid but has no footer. A column outside the list gives an empty
    // text, and so does a grid that is not open.
    if (!FGridOpen || column < 0 || column >= FGrid->columnCount()
        || !footed.contains(FGrid->headerData(column, Qt::Horizontal).toString()))
        return QString();
    // Money keeps four decimals; the sum is shown as the grids show amounts.
    qint64 tenThousandths = 0;
    // Adding whole ten-thousandths avoids the drift of adding doubles: 1.2345 and 2.3455 become
    // 12345 + 23455 = 35800, shown as "3.58".
    for (int row = 0; row < FGrid->rowCount(); ++row)
        tenThousandths += qRound64(FGrid->Value(row, column).toDouble() * 10000.0);
    return QString::number(double(tenThousandths) / 10000.0, 'f', 2);
}

bool TExportExcelController::SecondVerifyAtGateway(const QString &code)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const TVlmRequestPtr request = helper.NewRequest(QStringLiteral("ExportExcelSecondVerify"), QStringLiteral("oauth-v6"));
    TJson body = TJson::Object();
    body.Add("userName", helper.GetUserName());
    body.Add("imgCode", code);
    body.Add("hardEnvInfo", helper.GetHardwareInfos());
    request->SetJsonParams(body);
    const IVlmResponsePtr reply = request->Execute();
    // No reply, or a reply without the flag, counts as a refused code.
    return reply && reply->GetData().BoolByPath(QStringLiteral("flag"), false);
}

// Hashes the file as it lies on disk, so it may be called only once the file is completely
// written. The result is 32 upper-case hex digits; a file that cannot be opened or read raises.
QString TExportExcelController::FileMd5(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EShopException(-1, QStringLiteral("无法读取文件 %1").arg(fileName));
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        throw EShopException(-1, QStringLiteral("无法读取文件 %1").arg(fileName));
    return QString::fromLatin1(hash.result().toHex()).toUpper();
}

// Nothing about an accepted code is remembered, so every export asks again.
bool TExportExcelController::Verified()
{
    // Asked again until the server accepts the code; an empty answer leaves.
    for (;;) {
        // A missing AskCode hook reads as an empty answer and ends the loop, as does a code made
        // of blanks only.
        const QString code = FHooks.AskCode ? FHooks.AskCode().trimmed() : QString();
        if (code.isEmpty())
            return false;
        // Without a SecondVerify hook no code is accepted, and the user is asked again until the
        // answer is empty.
        if (FHooks.SecondVerify && FHooks.SecondVerify(code))
            return true;
        FPrompts.Inform(QStringLiteral("请输入正确的验证码。"));
    }
}

QString TExportExcelController::AskTarget()
{
    const QString chosen = FPrompts.SaveFileName(QtFileFilter(TGridExportController::FileFilter));
    // "orders" becomes "orders.xls". The tab-separated export writes to that name as it is, while
    // Export passes it through XlsxExportFileName first.
    return chosen.isEmpty() ? QString() : chosen + QStringLiteral(".xls");
}

// Runs after the file is written and before the user is told it is done. It ties the file's hash
// to each order in it.
void TExportExcelController::Report(const QString &fileName)
{
    auto exports = std::make_shared<TOrderExports>();
    exports->SetFileName(fileName);
    exports->SetFileHash(FileMd5(fileName));
    QStringList titles;
    for (int column = 0; column < FGrid->columnCount(); ++column)
        titles << FGrid->headerData(column, Qt::Horizontal).toString();
    exports->SetFields(titles.join(u','));
    TExportExcelApi(FDb).FillExports(FUserId, *exports);
    // One log entry for each order, all with the same hash, so a file can be traced to its orders
    // and an order to the files it went into.
    for (int i = 0; i < exports->GetCount(); ++i) {
        const TExportItem item = exports->GetItems(i);
        TLog::Info(QStringLiteral("Target=DB,FileHash=%1,Category=导出订单,tid=%2,ShopKind=%3,Shop=%4")
                       .arg(exports->GetFileHash(), item.TId, item.Kind, item.Shop),
                   QStringLiteral("导出订单到文件:%1，文件哈希:%2").arg(fileName, exports->GetFileHash()));
    }
    // Listeners are told before FLast changes; if one of them raises, FLast still holds the
    // previous export.
    RaiseOrdersExported(*exports);
    FLast = exports;
}

bool TExportExcelController::Export()
{
    // Stages only when there is no open grid to write; otherwise the file shows the grid as the
    // user last saw it, sorting included.
    if (!FStaged || !FGridOpen)
        Stage();
    // The grid can still be closed after staging, when no column is chosen; BuildGrid has told the
    // user then, and no code is asked for.
    if (!FGridOpen || !Verified())
        return false;
    const QString target = AskTarget();
    if (target.isEmpty())
        return false;
    // The overwrite question must concern the file really written, so the name is settled before
    // the existence test.
    const QString fileName = XlsxExportFileName(target).FileName;
    if (QFileInfo::exists(fileName) && !FPrompts.Ask(Caption, TGridExportController::OverwriteText))
        return false;
    // Texts that a spreadsheet would take for a formula are written in full width.
    QString error;
    if (!WriteGridXlsx(*FGrid, ModelColumns(*FGrid), fileName, &error))
        throw EShopException(-1, QStringLiteral("导出失败：") + error);
    Report(fileName);
    FPrompts.Inform(Done);
    return true;
}

// Follows the same steps as Export, but writes plain text under the ".xls" name. A failed write
// ends with false and no report.
bool TExportExcelController::ExportTabSeparated()
{
    if (!FStaged || !FGridOpen)
        Stage();
    if (!FGridOpen || !Verified())
        return false;
    const QString fileName = AskTarget();
    if (fileName.isEmpty())
        return false;
    if (QFileInfo::exists(fileName) && !FPrompts.Ask(Caption, TGridExportController::OverwriteText))
        return false;
    QString text;
    // Each cell, the last one included, is followed by a tab, and each row ends with a lone
    // carriage return. The titles are catalogue labels, so only the data cells go through
    // EscapeExcelFormula.
    for (int column = 0; column < FGrid->columnCount(); ++column)
        text += FGrid->headerData(column, Qt::Horizontal).toString() + u'\t';
    text += u'\r';
    for (int row = 0; row < FGrid->rowCount(); ++row) {
        for (int column = 0; column < FGrid->columnCount(); ++column)
            text += EscapeExcelFormula(FGrid->Value(row, column).toString()) + u'\t';
        text += u'\r';
    }
    // The code page of Chinese Windows, which the spreadsheet programs read such files in.
    if (!WriteFileOrTell(FPrompts, fileName, ToGb18030(text)))
        return false;
    // Reached only after a successful write, since the report reads the file back for its hash.
    Report(fileName);
    FPrompts.Inform(Done);
    return true;
}
