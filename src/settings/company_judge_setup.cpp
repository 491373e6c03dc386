/*
 * Reads and writes a row of on/off switches in one ini section, and rebuilds the area table and
 * the couriers' coverage table from a paged remote service. Run drives the update: it disables the
 * order poller, waits for it, calls UpdateAreas and then ImportCoverage, and enables the poller
 * again on the normal and the failing path. The order matters, because UpdateAreas installs the
 * new tree as the shared root and ImportCoverage looks area codes up in that root. Both steps
 * finish a download before they open the transaction that replaces the rows.
 */
#include "settings/company_judge_setup.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "platform/areas/area_item.h"
#include "platform/areas/area_loader.h"
#include "platform/helpers/ini_api.h"
#include "platform/session/progress_view.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"
#include "tasks/order_poller.h"

#include <QHash>
#include <QSet>

#include <map>
#include <vector>

namespace {

// Load and SetSwitch share this section name; with a different one, switches already saved would
// read as off.
const QString JudgeSection = QStringLiteral("DoTopCompanyJudge");
const QString DockTag = QStringLiteral("地址库");

// The seller's per-area courier settings that survive an update, by area code.
struct TKeptArea {
    // Filled by position: UpdateAreas lists the SELECT's fields 1 to 8 in this order, and its
    // fallback for a new area sets the eighth. Reordering the members means changing both places.
    QString Names, Mode, Memo, Rural, EmsGekou, EmsKind, EmsCode, Alias;
};

// The rows written: a county and nothing below it; a node above county level with children is not
// written but its children are; a node without children is written whatever its level.
void WrittenAreas(const TAreaItemPtr &node, std::vector<TAreaItemPtr> &rows, bool isRoot)
{
    // The root is exempt, or an empty tree would yield the root itself as a row. A province with
    // one city of three counties and one city without children gives four rows: the three counties
    // and the childless city.
    if (!isRoot && (node->GetLevel() == ailCounty || node->GetCount() == 0)) {
        rows.push_back(node);
        return;
    }
    for (const TAreaItemPtr &child : node->Items())
        WrittenAreas(child, rows, false);
}

// The area reply's list: the "areas" member of the data, or the data itself.
TJson AreaEntries(const TJson &data)
{
    if (data.IsArray())
        return data;
    const TJson *areas = data.Find(QStringLiteral("areas"));
    // A reply without a list becomes a default TJson, in which UpdateAreas counts no entries, and
    // that ends its paging.
    return areas && areas->IsArray() ? *areas : TJson();
}

} // namespace

const QList<QPair<QString, QString>> &TCompanyJudgeSetupController::Switches()
{
    // The position in this list is the index that Load's result and SetSwitch use, so an entry
    // added in the middle shifts the page's indexes. Saved values are not affected, since they are
    // stored by key.
    static const QList<QPair<QString, QString>> switches{
        {QStringLiteral("CompanyJudgeSellerMemoEnable"), QStringLiteral("从卖家备注中提取快递（如：卖家备注中有 申通 二字 则识别成申通）")},
        {QStringLiteral("CompanyJudgeBuyerMessageEnable"), QStringLiteral("从买家留言中提取快递（如：买家留言中有 申通 二字 则识别成申通）")},
        {QStringLiteral("CompanyJudgeShippingTypeEnable"),
         QStringLiteral("买家下单物流方式（买家下单时选择的物流类型,通常有三种即：平邮、EMS、快递）")},
        {QStringLiteral("CompanyJudgeStateCityDistrictDefaultCompanyEnable"),
         QStringLiteral("省市区指定快递（可以设置哪些省份、城市、地区发什么快递）")},
        {QStringLiteral("CompanyJudgeSoftAutoEnable"),
         QStringLiteral("软件自动识别（软件根据买家地址找到对应快递派送范围，进行自动识别）")},
        {QStringLiteral("CompanyJudgeDefaultPriorityCompanyEnable"),
         QStringLiteral("默认优先快递（通常识别很难会走到这步,如果走到这步则发默认最优先的快递）")},
        {QStringLiteral("CompanyJudgeTownshipVillageAutonomousRegionEnable"),
         QStringLiteral("乡镇村自治区（若买家地址中含乡、镇、村、自治区等关键词,可以设置发什么快递）")},
    };
    return switches;
}

