// logistics_trace_commands.cpp — the tracking window's commands that change or move rows: tags, stars,
// remarks, the courier correction, deletion, the export to a spreadsheet, the import through the
// spreadsheet importer, and the settings dialog's values.
#include "orders/pipeline/tracking/logistics_trace_controller.h"

#include "data/client_dm.h"
#include "orders/pipeline/tracking/logistics_trace_model.h"
#include "orders/pipeline/spreadsheets/xls_importer_controller.h"
#include "platform/helpers/ini_api.h"
#include "platform/session/progress_view.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "ui/grid_export.h"
#include "ui/presets.h"

#include <QFileInfo>

namespace {

const QString CommandsLogTag = QStringLiteral("物流跟踪");
// Applied with left() after HalfWidth has cleaned the text, so trimmed characters don't use up the
// limit; a cleaned tag of 60 characters is stored as its first 50.
constexpr int MaxTagLength = 50;
constexpr int MaxRemarkLength = 1000;

// What a seller typed, in half-width form and trimmed.
QString HalfWidth(const QString &text)
{
    return TPresetsController::CleanName(text);
}

} // namespace

// Rewrites the whole list as one comma-joined text, the form LoadUserTags splits again. The fixed
// tags merged in on loading are saved with it, and the duplicates this causes are dropped at the
// next load.
void TLogisticsTraceController::SaveTagList()
{
    FApi.SaveUserTags(FUserTags.join(u','));
}

// Puts the tag on the selected rows, in the database and in memory, and adds it to the tag list if
// it is new. A text that cleans to nothing takes the tag off the rows and leaves the list alone.
void TLogisticsTraceController::SetTag(const QString &text)
{
    const QString tag = HalfWidth(text).left(MaxTagLength);
    if (!tag.isEmpty() && !FUserTags.contains(tag)) {
        FUserTags << tag;
        FUserTags.sort();
        SaveTagList();
        emit TagsChanged();
    }
    // Positions in the shown list, not in FRows; with nothing selected this is the current row, or
    // the first one.
    const QList<int> rows = SelectedRows();
    QList<qint64> ids;
    for (const int row : rows)
        ids << Row(row).RecId;
    FApi.SetTag(ids, tag);
    // Two steps lead to a stored row: with FShown holding 0, 3, 7, shown position 1 is FRows[3].
    // Indexing FRows by the shown position would change another record once a keyword hides rows.
    for (const int row : rows)
        FRows[size_t(FShown[size_t(row)])].Tag = tag;
    emit RowsChanged();
}

// Takes a tag off the list and, with updateRows, off the records that carry it. A tag missing from
// the list ends the call before the records are touched.
void TLogisticsTraceController::DeleteTag(const QString &text, bool updateRows)
{
    const QString tag = HalfWidth(text);
    if (tag.isEmpty() || !FUserTags.contains(tag))
        return;
    FUserTags.removeAll(tag);
    SaveTagList();
    // Noted before the filter is cleared, because the reload below depends on it.
    const bool wasActive = FTagFilter == tag;
    if (wasActive)
        FTagFilter.clear();
    emit TagsChanged();
    if (updateRows)
        FApi.ClearTag(tag);
    // The shown rows are out of date if they were filtered by this tag or if their stored tag has
    // just been cleared; otherwise no reload is needed.
    if (wasActive || updateRows)
        LoadWaybills();
}

// Sets 0 to 5 stars on the selected rows, in the database and in memory; a value outside that
// range is ignored without a message.
void TLogisticsTraceController::SetStars(int value)
{
    if (value < 0 || value > 5)
        return;
    const QList<int> rows = SelectedRows();
    QList<qint64> ids;
    for (const int row : rows)
        ids << Row(row).RecId;
    FApi.SetStar(ids, value);
    for (const int row : rows)
        FRows[size_t(FShown[size_t(row)])].Star = value;
    emit RowsChanged();
}

// Works as SetTag does, without a list to keep; a text that cleans to nothing removes the remark.
void TLogisticsTraceController::SetRemark(const QString &text)
{
    const QString remark = HalfWidth(text).left(MaxRemarkLength);
    const QList<int> rows = SelectedRows();
    QList<qint64> ids;
    for (const int row : rows)
        ids << Row(row).RecId;
    FApi.SetRemark(ids, remark);
    for (const int row : rows)
        FRows[size_t(FShown[size_t(row)])].Remark = remark;
    emit RowsChanged();
}

