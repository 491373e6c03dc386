/*
 * Obtains JD e-waybill numbers for the selected orders, stamps them on the order groups and prints
 * the waybills batch by batch. The shop, sender address, goods name and packing come from ini
 * settings and stored shop addresses, most of them keyed by template code, so the template has to
 * be set before a run. StartPrint guards the run and reports how it ended. Run checks the choices,
 * builds a request per group and passes batches to HandleBatch, which fetches numbers on worker
 * threads, then stamps, lays out and spools on the calling thread. TRunState carries the working
 * data of one run, while the totals, printed groups and log are members that outlive it.
 */
#include "print_windows/jd/jing_dong_socket_controller.h"

#include "adapters/taobao/taobao_ych_worker.h"
#include "data/couriers/logistics_company_api.h"
#include "data/lines/order_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_data_sets.h"
#include "print_engine/data/waybill_marks.h"
#include "print_windows/dispatcher/report_spool.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "runtime/log.h"
#include "server/global_api.h"

#include <QDir>
#include <QFutureSynchronizer>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

const QString SocketLogTag = QStringLiteral("[京东电子面单]");
const QString SocketLine = QStringLiteral("\r\n");
const QString SocketDash = QStringLiteral("----------");

// Turns text into a quoted literal for the report engine by doubling inner quotes: O'Neil becomes
// 'O''Neil', and empty text becomes ''. Without the doubling, a quote in a buyer's message would
// end the literal early.
QString SocketQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// One group's waybill request on the worker pool: each job writes only its own item.
struct TJdWaybillRequest {
    // Group ties the answer back to its order group. A request counts as successful when Error is
    // empty and Result holds a waybill code, so a job has to leave one of the two showing failure.
    qint64 Group = 0;
    RJingDongWaybillRequest Request;
    RJingDongSomeData Result;
    QString Error;
};

// Falls back to the second value when the first is empty. Called twice with the arguments swapped,
// it lets phone and mobile fill in for each other; the result is empty when both are.
QString Either(const QString &value, const QString &other)
{
    return value.isEmpty() ? other : value;
}

} // namespace

// Lives on StartPrint's stack for one run. Sets is built from Print, so Print has to stay declared
// above it. Worker jobs read Api, Key and ProviderCode through a reference, so these must not
// change while a batch is being fetched.
struct TJingDongSocketController::TRunState {
    TPrintApi Print;
    TTradeApi Trades;
    TReportEngine Engine;
    TPrintDataSets Sets{Print};
    TJopReminApi Api;
    QString Key, ProviderCode, SortFields;
    TSender Sender;
    // Used when a group has no weight or volume of its own. BuildRequest divides the weight by
    // 1000 but sends the volume as it stands.
    double DefaultWeight = 10, DefaultVolume = 10;
    QHash<qint64, int> Position;  // for the whole run
    QList<qint64> Batch;           // the groups of the batch, in order
    QHash<qint64, QString> Payment, Buyer;
    // Payment, Buyer and Requests are keyed by group and hold the current batch; HandleBatch
    // empties them at its end.
    QHash<qint64, RJingDongWaybillRequest> Requests;
    // Groups the loop in Run has already passed, so a group listed twice gets one number and one
    // waybill.
    QSet<qint64> Handled;
    int BatchNo = 1;
};

// The list is built on first use and shared by reference, so callers must not expect a copy of
// their own.
const QStringList &TJingDongSocketController::GoodsNames()
{
    static const QStringList names{QStringLiteral("文件票据"), QStringLiteral("电子产品"), QStringLiteral("衣物"), QStringLiteral("食品"),
                                   QStringLiteral("药品"),     QStringLiteral("书籍"),     QStringLiteral("化妆品")};
    return names;
}

const QStringList &TJingDongSocketController::PackageKinds()
{
    static const QStringList kinds{QStringLiteral("纸箱"), QStringLiteral("木架"),   QStringLiteral("托盘"),   QStringLiteral("编织袋"),
                                   QStringLiteral("泡沫"), QStringLiteral("气泡膜"), QStringLiteral("缠绕膜"), QStringLiteral("其他")};
    return kinds;
}

TJingDongSocketController::TJingDongSocketController(TJingDongSocketHost host) : FHost(std::move(host)) {}

TJingDongSocketController::~TJingDongSocketController() = default;

// The template and company codes have to be assigned before Show, because Show loads the addresses
// and choices stored under them.
void TJingDongSocketController::SetTemplateCode(const QString &code)
{
    const TJson row = TJson::Parse(TLogisticsCompanyApi().GetJsonByTemplateCode(code));
    FMyTemplateCode = code;
    FMyCompanyCode = row.ValueByName(QStringLiteral("top_company_code"));
    FMyCompanyName = row.ValueByName(QStringLiteral("top_company_name"));
    FMyTemplateName = row.ValueByName(QStringLiteral("top_template_name"));
    Show();
    if (!FShop.isEmpty())
        TIniApi().WriteString(QStringLiteral("JingDongPrint"), QStringLiteral("GuanLianShop"), FShop);
}

// Empty parts are skipped, so having no JD shop yields an empty list instead of one blank nick.
QStringList TJingDongSocketController::ShopNicks() const
{
    return TShopApi().GetSellerNickListByShopKind(QStringLiteral("Jop")).split(u',', Qt::SkipEmptyParts);
}

