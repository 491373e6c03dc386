/*
 * Runs the sales statistics and holds their outcome for the grid, the charts, the footer, the
 * print and the export. FormShow sets the starting choices, the caller changes them through the
 * public fields, ChooseShop and SetOption, and Run checks them, queries the database and fills the
 * model and the charts. The model converts the raw values once when it takes a result, and the
 * sums, the report and the export read those converted values. A print or an export therefore
 * shows the last successful run, not choices changed since.
 */
#include "orders/workspace/statistics/simple_sale_count_controller.h"

#include "data/client_dm.h"
#include "data/connection/sql_dialect.h"
#include "data/shops/shop_api.h"
#include "data/templates/report_template_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "server/open_api.h"
#include "ui/grid_export.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include <cmath>

namespace {

// One function object serves every controller in the process. It starts empty, which PreparePrint
// tests before calling it.
TSimpleSaleCountController::TReportFunctions &SaleCountReportFunctions()
{
    static TSimpleSaleCountController::TReportFunctions functions;
    return functions;
}

bool SaleCountMoney(const QString &column)
{
    static const QStringList money{QStringLiteral("商品单价"), QStringLiteral("实付金额"), QStringLiteral("分摊邮费"),
                                   QStringLiteral("总实付金额"), QStringLiteral("买家付邮费总和")};
    return money.contains(column);
}

// "name=value,name=value" as the charts take it.
std::vector<std::pair<QString, double>> SaleCountBars(const QString &list)
{
    std::vector<std::pair<QString, double>> bars;
    for (const QString &entry : list.split(u',', Qt::SkipEmptyParts)) {
        // Splitting at the last equals sign lets a name contain one: "a=b=3" gives the bar "a=b"
        // with 3. An entry without a name or without the sign is dropped, and a figure that is no
        // number becomes 0.
        const int at = int(entry.lastIndexOf(u'='));
        if (at > 0)
            bars.emplace_back(entry.left(at), entry.mid(at + 1).toDouble());
    }
    return bars;
}

} // namespace

// The values are converted in place in the model's own copy, between the reset calls so that
// attached views reload. Each row must hold at least as many values as there are columns, since
// the loop indexes it directly.
void TSaleCountModel::SetResult(const TSaleCountResult &result)
{
    beginResetModel();
    FResult = result;
    // Money as numbers of two decimals, counts as integers, shop kinds by their names: what the grid
    // shows is what the export and the report get.
    for (int c = 0; c < FResult.Columns.size(); ++c) {
        const QString &column = FResult.Columns.at(c);
        for (QVariantList &row : FResult.Values) {
            QVariant &value = row[c];
            // Money is tested before the sum columns because some names are in both lists; the
            // other way round amounts would be cut to integers. An amount of 12.346 becomes
            // 1234.6, then 1235, then 12.35.
            if (SaleCountMoney(column))
                value = std::round(TSqlDialect::CurrencyFromDb(value).ToDouble() * 100) / 100;
            else if (column == QStringLiteral("店铺类型"))
                value = TOpenApi::GetShopKindCnByEn(value.toString()).isEmpty() ? value.toString() : TOpenApi::GetShopKindCnByEn(value.toString());
            else if (TSimpleSaleCountController::SumColumns().contains(column) || column == QStringLiteral("商家备注数"))
                value = value.toLongLong();
        }
    }
    endResetModel();
}

int TSaleCountModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent, which is a cell, has no children.
    return parent.isValid() ? 0 : int(FResult.Values.size());
}

int TSaleCountModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FResult.Columns.size());
}

QVariant TSaleCountModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole &&
                             role != Qt::TextAlignmentRole))
        return QVariant();
    // Goods titles are aligned left and the other columns are centred.
    if (role == Qt::TextAlignmentRole)
        return FResult.Columns.at(index.column()) == QStringLiteral("商品标题") ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    return FResult.Values.at(index.row()).value(index.column());
}

QVariant TSaleCountModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole) && section < FResult.Columns.size())
        return FResult.Columns.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

