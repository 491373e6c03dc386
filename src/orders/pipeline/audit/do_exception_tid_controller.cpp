/*
 * Keeps the on/off switches of the audit rules and runs the ticked ones one after another against
 * the order data. One static table ties a rule's number, caption and stored key together, and the
 * loading, saving and running code all walk or index it. FormShow copies the stored switches into
 * FChecked, SetChecked changes both copies, and Start reads FChecked only, so a run before
 * FormShow or SetChecked does nothing. During a run, Changed is told of progress and
 * ProcessMessages lets the window react, so other methods can be entered before Start returns.
 */
#include "orders/pipeline/audit/do_exception_tid_controller.h"

#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/json.h"
#include "runtime/log.h"

namespace {

const QString AuditTag = QStringLiteral("订单体检");

} // namespace

// The order of the rows is the order of the run, and SetChecked finds a row by number - 1. The
// numbers must therefore run from 1 to RuleCount without gaps, in step with the cases of RunRule.
const std::vector<TAuditRuleSwitch> &TDoExceptionTidController::Switches()
{
    static const std::vector<TAuditRuleSwitch> switches = {
        {1, QStringLiteral("检测打印后订单发生退款的"), QStringLiteral("DoRefundAfterPrinted"), true, false},
        {2, QStringLiteral(" 检查同买家旺旺既有在已打印中又有在未打印中的订单"), QStringLiteral("DoSameBuyerNickTidExistWeiAndYiPrintStatusTidEnabled")},
        {3, QStringLiteral(" 检查是否存在同买家旺旺不同收货地址的订单"), QStringLiteral("DoSameBuyerNickNotSameReceiverAddressTidEnabled")},
        {4, QStringLiteral(" 检查是否存在同收货地址不同买家旺旺的订单"), QStringLiteral("DoSameReceiverAddressNotSameBuyerNickTidEnabled")},
        {5, QStringLiteral(" 检查是否存在同买家旺旺有退款的订单"), QStringLiteral("DoSameBuyerNickExistRefundTidEnabled")},
        {6, QStringLiteral(" 检查是否存在同买家旺旺不同卖出店铺的订单"), QStringLiteral("DoSameBuyerNickNotSameSellerNickTidEnabled")},
        {7, QStringLiteral("检测同一买家旺旺是否一天内有其它状态的订单存在软件中"), QStringLiteral("DoSameBuyerNickExistOtherStatusTidEnabled")},
        {8, QStringLiteral("检测卖家备注或买家留言的快递不在本地模板库中的订单"),
         QStringLiteral("DoBuyerMessageAndSellerMemoCompanyNameNotInClientTidEnabled")},
        {9, QStringLiteral("同一序号下识别出来不同的快递公司的订单"), QStringLiteral("DoSameXuhaoNotSameCompanyNameTidEnabled")},
        {10, QStringLiteral("检测购物车中是否存在取消的订单"), QStringLiteral("DoSameShoppingCartTidExistTradeCloseOidEnabled")},
        {11, QStringLiteral("检测序号相同审核状态不同订单"), QStringLiteral("DoSameXuhaoNotSameExceptionStatusTidEnabled")},
        {12, QStringLiteral("检测买家淘宝上是否还有未付款订单"), QStringLiteral("DoSameBuyerNickExistWaitBuyerPayTidAtTaobaoEnabled")},
        {13, QStringLiteral("检测买家留言中含\"拒收,不要,不到,别发,不发,勿,发票\"关键词"), QStringLiteral("DoBuyerMessageContainNoKeywordTidEnabled")},
        {14, QStringLiteral("检测同买家旺旺、同收货地址、不同收货人订单"),
         QStringLiteral("DoSameBuyerNickAndReceiverAddressNotSameReceiverNameTidEnabled")},
        {15, QStringLiteral("检测卖家自定义字段和关键词"), QStringLiteral("DoCustomPhysicalKeyTidEnabled")},
        {16, QStringLiteral("检测货到付款同买家拍了两件及以上的订单"), QStringLiteral("DoCodSameBuyerNickHaveManyTidEnabled")},
        {17, QStringLiteral("检测打印后订单发货前信息发生改变的订单"), QStringLiteral("DoPrintedModifed")},
        {18, QStringLiteral("检测买家详细地址中包含非当前地址省份的订单"), QStringLiteral("Trade.Exceptions.ProvinceMismatch"), false, true},
    };
    return switches;
}

// An ini or settings object passed in is kept as a bare pointer and must outlive the controller;
// only the ini created here is owned.
TDoExceptionTidController::TDoExceptionTidController(TIniFile *ini, TLocalSettings *settings, TDbConnection *connection)
    : FIni(ini), FSettings(settings), FConnection(connection), FApi(connection)
{
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
    // The callback captures this, so the controller must stay at its address. ProcessMessages is
    // tested at call time and may be set after construction.
    FApi.SetYield([this] {
        if (ProcessMessages)
            ProcessMessages();
    });
}

TDoExceptionTidController::~TDoExceptionTidController() = default;

TIniFile &TDoExceptionTidController::Ini() const
{
    return *FIni;
}

// Without a settings object of its own, the process's current one is looked up at each call and
// can be null; callers test for that.
TLocalSettings *TDoExceptionTidController::Settings() const
{
    return FSettings ? FSettings : TLocalSettings::Current();
}

void TDoExceptionTidController::Notify()
{
    if (Changed)
        Changed();
}

bool TDoExceptionTidController::ReadSwitch(const TAuditRuleSwitch &rule) const
{
    if (rule.Local) {
        const TLocalSettings *settings = Settings();
        return settings ? settings->BoolByPath(rule.Key, rule.Default) : rule.Default;
    }
    return Ini().ReadBool(Section, rule.Key, rule.Default);
}