// Accepts an empty nick, which clears the choice, or a nick from ShopNicks. A hand-typed unknown
// nick empties FShop and returns false without touching the ini entry. The addresses are reloaded
// on success because they belong to the shop.
bool TJingDongSocketController::SetInterfaceShop(const QString &nick)
{
    if (!nick.isEmpty() && !ShopNicks().contains(nick)) {
        FHost.Prompts.Inform(QStringLiteral("请下拉选择接口店铺，不要手工输入！"));
        FShop.clear();
        return false;
    }
    FShop = nick;
    TIniApi().WriteString(QStringLiteral("JingDongPrint"), QStringLiteral("GuanLianShop"), nick);
    LoadAddresses();
    return true;
}

// Rebuilds the address list for the current shop and courier, then restores the address remembered
// for this template. If none matches, the first entry is chosen and remembered; with no entries
// FAddress stays empty, and Run refuses to start.
void TJingDongSocketController::LoadAddresses()
{
    FAddresses.clear();
    const TJson rows = TJson::Parse(TWlbAddApi().GetJsonListBySellerNickShopKindCompanyCode(FShop, QStringLiteral("Jop"), FMyCompanyCode, false));
    for (int i = 0; i < rows.Count(); ++i) {
        const TJson &row = rows[i];
        QStringList place;
        for (const char *column : {"top_seller_state", "top_seller_city", "top_seller_district", "top_seller_town", "top_seller_address"})
            place << row.ValueByName(QString::fromLatin1(column));
        // The layout is branch code, address id and readable place, as in "A1-S9 | 77 | ...".
        // SelectAddress and Run cut the entry at the bars by position, so the order of the first
        // two parts must not change.
        FAddresses << row.ValueByName(QStringLiteral("top_branch_code")) + QStringLiteral(" | ") + row.ValueByName(QStringLiteral("top_address_id"))
                          + QStringLiteral(" | ") + place.join(u' ');
    }
    TIniApi ini;
    // Built with the same separators as the entries, so stored values A1-S9 and 77 give "A1-S9 |
    // 77" and match the start of the entry.
    const QString prefix = ini.ReadString(FMyTemplateCode, QStringLiteral("branch")) + QStringLiteral(" | ")
        + ini.ReadString(FMyTemplateCode, QStringLiteral("addrId"));
    FAddress.clear();
    for (const QString &entry : FAddresses)
        if (entry.startsWith(prefix)) {
            // Assigned directly, without SelectAddress, because the ini already holds this branch
            // and id.
            FAddress = entry;
            return;
        }
    if (!FAddresses.isEmpty())
        SelectAddress(FAddresses.first());
}

// Remembers the choice per template by cutting the entry at the bars: "A1-S9 | 77 | ..." stores
// A1-S9 and 77. Trimming removes the blanks around the bars, which LoadAddresses adds again when
// it builds its prefix.
void TJingDongSocketController::SelectAddress(const QString &text)
{
    FAddress = text;
    TIniApi ini;
    ini.WriteString(FMyTemplateCode, QStringLiteral("branch"), text.section(u'|', 0, 0).trimmed());
    ini.WriteString(FMyTemplateCode, QStringLiteral("addrId"), text.section(u'|', 1, 1).trimmed());
}

// Resets the window's state from the ini file and clears the log of the previous run. Addresses,
// goods name and packing are read only when a shop is stored. A missing goods name or an empty
// packing entry keeps the current value.
void TJingDongSocketController::Show()
{
    TIniApi ini;
    FShop = ini.ReadString(QStringLiteral("JingDongPrint"), QStringLiteral("GuanLianShop"));
    TipSelectPrinter = ini.ReadBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintJingDongTipSelectPrinter"));
    FLog.clear();
    FAddresses.clear();
    FAddress.clear();
    if (!FShop.isEmpty()) {
        LoadAddresses();
        GoodsName = ini.ReadString(FMyTemplateCode, QStringLiteral("GoodsName"), GoodsName);
        const QString package = ini.ReadString(FMyTemplateCode, QStringLiteral("PackageBy"));
        if (!package.isEmpty())
            PackageBy = package;
    }
    if (FHost.Changed)
        FHost.Changed();
}

// Goods name and packing are stored per template, while the printer question is one setting shared
// by the templates.
void TJingDongSocketController::SaveChoices()
{
    TIniApi ini;
    ini.WriteString(FMyTemplateCode, QStringLiteral("GoodsName"), GoodsName);
    ini.WriteString(FMyTemplateCode, QStringLiteral("PackageBy"), PackageBy);
    ini.WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintJingDongTipSelectPrinter"), TipSelectPrinter);
}

// The prefix is compared without regard to case, so a template code such as jdsf01 also gets 5.
int TJingDongSocketController::GetFeatures() const
{
    return FMyTemplateCode.startsWith(QLatin1String("JdSF"), Qt::CaseInsensitive) ? 5 : 1;
}