// Pairs of internal code and full name for the correction menu, built from the couriers that have
// a print template and kept in template order. Template codes that FindLogisticsCompany can't
// resolve are left out.
QList<QPair<QString, QString>> TLogisticsTraceController::CompanyMenu()
{
    QList<QPair<QString, QString>> menu;
    const TDataSet templates = FApi.CompanyTemplates();
    for (int r = 0; r < templates.RecordCount(); ++r) {
        const ILogisticsCompanyPtr company = FindLogisticsCompany(templates.Value(r, 0).toString());
        if (!company)
            continue;
        const QString code = company->GetInternalCode();
        // Several templates may belong to one courier; the first puts it in the menu and the rest
        // are skipped.
        if (std::none_of(menu.cbegin(), menu.cend(), [&](const auto &item) { return item.first == code; }))
            menu.append({code, company->GetFullName()});
    }
    return menu;
}

// Corrects the courier of the selected rows after a confirmation, in memory first and then in the
// database. internalCode has to be an internal code such as CompanyMenu gives, since loading looks
// couriers up by it.
void TLogisticsTraceController::DoChangeCompany(const QString &internalCode, const QString &fullName)
{
    const int count = GetSelectedCount();
    if (count == 0) {
        FPrompts.Message(QStringLiteral("修改失败"), QStringLiteral("请先选择要修改的记录。"), QString());
        return;
    }
    const int answer = FPrompts.Choose(
        QStringLiteral("修改快递类型"),
        QStringLiteral("请确认您真的要修改 %1 条记录的快递类型为[%2]!").arg(count).arg(fullName),
        QStringLiteral("【警告】\r\n\r\n请在修改前确认相应的快递单号对应的快递公司类型是正确的。\r\n\r\n"
                       "如果您能不能确认，请选择取消按钮做进一步确认"),
        {QStringLiteral("确认"), QStringLiteral("取消")});
    // Choose gives the position of the button taken, so 0 is the confirmation and any other answer
    // changes nothing.
    if (answer != 0)
        return;
    const QList<int> rows = SelectedRows();
    QList<qint64> ids;
    for (const int row : rows) {
        TTraceRow &r = FRows[size_t(FShown[size_t(row)])];
        r.CompanyCode = internalCode;
        r.CompanyName = fullName;
        ids << r.RecId;
    }
    FApi.SetCompanyCode(ids, internalCode);
    // The courier code is half of the waybill key, so a push for the corrected courier would miss
    // these rows if the index were left as it was. FRows keeps its order, so FShown stays valid.
    RebuildIndex();
    emit RowsChanged();
}

// Deletes the selected records after a confirmation, then drops the same rows from memory instead
// of loading again.
void TLogisticsTraceController::Delete()
{
    const int count = GetSelectedCount();
    if (count == 0) {
        FPrompts.Message(QStringLiteral("删除失败"), QStringLiteral("请先选择要删除的记录。"), QString());
        return;
    }
    const int answer = FPrompts.Choose(
        QStringLiteral("删除记录"), QStringLiteral("请确认您真的要删除 %1 条记录!").arg(count),
        QStringLiteral("【警告】\r\n\r\n请在删除前确认相应的数据不再需要。\r\n\r\n如果您能不能确认，请立即选择取消按钮"),
        {QStringLiteral("确认"), QStringLiteral("取消")});
    if (answer != 0)
        return;
    // Collected while the rows are still in place, since the ids are read through the shown
    // positions.
    const QList<qint64> ids = SelectedIds();
    FApi.Delete(ids);
    const QSet<qint64> gone(ids.cbegin(), ids.cend());
    // remove_if keeps the remaining rows in their order, so no new sort is needed.
    FRows.erase(std::remove_if(FRows.begin(), FRows.end(), [&](const TTraceRow &row) { return gone.contains(row.RecId); }),
                FRows.end());
    // Erasing moved the later rows down, and both indexes hold positions in FRows.
    RebuildIndex();
    emit SelectionCleared();
    // FShown still holds positions from before the erase; this rebuilds it, empties the selection
    // and corrects the count.
    ApplyKeywordFilter();
}

