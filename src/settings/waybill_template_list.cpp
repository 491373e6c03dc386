/*
 * Keeps an in-memory copy of the courier template table, in precedence order, with a cursor on the
 * current row, and carries out the page's actions on it. Reload is the only place that fills the
 * rows; moving, adding and deleting end up there after changing the data, and it finds the cursor
 * again by template code. The windows are reached through the callbacks given to SetOpeners.
 * Editing, adding and deleting first pass CheckRight, which tells the user about a refusal itself.
 * Edit and Delete raise a worker signal once they have gone through.
 */
#include "settings/waybill_template_list.h"

#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/couriers/logistics_partner_api.h"
#include "data/query/aq_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/helpers/ini_api.h"
#include "print_engine/data/print_api.h"
#include "print_engine/templates/server_logistics_company.h"
#include "print_engine/templates/template_store.h"
#include "report/report_templates.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"

#include <QFile>

namespace {

const QString ListTag = QStringLiteral("快递单模板");

} // namespace

TWaybillTemplateListController::TOpeners &TWaybillTemplateListController::Registered()
{
    // A set apart from any controller's FOpeners: the methods below use only what SetOpeners gave
    // them, so a callback registered here has to be passed on.
    static TOpeners openers;
    return openers;
}

TWaybillTemplateListController::TWaybillTemplateListController(IPipelinePrompts &prompts, TDbConnection *connection, TIniFile *ini)
    : FPrompts(prompts), FConnection(connection), FIni(ini)
{
    // FOwnIni is set only when the caller passed no ini, so the destructor frees the controller's
    // own object and leaves a caller's alone.
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TWaybillTemplateListController::~TWaybillTemplateListController()
{
    delete FOwnIni;
}

TDbConnection &TWaybillTemplateListController::Conn() const
{
    // Looked up at each call, so without a fixed connection the data module's current main
    // connection is used.
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TWaybillTemplateListController::Reload()
{
    // The code is remembered instead of the index, because the row may stand elsewhere in the new
    // order. It must be read before the rows are cleared.
    const QString key = FCurrent >= 0 && FCurrent < FRows.size() ? FRows[FCurrent].TemplateCode : QString();
    FRows.clear();
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_logistics_company_id,top_template_code,top_template_name,top_company_code,top_company_name,"
                            "top_company_precedence,top_company_enabled FROM top_logistics_company ORDER BY top_company_precedence"))
        .Open();
    for (; !q.Eof(); q.Next()) {
        const auto field = [&](int i) { return q.Data().Field(i); };
        // The field numbers follow the column order of the SELECT, and the values follow the
        // member order of TWaybillTemplateRow; a change to one needs the same change in the
        // others.
        FRows.append({field(0).AsInt64(), field(1).AsString(), field(2).AsString(), field(3).AsString(), field(4).AsString(),
                      field(5).AsInteger(), field(6).AsInteger() != 0});
    }
    FCurrent = Locate(key);
    // Falls back to the first row when the remembered template is gone or there was none; an empty
    // table leaves the cursor at -1.
    if (FCurrent < 0 && !FRows.isEmpty())
        FCurrent = 0;
}

int TWaybillTemplateListController::Locate(const QString &templateCode) const
{
    // An empty code matches nothing, even a row whose own code is empty.
    for (int i = 0; i < FRows.size(); ++i)
        if (!templateCode.isEmpty() && FRows[i].TemplateCode == templateCode)
            return i;
    return -1;
}

bool TWaybillTemplateListController::CheckRight()
{
    if (TGlobalApi::HasRight(TRight::templateEdt))
        return true;
    FPrompts.Inform(QString::fromUtf8(NoRightMessage));
    return false;
}

