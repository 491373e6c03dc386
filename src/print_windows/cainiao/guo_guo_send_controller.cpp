/*
 * Writes the waybill numbers of a GuoGuo pickup booking, sorts its orders into one card per
 * courier when the seller prints, and then prints those cards. SetOrders comes first: it fills
 * FTemplates, which Print later walks through PrintTemplateCard, and between the two calls the
 * view may change a card's printer and template index. One page counter and one batch-print
 * controller run through all cards of a print run. FLog, each card's State and the progress fields
 * carry the state outward, and OnChanged tells the view to read them again.
 */
#include "print_windows/cainiao/guo_guo_send_controller.h"

#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/pickup/guoguo_data.h"
#include "platform/shops/shop_item.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/data/print_api.h"
#include "print_windows/cainiao/cai_niao_socket_controller.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <map>

namespace {

const QString GuoGuoSendTag = QStringLiteral("GUOGUO");

// Gives null for a null order and for one whose extension is not GuoGuo pickup data. The loops
// over orders skip on null, so mixed lists are accepted.
IGuoguoPickupDataPtr GuoGuoDataOf(const IOrderItemPtr &order)
{
    return order ? std::dynamic_pointer_cast<IGuoguoPickupData>(order->GetExts()->ById(IGuoguoPickupData::Iid())) : nullptr;
}

// Supplies the part of a template code between the leading "C" and the courier's code: wtStandard
// for a courier "ABC" gives "CxABC", wtStandard_1 gives "C1ABC". Types without a letter of their
// own use their enum number, which may have more than one digit.
QString GuoGuoTypeLetter(TWaybillType type)
{
    switch (type) {
    case TWaybillType::wtCustom:
        return QStringLiteral("0");
    case TWaybillType::wtStandard:
    case TWaybillType::wtGiggitStandard:
        return QStringLiteral("x");
    case TWaybillType::wtStandard_3:
    case TWaybillType::wtStandard_3Lite:
    case TWaybillType::wtGiggitStandard_3:
        return QStringLiteral("3");
    case TWaybillType::wtStandard_1:
        return QStringLiteral("1");
    default:
        return QString::number(int(type));
    }
}

// An empty result, also when no local settings are loaded, counts as "nothing saved": SetOrders
// then falls back to the first printer and the first template.
QString GuoGuoSetting(const QString &path)
{
    const TLocalSettings *local = TLocalSettings::Current();
    return local ? local->ValueByPath(path) : QString();
}

} // namespace

TGuoGuoSendController::TGuoGuoSendController(std::function<void(const QString &)> message) : FMessage(std::move(message)) {}

TGuoGuoSendController::~TGuoGuoSendController() = default;

void TGuoGuoSendController::Message(const QString &text)
{
    if (FMessage)
        FMessage(text);
}

void TGuoGuoSendController::Changed()
{
    if (OnChanged)
        OnChanged();
}

// The line is stored before Changed runs, because the view redraws from the whole of FLog.
void TGuoGuoSendController::AddLog(const QString &line)
{
    FLog << line;
    TLog::Info(GuoGuoSendTag, line);
    Changed();
}

// Both kinds of card templates pass through here, the seller's own rows and the entries SetOrders
// builds from the courier's standard ones, so both must carry the address under this same key.
QString TGuoGuoSendController::GetStdTemplateUrl(const TWaybillTemplateData &entry)
{
    TJson exts;
    if (!exts.TryParse(entry.Exts.toUtf8()) || !exts.IsObject())
        return QString();
    return exts.ValueByName(QStringLiteral("standard_template_url"));
}