// Writes the selected part of the grid to a spreadsheet and offers to open it. False means the
// file dialog was cancelled or the writing failed; once the file is written the result is true,
// whatever the last prompt answers.
bool TLogisticsTraceController::Export()
{
    const QString chosen = FPrompts.SaveFileName(QStringLiteral("Excel 97 格式|*.xls|Excel 2007|*.xlsx"));
    if (chosen.isEmpty())
        return false;
    // From here on the name worked out by XlsxExportFileName counts, not the chosen text; its
    // note, if there is one, is added to the closing message.
    const TExportFileName name = XlsxExportFileName(chosen);
    const std::shared_ptr<IProgressView> progress = Progress();
    progress->ShowProgress(QStringLiteral("导出到 Excel 文件..."), QStringLiteral("正在准备导出到 Excel 文件，请稍候……"));

    TLogisticsTraceModel model(*this);
    QList<int> rows;
    QList<int> columns;
    for (int c = 0; c < TraceColumnCount; ++c)
        if (TraceColumnDef(TTraceColumn(c)).Visible)
            columns << c;
    // Picks what to export: selected rows with the visible columns, a rectangle with its own
    // columns, or chosen columns over the shown rows. With neither rows nor columns selected, the
    // shown rows are exported in full, unlike SelectedRows, which then falls back to one row.
    switch (FSelection.Kind) {
    case TTraceSelection::TKind::Rows:
        rows = SelectedRows();
        break;
    case TTraceSelection::TKind::Rectangle:
        rows = SelectedRows();
        // A selection without columns keeps the visible ones gathered above, so the sheet doesn't
        // come out without columns.
        if (!FSelection.Columns.isEmpty())
            columns = FSelection.Columns;
        break;
    case TTraceSelection::TKind::Columns:
        if (!FSelection.Columns.isEmpty())
            columns = FSelection.Columns;
        [[fallthrough]];
    default:
        for (int i = 0; i < RowCount(); ++i)
            rows << i;
        break;
    }
    model.SetRows(rows);
    TGridOutputColumns output;
    for (const int c : columns)
        output.append({TLogisticsTraceModel::Caption(TTraceColumn(c)), c, 100});
    QString error;
    const bool written = WriteGridXlsx(model, output, name.FileName, &error);
    // Hidden before either message, so the progress view doesn't stay up behind a prompt.
    progress->Hide();
    if (!written) {
        FPrompts.Message(QStringLiteral("导出失败"), TGridExportController::FailureText, error);
        return false;
    }
    TLog::Info(CommandsLogTag, QStringLiteral("导出 %1 行到 %2").arg(rows.size()).arg(name.FileName));
    QString detail = QStringLiteral("数据导出到 Excel 格式文件完成，请选择您要执行的执行。");
    if (!name.Note.isEmpty())
        detail += QStringLiteral("\r\n") + name.Note;
    const int choice = FPrompts.Choose(QStringLiteral("导出完成"), QStringLiteral("恭喜，导出操作已经成功完成！"), detail,
                                       {QStringLiteral("打开文件"), QStringLiteral("打开目录"), QStringLiteral("知道了")});
    if (choice == 0)
        FPrompts.OpenFile(name.FileName);
    else if (choice == 1)
        FPrompts.OpenFolder(name.FileName);
    return true;
}

// Describes the import to the spreadsheet importer: the columns it can map, the two it can't do
// without, the SQL that looks for and inserts a waybill, and the macros that SQL needs beyond the
// mapped fields.
TXlsImporterSetup TLogisticsTraceController::ImportSetup()
{
    TXlsImporterSetup setup;
    setup.PresetIdent = QStringLiteral("LogsticsTracer");
    // Each entry is cut at its first "=": "top_tid=订单编号" gives the field top_tid and the caption
    // 订单编号.
    for (const QString &pair : QStringLiteral("top_tid=订单编号,top_company_code=快递类型,top_waybill_no=快递单号,"
                                              "top_receiver_name=买家姓名,top_receiver_nick=买家旺旺,"
                                              "top_receiver_phone=买家电话,top_receiver_mobile=买家手机,"
                                              "top_receiver_prov=买家省份,top_receiver_city=买家城市,"
                                              "top_receiver_county=买家地区,top_receiver_township=买家乡镇,"
                                              "top_receiver_address=买家详细地址")
                                   .split(u','))
        setup.FieldMaps.append({pair.section(u'=', 0, 0), pair.section(u'=', 1)});
    setup.RequireFields = {QStringLiteral("top_company_code"), QStringLiteral("top_waybill_no")};
    const TSqlDialect &dialect = TfrmClientDm::Instance().MainConnection().Dialect();
    setup.ExistsTemplate = QStringLiteral("SELECT top_tid FROM top_waybill WHERE (top_company_code = [targetCompanyCode] "
                                          "AND top_waybill_no = '[top_waybill_no]') OR '[top_waybill_no]' = ''") +
                           dialect.Limit(1);
    // An INSERT from a SELECT on the shop table: the sender's address comes from the offline shop
    // with the given nick, and without such a shop nothing is inserted. New records start with
    // state 0 and no steps.
    setup.InsertTemplate = QStringLiteral(
        "INSERT INTO top_waybill (top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_print_template,top_company_code,"
        "top_waybill_no,top_print_provider,top_print_time,top_print_uid,top_print_request,top_print_data,"
        "top_sender_prov,top_sender_city,top_sender_county,top_sender_township,top_sender_addr,top_sender_name,"
        "top_sender_mobile,top_sender_phone,top_receiver_prov,top_receiver_city,top_receiver_county,"
        "top_receiver_township,top_receiver_addr,top_receiver_name,top_receiver_mobile,top_receiver_phone,top_state,"
        "top_modified,top_reason,top_traces,top_tag,top_star,top_last_status,top_accept_time,top_receiver_nick,"
        "top_last_step_time,top_remark) "
        "SELECT '[top_tid]',0,'NoShop','[top_seller_nick]','',[targetCompanyCode],'[top_waybill_no]','',[now],'','','',"
        "top_seller_state,top_seller_city,top_seller_district,'',top_seller_address,top_seller_name,top_seller_mobile,"
        "top_seller_phone,'[top_receiver_prov]','[top_receiver_city]','[top_receiver_county]',"
        "'[top_receiver_township]','[top_receiver_address]','[top_receiver_name]','[top_receiver_mobile]',"
        "'[top_receiver_phone]',0,[now],'','{}','',0,'等待物流信息反馈','1899-12-30 00:00:00',"
        "'[top_receiver_nick]',[now],'' FROM top_shop WHERE top_shop_kind = 'NoShop' AND "
        "top_seller_nick = N'[top_seller_nick]'");
    setup.Notice = QStringLiteral("部分快递公司订阅物流信息需要提供脱敏后的快递双方的信息，如未提供可能无法及时跟踪物流信息");
    // The function keeps a pointer to this controller, so the controller has to outlive the
    // import.
    setup.PushMacros = [this](TMacroManager &macros) {
        TMacroManager *m = &macros;
        macros.Push(QStringLiteral("now"), [](const QStringList &) { return TDateTime::Now().ToString(); });
        // Without a mapped order number a row takes the import's unique id.
        macros.Push(QStringLiteral("top_tid"), [m](const QStringList &) { return m->Value(QStringLiteral("unique_id")).toString(); });
        // Turns the courier as written in the sheet, a code or a name, into its internal code.
        // What can't be resolved is stored as "Other", which AddTraceItem later refuses to trace.
        macros.Push(QStringLiteral("targetCompanyCode"), [this, m](const QStringList &) {
            const ILogisticsCompanyPtr company = FindLogisticsCompany(m->Value(QStringLiteral("top_company_code")).toString());
            return company ? company->GetInternalCode() : QStringLiteral("Other");
        });
    };
    return setup;
}