// Asks JD for the shop's signed courier branches and stores the new ones of the current courier as
// sender addresses. A missing shop, a missing key, a shop error or an empty answer ends it with a
// message before anything is stored.
void TJingDongSocketController::FetchBranches()
{
    if (FShop.isEmpty()) {
        FHost.Prompts.Inform(QStringLiteral("请先选择一个开通京东面单服务的店铺！"));
        return;
    }
    const QString key = TGlobalApi::GetShopKey(FShop, QStringLiteral("Jop"));
    if (key.isEmpty()) {
        FHost.Prompts.Inform(QStringLiteral("接口店铺授权不存在，请核查！"));
        return;
    }
    // The full template code is tried first, then the code without its digits, so JdZTO2 is looked
    // up again as JdZTO.
    QString provider = TJopApi::getJopProviderCodeByTemplateCode(FMyTemplateCode);
    if (provider.isEmpty())
        provider = TJopApi::getJopProviderCodeByTemplateCode(QString(FMyTemplateCode).remove(QRegularExpression(QStringLiteral("[0-9]"))));
    TJson reply;
    QString vendorId;
    try {
        const TJopReminApi api;
        // The branch query needs the vendor id, so this call comes first; an error from either one
        // ends the fetch with the same message.
        vendorId = TJson::Parse(api.JingdongSellerVenderInfoGet(key)).ValueByPath(QStringLiteral("venderInfoResult.venderId"));
        reply = TJson::Parse(api.JingdongLdopAlphaProviderSignSuccess(key, vendorId));
    } catch (const EShopException &e) {
        const QString text = QStringLiteral("获取网点信息失败，京东返回：") + e.Message();
        Log(text);
        FHost.Prompts.Inform(text);
        return;
    }
    // The pointer is null when the reply lacks this path; that case and an empty list are handled
    // alike, with the whole reply shown as the reason.
    const TJson *data = reply.ItemByPath(QStringLiteral("resultInfo.data"));
    if (!data || data->Count() == 0) {
        const QString text = QStringLiteral("获取网点信息失败，您可能没有开通这个快递，京东返回：") + reply.ToString();
        Log(text);
        FHost.Prompts.Inform(text);
        return;
    }
    TWlbAddApi addresses;
    for (int i = 0; i < data->Count(); ++i) {
        const TJson &entry = (*data)[i];
        // The reply can list branches of several couriers, and the rows are stored under the
        // current company code, so entries of other providers must be left out.
        if (entry.ValueByName(QStringLiteral("providerCode")) != provider)
            continue;
        const QString branch = entry.ValueByName(QStringLiteral("branchCode"));
        const QString settlement = entry.ValueByName(QStringLiteral("settlementCode"));
        // Joins the two codes with a hyphen when both exist: A1 and S9 are stored as A1-S9. With
        // one of them empty the other stands alone, without a stray hyphen. Run takes the branch
        // code back from the part before the hyphen.
        const QString stored = branch.isEmpty() || settlement.isEmpty() ? branch + settlement : branch + u'-' + settlement;
        const auto at = [&entry](const char *path) { return entry.ValueByPath(QString::fromLatin1(path)); };
        bool enabled = false;
        // A branch that is already stored is skipped, so fetching again adds new branches without
        // duplicating the old ones.
        if (addresses.CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(FShop, QStringLiteral("Jop"), FMyCompanyCode, stored,
                                                                                  at("address.countrysideId"), at("branchName"), enabled))
            continue;
        addresses.Insert(vendorId, FShop, QStringLiteral("Jop"), FMyCompanyCode, FMyCompanyName, at("operationType"), stored,
                         at("address.countrysideId"), at("address.provinceName"), at("address.cityName"), at("address.countryName"),
                         at("address.countrysideName"), at("address.address"), QStringLiteral("1"), at("address.provinceId"),
                         at("address.cityId"), at("address.countryId"), at("address.countrysideId"), settlement, at("branchName"),
                         QString());
    }
    // Reloaded so that the new rows can be picked at once; if no remembered address matches, this
    // also selects the first one.
    LoadAddresses();
    FHost.Prompts.Inform(QStringLiteral("自动获取完成"));
}

// Writes to the window's log and the application log, then notifies the window. Worker jobs keep
// their error text in their item instead of calling this, so FLog and the Changed callback stay on
// the thread that runs the print.
void TJingDongSocketController::Log(const QString &line)
{
    FLog += line + SocketLine;
    TLog::Info(SocketLogTag, line);
    if (FHost.Changed)
        FHost.Changed();
}

// Without a visible window the stored choices have not been loaded for this print, so Show reads
// them first. With the window open, that reload would replace choices the user has not saved.
void TJingDongSocketController::DirectPrint(bool shown)
{
    if (!shown)
        Show();
    StartPrint();
}

// Hands the shared silent-print helper the silence flag, StartPrint as the run to perform, and the
// log, and returns the helper's list.
QStringList TJingDongSocketController::PrintGroup(qint64 group)
{
    return PrintGroupSilently(group, FSilenceMode, [this] { StartPrint(); }, FLog);
}