// Runs in two stages: every order with pickup data gets its number written and is grouped by
// courier, then cards are built, but only if the seller prints. Both stages end with Changed, so
// the view refreshes either way.
void TGuoGuoSendController::SetOrders(const std::vector<IOrderItemPtr> &orders, const IGuoGuoServicePtr &service)
{
    FOrders = orders;
    FService = service;
    // Cleared before the early return further down, so a booking printed by the courier keeps no
    // cards from the one before.
    FTemplates.clear();
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    // The values are read by position below (0 code, 1 name, 2 courier, 3 extension text), so a
    // change to this column list must be followed there.
    q.SetSql(QStringLiteral("SELECT top_template_code,top_template_name,top_company_code,top_exts FROM top_logistics_company "
                            "WHERE top_template_code LIKE 'C%' ORDER BY top_company_code"))
        .Open();
    const TDataSet templates = q.Data();
    TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]生成待打印信息卡片"));
    // Without a service or settings, byCourier and FSellerPrints both end up false: numbers are
    // still written, but nothing is marked printed and no card is made.
    const IGuoGuoServiceSettingsPtr settings = service ? service->GetSettings() : nullptr;
    const bool byCourier = settings && settings->GetPrintType() == TGuoGuoPrintType::ByCourier;
    const IShopItemPtr shop = service ? service->GetShop() : nullptr;
    TPrintApi print;
    std::map<QString, std::vector<IOrderItemPtr>> byCompany;
    QStringList companyOrder;
    int booked = 0;
    for (const IOrderItemPtr &order : orders) {
        const IGuoguoPickupDataPtr data = GuoGuoDataOf(order);
        // An order without pickup data gets no number, is not counted in the hint and reaches no
        // card.
        if (!data)
            continue;
        ++booked;
        TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]标记快递单号"));
        const qint64 group = order->GetGroupNo().toLongLong();
        TContactData &sender = order->GetSender();
        // The split address may be null; province, city, county and detail are then written as
        // empty strings.
        const TSplitAddress *address = sender.GetAddressEx();
        print.MarkAfterHotOutSidByXuHao(group, data->GetCompanyCode(), data->GetCompanyName(), data->GetWaybillNo(),
                                        QStringLiteral("菜鸟裹裹"), QStringLiteral("菜鸟裹裹"), sender.Name(), sender.Phone(),
                                        sender.Mobile(), address ? address->Province() : QString(), address ? address->City() : QString(),
                                        address ? address->County() : QString(), address ? address->Detail() : QString(),
                                        TPrintTypeEnum::CaiNiaoNewHot, QStringLiteral("菜鸟裹裹"),
                                        shop ? shop->GetPlatformAccount() : QString(), QString());
        if (byCourier) {
            TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]用户选择小件打印，直接标记打印完成"));
            print.MarkAfterCaiNiaoHotPrint({group}, TDateTime::FromQDateTime(TClock::Current().Now()), 1);
        }
        // The map sorts by code, so companyOrder keeps the order of first appearance: orders of
        // couriers B, A, B give card B with two orders, then card A with one. The test must
        // precede the push_back, whose operator[] creates the entry.
        if (!byCompany.count(data->GetCompanyCode()))
            companyOrder << data->GetCompanyCode();
        byCompany[data->GetCompanyCode()].push_back(order);
    }
    FSellerPrints = settings && !byCourier;
    if (!FSellerPrints) {
        FHint = QStringLiteral("本次已下单成功 %1个，已经呼叫小件员上门揽件。").arg(booked);
        Message(FHint);
        Changed();
        return;
    }
    TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]用户选择商家，生成选择卡片"));
    FHint = QStringLiteral("下单成功！\r\n共有 %1 个电子面单需要打印，分别由 %2 个快递公司为您配送，请选择下面的打印设置。")
                .arg(booked)
                .arg(companyOrder.size());
    const QStringList printers = TSystemPrinters::Names();
    for (const QString &code : std::as_const(companyOrder)) {
        TGuoGuoPrintTemplate card;
        const std::vector<IOrderItemPtr> &cardOrders = byCompany[code];
        // Both the front() and the unchecked pointer hold because a code enters companyOrder only
        // together with an order that has pickup data.
        const IGuoguoPickupDataPtr first = GuoGuoDataOf(cardOrders.front());
        card.CompanyCode = first->GetCompanyCode();
        card.CompanyName = first->GetCompanyName();
        card.Orders = cardOrders;
        card.Title = card.CompanyName + QStringLiteral("电子面单设置");
        const TCourierData &courier = first->GetCourier();
        card.Text = QStringLiteral("待打印电子面单数量:%1\r\n\r\n小件员姓名:%2\r\n\r\n小件员联系电话:%3\r\n\r\n小件员公司:%4")
                        .arg(int(cardOrders.size()))
                        .arg(courier.Name, courier.Mobile, courier.CompanyName);
        card.Printers = printers;
        const QString printer = GuoGuoSetting(QStringLiteral("CaiNiaoGuoGuo.") + card.CompanyCode + QStringLiteral(".printer"));
        // indexOf gives -1 when the saved printer is gone or none was saved, and max turns that
        // into 0, the first printer. Only an empty printer list leaves -1.
        card.PrinterIndex = printers.isEmpty() ? -1 : std::max(0, int(printers.indexOf(printer)));
        // The seller's own templates of the courier first (not the parent-and-child ones).
        for (int r = 0; r < templates.RecordCount(); ++r) {
            const QString templateCode = templates.Value(r, 0).toString();
            // The courier code is compared without regard to case, while the "Cluster" ending must
            // match exactly.
            if (templates.Value(r, 2).toString().compare(card.CompanyCode, Qt::CaseInsensitive) != 0
                || templateCode.endsWith(QStringLiteral("Cluster")))
                continue;
            card.WaybillTemplates << TWaybillTemplateData{templateCode, templates.Value(r, 1).toString(), templates.Value(r, 3).toString()};
        }
        if (!card.WaybillTemplates.isEmpty()) {
            TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]使用用户自定义模板打印"));
            TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]加载用户自定义模板完成"));
        } else if (const IWaybillShopServicePtr waybills = shop ? shop->GetWaybillService() : nullptr) {
            TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]用户本地模板不存在，使用官方模板打印"));
            IWaybillTemplatesPtr standard;
            try {
                // The result is read straight after this call, through a variable captured by
                // reference. If the lookup throws, the error is only logged, standard stays null
                // and the card is still added, just without templates.
                RunOffUiThread([&] { standard = waybills->GetTemplates(card.CompanyCode); });
            } catch (const std::exception &error) {
                TLog::Warning(GuoGuoSendTag, ExceptionMessage(error));
            }
            for (int i = 0; standard && i < standard->GetCount(); ++i) {
                const IWaybillTemplatePtr entry = standard->GetWaybillTemplates(i);
                if (!entry)
                    continue;
                // Builds the same kind of JSON text the seller's rows carry, so that
                // GetStdTemplateUrl can read either one.
                TJson exts = TJson::Object();
                exts.Add(QStringLiteral("provider"), QStringLiteral("CaiNiao"));
                exts.Add(QStringLiteral("standard_template_id"), entry->GetId());
                exts.Add(QStringLiteral("standard_template_url"), entry->GetUrl());
                exts.Add(QStringLiteral("standard_waybill_type"), int(entry->GetBillType()));
                card.WaybillTemplates << TWaybillTemplateData{QStringLiteral("C") + GuoGuoTypeLetter(entry->GetBillType()) + card.CompanyCode,
                                                              entry->GetDisplayName(), exts.ToString()};
            }
            TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]加载装方模板完成"));
        }
        // The saved choice is matched by template name. The first template is the default, -1
        // means there is none, and if several share the saved name the last of them wins.
        const QString chosen = GuoGuoSetting(QStringLiteral("CaiNiaoGuoGuo.") + card.CompanyCode + QStringLiteral(".template"));
        card.TemplateIndex = card.WaybillTemplates.isEmpty() ? -1 : 0;
        for (int i = 0; i < card.WaybillTemplates.size(); ++i)
            if (!chosen.isEmpty() && card.WaybillTemplates[i].Name == chosen)
                card.TemplateIndex = i;
        FTemplates << card;
    }
    TLog::Debug(GuoGuoSendTag, QStringLiteral("[GUOGUO]生成待打印信息卡片完成"));
    Changed();
}