// Shows the result of an import. If records were added, the view moves to the NoInfo node with the
// tag and star filters off; otherwise the node stays and the rows are just loaded again.
void TLogisticsTraceController::AfterImport(int imported)
{
    if (imported > 0) {
        FNode = TWaybillNode::NoInfo;
        ClearFilters();
    }
    LoadWaybills();
}

// Checks the whole input before changing anything, so a refused value leaves both the fields and
// the ini file as they were. Returns the message to show, or an empty text on success.
QString TLogisticsTraceController::SaveSettings(const TTraceSettingsInput &input)
{
    // The text must be a number of at least 1; fractions are accepted, so 1.5 becomes 5400 seconds
    // in Timeouts().
    const auto hours = [](const QString &text, double &value) {
        bool ok = false;
        value = text.trimmed().toDouble(&ok);
        return ok && value >= 1;
    };
    double accept = 0, transit = 0, sign = 0;
    if (!hours(input.AcceptTimeout, accept))
        return QStringLiteral("揽收超时时间必需大于0小时");
    if (!hours(input.TransitTimeout, transit))
        return QStringLiteral("中转超时时间必需大于0小时");
    if (!hours(input.SignTimeout, sign))
        return QStringLiteral("派送超时时间必需大于0小时");
    bool ok = false;
    // A whole number is required: 0 freezes nothing and passes, while 2.5 or an empty field is
    // refused.
    const int frozen = input.FrozenCols.trimmed().toInt(&ok);
    if (!ok || frozen < 0)
        return QStringLiteral("冻结列数必需为大于等于0的整数");
    FAcceptTimeout = accept;
    FTransitTimeout = transit;
    FSignTimeout = sign;
    FIni->WriteFloat(IniSection, QStringLiteral("AcceptTimeout"), accept);
    FIni->WriteFloat(IniSection, QStringLiteral("TransitTimeout"), transit);
    FIni->WriteFloat(IniSection, QStringLiteral("SignTimeout"), sign);
    FFrozenCols = frozen;
    FIni->WriteInteger(IniSection, QStringLiteral("FrozenCols"), frozen);
    // The dialog has one platform list for both settings; they are still written under two keys
    // because ReadSettings reads them separately.
    FCheckPlatforms = FAutoSubscribePlatforms = input.CheckPlatforms.join(u',');
    FIni->WriteString(IniSection, QStringLiteral("PresendCheckPlatforms"), FCheckPlatforms);
    FIni->WriteString(IniSection, QStringLiteral("AutoSubscribePlatforms"), FAutoSubscribePlatforms);
    return QString();
}