// Runs one print from start to finish and turns an expected failure into a message at the end. Run
// processes window events while it works, so a second click can arrive mid-run; FRunning makes
// that call return at once.
void TJingDongSocketController::StartPrint()
{
    if (FRunning || !PrintRightGranted(TRight::printLogistics, FHost.Prompts))
        return;
    FRunning = true;
    FIsStop = false;
    // The log, counters and printed groups describe a single run, so leftovers would distort the
    // closing summary and the usage count.
    FLog.clear();
    FTotal = FFailed = 0;
    FPrinted.clear();
    if (FHost.Progress)
        FHost.Progress(0, 0);
    // Keeps the reason until the clean-up is done, so the message box opens when the controller is
    // idle again.
    QString ended;
    TRunState run;
    try {
        Run(run);
    } catch (const ERunEnded &e) {
        // The text is not logged here; code that wants it in the log writes it before throwing.
        ended = e.text;
    } catch (const EShopException &e) {
        // Shop errors arrive here unlogged, for example from BuildRequest, so they are logged as
        // well as shown.
        ended = e.Message();
        Log(ended);
    }
    // Whatever ended the run: the selection goes and the usage counts only what printed.
    TTradeApi().MyUnXuanZhongAll();
    // The same count is reported twice, once for JD as a whole and once for the courier.
    ShopPlatformServices().ReportStatics(Caption, QStringLiteral("Prints"), QStringLiteral("Jop"), int(FPrinted.size()));
    ShopPlatformServices().ReportStatics(Caption, QStringLiteral("Prints"), QStringLiteral("Jop.") + FMyCompanyCode, int(FPrinted.size()));
    // Cleared before Changed, so the window sees a finished run when it refreshes.
    FRunning = false;
    if (FHost.Changed)
        FHost.Changed();
    if (!ended.isEmpty())
        FHost.Prompts.Inform(ended);
}