// Prints the cards in list order and stops at the first one PrintTemplateCard refuses. The orders
// are counted beforehand because each label needs the total of the whole run, not of its card.
bool TGuoGuoSendController::Print()
{
    FPrintEnabled = false;
    FCancelled = false;
    Changed();
    int total = 0;
    for (const TGuoGuoPrintTemplate &card : std::as_const(FTemplates))
        total += int(card.Orders.size());
    FProgressHint = QStringLiteral("正在打印 %1 个电子面单，请稍候……").arg(total);
    // One hidden batch-print window serves every card of the run.
    TCaiNiaoSocketController window;
    // Passed by reference, so numbering continues from card to card: with cards of 2 and 3 orders
    // the second card starts at page 3 of 5.
    int page = 1;
    bool ok = true;
    for (TGuoGuoPrintTemplate &card : FTemplates)
        if (ok)
            ok = PrintTemplateCard(card, window, page, total);
    Changed();
    return ok;
}

// Checks the card's template, then sends its orders one by one to DirectPrint. False means only an
// unusable template; a failed label or a cancelled run still returns true.
bool TGuoGuoSendController::PrintTemplateCard(TGuoGuoPrintTemplate &card, TCaiNiaoSocketController &window, int &page, int total)
{
    // Locks the card while it prints. Only the refusal below unlocks it, so that another template
    // can be chosen.
    card.Enabled = false;
    // The range test must come first: TemplateIndex is -1 for a card without templates, and the
    // list is indexed right after it.
    if (card.TemplateIndex < 0 || card.TemplateIndex >= card.WaybillTemplates.size()
        || GetStdTemplateUrl(card.WaybillTemplates[card.TemplateIndex]).isEmpty()) {
        Message(QStringLiteral("当前选择的模板存在问题，请尝试重新下载模板或联系客服修正模板问题"));
        card.Enabled = true;
        return false;
    }
    const TWaybillTemplateData &chosen = card.WaybillTemplates[card.TemplateIndex];
    const QString url = GetStdTemplateUrl(chosen);
    AddLog(QStringLiteral("正在准备使用模板[%1] 打印 %2 个订单……").arg(chosen.Name).arg(card.Orders.size()));
    // value() yields an empty name instead of failing when PrinterIndex is -1.
    const QString printer = card.Printers.value(card.PrinterIndex);
    const IShopItemPtr shop = FService ? FService->GetShop() : nullptr;
    const IWaybillShopServicePtr waybills = shop ? shop->GetWaybillService() : nullptr;
    const QString sender = FService && FService->GetSettings() ? FService->GetSettings()->GetSenderAddress() : QString();
    int n = 0;
    for (const IOrderItemPtr &order : card.Orders) {
        // Cancel takes effect between orders; one already handed to DirectPrint is not interrupted
        // by this loop.
        if (FCancelled)
            break;
        ++n;
        card.State = QStringLiteral("正在打印%1/%2...").arg(n).arg(card.Orders.size());
        // Taken before page advances, so it counts the order now printing: page 3 of 8 shows 3 *
        // 100 / 8 = 37, and the last order shows 100.
        FProgress = total > 0 ? page * 100 / total : 100;
        Changed();
        const IGuoguoPickupDataPtr data = GuoGuoDataOf(order);
        if (!data)
            continue;
        TJson printData = data->GetPrintData();
        // The template address has to be set on an object, so print data of another kind is
        // replaced by an empty one.
        if (!printData.IsObject())
            printData = TJson::Object();
        printData.Set(QStringLiteral("templateURL"), url);
        // Both tags must be on the order before DirectPrint receives it. The counter advances only
        // here, so an order skipped for lack of pickup data uses up no page number.
        order->GetTags().SetValue(QStringLiteral("PageNo"), QString::number(page));
        order->GetTags().SetValue(QStringLiteral("PageCount"), QString::number(total));
        ++page;
        // The window gets the address of FLog itself; lines it adds there bypass AddLog and show
        // with the next Changed.
        const TWaybillPrintState state =
            window.DirectPrint(waybills, order, chosen.Code, chosen.Name, card.CompanyCode, card.CompanyName, printer, sender, printData, &FLog);
        // Only a label the print program confirmed is done; one whose result never came may have printed.
        const QString outcome = state == TWaybillPrintState::wpsPrinted       ? QStringLiteral("打印完成")
                                : state == TWaybillPrintState::wpsUnconfirmed ? QStringLiteral("打印结果未确认，可能已经打印，请核对")
                                                                              : QStringLiteral("打印失败");
        // The three-argument arg() fills %3 to %5 in one pass, so a percent sign in a buyer's nick
        // is not taken for a placeholder.
        AddLog(QStringLiteral("%1 %2 ----- %3 ------ %4 ------ %5")
                   .arg(TClock::Current().Now().toString(QStringLiteral("HH:mm:ss.zzz")))
                   .arg(n)
                   .arg(order->GetGroupNo(), order->GetBuyerNick(), outcome));
    }
    const QString now = TClock::Current().Now().toString(QStringLiteral("HH:mm:ss.zzz"));
    // Because a cancelled card returns true, Print goes on to the remaining cards; each leaves its
    // loop at once and gets this same state. Done stays false for them.
    if (FCancelled) {
        card.State = QStringLiteral("打印") + card.CompanyName + QStringLiteral("电子面单中止");
        AddLog(now + QStringLiteral(" 打印订单操作被用户中止"));
    } else {
        card.State = QStringLiteral("打印") + card.CompanyName + QStringLiteral("电子面单完成");
        AddLog(now + QStringLiteral(" 打印 %1 个订单完成").arg(card.Orders.size()));
        card.Done = true;
    }
    return true;
}