const QStringList &TSimpleSaleCountController::SumColumns()
{
    static const QStringList columns{QStringLiteral("数量统计"), QStringLiteral("实付金额"), QStringLiteral("分摊邮费"),
                                     QStringLiteral("总实付金额"), QStringLiteral("快递票数"), QStringLiteral("买家付邮费总和")};
    return columns;
}

// The pointers passed in are borrowed and must outlive the controller; an ini file is made and
// owned here when none is given.
TSimpleSaleCountController::TSimpleSaleCountController(IMainPrompts &prompts, TIniFile *ini, TLocalSettings *settings,
                                                       TDbConnection *connection)
    : FPrompts(prompts), FIni(ini), FSettings(settings), FConnection(connection)
{
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
    FCharts[0].Title = QStringLiteral("快递票数报表(可拖拉大小)");
    FCharts[1].Title = QStringLiteral("店铺实付金额报表");
    FCharts[2].Title = QStringLiteral("省份快递票数报表");
    FCharts[0].Counts = FCharts[2].Counts = true;
}

// With 230 as the highest amount, rough is 63.25 and the power 10, so 10, 20 and 50 are too small
// and the step is 100. 241.5 then needs three steps, which gives an end of 300 with four ticks. A
// top of zero or less keeps the default axis from 0 to 1 and avoids the logarithm of zero.
TSimpleSaleCountController::TChartAxis TSimpleSaleCountController::ValueAxis(double top, bool counts)
{
    TChartAxis axis;
    axis.LabelFormat = counts ? QStringLiteral("%d") : QStringLiteral("%.2f");
    if (top <= 0)
        return axis;
    const double highest = top;
    // The step: the first of 1, 2 and 5 times a power of ten that is a quarter of the height or more.
    const double rough = highest * 1.1 / 4;
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // The factor 10 is there for a rough step above five times the power, as 63.25 is above 50.
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= rough)
            break;
    }
    // Counts cannot be split: a highest bar of 1 finds the step 0.5, which is rounded up to 1.
    if (counts)
        step = std::max(1.0, std::round(step));
    // The highest bar stays a little below the end.
    const int steps = std::max(1, int(std::ceil(highest * 1.05 / step - 1e-9)));
    // The small amount taken off before rounding up keeps a floating-point error in an exact
    // division from adding a whole empty step.
    axis.Max = steps * step;
    // Amounts in whole steps need no decimals either.
    if (!counts && step >= 1)
        axis.LabelFormat = QStringLiteral("%.0f");
    // The tick at zero is counted too, hence one more than the steps.
    axis.TickCount = steps + 1;
    return axis;
}

// Defined here because the header only forward-declares TIniFile, and the unique_ptr needs the
// full type to delete it.
TSimpleSaleCountController::~TSimpleSaleCountController() = default;

TIniFile &TSimpleSaleCountController::Ini() const
{
    return *FIni;
}