void TWaybillTemplateListController::Swap(int a, int b)
{
    if (a < 0 || b < 0 || a >= FRows.size() || b >= FRows.size())
        return;
    TDbConnection &db = Conn();
    // Both updates stand or fall together; half a swap would leave the two rows with the same
    // precedence.
    db.BeginTransaction();
    try {
        // Each row gets the other's precedence as loaded in FRows: with a at 20 and b at 10, a is
        // written as 10 and b as 20.
        for (const auto &[row, precedence] : {std::pair{a, FRows[b].Precedence}, std::pair{b, FRows[a].Precedence}})
            TAqApi(db)
                .SetSql(QStringLiteral("UPDATE top_logistics_company SET top_company_precedence = :p WHERE top_logistics_company_id = :id"))
                .Bind(QStringLiteral(":p"), precedence)
                .Bind(QStringLiteral(":id"), FRows[row].Id)
                .ExecSql();
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
    // The cursor follows the template moved, so that pressing again moves it on.
    const QString moved = FRows[a].TemplateCode;
    // Reload clears FRows, which is why the moved code was copied out first.
    Reload();
    FCurrent = Locate(moved);
    // The couriers' cached list orders the default courier of the next assignment.
    TLogisticsCompanyApi::GetJsonAll(true, &db);
}

void TWaybillTemplateListController::MoveUp()
{
    if (FCurrent > 0)
        Swap(FCurrent, FCurrent - 1);
}

void TWaybillTemplateListController::MoveDown()
{
    // With three rows, the cursor at 2 gives 3 < 3, so the last row stays where it is.
    if (FCurrent >= 0 && FCurrent + 1 < FRows.size())
        Swap(FCurrent, FCurrent + 1);
}

void TWaybillTemplateListController::Add()
{
    // Taken before the library opens, to be compared with the list afterwards: "A,B" before and
    // "A,B,C" after means C is new. This relies on Library returning only once the user has
    // finished adding.
    const QStringList before = TLogisticsCompanyApi().GetCompanyCodeListStr().split(u',', Qt::SkipEmptyParts);
    if (!CheckRight())
        return;
    if (!FOpeners.Library) {
        FPrompts.Inform(QStringLiteral("快递单模板库暂不可用"));
        return;
    }
    FOpeners.Library();
    Reload();
    const QStringList after = TLogisticsCompanyApi().GetCompanyCodeListStr().split(u',', Qt::SkipEmptyParts);
    for (const QString &code : after)
        if (!before.contains(code)) {
            // A new courier needs its delivery coverage: one update serves every courier added.
            if (FOpeners.AddressUpdate)
                FOpeners.AddressUpdate();
            break;
        }
}

bool TWaybillTemplateListController::Edit()
{
    if (!CheckRight() || FCurrent < 0 || FCurrent >= FRows.size())
        return false;
    // A copy, so that a Reload while an editor is open cannot change the row being worked on.
    const TWaybillTemplateRow row = FRows[FCurrent];
    TPrintApi api;
    const TPrintTypeEnum type = api.GetPrintTypeByTemplateCode(row.TemplateCode);
    // A template whose report file is missing is fetched from the template store first.
    if (IsTemplateCode(row.TemplateCode) && !QFile::exists(TemplateFilePath(QLatin1String(WaybillTemplateFolder), row.TemplateCode)))
        DownloadLogisticsTemplate(row.TemplateCode);
    switch (type) {
    case TPrintTypeEnum::CaiNiaoNewHot:
        if (!FOpeners.CaiNiaoEditor) {
            FPrompts.Inform(QStringLiteral("菜鸟面单设计器暂不可用"));
            return false;
        }
        FOpeners.CaiNiaoEditor(row.TemplateCode);
        break;
    case TPrintTypeEnum::PddHot:
    case TPrintTypeEnum::Jdwl:
    case TPrintTypeEnum::DouyinHot:
    case TPrintTypeEnum::KuaiShouHot:
        if (!FOpeners.CustomEditor) {
            FPrompts.Inform(QStringLiteral("自定义区模板编辑器暂不可用"));
            return false;
        }
        FOpeners.CustomEditor(row.TemplateCode);
        break;
    default: {
        // The remaining kinds go to the report designer, which needs an order to preview. A
        // missing CurrentGroup callback counts as no order selected.
        const qint64 group = FOpeners.CurrentGroup ? FOpeners.CurrentGroup() : 0;
        if (group <= 0) {
            FPrompts.Inform(NoOrderText);
            return false;
        }
        const QString file = TemplateFilePath(QLatin1String(WaybillTemplateFolder), row.TemplateCode);
        if (FOpeners.Designer)
            FOpeners.Designer(file, row.CompanyCode, row.TemplateCode, group);
        break;
    }
    }
    // The early returns above skip this signal, so a refused edit announces nothing.
    Workers().Signal(QStringLiteral("Template.Logistics.Changed"));
    return true;
}

bool TWaybillTemplateListController::Delete()
{
    if (!CheckRight() || FCurrent < 0 || FCurrent >= FRows.size())
        return false;
    if (!FPrompts.Ask(QStringLiteral("提示"), DeleteQuestion))
        return false;
    const TWaybillTemplateRow row = FRows[FCurrent];
    const QString folder = QLatin1String(WaybillTemplateFolder);
    // A code that cannot name a file has none to delete; its row goes all the same.
    if (IsTemplateCode(row.TemplateCode)) {
        // The result is ignored: a file that is already missing does not stop the deletion.
        QFile::remove(TemplateFilePath(folder, row.TemplateCode));
        const QString xml = TemplateFilePath(folder, row.TemplateCode, QStringLiteral(".custom.xml"));
        // The custom area is stored as XML or JSON; the JSON file is tried only when there is no
        // XML one.
        if (QFile::exists(xml))
            QFile::remove(xml);
        else
            QFile::remove(TemplateFilePath(folder, row.TemplateCode, QStringLiteral(".custom.json")));
    }
    TPrintApi api;
    const TPrintTypeEnum type = api.GetPrintTypeByTemplateCode(row.TemplateCode);
    // For these two kinds the ini section named after the template code goes as well; the check
    // keeps an empty code from being used as a section name.
    if ((type == TPrintTypeEnum::CaiNiaoNewHot || type == TPrintTypeEnum::PddHot) && !row.TemplateCode.isEmpty())
        FIni->EraseSection(row.TemplateCode);
    TDbConnection &db = Conn();
    TAqApi(db).SetSql(QStringLiteral("DELETE FROM top_logistics_company WHERE top_template_code = :code"))
        .Bind(QStringLiteral(":code"), row.TemplateCode)
        .ExecSql();
    // The coverage and address rows belong to the courier: another template of the same courier still
    // uses them, so they go only with the courier's last template.
    TAqApi others(db);
    // Counted after the DELETE, so 0 means the courier's last template has just gone. If it had
    // two, the count is 1 and its coverage stays.
    others.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_logistics_company WHERE top_company_code = :company"))
        .Bind(QStringLiteral(":company"), row.CompanyCode)
        .Open();
    if (!others.Eof() && others.Data().Field(0).AsInteger() == 0)
        TLogisticsPartnerApi(&db).DeleteByCompanyCode(row.CompanyCode);
    else
        TLog::Info(ListTag, QStringLiteral("模板 %1 已删除，快递 %2 的其它模板仍在使用其派送范围").arg(row.TemplateCode, row.CompanyCode));
    // The deleted code is no longer found, so the cursor lands on the first row.
    Reload();
    Workers().Signal(QStringLiteral("Template.Logistics.Changed"));
    return true;
}