TCompanyJudgeSetupController::TCompanyJudgeSetupController(TIniFile *ini) : FIni(ini)
{
    // FOwnIni is set only when no ini was handed in, and it marks what the destructor has to
    // delete. A caller's ini stays the caller's and must outlive the controller.
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TCompanyJudgeSetupController::~TCompanyJudgeSetupController()
{
    // For a caller's ini this pointer is null, and deleting null does nothing.
    delete FOwnIni;
}

QList<bool> TCompanyJudgeSetupController::Load() const
{
    QList<bool> values;
    // One value for each entry of Switches, in the same order; a key not yet in the ini reads as
    // off.
    for (const auto &entry : Switches())
        values << FIni->ReadBool(JudgeSection, entry.first, false);
    return values;
}

void TCompanyJudgeSetupController::SetSwitch(int index, bool on)
{
    // An index outside the list is ignored; with the seven entries above, 0 to 6 are written.
    if (index >= 0 && index < Switches().size())
        FIni->WriteBool(JudgeSection, Switches()[index].first, on);
}

// The poller is settled here and may still be null when there is no current one, which is why Run
// tests it before each use. A null connection is kept as it is and resolved in Conn.
TCloudDockUpdate::TCloudDockUpdate(TDbConnection *connection, TOrderPoller *poller)
    : FConnection(connection), FPoller(poller ? poller : TOrderPoller::Current())
{
}

TDbConnection &TCloudDockUpdate::Conn() const
{
    // Resolved at each call, so the data module is reached only when a step needs the database and
    // no connection was given.
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

TCloudDockUpdate::TResult TCloudDockUpdate::Run(IProgressView &view)
{
    TResult result;
    // Disabled ahead of the try block, so that both exits below, the normal and the failing one,
    // pair it with an Enable.
    if (FPoller)
        FPoller->Disable();
    try {
        view.SetFlags(AllProgressFlags);
        // Shown before WaitDone, because the wait holds up this call and the text tells the user
        // what it is waiting for.
        view.ShowProgress(QStringLiteral("更新行政区划信息"), QStringLiteral("正在暂停后台下载订单作业……"), 0);
        if (FPoller)
            FPoller->WaitDone();
        result.Areas = UpdateAreas(view);
        // Runs also when UpdateAreas returned 0; the coverage is then resolved with the tree that
        // was already installed. After a cancel its loops are not entered.
        ImportCoverage(view, result);
        // A canceled run may already have committed the areas and some couriers; the counts in the
        // result tell how far it came.
        result.Canceled = view.GetCanceled();
    } catch (...) {
        view.Hide();
        if (FPoller)
            FPoller->Enable();
        throw;
    }
    view.Hide();
    if (FPoller)
        FPoller->Enable();
    TLog::Info(DockTag, QStringLiteral("地址库更新：区域 %1 条，快递 %2 家，派送范围 %3 条%4")
                            .arg(result.Areas)
                            .arg(result.Couriers)
                            .arg(result.CoverRows)
                            .arg(result.Canceled ? QStringLiteral("（已取消）") : QString()));
    return result;
}

// Collects all pages in memory, builds the tree from them and then replaces the table in one
// transaction. Each return of 0 before the transaction leaves both the table and the current tree
// as they were.
int TCloudDockUpdate::UpdateAreas(IProgressView &view)
{
    view.SetHint(QStringLiteral("正在获取行政区域数据……"));
    std::vector<RAreaRecord> records;
    for (int page = 1; !view.GetCanceled(); ++page) {
        const IVlmResponsePtr reply = TVlmHelper::GetCurrent().GetAreas(page, AreaPageSize);
        // Checked before the data is read and before a transaction is open, so an exception from
        // here leaves the table as it was.
        reply->EnsureSuccess();
        view.SetHint(QStringLiteral("正在处理 %1 页的数据……").arg(page));
        // The multiplication comes first because this is integer arithmetic: page 3 gives 1000 /
        // 41 = 24.
        view.SetProgress((page - 1) * AreaPageSize / 41);
        const TJson list = AreaEntries(reply->GetData());
        const int count = list.IsArray() ? list.Count() : 0;
        for (int i = 0; i < count; ++i) {
            const TJson &item = list[i];
            RAreaRecord record;
            record.Code = item.ValueByName(QStringLiteral("code"));
            // An entry without a code has no key for the tree or the table and is dropped. It
            // still counts towards the page's length, so it cannot make a full page look like the
            // last one.
            if (record.Code.isEmpty())
                continue;
            record.Name = item.ValueByName(QStringLiteral("name"));
            record.ShortName = item.ValueByName(QStringLiteral("shortName"));
            record.Zip = item.ValueByName(QStringLiteral("zip"));
            record.UsedName = item.ValueByName(QStringLiteral("usedName"));
            // A parent code of five characters or fewer is treated as absent: "0" falls back to
            // ParentCodeOf, while "330100" is taken as it stands.
            const QString parent = item.ValueByName(QStringLiteral("parentCode"));
            // A reply without a parent names it by the code's own groups; a province hangs under the root.
            record.ParentCode = parent.size() > 5 ? parent : TAreaLoader::ParentCodeOf(record.Code);
            // Applies to both sources of the parent code, the reply and ParentCodeOf.
            if (record.ParentCode == QLatin1String("000000"))
                record.ParentCode.clear();
            records.push_back(std::move(record));
        }
        // A page shorter than AreaPageSize is the last. With exactly 1000 areas, pages 1 and 2 are
        // full and an empty page 3 ends the loop.
        if (count < AreaPageSize)
            break;
    }
    // A canceled download is discarded whole: writing part of it would delete the areas of the
    // pages not yet fetched.
    if (view.GetCanceled() || records.empty())
        return 0;
    QStringList missing;
    const TAreaItemPtr root = TAreaLoader::BuildTree(records, &missing);
    // At most 20 of the reported lines reach the log; mid also copes with a shorter list.
    for (const QString &line : missing.mid(0, 20))
        TLog::Debug(DockTag, line);
    // Records that put nothing under the root would otherwise empty the table.
    if (root->GetCount() == 0)
        return 0;
    std::vector<TAreaItemPtr> written;
    WrittenAreas(root, written, true);

    view.SetHint(QStringLiteral("正在保存数据……"));
    TDbConnection &db = Conn();
    // Opened only after the download, so the transaction is not held across network requests. The
    // DELETE and the INSERTs take effect together.
    db.BeginTransaction(TIsolationLevel::ilReadCommitted);
    try {
        // Must be read before the DELETE below. The key is the area code; if the table holds a
        // code twice, the row read last wins.
        QHash<QString, TKeptArea> kept;
        TAqApi read(db);
        read.SetSql(QStringLiteral("SELECT top_target_id,top_company_names,top_judge_mode,top_admin_memo,top_rural_company,"
                                   "top_ems_gekou,top_ems_kind,top_ems_code,top_alias FROM top_area"))
            .Open();
        for (; !read.Eof(); read.Next()) {
            const auto text = [&](int i) { return read.Data().Field(i).AsString(); };
            kept.insert(text(0), {text(1), text(2), text(3), text(4), text(5), text(6), text(7), text(8)});
        }
        TAqApi(db).SetSql(QStringLiteral("DELETE FROM top_area")).ExecSql();
        QSet<QString> done;
        int rows = 0;
        for (const TAreaItemPtr &area : written) {
            const QString code = area->GetCode();
            // A code that occurs twice in the tree is inserted once, from its first place in the
            // walk, which keeps the row count equal to the INSERTs.
            if (done.contains(code))
                continue;
            done.insert(code);
            QString province, city, county, township, village;
            area->Decode(province, city, county, township, village);
            const auto old = kept.constFind(code);
            // A code already in the table gets all its old settings back, its stored alias
            // included, even an empty one. Only a new code takes the alias list from the tree,
            // joined by commas, with the other seven settings empty.
            const TKeptArea values = old != kept.cend() ? *old : TKeptArea{{}, {}, {}, {}, {}, {}, {}, area->AliasList().join(u',')};
            TAqApi q(db);
            // The selection mark and the lock column restart at 0 and empty whatever the deleted
            // row held; what is to survive an update must be in TKeptArea. Township and village
            // are decoded but have no column here.
            q.SetSql(QStringLiteral("INSERT INTO top_area (top_xuanzhong,top_state,top_city,top_district,top_target_id,top_zip,"
                                    "top_company_names,top_judge_mode,top_admin_memo,top_rural_company,top_ems_gekou,"
                                    "top_ems_kind,top_ems_code,top_lock_uid,top_alias) VALUES (0,:state,:city,:district,:code,:zip,"
                                    ":names,:mode,:memo,:rural,:gekou,:kind,:ems,'',:alias)"))
                .Bind(QStringLiteral(":state"), province)
                .Bind(QStringLiteral(":city"), city)
                .Bind(QStringLiteral(":district"), county)
                .Bind(QStringLiteral(":code"), code)
                .Bind(QStringLiteral(":zip"), area->GetZipCode())
                .Bind(QStringLiteral(":names"), values.Names)
                .Bind(QStringLiteral(":mode"), values.Mode)
                .Bind(QStringLiteral(":memo"), values.Memo)
                .Bind(QStringLiteral(":rural"), values.Rural)
                .Bind(QStringLiteral(":gekou"), values.EmsGekou)
                .Bind(QStringLiteral(":kind"), values.EmsKind)
                .Bind(QStringLiteral(":ems"), values.EmsCode)
                .Bind(QStringLiteral(":alias"), values.Alias)
                .ExecSql();
            ++rows;
        }
        db.Commit();
        // Only once the table holds the new rows does the program look addresses up in the new tree.
        TAreaItem::SetRoot(root);
        return rows;
    } catch (...) {
        // Undoes the DELETE as well, so a failure before the commit brings the old rows back. The
        // exception then goes on to Run, which enables the poller.
        db.Rollback();
        throw;
    }
}

// Handles one courier at a time, each in its own transaction, so a later failure or cancel leaves
// the couriers already done with their new rows.
void TCloudDockUpdate::ImportCoverage(IProgressView &view, TResult &result)
{
    TDbConnection &db = Conn();
    std::vector<std::pair<QString, QString>> couriers;
    if (!view.GetCanceled()) {
        TAqApi q(db);
        q.SetSql(QStringLiteral("SELECT DISTINCT top_company_code,top_company_name FROM top_logistics_company")).Open();
        for (; !q.Eof(); q.Next())
            couriers.emplace_back(q.Data().Field(0).AsString(), q.Data().Field(1).AsString());
    }
    view.ShowProgress(QStringLiteral("初始化快递派送范围"), QString(), 0);
    // Read after UpdateAreas, so it is the new tree if one was installed. A null root is tolerated
    // below and leaves the place names empty.
    const TAreaItemPtr areas = TAreaItem::Root();
    struct TCover {
        QString Area, Cover, Uncover;
    };
    for (size_t index = 0; index < couriers.size() && !view.GetCanceled(); ++index) {
        const auto &[code, name] = couriers[index];
        // The share includes the courier about to start: three couriers show 33, 66 and 100, the
        // last while its pages are still loading.
        view.UpdateProgress(int((index + 1) * 100 / couriers.size()), QStringLiteral("正在初始化 %1 的派送范围……").arg(name));
        // Every page first: a courier whose coverage did not come whole (a failed reply, a cancel) keeps the
        // rows it has.
        std::vector<TCover> covers;
        // Becomes true in one place only, at a page shorter than CoverPageSize. A courier with
        // exactly 200 entries needs an empty third page before it counts as whole.
        bool whole = false;
        for (int page = 1; !view.GetCanceled(); ++page) {
            const IVlmResponsePtr reply = TVlmHelper::GetCurrent().GetLogisticsCover(code, page, CoverPageSize);
            // A failed reply gives up this courier alone, and the loop goes on with the next.
            if (!reply->GetSuccess())
                break;
            const TJson data = reply->GetData();
            const TJson *list = data.Find(QStringLiteral("logisticsCoverList"));
            // A successful reply without a list counts as an empty page and so as the end. On page
            // 1 this means no coverage at all, and the courier's old rows are then removed.
            const int count = list && list->IsArray() ? list->Count() : 0;
            for (int i = 0; i < count; ++i) {
                const TJson &entry = (*list)[i];
                covers.push_back({entry.ValueByName(QStringLiteral("areaCode")), entry.ValueByName(QStringLiteral("coverRemark")),
                                  entry.ValueByName(QStringLiteral("uncoverRemark"))});
            }
            view.SetHint(view.GetHint());  // lets the window handle the cancel button between pages
            if (count < CoverPageSize) {
                // Asked again because the hint call just above may have taken in a click on
                // cancel.
                whole = !view.GetCanceled();
                break;
            }
        }
        if (!whole) {
            TLog::Warning(DockTag, QStringLiteral("%1 的派送范围未能完整下载，保留原有设置").arg(name));
            continue;
        }
        // The rows are rebuilt from the courier's coverage; the seller's own print values of each area — the
        // sorting code, its address keywords and the transit station — stay with the area.
        TDbTransaction::Run(db, [&] {
            struct TKeptPrint {
                QString DaTouBi, KeyValue, ZhanDian;
            };
            // Read before the DELETE that follows, for this courier only, and keyed by area code.
            QHash<QString, TKeptPrint> kept;
            TAqApi read(db);
            read.SetSql(QStringLiteral("SELECT top_target_id,top_datoubi,top_key_value,top_zhandian FROM top_logistics_partner "
                                       "WHERE top_company_code = :code"))
                .Bind(QStringLiteral(":code"), code)
                .Open();
            for (; !read.Eof(); read.Next())
                kept.insert(read.Data().Field(0).AsString(),
                            {read.Data().Field(1).AsString(), read.Data().Field(2).AsString(), read.Data().Field(3).AsString()});
            TAqApi(db).SetSql(QStringLiteral("DELETE FROM top_logistics_partner WHERE top_company_code = :code"))
                .Bind(QStringLiteral(":code"), code)
                .ExecSql();
            TAqApi insert(db);
            // The statement is set once for the whole courier; ClearParams before each row drops
            // the previous row's values.
            insert.SetSql(QStringLiteral("INSERT INTO top_logistics_partner (top_company_code,top_company_name,top_target_id,"
                                         "top_cover_remark,top_uncover_remark,top_state,top_city,top_district,top_datoubi,"
                                         "top_xuanzhong,top_key_value,top_zhandian,top_lock_uid) VALUES (:code,:name,:area,"
                                         ":cover,:uncover,:state,:city,:district,:datoubi,0,:keys,:station,'')"));
            QSet<QString> done;
            for (const TCover &cover : covers) {
                // An area listed twice is one row, its remarks the last listed.
                if (done.contains(cover.Area)) {
                    TAqApi(db)
                        .SetSql(QStringLiteral("UPDATE top_logistics_partner SET top_cover_remark = :cover, top_uncover_remark = :uncover "
                                               "WHERE top_company_code = :code AND top_target_id = :area"))
                        .Bind(QStringLiteral(":cover"), cover.Cover)
                        .Bind(QStringLiteral(":uncover"), cover.Uncover)
                        .Bind(QStringLiteral(":code"), code)
                        .Bind(QStringLiteral(":area"), cover.Area)
                        .ExecSql();
                    // Counts listed entries, not table rows: an area listed twice adds 2 here but
                    // leaves one row.
                    ++result.CoverRows;
                    continue;
                }
                done.insert(cover.Area);
                QString province, city, county, township, village;
                // A code that the tree does not know still gets its row, with province, city and
                // district left empty.
                if (const IAreaItemPtr found = areas ? areas->ByCode(cover.Area) : nullptr)
                    found->Decode(province, city, county, township, village);
                // For an area the courier did not have before, value returns an empty TKeptPrint,
                // so the print columns start blank.
                const TKeptPrint own = kept.value(cover.Area);
                insert.ClearParams()
                    .Bind(QStringLiteral(":code"), code)
                    .Bind(QStringLiteral(":name"), name)
                    .Bind(QStringLiteral(":area"), cover.Area)
                    .Bind(QStringLiteral(":cover"), cover.Cover)
                    .Bind(QStringLiteral(":uncover"), cover.Uncover)
                    .Bind(QStringLiteral(":state"), province)
                    .Bind(QStringLiteral(":city"), city)
                    .Bind(QStringLiteral(":district"), county)
                    .Bind(QStringLiteral(":datoubi"), own.DaTouBi)
                    .Bind(QStringLiteral(":keys"), own.KeyValue)
                    .Bind(QStringLiteral(":station"), own.ZhanDian)
                    .ExecSql();
                ++result.CoverRows;
            }
        });
        // Reached once the transaction has returned; a courier whose coverage came whole but empty
        // is counted too.
        ++result.Couriers;
    }
}