// Checks shop, key and address, collects the sender, then walks the print list and sends it on in
// batches. A failed check throws ERunEnded with the text for the user, which StartPrint catches.
// No number is requested until the checks have passed.
void TJingDongSocketController::Run(TRunState &run)
{
    run.Print.SetMyCompanyCode(FMyCompanyCode);
    // 2. The checks.
    if (FShop.trimmed().isEmpty())
        throw ERunEnded{QStringLiteral("请先选择一个开通电子面单的京东店铺！")};
    run.Key = TGlobalApi::GetShopKey(FShop.trimmed(), QStringLiteral("Jop"));
    if (run.Key.isEmpty())
        throw ERunEnded{QStringLiteral("获取店铺授权码失败，请核查此店铺是否授权！")};
    if (FAddress.isEmpty())
        throw ERunEnded{QStringLiteral("请选择一个发货地址！")};
    TIniApi ini;
    // The default weight and volume come from the CaiNiaoPrint section, so changing them there
    // also affects these waybills.
    run.DefaultWeight = ini.ReadInteger(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Weight"), 10);
    run.DefaultVolume = ini.ReadInteger(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Volume"), 10);
    // 3. The sender address and the interface shop's sender.
    const QString compact = QString(FAddress).remove(u' ');
    // All blanks were removed from the entry first, so "A1-S9 | 77 | ..." yields exactly A1-S9 and
    // 77 as lookup keys. An address deleted since it was chosen gives no row and ends the run.
    const TJson address = TJson::Parse(TWlbAddApi().GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        FShop, QStringLiteral("Jop"), FMyCompanyCode, compact.section(u'|', 0, 0), compact.section(u'|', 1, 1)));
    if (!address.IsObject() || address.Count() == 0)
        throw ERunEnded{QStringLiteral("发货地址ID不存在,请核查！")};
    TSender &s = run.Sender;
    s.VendorCode = address.ValueByName(QStringLiteral("top_seller_id"));
    // JD is asked for the vendor id only when the stored address lacks it, which saves a call on
    // most templates that were set up by FetchBranches.
    if (s.VendorCode.isEmpty()) {
        try {
            s.VendorCode = TJson::Parse(run.Api.JingdongSellerVenderInfoGet(run.Key)).ValueByPath(QStringLiteral("venderInfoResult.venderId"));
        } catch (const EShopException &e) {
            const QString text = QStringLiteral("获取打单店铺信息失败，京东返回：") + e.Message();
            Log(text);
            // Thrown as ERunEnded because the text is already in the log; passing the shop error
            // on would log it a second time in StartPrint.
            throw ERunEnded{text};
        }
    }
    s.Province = address.ValueByName(QStringLiteral("top_seller_state"));
    s.City = address.ValueByName(QStringLiteral("top_seller_city"));
    s.District = address.ValueByName(QStringLiteral("top_seller_district"));
    s.Town = address.ValueByName(QStringLiteral("top_seller_town"));
    s.Address = address.ValueByName(QStringLiteral("top_seller_address"));
    // The stored code may hold branch and settlement together: A1-S9 gives A1 here, while the
    // settlement code comes from its own column.
    s.BranchCode = address.ValueByName(QStringLiteral("top_branch_code")).section(u'-', 0, 0);
    s.BranchName = address.ValueByName(QStringLiteral("top_name"));
    s.SettlementCode = address.ValueByName(QStringLiteral("jop_settlement_code"));
    const TJson shopRow = TJson::Parse(TShopApi().GetJsonBySellerNickShopKind(FShop, QStringLiteral("Jop")));
    if (!shopRow.IsObject() || shopRow.Count() == 0)
        throw ERunEnded{QStringLiteral("京东接口店铺不存在，请核查！")};
    s.Name = shopRow.ValueByName(QStringLiteral("top_seller_name"));
    s.Phone = shopRow.ValueByName(QStringLiteral("top_seller_phone"));
    s.Mobile = shopRow.ValueByName(QStringLiteral("top_seller_mobile"));
    // 4.
    if (!run.Trades.MyCheckXuanZhongExist()) {
        Log(SelectionGoneText);
        throw ERunEnded{SelectionGoneText};
    }
    // 5.
    run.Print.ReloadSettings();
    run.SortFields = run.Print.Settings().XuhaoOrderByField;
    run.Sets.SetTradeSortFields(run.SortFields);
    run.Sets.Attach(run.Engine, false);
    // Decrypts the trade rows on their way into the report, so the pages show readable recipient
    // data.
    run.Sets.SetTradeFilter([](TReportRows &rows) { TPrintDataSets::DecryptPrintRows(rows); });
    if (!FSilenceMode)
        Log(QStringLiteral("开始对接京东物流.........."));
    // 6.
    run.ProviderCode = TJopApi::getJopProviderCodeByTemplateCode(FMyTemplateCode);
    // A courier without a provider code of its own is addressed by its company code.
    if (run.ProviderCode.isEmpty())
        run.ProviderCode = FMyCompanyCode;
    run.Trades.MarkDayDateByXuanTrue();
    const TPrintList list = run.Print.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
    if (FHost.Progress)
        FHost.Progress(0, int(list.Rows.size()));
    // Counts the selected groups. It serves as the page total and in the summary, while the
    // progress bar follows the rows of the print list.
    FTotal = run.Trades.GetXuHaoCountByXuanTrue();
    // 7.
    for (int row = 0; row < list.Rows.size(); ++row) {
        const qint64 group = list.Rows[row];
        const bool last = row == list.Rows.size() - 1;
        // Checked before each row, so a batch already being handled runs to its end. Groups
        // collected for the next batch are dropped before a number is requested for them.
        if (FIsStop) {
            if (!FSilenceMode)
                Log(SocketLine + QStringLiteral("===============程序停止===============") + SocketLine);
            return;
        }
        // A partly shipped group counts as failed and is not added to the batch; the loop goes on
        // with the next row.
        if (run.Print.IsPartSent(group)) {
            Log(QStringLiteral("序号 %1 购物车中商品部分已经发货，请手动拆分后再打印。").arg(group));
            ++FFailed;
        } else if (!run.Handled.contains(group)) {
            const TJson order = TJson::Parse(run.Trades.GetJsonByXuHaoJustOne(QString::number(group), false));
            // BuildRequest raises an error when address data is missing. Nothing in this loop
            // catches it, so it ends the whole run, not just this order.
            RJingDongWaybillRequest request =
                BuildRequest(group, order, run.Sender, run.ProviderCode, run.DefaultWeight, run.DefaultVolume);
            const QString kind = order.ValueByName(QStringLiteral("top_shop_kind"));
            const QString nick = order.ValueByName(QStringLiteral("top_seller_nick"));
            const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
            const IShopItemPtr shop = platform ? platform->GetShopService()->ByPlatformAccount(nick) : nullptr;
            // An unknown shop only leaves a note in the log; the group is still printed. For Top
            // orders, printing is reported to the worker if one exists.
            if (!shop)
                Log(QStringLiteral("  【提示】%1平台店铺 %2 序号 %3 对应的店铺信息未找到。").arg(platform ? platform->GetName() : kind, nick).arg(group));
            else if (kind == QLatin1String("Top"))
                if (TTaobaoYchWorker *ych = TTaobaoYchWorker::Instance())
                    ych->ReportOrder(QStringLiteral("打印订单"), QStringList{order.ValueByName(QStringLiteral("top_tid"))});
            // Numbers the groups from 1 across batches: with ten per batch, the second batch
            // starts at 11. The value is printed as the page number.
            run.Position.insert(group, int(run.Position.size()) + 1);
            run.Payment.insert(group, order.ValueByName(QStringLiteral("top_type")));
            run.Buyer.insert(group, order.ValueByName(QStringLiteral("top_buyer_nick")));
            run.Requests.insert(group, request);
            run.Batch << group;
        }
        // Stands outside the branches above, so a skipped last row still sends the groups
        // collected before it. With a BatchSize of 10, 23 groups go out as 10, 10 and 3.
        if (!run.Batch.isEmpty() && (run.Batch.size() >= BatchSize || last)) {
            HandleBatch(run);
            ++run.BatchNo;
        }
        if (FHost.Progress)
            FHost.Progress(row + 1, int(list.Rows.size()));
        run.Handled.insert(group);
        // Lets the window react between rows, so a stop request can be noticed at the next row.
        if (FHost.ProcessEvents)
            FHost.ProcessEvents();
    }
    // 8.
    if (!run.Batch.isEmpty())
        HandleBatch(run);
    // Runs once, after the last batch, and receives only the groups that were spooled without
    // error.
    TWaybillMarks::StockOutAfterPrinting(nullptr, FPrinted);
    if (!FSilenceMode)
        Log(QStringLiteral("====================操作完成【共 %1 单，打印成功了 %2 单，失败了 %3 单】====================")
                .arg(FTotal)
                .arg(FPrinted.size())
                .arg(FFailed));
}

// Fills one waybill request from the order, the sender and the defaults. It requests a single
// number, and raises an error if an address field JD needs is empty, so a returned request is
// complete in those fields.
RJingDongWaybillRequest TJingDongSocketController::BuildRequest(qint64 group, const TJson &order, const TSender &sender,
                                                                const QString &providerCode, double defaultWeight,
                                                                double defaultVolume)
{
    const auto value = [&order](const char *name) { return order.ValueByName(QString::fromLatin1(name)); };
    const QString tid = value("top_tid");
    RJingDongWaybillRequest r;
    r.waybillType = 1;
    r.waybillCount = 1;
    r.providerCode = providerCode;
    r.branchCode = sender.BranchCode;
    r.settlementCode = sender.SettlementCode;
    r.salePlatform = TJopReminApi::GetSalePlatformByShopKind(value("top_shop_kind"));
    r.platformOrderNo = r.vendorOrderCode = tid;
    r.vendorCode = sender.VendorCode;
    r.vendorName = FShop.trimmed();
    r.fromAddress = {sender.Province, sender.City,  sender.District, sender.Town, sender.Address,
                     sender.Name,     Either(sender.Phone, sender.Mobile), Either(sender.Mobile, sender.Phone)};
    // A search value is sent in place of the plain number only when it is exactly 70 characters
    // long; any other length falls back to the plain column.
    const QString searchPhone = value("top_search_recv_phone");
    const QString searchMobile = value("top_search_recv_mobile");
    const QString phone = searchPhone.size() == 70 ? searchPhone : value("top_plain_recv_phone");
    const QString mobile = searchMobile.size() == 70 ? searchMobile : value("top_plain_recv_mobile");
    // An empty district is replaced by the city. Phone and mobile fill in for each other, so both
    // are empty only if the order has neither.
    r.toAddress = {value("top_receiver_state"), value("top_receiver_city"), Either(value("top_receiver_district"), value("top_receiver_city")),
                   value("top_receiver_town"),  value("top_plain_recv_addr"), value("top_plain_recv_name"), Either(phone, mobile),
                   Either(mobile, phone)};
    TPrintApi print;
    // A group weight of 0 means none is known, and the default is used: 10 divided by 1000 gives
    // 0.01. The result is cut to two decimals, not rounded, so 1.239 becomes 1.23.
    double weight = print.MyItemWeightSum(group).ToDouble();
    if (weight == 0)
        weight = defaultWeight / 1000.0;
    r.weight = Currency::FromDouble(std::trunc(weight * 100) / 100);
    // The group's volume is scaled by a million, so 0.002 becomes 2000. The default is already in
    // the scaled unit and must not be multiplied.
    const double volume = print.MyTotalVolume(group).ToDouble() * 1000000.0;
    r.volume = Currency::FromDouble(volume == 0 ? defaultVolume : volume);
    r.goodsName = TOrderApi().getTitleByXuHaoJustOne(group);
    r.goodsMoney = Currency::FromDouble(std::trunc(print.MyTradePaymentSum(group).ToDouble() * 100) / 100);
    r.shouldPayMoney = Currency::FromDouble(std::trunc(print.MyDaiShouSum(group).ToDouble() * 100) / 100);
    if (providerCode == QLatin1String("SF")) {
        // Payment method and delivery speed are sent for SF alone and are set per template. A
        // missing or unknown entry falls back to 1 for payment and 2 for speed.
        TIniApi ini;
        const QString pay = ini.ReadString(FMyTemplateCode, QStringLiteral("PAYMENT-TYPE"));
        r.expressPayMethod = pay == QLatin1String("RECEIVER-PAY")       ? QStringLiteral("2")
                             : pay == QLatin1String("THIRD-PARTY-PAY") ? QStringLiteral("3")
                                                                       : QStringLiteral("1");
        const QString timed = ini.ReadString(FMyTemplateCode, QStringLiteral("TIMED-DELIVERY"));
        r.expressType = timed == QLatin1String("TODAY")          ? QStringLiteral("6")
                        : timed == QLatin1String("NEXT-MORNING") ? QStringLiteral("5")
                        : timed == QLatin1String("NEXT-DAY")     ? QStringLiteral("1")
                                                                 : QStringLiteral("2");
    }
    // Pairs each mandatory field with the words that name it in the error. Checking phone is
    // enough to cover mobile, because either one has already been filled from the other.
    const std::pair<bool, const char *> required[] = {
        {sender.Address.isEmpty(), " 发货地址"},           {sender.Name.isEmpty(), " 发货人姓名"},
        {r.fromAddress.phone.isEmpty(), " 发货人联系电话"}, {r.toAddress.provinceName.isEmpty(), " 收件人省份"},
        {r.toAddress.cityName.isEmpty(), " 收件人地市"},    {r.toAddress.address.isEmpty(), " 收件人地址"},
        {r.toAddress.contact.isEmpty(), " 收件人姓名"},     {r.toAddress.phone.isEmpty(), " 收件人联系电话"}};
    // Stops at the first empty field and names the order and that field, so several gaps show up
    // one run at a time.
    for (const auto &[missing, item] : required)
        if (missing)
            RaiseShopError(-2, QStringLiteral("订单 ") + tid + QString::fromUtf8(item) + QStringLiteral("不能为空，请检查数据。"));
    return r;
}

// Takes the collected groups through one batch: fetch the numbers in parallel, stamp them, prepare
// the pages, then spool them as one job. A failed request costs only its own group, while a failed
// spool counts every group prepared in the batch as failed.
void TJingDongSocketController::HandleBatch(TRunState &run)
{
    if (!FSilenceMode) {
        Log(SocketLine + QStringLiteral("==========第 %1 批次.....开始==========").arg(run.BatchNo) + SocketLine);
        Log(QStringLiteral("开始获取快递单号..........") + SocketLine);
    }
    // 2. The numbers of the batch in parallel, at most ten at a time.
    QList<TJdWaybillRequest> items;
    for (const qint64 group : run.Batch)
        items.append({.Group = group, .Request = run.Requests.value(group), .Result = {}, .Error = {}});
    QThreadPool pool;
    pool.setMaxThreadCount(BatchSize);
    // Declared after items and pool so that it is destroyed first. Its destructor waits for the
    // jobs, which keeps them from writing to items that are already gone.
    QFutureSynchronizer<void> jobs;
    // Each job holds a reference into items, so the list has to be complete here and must not grow
    // while jobs run.
    for (TJdWaybillRequest &item : items)
        jobs.addFuture(QtConcurrent::run(&pool, [&run, &item] {
            // Errors are turned into text inside the job, so one failed request does not disturb
            // the others and the reason can be logged afterwards in batch order.
            try {
                TJson reply;
                if (reply.TryParse(run.Api.JingdongLdopAlphaWaybillReceive(run.Key, item.Request).toUtf8())) {
                    item.Result.waybillCode = reply.ValueByPath(QStringLiteral("waybillCodeList[0]"));
                    // The sorting data is looked up by the number just received, so the two calls
                    // have to stay in this order within the job.
                    const QString text = run.Api.JingdongLdopAlphaVendorBigshotQuery(run.Key, item.Result.waybillCode, run.ProviderCode);
                    TJson sorting;
                    if (!sorting.TryParse(text.toUtf8()))
                        item.Error = QStringLiteral("查询大头笔返回结果解析失败:\r\n") + text;
                    else if (const TJson *data = sorting.ItemByPath(QStringLiteral("resultInfo.data")))
                        item.Result.LoadSorting(*data);
                }
            } catch (const EShopException &e) {
                item.Error = e.Message();
            } catch (const std::exception &e) {
                item.Error = QString::fromUtf8(e.what());
            }
        }));
    // Processes window events until the jobs are done, since blocking straight away would freeze
    // the window. The wait that follows then has nothing left to wait for.
    while (!std::all_of(jobs.futures().cbegin(), jobs.futures().cend(), [](const QFuture<void> &f) { return f.isFinished(); }))
        if (FHost.ProcessEvents)
            FHost.ProcessEvents();
    jobs.waitForFinished();
    // 3. The numbers stamped; a group without one counts as failed.
    QList<const TJdWaybillRequest *> results;
    // Walks the items in batch order, not in the order the replies came in, so the waybills print
    // in the sequence of the print list.
    for (const TJdWaybillRequest &item : items) {
        const QString head = QString::number(run.Position.value(item.Group)) + SocketDash + run.Buyer.value(item.Group) + SocketDash;
        if (item.Error.isEmpty() && !item.Result.waybillCode.isEmpty()) {
            const RJingDongWaybillRequest &r = item.Request;
            // Stamped before printing, with the sender data taken from the request, so the group
            // records the address that was sent to JD.
            run.Print.MarkAfterHotOutSidByXuHao(item.Group, FMyCompanyCode, FMyCompanyName, item.Result.waybillCode, FMyTemplateCode,
                                                FMyTemplateName, r.fromAddress.contact, r.fromAddress.phone, r.fromAddress.mobile,
                                                r.fromAddress.provinceName, r.fromAddress.cityName, r.fromAddress.countryName,
                                                r.fromAddress.address, TPrintTypeEnum::JingDongRemin, run.Sender.BranchName, FShop,
                                                QString());
            Log(head + item.Result.waybillCode + SocketDash + QStringLiteral("生成单号成功") + SocketLine);
            // Stores pointers into items, which therefore has to stay unchanged until the pages
            // are prepared.
            results << &item;
        } else {
            ++FFailed;
            Log(head + QStringLiteral("获取京东电子面单失败，京东返回：") + item.Error);
        }
    }
    // 4-6. The batch's pages as one print job.
    if (!results.isEmpty()) {
        if (!FSilenceMode)
            Log(QStringLiteral("开始生成打印任务..........") + SocketLine);
        // The engine serves the whole run; without this, the pages of earlier batches would be
        // printed again with this one.
        run.Engine.ClearPreparedPages();
        QList<qint64> groups;
        for (const TJdWaybillRequest *item : results) {
            const qint64 g = item->Group;
            const RJingDongSomeData &d = item->Result;
            run.Trades.MarkAndGetDayNoByXuhao(QString::number(g));
            // The pages of a run share one template, so a missing file ends the run instead of
            // failing a single group.
            if (!run.Engine.LoadFromFile(ReportTemplateFile(QLatin1String(WaybillTemplateFolder), FMyTemplateCode)))
                throw ERunEnded{QStringLiteral("快递单模板文件不存在：") + FMyTemplateCode};
            // The amount to collect is printed for cash-on-delivery orders; others show 0.
            const bool cod = run.Payment.value(g) == QLatin1String("cod");
            const QDateTime now = QDateTime::currentDateTime();
            // These names are what a template uses to refer to the values, so renaming one breaks
            // the templates that use it. Page number and total count over the whole run, such as
            // 11 of 23. Without a package number, one is formed from the waybill code: JD123 gives
            // JD123-1-1-.
            const QList<QPair<QString, QString>> variables{
                {QStringLiteral("xuhao"), QString::number(g)},
                {QStringLiteral("序号"), QString::number(g)},
                {QStringLiteral("产品类型"), cod ? QStringLiteral("代收货款") : QStringLiteral("在线支付")},
                {QStringLiteral("代收金额"), cod ? run.Print.MyDaiShouSum(g).ToString() : QStringLiteral("0")},
                {QStringLiteral("打印日期"), now.toString(QStringLiteral("yyyy-MM-dd"))},
                {QStringLiteral("打印时间"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                {QStringLiteral("页码"), QString::number(run.Position.value(g))},
                {QStringLiteral("总页数"), QString::number(FTotal)},
                {QStringLiteral("自定义区"), run.Print.MyCustomMemo(g, true)},
                {QStringLiteral("发票信息"), run.Print.MyInvoiceInfo(g, true)},
                {QStringLiteral("物品明细"), run.Print.MyOrderList(g, false)},
                {QStringLiteral("买家留言"), run.Print.MyBuyerMessage(g, true).trimmed()},
                {QStringLiteral("卖家备注"), run.Print.MySellerMemo(g, true).trimmed()},
                {QStringLiteral("总数量"), QString::number(run.Print.MyNumSum(g))},
                {QStringLiteral("大头笔名称"), d.bigShotName},
                {QStringLiteral("大头笔编码"), d.bigShotCode},
                {QStringLiteral("二段码"), d.secondSectionCode},
                {QStringLiteral("三段码"), d.thirdSectionCode},
                {QStringLiteral("集包地名称"), d.gatherCenterName},
                {QStringLiteral("集包地编码"), d.gatherCenterCode},
                {QStringLiteral("目的站点"), d.branchName.trimmed()},
                {QStringLiteral("目的分拣中心编码"), d.toBranchCode.trimmed()},
                {QStringLiteral("目的分拣中心名称"), d.toBranchName.trimmed()},
                {QStringLiteral("目的笼车号"), d.toTabletrolleyCode.trimmed()},
                {QStringLiteral("目的道口号"), d.toCrossCode.trimmed()},
                {QStringLiteral("寄件网点编码"), run.Sender.BranchCode},
                {QStringLiteral("寄件网点名称"), run.Sender.BranchName},
                {QStringLiteral("始发分拣中心编码"), d.fromBranchCode.trimmed()},
                {QStringLiteral("始发分拣中心名称"), d.fromBranchName.trimmed()},
                {QStringLiteral("始发道口号"), d.fromCrossCode.trimmed()},
                {QStringLiteral("始发笼车号"), d.fromTabletrolleyCode.trimmed()},
                {QStringLiteral("物品内容"), GoodsName.trimmed()},
                {QStringLiteral("包装方式"), PackageBy.trimmed()},
                {QStringLiteral("包裹号"), d.packageNo.isEmpty() ? d.waybillCode + QStringLiteral("-1-1-") : d.packageNo},
                {QStringLiteral("订单标识"), d.orderSign},
                {QStringLiteral("路区"), d.road}};
            // Clears the previous group's values first, and sets the new ones before PrepareGroup
            // lays out the page with them.
            run.Engine.ClearVariables();
            for (const auto &[name, text] : variables)
                run.Engine.SetVariable(name, SocketQuoted(text));
            run.Sets.PrepareGroup(run.Engine, g);
            groups << g;
            if (!FSilenceMode)
                Log(QString::number(run.Position.value(g)) + SocketDash + run.Buyer.value(g) + SocketDash + d.waybillCode + SocketDash
                    + QStringLiteral("预备打印成功") + SocketLine);
        }
        QString printer = TIniApi().ReadString(FMyTemplateCode, QStringLiteral("printer"));
        bool chosen = true;
        // Asks once per run, at the first batch, and not in silent mode or when printing to PDF.
        // Refusing is treated below as a failed print.
        if (TipSelectPrinter && !FSilenceMode && run.BatchNo == 1 && FPdfFolder.isEmpty() && FHost.ChoosePrinter)
            chosen = FHost.ChoosePrinter(printer);
        // The batch number in the name keeps a later batch from overwriting an earlier file.
        const QString pdf = FPdfFolder.isEmpty() ? QString() : QDir(FPdfFolder).filePath(QStringLiteral("batch-%1.pdf").arg(run.BatchNo));
        const QString error = chosen ? SpoolReport(run.Engine, printer, pdf, Caption) : QStringLiteral("未选择打印机");
        // An empty text means the job was spooled; only then are the groups marked printed and
        // added to FPrinted, which feeds the usage count and the stock-out.
        if (error.isEmpty()) {
            // Remembered per template, so the next batch reads this printer from the ini file
            // without asking again.
            TIniApi().WriteString(FMyTemplateCode, QStringLiteral("printer"), printer);
            run.Print.MarkAfterJingDongHotPrint(groups, TDateTime::Now(), 1);
            FPrinted << groups;
        } else {
            // The numbers stay on the groups; what did not reach the printer is not reported printed.
            FFailed += int(groups.size());
            Log(QStringLiteral("第 %1 批次打印失败：%2").arg(run.BatchNo).arg(error));
        }
    }
    // 7.
    run.Batch.clear();
    run.Payment.clear();
    run.Buyer.clear();
    run.Requests.clear();
    if (!FSilenceMode)
        Log(SocketLine + QStringLiteral("==========第 %1 批次.....完成==========").arg(run.BatchNo) + SocketLine);
}