TDbConnection &TSimpleSaleCountController::Conn() const
{
    // The main connection is looked up at each call and not stored, so the controller can be made
    // before it is needed.
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TSimpleSaleCountController::SetReportFunctions(TReportFunctions functions)
{
    SaleCountReportFunctions() = std::move(functions);
}

void TSimpleSaleCountController::SetOption(TSaleCountOption option, bool on)
{
    // The option's number indexes both FOptions and OptionBoxes, so the enum and the table must
    // keep the same order.
    FOptions[size_t(option)] = on;
    // The memo-count box shares the shop box's click: it stores the shop box, not itself.
    const TSaleCountOption stored = option == TSaleCountOption::SellerMemoCount ? TSaleCountOption::SellerNick : option;
    Ini().WriteBool(Section, QString::fromLatin1(TSaleCount::OptionBoxes()[size_t(stored)].Key), FOptions[size_t(stored)]);
}

void TSimpleSaleCountController::FormShow()
{
    // The clock is read once, so Start and End fall on the same day even if midnight passes
    // meanwhile.
    const TDateTime now = TDateTime::Now();
    Start = TDateTime::FromQDateTime(QDateTime(now.ToQDateTime().date(), QTime(0, 0, 0)));
    End = now;
    Shop.reset();
    const TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();
    TimeType = settings ? settings->ValueByPath(TimeTypeSetting, QStringLiteral("成交时间")) : QStringLiteral("成交时间");
    TypeName = QStringLiteral("店铺实付金额表");
    TemplateName.clear();
    for (int i = 0; i < SaleCountOptionCount; ++i) {
        const QString key = QString::fromLatin1(TSaleCount::OptionBoxes()[size_t(i)].Key);
        // A box without an ini key starts unticked.
        FOptions[size_t(i)] = !key.isEmpty() && Ini().ReadBool(Section, key, false);
    }
}

// The order is the entry for every shop, then the platforms that have at least one shop, then the
// single shops by nick. The Code of each entry tells Run how to narrow the query.
std::vector<TSimpleSaleCountController::TShopEntry> TSimpleSaleCountController::ShopEntries() const
{
    std::vector<TShopEntry> entries{{QStringLiteral("全部店铺"), QString(), QString(), -1, QString()}};
    TShopApi shops(FConnection);
    for (const auto &[caption, code, kind] : TSaleCount::PlatformEntries())
        if (shops.GetShopCountByShopKind(kind) > 0)
            entries.push_back({caption, TOpenApi::GetShopKindCnByEn(kind), QString(), code, kind});
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_kind,top_shop_name FROM top_shop ORDER BY top_seller_nick")).Open();
    for (; !q.Eof(); q.Next()) {
        const QString kind = q.FieldByName(QStringLiteral("top_shop_kind")).AsString();
        // Code 0 marks a single shop, and its Text must be the seller nick because Run passes it
        // to the chart queries.
        entries.push_back({q.FieldByName(QStringLiteral("top_seller_nick")).AsString(), TOpenApi::GetShopKindCnByEn(kind),
                           q.FieldByName(QStringLiteral("top_shop_name")).AsString(), 0, kind});
    }
    return entries;
}

void TSimpleSaleCountController::ChooseShop(const std::optional<TShopEntry> &entry)
{
    Shop = entry;
    // The entry for every shop has a text as well, so choosing it also unticks the grouping. Going
    // through SetOption stores the change in the ini file.
    if (entry && !entry->Text.isEmpty() && Option(TSaleCountOption::SellerNick))
        SetOption(TSaleCountOption::SellerNick, false);
}

QStringList TSimpleSaleCountController::TemplateNames() const
{
    return TSaleTemplateApi(FConnection).GetSaleNameListStr().split(u',', Qt::SkipEmptyParts);
}

QString TSimpleSaleCountController::LayoutAlias() const
{
    // The hash turns a Chinese type name into 32 plain hex characters, giving each report type its
    // own grid layout. Renaming a type changes its alias, so a layout saved under the old one is
    // no longer found.
    return LayoutAliasPrefix + QString::fromLatin1(QCryptographicHash::hash(TypeName.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// The choices are checked before the query, so a refused run leaves the previous result and charts
// in place. The charts are filled after the table, from queries of their own.
bool TSimpleSaleCountController::Run()
{
    if (Loading)
        Loading(true);
    // Returns go through this helper so that the loading state is switched off again.
    const auto done = [this](bool result) {
        if (Loading)
            Loading(false);
        return result;
    };
    TSaleCountQuery query;
    // No shop and the entry with code -1 both leave the query without a shop filter.
    if (Shop && Shop->Code != -1)
        query.Shop = TSaleCountShop{Shop->Code, Shop->Kind, Shop->Text};
    query.TimeColumn = TSaleCount::TimeColumnOf(TimeType);
    if (TimeType.trimmed().isEmpty() || query.TimeColumn.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请选择时间类型"));
        return done(false);
    }
    // The time type is stored as soon as it proves valid, before the report type is checked, so
    // FormShow offers it next time even if this run fails.
    if (TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current()) {
        settings->SetByPath(TimeTypeSetting, TJson(TimeType));
        settings->SaveLocalSettings();
    }
    query.Start = Start;
    query.End = End;
    if (TypeName.trimmed().isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请选择统计类型"));
        return done(false);
    }
    const std::optional<TSaleCountType> type = TSaleCount::TypeOf(TypeName);
    if (!type) {
        FPrompts.Inform(Caption, QStringLiteral("操作错误,程序终止"));
        return done(false);
    }
    query.Type = *type;
    query.Options = FOptions;
    try {
        FModel.SetResult(TSaleCount::Run(Conn(), query));
    } catch (const ENoticeOnlyError &e) {
        // A notice is meant for the user, so it is shown and the run counts as failed; other
        // exceptions go on to the caller once loading is off.
        FPrompts.Inform(Caption, e.Message());
        return done(false);
    } catch (...) {
        done(false);
        throw;
    }
    // The charts cover every shop unless one shop is chosen.
    const QString nick = Shop && Shop->Code == 0 ? Shop->Text : QString();
    const QString start = Start.ToString(), end = End.ToString();
    // The statuses are quoted for an SQL list: A and B become 'A','B'. The waybill chart by
    // courier is the one that takes them.
    QStringList excluded;
    for (const QString &status : TSaleCount::ExcludedStatuses())
        excluded << u'\'' + status + u'\'';
    TTradeApi trades(FConnection);
    FCharts[0].Bars = SaleCountBars(trades.GetCompanyNamesCountListStr(nick, query.TimeColumn, start, end, excluded.join(u',')));
    FCharts[1].Bars = SaleCountBars(trades.GetSellerNicksSumPaymentListStr(nick, query.TimeColumn, start, end));
    FCharts[2].Bars = SaleCountBars(trades.GetReceiverStatesCountListStr(nick, query.TimeColumn, start, end));
    return done(true);
}

std::vector<std::pair<QString, double>> TSimpleSaleCountController::Sums() const
{
    std::vector<std::pair<QString, double>> sums;
    const TSaleCountResult &result = FModel.Result();
    for (int c = 0; c < result.Columns.size(); ++c) {
        // Columns missing from the current report type yield no entry, and the sums come in the
        // order of the result's columns.
        if (!SumColumns().contains(result.Columns.at(c)))
            continue;
        double sum = 0;
        for (const QVariantList &row : result.Values)
            sum += row.value(c).toDouble();
        // Rounding the total removes the binary error that adding leaves: 0.1 and 0.2 add up to
        // slightly more than 0.3 and come out as 0.3.
        sums.emplace_back(result.Columns.at(c), std::round(sum * 100) / 100);
    }
    return sums;
}

// The template is loaded first; then the data set, the variables and the user functions are set,
// since Prepare needs them in place.
bool TSimpleSaleCountController::PreparePrint(TReportEngine &engine)
{
    if (TemplateName.trimmed().isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请选择销售统计模板"));
        return false;
    }
    const QString code = TSaleTemplateApi(FConnection).GetSaleCodeByName(TemplateName.trimmed());
    const QString file = ReportTemplateFile(QString::fromLatin1(SaleCountTemplateFolder), code);
    // A name without a code is refused before the engine tries to load anything.
    if (code.isEmpty() || !engine.LoadFromFile(file)) {
        FPrompts.Inform(Caption, QStringLiteral("销售统计模板文件不存在：") + file);
        return false;
    }
    engine.ClearDataSets();
    const TSaleCountResult &result = FModel.Result();
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(DataSetName, TReportRows{result.Columns, result.Values}));
    engine.ClearVariables();
    // The returned object is kept in a member because it must live as long as the engine prints.
    // The next call replaces it, so finish one print before preparing another.
    FPrintData = SaleCountReportFunctions() ? SaleCountReportFunctions()(engine) : nullptr;
    return engine.Prepare(false);
}

bool TSimpleSaleCountController::ExportXlsx(const QString &fileName, QString *error) const
{
    // The cast is needed because this method is const while the writer takes a model that is not.
    return WriteGridXlsx(const_cast<TSaleCountModel &>(FModel), ModelColumns(FModel), fileName, error);
}