void TDoExceptionTidController::FormShow()
{
    // Rule 18 lands in element 17: the arrays count from 0, the rules from 1.
    for (const TAuditRuleSwitch &rule : Switches())
        FChecked[size_t(rule.Number - 1)] = ReadSwitch(rule);
    FResults = {};
    FTotal = 0;
    const QString nicks = TShopApi(FConnection).GetSellerNickListByShopKind(QStringLiteral("Top"));
    // Splitting an empty text would give a list with one empty nick, so that case is answered with
    // an empty list.
    FSellerNicks = nicks.isEmpty() ? QStringList() : nicks.split(u',');
    Notify();
}

bool TDoExceptionTidController::Checked(int number) const
{
    return number >= 1 && number <= RuleCount && FChecked[size_t(number - 1)];
}

void TDoExceptionTidController::SetChecked(int number, bool checked)
{
    if (number < 1 || number > RuleCount)
        return;
    FChecked[size_t(number - 1)] = checked;
    const TAuditRuleSwitch &rule = Switches()[size_t(number - 1)];
    if (rule.Local) {
        // With no settings object the new state lives in FChecked only and is lost at the next
        // FormShow.
        if (TLocalSettings *settings = Settings()) {
            settings->SetByPath(rule.Key, TJson(checked));
            settings->SaveNow();
        }
    } else {
        Ini().WriteBool(Section, rule.Key, checked);
    }
    Notify();
}

// Reads the stored switches rather than FChecked, so it works without FormShow having been called.
bool TDoExceptionTidController::GetNeedCheck() const
{
    // Read as the boxes show them: a fresh settings file ticks the first rule, so a download is audited.
    for (const TAuditRuleSwitch &rule : Switches())
        if (ReadSwitch(rule))
            return true;
    return false;
}

// An unknown number answers 0 and marks nothing. PrepareStatistics may be called before each rule
// because it does its work once per api object.
int TDoExceptionTidController::RunRule(TDoExceptionTidApi &a, int number, const QString &sellerNick)
{
    a.PrepareStatistics();
    switch (number) {
    case 1: return a.DoRefundAfterPrintCheck();
    case 2: return a.DoSameBuyerNickTidExistWeiAndYiPrintStatusTid();
    case 3: return a.DoSameBuyerNickNotSameReceiverAddressTid();
    case 4: return a.DoSameReceiverAddressNotSameBuyerNickTid();
    case 5: return a.DoSameBuyerNickExistRefundTid();
    case 6: return a.DoSameBuyerNickNotSameSellerNickTid();
    case 7: return a.DoSameBuyerNickExistOtherStatusTid();
    case 8: return a.DoBuyerMessageAndSellerMemoCompanyNameNotInClientTid();
    case 9: return a.DoSameXuhaoNotSameCompanyNameTid();
    case 10: return a.DoSameShoppingCartTidExistTradeCloseOid();
    case 11: return a.DoSameXuhaoNotSameExceptionStatusTid();
    case 12: return a.DoSameBuyerNickExistWaitBuyerPayTidAtTaobao(sellerNick.trimmed(), QStringLiteral("Top"));
    case 13: return a.DoBuyerMessageContainNoKeywordTid();
    case 14: return a.DoSameBuyerNickAndReceiverAddressNotSameReceiverNameTid();
    case 15: return a.DoCustomPhysicalKeyTid();
    case 16: return a.DoCodSameBuyerNickHaveManyTid();
    case 17: return a.DoModifiedAfterPrinted();
    case 18: return a.DoReceiverProvinceMismatch();
    default: return 0;
    }
}

void TDoExceptionTidController::Start()
{
    // A click handled by ProcessMessages in the middle of a rule can call Start again; that inner
    // call ends here.
    if (FRunning)
        return;
    FRunning = true;
    FResults = {};
    FTotal = 0;
    Notify();
    // Clears the running flag on normal return and on an exception alike. Declared before run, it
    // is destroyed after it, so the buttons come back only once the widened cache and kept rows
    // are released.
    struct TDone {
        TDoExceptionTidController &c;
        ~TDone()
        {
            c.FRunning = false;
            c.Notify();
        }
    } done{*this};
    const TDoExceptionTidApi::TRun run(FApi);
    for (const TAuditRuleSwitch &rule : Switches()) {
        // Read as the loop gets there, so a box changed during the run still counts for rules not
        // yet reached.
        if (!FChecked[size_t(rule.Number - 1)])
            continue;
        if (rule.Number == 12 && FSellerNick.trimmed().isEmpty())
            continue;
        TRuleResult &result = FResults[size_t(rule.Number - 1)];
        result.State = TState::Running;
        Notify();
        try {
            result.Count = RunRule(FApi, rule.Number, FSellerNick);
        } catch (...) {
            // Takes the loading picture off the failed rule; results of earlier rules stay. The
            // rethrow also skips the caption and the refresh below.
            result.State = TState::None;
            throw;
        }
        result.State = TState::Done;
        result.Label = QStringLiteral("处理 %1 个订单").arg(result.Count);
        // Adds up unlike units (buyers, orders, groups), and one order can be counted by several
        // rules: counts of 3 and 2 give 5, perhaps for fewer orders.
        FTotal += result.Count;
        TLog::Info(AuditTag, QStringLiteral("%1：%2").arg(rule.Caption.trimmed(), result.Label));
        Notify();
    }
    // The caption shows a fresh count of waiting orders, not FTotal. The refresh after it happens
    // even when nothing was marked.
    if (FTotal > 0 && SetAuditTabCaption)
        SetAuditTabCaption(AuditTabCaption(TTradeApi(FConnection).GetExceptionTidCount()));
    if (RefreshOrders)
        RefreshOrders();
}
