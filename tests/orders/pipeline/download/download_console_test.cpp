// The order download console without its window: the shop list and its "all" entries, the platform
// filters, the time choices, and runs over the shops of a real database (both backends) with a recording
// shop download: errors of one shop, shops without key or shop item, Yihaodian, cancel, the order poller's
// bracket (a failed claim too) and the signals of a run.
#include "orders/pipeline/download/download_console.h"

#include "orders/pipeline/download/api_down_tid_form.h"
#include "orders/pipeline/download/comn_filter_form.h"
#include "orders/pipeline/download/order_import.h"
#include "adapters/taobao/taobao_platform_service.h"

#include "data/db_test.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/helpers/str_api.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "pipeline_test_support.h"
#include "tasks/order_poller.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include "ui/column_combo_box.h"

#include <mutex>

namespace {

// --- Filters and time choices: no database

struct TFilterCase {
    const char *name;
    const char *kind;
    // Applied to default filters, so a case names just the choices in which it differs from them.
    std::function<void(TDownloadFilters &)> choose;
    TOrderStatus status;
    // Bit n stands for flag n: flags 0, 2 and 5 give 0b100101, which is 1 + 4 + 32 = 37. The
    // Suning, Douyin and Kuaishou cases expect -1 where no flags were chosen.
    qint32 mask;
    QStringList params;  // every line of the parameter list, in order
    // Tells a shop without any parameter list (the Sun cases) from one whose list is there but
    // empty (DouyinDefault). Both have empty params, so the lines alone could not show the
    // difference.
    bool hasParams = true;
};

// Each case runs one tab's choices through BuildShopDownloadFilter and compares the whole result.
// On the Taobao tab the status stays osAny and the chosen status travels as a parameter, while the
// other tabs turn their status text or index into a TOrderStatus. A text that is not known has its
// own outcome per tab: osAny for JD, osUnknown for 1688, and no status line for the Taobao dealer
// type.
TEST(DownloadFiltersTest, EachTabsChoicesGiveTheStatusMaskAndParameters)
{
    const TDateTime start = TDateTime::Parse(QStringLiteral("2026-03-01 00:00:00"));
    const TDateTime end = TDateTime::Parse(QStringLiteral("2026-03-02 00:00:00"));
    const TFilterCase cases[] = {
        {"TaobaoDefault", "Top", [](TDownloadFilters &f) { f.TopFlags = {true, false, true, false, false, true}; },
         osAny, 0b100101, {"captureInvoice=0", "type=fixed", "status=WAIT_SELLER_SEND_GOODS"}},
        {"TaobaoNoFlagBox", "Top", [](TDownloadFilters &f) { f.CaptureInvoice = true; }, osAny, 0,
         {"captureInvoice=-1", "type=fixed", "status=WAIT_SELLER_SEND_GOODS"}},
        {"TaobaoFenxiao", "Top", [](TDownloadFilters &f) { f.TopType = "分销平台"; f.TopStatus = "卖家已发货"; }, osAny, 0,
         {"captureInvoice=0", "type=fenxiao", "status=WAIT_BUYER_CONFIRM_GOODS"}},
        {"TaobaoDealerSupplier", "Top",
         [](TDownloadFilters &f) { f.TopType = "经销平台(供应商)"; f.TopStatus = "付款成功,待供应商发货"; }, osAny, 0,
         {"captureInvoice=0", "type=jingxiao", "identity=1", "status=7"}},
        {"TaobaoDealerUnknownStatus", "Top",
         [](TDownloadFilters &f) { f.TopType = "经销平台(分销商)"; f.TopStatus = "买家已付款"; }, osAny, 0,
         {"captureInvoice=0", "type=jingxiao", "identity=2"}},
        {"TaobaoAllTypes", "Top", [](TDownloadFilters &f) { f.TopType = "全部类型"; f.TopStatus = "全部交易状态订单"; }, osAny, 0,
         {"captureInvoice=0",
          "type=fixed,auction,guarantee_trade,step,independent_simple_trade,independent_shop_trade,auto_delivery,ec,cod,"
          "game_equipment,shopex_trade,netcn_trade,external_trade,instant_trade,b2c_cod,hotel_trade,super_market_trade,"
          "super_market_cod_trade,taohua,waimai,o2o_offlinetrade,nopaid,step,eticket,tmall_i18n,insurance_plus,finance,"
          "pre_auth_type,lazada"}},
        {"TaobaoCod", "Top", [](TDownloadFilters &f) { f.TopType = "货到付款"; }, osAny, 0,
         {"captureInvoice=0", "type=cod", "status=WAIT_SELLER_SEND_GOODS"}},
        {"JdWaiting", "Jop", [](TDownloadFilters &) {}, osAfterPay, 0b111111, {"DetectTruncatedProps=False"}},
        {"JdServiceDoneIsFinished", "Jop", [](TDownloadFilters &f) { f.JdStatus = "收款确认(服务完成)"; f.JdFlags = {false, true}; },
         osAfterSign, 0b10, {"DetectTruncatedProps=False"}},
        {"JdLocked", "Jop", [](TDownloadFilters &f) { f.JdStatus = "已锁定订单"; f.JdDetectTruncatedProps = true; }, osLocked,
         0b111111, {"DetectTruncatedProps=True"}},
        {"JdOther", "Jop", [](TDownloadFilters &f) { f.JdStatus = "什么"; }, osAny, 0b111111, {"DetectTruncatedProps=False"}},
        {"AopBuyerAndStatus", "Aop",
         [](TDownloadFilters &f) { f.AopBuyer = "buyer1"; f.AopStatus = "交易取消-违约金等交割完毕"; f.AopFlags = {true, false, false, false, true}; },
         osCancel, 0b10001, {"buyerLoginId=buyer1", "captureInvoice=0"}},
        {"AopUnknownStatus", "Aop", [](TDownloadFilters &f) { f.AopStatus = "?"; }, osUnknown, 0b11111, {"captureInvoice=0"}},
        {"PddPaid", "Pdd", [](TDownloadFilters &f) { f.PddFlags = {false, false, false, true}; }, osAfterPay, 0b1000,
         {"SmartSource=true"}},
        {"PddSigned", "Pdd", [](TDownloadFilters &f) { f.PddStatus = 2; f.PddSmartDown = false; }, osAfterSign, 0b111111,
         {"SmartSource=false"}},
        {"PddAll", "Pdd", [](TDownloadFilters &f) { f.PddStatus = 3; }, osAny, 0b111111, {"SmartSource=true"}},
        {"SunNone", "Sun", [](TDownloadFilters &) {}, osAfterPay, -1, {}, false},
        {"SunClosed", "Sun", [](TDownloadFilters &f) { f.SunStatus = 3; f.SunFlagMask = 5; }, osClosed, 5, {}, false},
        {"SunAll", "Sun", [](TDownloadFilters &f) { f.SunStatus = 4; }, osAny, -1, {}, false},
        {"DouyinDefault", "Dou", [](TDownloadFilters &) {}, osAfterPay, -1, {}},
        {"DouyinCancelledSample", "Dou", [](TDownloadFilters &f) { f.DouStatus = "已取消"; f.DouType = " 样品订单 "; }, osCancel, -1,
         {"type=10"}},
        {"DouyinAll", "Dou", [](TDownloadFilters &f) { f.DouStatus = "全部状态"; f.DouType = "普通订单"; }, osAny, -1, {"type=0"}},
        {"KsNormalDefault", "Ks", [](TDownloadFilters &) {}, osAfterPay, -1, {}},
        {"KsNormalSent", "Ks", [](TDownloadFilters &f) { f.KsStatus = 3; }, osAfterSent, -1, {}},
        {"KsNormalAll", "Ks", [](TDownloadFilters &f) { f.KsStatus = 0; }, osAny, -1, {}},
        {"KsDistributionDone", "Ks", [](TDownloadFilters &f) { f.KsType = 1; f.KsStatus = 2; }, osAfterSign, -1, {"type=fenxiao"}},
        {"KsDistributionPaid", "Ks", [](TDownloadFilters &f) { f.KsType = 1; f.KsStatus = 1; }, osAfterPay, -1, {"type=fenxiao"}},
    };
    for (const TFilterCase &c : cases) {
        TDownloadFilters filters;
        // The Taobao flags start cleared, which is why the Taobao cases that choose none expect
        // mask 0. The flags of the other tabs keep their defaults, so JD and Pinduoduo give
        // 0b111111 and 1688, with five flags, 0b11111.
        filters.TopFlags = {};
        c.choose(filters);
        const TShopDownloadFilter f = BuildShopDownloadFilter(QString::fromLatin1(c.kind), filters, start, end);
        EXPECT_TRUE(f.Download) << c.name;
        EXPECT_TRUE(f.Error.isEmpty()) << c.name;
        EXPECT_EQ(int(f.Status), int(c.status)) << c.name;
        EXPECT_EQ(f.Mask, c.mask) << c.name;
        EXPECT_EQ(f.HasParams, c.hasParams) << c.name;
        // The lines are compared as a list, so their order counts as well as their content.
        EXPECT_EQ(f.Params.Lines(), c.params) << c.name << ": " << f.Params.Lines().join(u'|').toStdString();
    }
    // Yihaodian has no download behind the console. In a run such a shop gets its header line and
    // nothing more, and it does not count as failed.
    EXPECT_FALSE(BuildShopDownloadFilter(QStringLiteral("Yop"), TDownloadFilters(), start, end).Download);
}

// The start is derived from the end, so the number is the length of the range in days. 32.0 is
// refused, 31 + 23/24 (31 days and 23 hours) still passes, and -0.5 puts the start half a day
// after the end, which gives the message about a backward range.
TEST(DownloadFiltersTest, PinduoduoRefusesRangesOf32DaysOrBackwards)
{
    const TDateTime end = TDateTime::Parse(QStringLiteral("2026-03-31 12:00:00"));
    const std::pair<double, const char *> cases[] = {
        {32.0, "拼多多按时间查询范围不能大于一个月，请调整查询范围"},
        {31.0 + 23.0 / 24.0, ""},
        {1.0, ""},
        {-0.5, "查询时间范围开始时间不能大于结束时间"},
    };
    for (const auto &[days, error] : cases) {
        const TShopDownloadFilter f = BuildShopDownloadFilter(QStringLiteral("Pdd"), TDownloadFilters(), end.AddDays(-days), end);
        EXPECT_EQ(f.Error, QString::fromUtf8(error)) << days;
    }
}

// The current time is passed in, so the expected starts are fixed. The last download time matters
// to SinceLastSync alone. LastMonth keeps day and time where the month before has that day:
// 2026-01-31 goes back over the new year to 2025-12-31, while 2026-03-31 would need a 31st of
// February and begins on 2026-03-01 at the same time of day.
TEST(DownloadFiltersTest, TheTimeChoicesEndNowAndLastMonthClampsToTheMonthSoFar)
{
    const TDateTime last = TDateTime::Parse(QStringLiteral("2026-02-10 08:00:00"));
    const std::tuple<TDownloadTimeType, const char *, const char *> cases[] = {
        {TDownloadTimeType::SinceLastSync, "2026-03-15 10:20:30", "2026-02-10 08:00:00"},
        {TDownloadTimeType::Last24Hours, "2026-03-15 10:20:30", "2026-03-14 10:20:30"},
        {TDownloadTimeType::Last48Hours, "2026-03-15 10:20:30", "2026-03-13 10:20:30"},
        {TDownloadTimeType::Last72Hours, "2026-03-15 10:20:30", "2026-03-12 10:20:30"},
        {TDownloadTimeType::LastWeek, "2026-03-15 10:20:30", "2026-03-08 10:20:30"},
        {TDownloadTimeType::LastMonth, "2026-03-15 10:20:30", "2026-02-15 10:20:30"},
        // February has no 31st: the month so far.
        {TDownloadTimeType::LastMonth, "2026-03-31 10:20:30", "2026-03-01 10:20:30"},
        {TDownloadTimeType::LastMonth, "2026-01-31 23:59:59", "2025-12-31 23:59:59"},
    };
    for (const auto &[type, now, start] : cases) {
        const TDateTime at = TDateTime::Parse(QString::fromLatin1(now));
        const auto range = DownloadTimeRange(type, at, last);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->Start.ToString(), QString::fromLatin1(start)) << int(type) << " " << now;
        EXPECT_EQ(range->End, at);
    }
    // A custom range is whatever the user set, so there is nothing to compute and the result is
    // empty. Callers have to check for that before they use the range.
    EXPECT_FALSE(DownloadTimeRange(TDownloadTimeType::Custom, last, last).has_value());
    EXPECT_EQ(DownloadTimeTypeTexts().size(), 7);
}

TEST(DownloadFiltersTest, StatusListsFollowTheTradeType)
{
    // QStringList::value returns an empty string for a position past the end, so a list that
    // became shorter fails the comparison here and does not abort the test.
    EXPECT_EQ(TaobaoStatusTexts(QStringLiteral("经销平台(供应商)")).value(6), QStringLiteral("付款成功,待供应商发货"));
    EXPECT_EQ(TaobaoStatusTexts(QStringLiteral("淘宝默认")).value(3), QStringLiteral("买家已付款"));
    EXPECT_EQ(TaobaoStatusTexts(QStringLiteral("淘宝默认")).first(), QStringLiteral("全部交易状态订单"));
    EXPECT_EQ(TaobaoStatusForType(QStringLiteral("经销平台(分销商)")), QStringLiteral("付款成功,待供应商发货"));
    EXPECT_EQ(TaobaoStatusForType(QStringLiteral("分销平台")), QStringLiteral("买家已付款"));
    // The default is checked through its index and the text at that index together. The two trade
    // types have separate status lists, so an index is valid for the list of its own type and must
    // not be carried over to the other.
    EXPECT_EQ(KsStatusTexts(1).value(KsDefaultStatusIndex(1)), QStringLiteral("买家已付款"));
    EXPECT_EQ(KsStatusTexts(0).value(KsDefaultStatusIndex(0)), QStringLiteral("买家已付款"));
    EXPECT_EQ(PlatformCnName(QStringLiteral("Sun")), QStringLiteral("苏宁"));
    EXPECT_EQ(PlatformCnName(QStringLiteral("Dou")), QString());
}

// Each case stores settings, shows the controller, edits it, saves, and reads the ini file again.
// A null pointer leaves the key out of the file and an empty string writes it empty. Both show no
// colour and are saved as flag 0, and an emptied combo is saved as 0 too.
TEST(ComnFilterTest, TheSharedFiltersAreShownAndSavedAsTheSettingsHoldThem)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("setup.ini")));
    const QString section = QStringLiteral("Velmora");
    struct TCase {
        const char *name;
        const char *provinces, *autoFlag, *flag;      // stored before the window is shown (null: absent)
        const char *shownFlag;                        // the colour the combo shows
        std::function<void(TComnFilterController &)> edit;
        const char *savedProvinces, *savedFlag;
    };
    // InvertOfTwo, traced: 北京 and 海外 are ticked out of 35, inverting leaves the other 33, and
    // ticking position 0 brings 北京 back, so 34 are saved and 海外 is the one left out. The colour
    // text is trimmed, so " 红色 " is saved as 1. A colour that is not in the list leaves the stored
    // flag 2 alone.
    const TCase cases[] = {
        {"Absent", nullptr, nullptr, nullptr, "", [](TComnFilterController &) {}, "", "0"},
        {"NoneTickedEmptyCombo", "上海,浙江省", "1", "3", "绿色",
         [](TComnFilterController &c) { c.CheckNone(); c.SetFlagText(QString()); }, "", "0"},
        {"AllThenInvertIsNone", "", "0", "", "", [](TComnFilterController &c) { c.CheckAll(); c.Invert(); }, "", "0"},
        {"InvertOfTwo", "北京,海外", "1", "5", "紫色",
         [](TComnFilterController &c) { c.Invert(); c.SetChecked(0, true); c.SetFlagText(QStringLiteral(" 红色 ")); },
         "北京,天津,河北省,山西省,内蒙古自治区,辽宁省,吉林省,黑龙江省,上海,江苏省,浙江省,安徽省,福建省,江西省,山东省,河南省,湖北省,"
         "湖南省,广东省,广西壮族自治区,海南省,重庆,四川省,贵州省,云南省,西藏自治区,陕西省,甘肃省,青海省,宁夏回族自治区,新疆维吾尔自治区,"
         "台湾,香港特别行政区,澳门特别行政区",
         "1"},
        {"UnknownColourKeepsTheFlag", "江苏省", "1", "2", "黄色", [](TComnFilterController &c) { c.SetFlagText(QStringLiteral("黑色")); },
         "江苏省", "2"},
    };
    for (const TCase &c : cases) {
        // One ini file serves all cases, so the section is emptied first. Otherwise a key that a
        // case wants absent would still hold the value of the case before.
        ini.EraseSection(section);
        if (c.provinces)
            ini.WriteString(section, QStringLiteral("TongBuReceiverStateFilter"), QString::fromUtf8(c.provinces));
        if (c.autoFlag)
            ini.WriteString(section, QStringLiteral("TongBuHouChaQiEnabled"), QString::fromLatin1(c.autoFlag));
        if (c.flag)
            ini.WriteString(section, QStringLiteral("TongBuHouChaQiFlag"), QString::fromLatin1(c.flag));
        TComnFilterController filter(&ini);
        filter.FormShow();
        EXPECT_EQ(filter.FlagText(), QString::fromUtf8(c.shownFlag)) << c.name;
        EXPECT_EQ(filter.CheckedProvinces().join(u','), c.provinces ? QString::fromUtf8(c.provinces) : QString()) << c.name;
        const bool autoFlag = c.autoFlag && QByteArray(c.autoFlag) == "1";
        EXPECT_EQ(filter.AutoFlag(), autoFlag) << c.name;
        c.edit(filter);
        EXPECT_EQ(filter.Save(), QStringLiteral("保存成功")) << c.name;
        EXPECT_EQ(ini.ReadString(section, QStringLiteral("TongBuReceiverStateFilter")), QString::fromUtf8(c.savedProvinces)) << c.name;
        // ReadString gives an empty string for a missing key as well as for an empty one. This
        // separate check makes sure that a save with no province ticked really writes the key.
        EXPECT_TRUE(ini.ValueExists(section, QStringLiteral("TongBuReceiverStateFilter"))) << c.name;
        EXPECT_EQ(ini.ReadString(section, QStringLiteral("TongBuHouChaQiFlag")), QString::fromLatin1(c.savedFlag)) << c.name;
        // The default passed in is the opposite of the expected value, so a key that was not
        // written fails the check and cannot pass by its default.
        EXPECT_EQ(ini.ReadBool(section, QStringLiteral("TongBuHouChaQiEnabled"), !autoFlag), autoFlag) << c.name;
    }
    EXPECT_EQ(TComnFilterController::Provinces().size(), 35);

    // The whole text has to match. "付款成功" is the beginning of a known status and still has no
    // code, and a code given in place of a text is not passed through either.
    const std::pair<const char *, const char *> dealer[] = {
        {"付款成功,待供应商发货", "7"}, {"分销商提交申请,待供应商审核", "1"}, {"采购申请/经销采购单关闭", "10"},
        {"付款成功", ""}, {"7", ""}, {"", ""},
    };
    for (const auto &[text, code] : dealer)
        EXPECT_EQ(DealerOrderStatusToCode(QString::fromUtf8(text)), QString::fromLatin1(code)) << text;
}

TEST(ComnFilterTest, TheWindowShowsTheSettingsAndItsSaveClosesIt)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("setup.ini")));
    ini.WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuReceiverStateFilter"), QStringLiteral("上海,海外"));
    ini.WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuHouChaQiFlag"), QStringLiteral("4"));
    TfrmComnFilter window(nullptr, &ini);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("多平台共有项"));
    EXPECT_EQ(window.cbxFlag->currentText(), QStringLiteral("蓝色"));
    // Position 8 is 上海 in the fixed list of provinces (北京 is 0), so the ticks follow the stored
    // names and not the order in which the file lists them.
    EXPECT_EQ(window.lstProvinces->item(8)->checkState(), Qt::Checked);
    EXPECT_EQ(window.lstProvinces->item(0)->checkState(), Qt::Unchecked);
    window.lstProvinces->item(0)->setCheckState(Qt::Checked);
    window.chkAutoFlag->setChecked(true);
    window.Button1Click();
    EXPECT_EQ(window.result(), int(QDialog::Accepted));
    // 北京 was ticked last and is saved first: the names are written in the order of the list, not
    // in the order of the clicks. The flag was not touched and is saved as it was read, 4.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Velmora"), QStringLiteral("TongBuReceiverStateFilter")), QStringLiteral("北京,上海,海外"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Velmora"), QStringLiteral("TongBuHouChaQiEnabled")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Velmora"), QStringLiteral("TongBuHouChaQiFlag")), QStringLiteral("4"));
}

// --- Runs over a database

// Platforms of the console's runs: the fixture marketplace under the codes the console knows.
IShopServicePtr ShopsOf(const char *code)
{
    return PipelinePlatform(code)->GetShopService();
}

// What one PollOrders call was given, copied while the call runs. The run object, the poller's
// state and the console's range change afterwards, so a test that looked at them after the run
// would see other values.
struct TDownloadCall {
    QString Nick;
    QString Kind;
    TOrderStatus Status = osUnknown;
    qint32 Mask = 0;
    bool HasParams = false;
    bool PollerEnabled = true;
    int Slot = 0;  // the leader row held during the call
    QStringList Params;
    TDateTime Start;
    TDateTime End;
};

// Steers the recording downloads and collects their calls. It belongs to the fixture and not to a
// download object, because the console creates a new one per run and the tests read the calls when
// that object's work is over. FailSkips is used up before FailTimes: with both at 1 the first call
// of FailNick passes, the second raises and the third passes again.
struct TRecorder {
    std::vector<TDownloadCall> Calls;
    QString FailNick;  // this shop's download raises
    int FailTimes = -1;  // that many times (-1: every time)
    int FailSkips = 0;   // after this many calls of that shop that pass
    QString StopNick;  // cancel is pressed during this shop's download
    QString OrderFailNick;  // one order of this shop fails on its own, as the import tells it
    TOrderPoller *Poller = nullptr;
    // Counts how often the console asked for a download object: once for a run over two shops, and
    // not at all when the claim of the slot failed.
    int Made = 0;
};

class TRecordingDownload : public IShopDownloader {
public:
    explicit TRecordingDownload(TRecorder &recorder) : FRecorder(recorder) {}
    void PollOrders(TDownloadRun &run, const IShopItemPtr &shop, TOrderStatus status, qint32 mask, TTagList *params) override
    {
        TDownloadCall call;
        call.Nick = shop->GetPlatformAccount();
        call.Kind = run.ShopKind;
        call.Status = status;
        call.Mask = mask;
        call.HasParams = params != nullptr;
        if (params)
            call.Params = params->Lines();
        // A shop may have its own start, as in a run since the last download. The console's start
        // applies when the run carries none, so this is the start that the shop is really
        // downloaded from.
        call.Start = run.ShopStart ? *run.ShopStart : run.Console->StartTime();
        call.End = run.Console->EndTime();
        if (FRecorder.Poller) {
            call.PollerEnabled = FRecorder.Poller->Enabled();
            call.Slot = FRecorder.Poller->ActiveSyncRecordId();
        }
        // Recorded before the stop and the failure below take effect, so a shop that cancels the
        // run or raises still appears in Calls.
        FRecorder.Calls.push_back(call);
        // The stop is only set here and the call goes on to its end. That is why a cancelled run
        // still reports this shop's two orders.
        if (call.Nick == FRecorder.StopNick)
            run.Console->SetStop(true);
        if (call.Nick == FRecorder.FailNick && FRecorder.FailSkips > 0) {
            --FRecorder.FailSkips;
        } else if (call.Nick == FRecorder.FailNick && FRecorder.FailTimes != 0) {
            // A positive count goes down with each failure and ends at 0, which means no more
            // failures. -1 is never decremented, so the shop keeps failing until the test clears
            // FailNick.
            if (FRecorder.FailTimes > 0)
                --FRecorder.FailTimes;
            // Leaves PollOrders at once, so a failing shop adds nothing to Imported and the totals
            // in the tests come from the other shops.
            RaiseShopError(-1, QStringLiteral("订单列表读取失败"));
        }
        // The order is counted and put in the error log, but the call returns normally. That
        // separates one failed order, which leaves the shop whole, from a failed shop, which
        // raises.
        if (call.Nick == FRecorder.OrderFailNick) {
            ++run.Failed;
            run.Console->AddErrorLog(QStringLiteral("京东"), call.Nick,
                                     QStringLiteral("第 1 个订单 T1 (买家) 下载失败:订单号 T1 下载失败原因：交易截单,跳过\n"));
        }
        // Two orders per completed call make the totals easy to follow: one shop gives 2, two
        // shops give 4, and one failing shop of two leaves 2.
        run.Imported += 2;
    }

private:
    TRecorder &FRecorder;
};

class DownloadConsoleTest : public ShippedDbTest {
protected:
    // The server time for each poller made here. A lead taken in a test is stored with this value,
    // so the tests can compare the leader row with Now exactly.
    static constexpr qint64 Now = 1'800'000'000;

    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(FDir.isValid());
        FIni = std::make_unique<TIniFile>(FDir.filePath(QStringLiteral("setup.ini")));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("config.settings")));
        FPoller = MakePoller(QStringLiteral("userA@60_1_1_1#192_168_1_11.111"));
        FRecorder.Poller = FPoller.get();
        // The shop services outlive a single test, so they are cleared before use as well as in
        // TearDown. Shops left by another test would otherwise be found here.
        for (const char *code : {"Jop", "Yop", "Pdd"})
            ShopsOf(code)->Clear();
        // These are shop objects only, and the list is built from top_shop, so a test still adds
        // the row with AddShop. A row without such an object is how the tests make a shop whose
        // authorisation is gone.
        for (const char *nick : {"a-shop", "b-shop"})
            ShopsOf("Jop")->Add()->SetPlatformAccount(QString::fromLatin1(nick));
        ShopsOf("Yop")->Add()->SetPlatformAccount(QStringLiteral("y-shop"));
        FConsole = std::make_unique<TDownloadConsole>(
            Dm(),
            [this](TDownloadRun &) {
                // Runs when the console wants a download for a run. The object refers to
                // FRecorder, which is declared before FConsole and so outlives the console and
                // what it holds.
                ++FRecorder.Made;
                return std::make_unique<TRecordingDownload>(FRecorder);
            },
            FPoller.get(), FIni.get(), FSettings.get());
        // Registered under this fixture as the owner, so that TearDown can remove all three with
        // one Clear. The names are kept in the order of arrival, which the tests compare.
        for (const char *signal : {"Orders.Downloading", "Orders.Downloaded", "Orders.Changed"})
            Workers().Wait(QString::fromLatin1(signal), [this](TJob &job) { FSignals << job.SignalName(); }, this, true);
        TDownloadConsole::TViewHooks hooks;
        // Messages for the user are collected in place of a dialog, so a run that fails does not
        // wait for a click.
        hooks.ShowMessage = [this](const QString &text) { FMessages << text; };
        FConsole->SetViewHooks(hooks);
    }
    void TearDown() override
    {
        // The handlers capture this fixture, so they are removed before anything else goes. The
        // console follows, and then the poller it holds a plain pointer to.
        Workers().Clear(this);
        FConsole.reset();
        FPoller.reset();
        FOther.reset();
        for (const char *code : {"Jop", "Yop", "Pdd"})
            ShopsOf(code)->Clear();
        ShippedDbTest::TearDown();
    }
    // Makes the poller of one client, which the id tells apart from the others on the same
    // database. The fixed server clock and the process check that answers yes make the outcome of
    // a claim depend on the stored rows, not on the time or the processes of the machine running
    // the test.
    std::unique_ptr<TOrderPoller> MakePoller(const QString &id)
    {
        auto poller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
        poller->SetLocalClientId(id);
        poller->SetDialect(Dialect().Kind());
        poller->SetServerClock([] { return Now; });
        poller->SetProcessAlive([](qint64) { return true; });
        poller->SetHeartbeatIntervalMs(0);
        return poller;
    }
    // A shop object of the Taobao platform, removed again when the value goes.
    struct TTaobaoShop {
        IShopServicePtr Shops;
        QString Nick;
        TTaobaoShop(IShopServicePtr shops, QString nick) : Shops(std::move(shops)), Nick(std::move(nick))
        {
            Shops->Add()->SetPlatformAccount(Nick);
        }
        // A copy would remove the same shop a second time in its destructor. AddTaobaoShop can
        // still return the object by value, since it is constructed directly in the caller's
        // variable.
        TTaobaoShop(const TTaobaoShop &) = delete;
        TTaobaoShop &operator=(const TTaobaoShop &) = delete;
        ~TTaobaoShop() { Shops->Remove(Shops->ByPlatformAccount(Nick)); }
    };
    // The result has to be kept in a variable for as long as the shop is needed. A discarded one
    // would be destroyed at the end of the statement and take the shop with it, hence nodiscard.
    [[nodiscard]] static TTaobaoShop AddTaobaoShop(const QString &nick)
    {
        RegisterTaobaoPlatform();
        return TTaobaoShop(ShopPlatformServices().ByCode(QStringLiteral("Top"))->GetShopService(), nick);
    }
    // Writes the row alone and makes no shop object. A name that is left out is null and becomes
    // the nick, whereas an empty name that is passed on purpose is stored empty.
    void AddShop(const QString &kind, const QString &nick, const QString &name = QString())
    {
        Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values (:k,:n,:s)"),
                        TIsolationLevel::ilUnspecified,
                        {{QStringLiteral(":k"), kind}, {QStringLiteral(":n"), nick}, {QStringLiteral(":s"), name.isNull() ? nick : name}});
    }
    // Runs the entry of that text over the console's range.
    void RunEntry(const QString &text)
    {
        FConsole->LoadShopList();
        const int at = FConsole->FindShop(text);
        // In a helper this ASSERT leaves only the helper. The test that called it goes on and is
        // marked as failed, so its later checks may fail as a consequence.
        ASSERT_GE(at, 0) << text.toStdString();
        FConsole->SelectShop(at);
        FConsole->Start();
        DrainWorkers();
    }
    QStringList Nicks() const
    {
        QStringList nicks;
        for (const TDownloadCall &call : FRecorder.Calls)
            nicks << call.Nick;
        return nicks;
    }
    // Reads the time stored in the leader row. It is Now while some client leads and 0 after a
    // release. With no row max() is null, which toInt also turns into 0, so both count as nobody
    // leading.
    int LeaderRowType()
    {
        return Dm().QueryValue(QStringLiteral("select max(type_id) from top_attrs where src_table='order_sync' and src_key='active_client'"))
            .toInt();
    }

    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TLocalSettings> FSettings;
    std::unique_ptr<TOrderPoller> FPoller;
    std::unique_ptr<TOrderPoller> FOther;
    TRecorder FRecorder;
    std::unique_ptr<TDownloadConsole> FConsole;
    QStringList FSignals;
    QStringList FMessages;
};
VELMORA_DB_TEST_SUITE(DownloadConsoleTest);

// An "all" entry appears for the platforms that have a shop in the table, and shops of the kind
// NoShop are left out altogether. The negative value tells which "all" entry it is, and 0 marks a
// real shop. The shops follow by nick, regardless of their platform or the order in which they
// were added.
TEST_P(DownloadConsoleTest, TheShopListPutsTheAllEntriesFirstTaobaoLeading)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("b-shop"), QStringLiteral("京东B"));
    AddShop(QStringLiteral("Top"), QStringLiteral("t-shop"), QStringLiteral("淘宝T"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"), QStringLiteral("京东A"));
    AddShop(QStringLiteral("NoShop"), QStringLiteral("offline"));
    AddShop(QStringLiteral("Yop"), QStringLiteral("y-shop"));
    FConsole->LoadShopList();
    QStringList texts;
    QList<int> values;
    for (const TDownloadShopEntry &entry : FConsole->ShopList()) {
        texts << entry.Nick;
        values << entry.Value;
    }
    EXPECT_EQ(texts, (QStringList{"一键下载所有店铺", "一键下载所有淘宝店铺", "一键下载所有京东店铺", "一键下载所有一号店店铺", "a-shop",
                                  "b-shop", "t-shop", "y-shop"}));
    EXPECT_EQ(values, (QList<int>{-1, -2, -3, -5, 0, 0, 0, 0}));
    EXPECT_EQ(FConsole->ShopList()[4].PlatformName, QStringLiteral("京东商城"));
    EXPECT_EQ(FConsole->ShopList()[4].ShopName, QStringLiteral("京东A"));

    // The chosen entry survives a reload by its text.
    FConsole->SelectShop(5);
    // The new shop sorts before the others, so b-shop moves from position 5 to 6 and position 5
    // now holds a-shop. Keeping the number would have switched the user to another shop without
    // notice.
    AddShop(QStringLiteral("Jop"), QStringLiteral("0-first"));
    FConsole->LoadShopList();
    ASSERT_GE(FConsole->ShopIndex(), 0);
    EXPECT_EQ(FConsole->ShopList()[size_t(FConsole->ShopIndex())].Nick, QStringLiteral("b-shop"));
}

// The run visits the shops in their polling order (the shop list's "上移"/"下移"), and a shop added, edited
// or removed while the program runs is in the list without a restart.
TEST_P(DownloadConsoleTest, TheRunGoesInPollingOrderAndTheShopListFollowsShopChanges)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("b-shop"));
    // The polling order is set against the alphabetical one, so the result b-shop, a-shop cannot
    // come about by sorting the nicks.
    Exec(QStringLiteral("UPDATE top_shop SET top_poll_order = 2 WHERE top_seller_nick = 'a-shop'"));
    Exec(QStringLiteral("UPDATE top_shop SET top_poll_order = 1 WHERE top_seller_nick = 'b-shop'"));
    RunEntry(QStringLiteral("一键下载所有京东店铺"));
    EXPECT_EQ(Nicks(), (QStringList{"b-shop", "a-shop"}));

    AddShop(QStringLiteral("Jop"), QStringLiteral("c-shop"));
    // A new row alone does not change the list that is already loaded. The Shop.Added signal makes
    // the console read it again, and the workers are drained because the signal is handled there.
    EXPECT_LT(FConsole->FindShop(QStringLiteral("c-shop")), 0);
    const IShopItemPtr added = ShopsOf("Jop")->Add();
    added->SetPlatformAccount(QStringLiteral("c-shop"));
    Workers().Signal(QStringLiteral("Shop.Added"), ShopSignalParams(added, QStringLiteral("Jop")));
    DrainWorkers();
    EXPECT_GE(FConsole->FindShop(QStringLiteral("c-shop")), 0);
    Exec(QStringLiteral("DELETE FROM top_shop WHERE top_seller_nick = 'c-shop'"));
    // An empty object is enough for this signal: the removed shop is not named, and the list still
    // loses it because the rows are read again.
    Workers().Signal(QStringLiteral("Shop.Changed"), TJson::Object());
    DrainWorkers();
    EXPECT_LT(FConsole->FindShop(QStringLiteral("c-shop")), 0);
}

// One shop of two raises, and the test follows the effects through the whole run: the next shop is
// still downloaded, the failure is told in the program's log, the error log, the run log and the
// message, and the end step gives the lead back. The range is not remembered, so a later run since
// the last download covers the failed shop's orders again.
TEST_P(DownloadConsoleTest, AFailingShopIsLoggedTheNextIsDownloadedAndTheRunSaysItFailedInsideThePollersBracket)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("b-shop"));
    AddShop(QStringLiteral("Yop"), QStringLiteral("y-shop"));
    FRecorder.FailNick = QStringLiteral("a-shop");
    FConsole->Filters().JdStatus = QStringLiteral("收款确认(服务完成)");
    FConsole->SetTimeType(TDownloadTimeType::Last72Hours);
    QList<bool> checks;
    FConsole->SetAfterDownloadCheck([&](bool visible) {
        checks << visible;
        return false;
    });
    // Log lines can come from worker threads, so the list of failures is guarded.
    std::mutex linesLock;
    QStringList failures;
    TLog::SetLineSink([&](TLogLevel level, const QString &line) {
        std::lock_guard lock(linesLock);
        if (level == TLogLevel::Error)
            failures << line;
    });
    RunEntry(QStringLiteral("一键下载所有京东店铺"));
    // The sink refers to variables of this test, so it has to be taken out before they go out of
    // scope.
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(checks, QList<bool>{false}) << "the check-up after the download, with the console hidden";
    // The shop's failure is logged once, in words that read.
    const QString failed = failures.join(u'\n');
    EXPECT_TRUE(failed.contains(QStringLiteral("下载店铺 a-shop 订单 时失败:订单列表读取失败"))) << failed.toStdString();
    // Guards the wording: the name of the step must not already say that it failed, or the line
    // would say it twice.
    EXPECT_FALSE(failed.contains(QStringLiteral("订单失败 时失败"))) << failed.toStdString();

    EXPECT_EQ(Nicks(), (QStringList{"a-shop", "b-shop"}));
    EXPECT_EQ(FRecorder.Made, 1) << "one download object per run";
    // The recorder looked at the poller during the calls. After the run it is enabled again and
    // holds no slot, so this could not be checked from the final state.
    for (const TDownloadCall &call : FRecorder.Calls) {
        EXPECT_EQ(int(call.Status), int(osAfterSign)) << "receipt confirmed: the finished orders";
        EXPECT_EQ(call.Mask, 0b111111);
        EXPECT_FALSE(call.PollerEnabled) << "the poller is disabled while the console downloads";
        EXPECT_GT(call.Slot, 0) << "the console holds the download slot";
    }
    const QString errors = FConsole->ErrorLog();
    EXPECT_TRUE(FConsole->ErrorLogVisible());
    EXPECT_TRUE(errors.contains(QStringLiteral("*********开始下载 (a-shop) 店铺订单*********"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("京东------a-shop------下载订单失败：\n订单列表读取失败\n"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("b-shop")));
    const QString log = FConsole->RunLog();
    EXPECT_TRUE(log.contains(QStringLiteral("*********开始下载 (b-shop) 店铺订单*********")));
    EXPECT_FALSE(log.contains(QStringLiteral("y-shop"))) << "only the JD shops";
    // The run says that a shop failed, not that the task is done.
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成"))) << log.toStdString();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务失败"), 60)));
    EXPECT_TRUE(log.contains(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：\na-shop：订单列表读取失败"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString(50, u'/') + QStringLiteral("   共成功下载 【2】 单   ") + QString(50, u'\\'))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("程序停止")));
    // The verdict on the run comes before the count. The count of 2 stands there for a failed run
    // too, since b-shop's orders are stored.
    EXPECT_LT(log.indexOf(QStringLiteral("任务失败")), log.indexOf(QStringLiteral("共成功下载")));
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("下载订单失败：\na-shop：订单列表读取失败")});
    EXPECT_EQ(FConsole->LastRunStatus(), QStringLiteral("下载订单失败：a-shop：订单列表读取失败"));

    // The run's end: the range not remembered (the failed shop's orders are asked for again), the poller
    // back and the slot free, the signals in order.
    EXPECT_EQ(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), -1);
    EXPECT_EQ(FIni->ReadInteger(QStringLiteral("Orders"), QStringLiteral("LastSyncType"), -1), -1);
    // This time is written after the failed run too, unlike the two keys above, which stay
    // unwritten.
    EXPECT_FALSE(FIni->ReadString(QStringLiteral("RefreshTid"), QStringLiteral("LastUpdateTidTime")).isEmpty());
    EXPECT_TRUE(FPoller->Enabled());
    EXPECT_EQ(FPoller->ActiveSyncRecordId(), 0);
    EXPECT_EQ(LeaderRowType(), 0) << "released";
    EXPECT_EQ(FSignals, (QStringList{"Orders.Downloading", "Orders.Downloaded", "Orders.Changed"}));
    EXPECT_TRUE(FConsole->StartEnabled());
    EXPECT_FALSE(FConsole->Progress().Visible);
    EXPECT_EQ(FConsole->LastRunTotal(), 2);
}

// A shop without key or shop item is not downloaded: the run says it failed, the console's last download
// time stays, and only the shop downloaded whole moves its own.
TEST_P(DownloadConsoleTest, ShopsWithoutKeyOrShopItemFailTheRunAndYihaodianOnlyGetsItsHeader)
{
    // The five rows cover the ways a shop can go through a run: an empty nick (no key), a row
    // without a shop object, a platform without a download, a kind that is not listed, and one
    // that works. Only the first two make the run fail, and the good shop is downloaded although
    // it comes after them in the table.
    AddShop(QStringLiteral("Jop"), QStringLiteral(""));
    AddShop(QStringLiteral("Jop"), QStringLiteral("ghost"));
    AddShop(QStringLiteral("Yop"), QStringLiteral("y-shop"));
    AddShop(QStringLiteral("NoShop"), QStringLiteral("offline"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"),
                     TDateTime::Parse(QStringLiteral("2026-01-02 03:04:05")).Value());
    const double before = FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1);  // as the file holds it
    RunEntry(QStringLiteral("一键下载所有店铺"));

    EXPECT_EQ(Nicks(), QStringList{"a-shop"});
    const QString log = FConsole->RunLog();
    EXPECT_TRUE(log.contains(QStringLiteral("\n..........此店铺授权过期，请重新增加店铺授权。\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("*********开始下载 (y-shop) 店铺订单*********")));
    EXPECT_TRUE(log.contains(QStringLiteral("*********开始下载 (ghost) 店铺订单*********")));
    EXPECT_FALSE(log.contains(QStringLiteral("offline")));
    EXPECT_TRUE(FConsole->ErrorLog().contains(QStringLiteral("Jop------ghost------店铺授权信息失效，请重新授权")))
        << FConsole->ErrorLog().toStdString();
    EXPECT_FALSE(FConsole->ErrorLog().contains(QStringLiteral("y-shop")));
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：\n：此店铺授权过期，请重新增加店铺授权。\n"
                                            "ghost：店铺授权信息失效，请重新授权")))
        << log.toStdString();
    EXPECT_EQ(FMessages.size(), 1);
    EXPECT_DOUBLE_EQ(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), before);
    // A shop that has no time of its own falls back to the console's last download time. The
    // failed run did not move that one, so ghost and y-shop both still answer with the value from
    // before.
    EXPECT_DOUBLE_EQ(FConsole->ShopSyncTime(QStringLiteral("Jop"), QStringLiteral("ghost")).Value(), before);
    EXPECT_NEAR(FConsole->ShopSyncTime(QStringLiteral("Jop"), QStringLiteral("a-shop")).Value(), FConsole->EndTime().Value(), 1e-9);
    EXPECT_DOUBLE_EQ(FConsole->ShopSyncTime(QStringLiteral("Yop"), QStringLiteral("y-shop")).Value(), before);
}

// "最后下载时间到现在" takes each shop from the end of its own last whole download: a shop whose
// authorisation lapsed keeps its range until it downloads again, and does not hold the others back.
TEST_P(DownloadConsoleTest, ALapsedShopKeepsItsWindowAndTheOthersGoOnFromTheirOwn)
{
    // Two rows, one shop object: the lapsed shop fails in the first run and works in the second.
    // Neither has a time of its own at first, so a-shop starts from the console's LastSyncEnd.
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("lapsed"));
    const TDateTime first = TDateTime::Parse(QStringLiteral("2026-01-02 03:04:05"));
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), first.Value());
    FConsole->Show();
    FConsole->SetTimeType(TDownloadTimeType::SinceLastSync);
    RunEntry(QStringLiteral("一键下载所有京东店铺"));
    ASSERT_EQ(Nicks(), QStringList{"a-shop"}) << "the shop object of the lapsed shop is gone";
    EXPECT_NEAR(FRecorder.Calls[0].Start.Value(), first.Value(), 1e-9);
    // Kept now, because choosing the time type again for the second run sets a new end.
    const TDateTime firstEnd = FConsole->EndTime();
    EXPECT_TRUE(FConsole->LastRunStatus().startsWith(QStringLiteral("下载订单失败：lapsed："))) << FConsole->LastRunStatus().toStdString();

    // Re-authorised: the lapsed shop is downloaded from where it was, the other from the end of the run before.
    ShopsOf("Jop")->Add()->SetPlatformAccount(QStringLiteral("lapsed"));
    FRecorder.Calls.clear();
    // Chosen again so that the range ends at the present once more. The starts still differ per
    // shop: a-shop goes on from firstEnd, and lapsed from the old time, which its failure left in
    // place.
    FConsole->SetTimeType(TDownloadTimeType::SinceLastSync);
    FConsole->Start();
    DrainWorkers();
    ASSERT_EQ(Nicks(), (QStringList{"a-shop", "lapsed"}));
    EXPECT_NEAR(FRecorder.Calls[0].Start.Value(), firstEnd.Value(), 1e-9);
    EXPECT_NEAR(FRecorder.Calls[1].Start.Value(), first.Value(), 1e-9);
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成")));
    // With both shops whole the console's own time moves as well. The tolerance of 1e-9 days is
    // less than a tenth of a millisecond, enough for the rounding of a number written as text and
    // read again.
    EXPECT_NEAR(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), FConsole->EndTime().Value(), 1e-9);
    EXPECT_NEAR(FConsole->ShopSyncTime(QStringLiteral("Jop"), QStringLiteral("lapsed")).Value(), FConsole->EndTime().Value(), 1e-9);
}

// Orders that fail on their own (a held trade, a detail that did not load) are in the error log; the shop
// and the run are whole.
TEST_P(DownloadConsoleTest, AnOrderThatFailedOnItsOwnIsToldAndDoesNotFailTheRun)
{
    // The counterpart to the shop that raises. The failed order is told in the error log, but no
    // message is shown and the last download time moves on, so a later run since the last download
    // does not reach back for that order by itself.
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    FRecorder.OrderFailNick = QStringLiteral("a-shop");
    RunEntry(QStringLiteral("一键下载所有京东店铺"));
    EXPECT_TRUE(FConsole->ErrorLog().contains(QStringLiteral("交易截单"))) << FConsole->ErrorLog().toStdString();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->RunLog().toStdString();
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
    EXPECT_NEAR(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), FConsole->EndTime().Value(), 1e-9);
    EXPECT_EQ(FConsole->LastRunStatus(), QStringLiteral("共成功下载 【2】 单"));
}

// A typed text that is not in the list is looked up as a nick. The second text would match each
// row if it were put into the SQL as it is. Here it is a nick that no shop has, so that run calls
// no download and ends with the one message.
TEST_P(DownloadConsoleTest, ASingleShopOrATypedNickRunsThatShopOnly)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("b-shop"));
    RunEntry(QStringLiteral("b-shop"));
    EXPECT_EQ(Nicks(), QStringList{"b-shop"});
    // Typed text that is no entry: a nick of the last chosen shop's kind; a quote in it stays text.
    FRecorder.Calls.clear();
    FConsole->SetShopText(QStringLiteral("a-shop"));
    FConsole->Start();
    FConsole->SetShopText(QStringLiteral("x' or '1'='1"));
    FConsole->Start();
    DrainWorkers();
    EXPECT_EQ(Nicks(), QStringList{"a-shop"});
    EXPECT_EQ(FMessages, QStringList{"数据库中没有授权店铺,请先增加授权店铺"});
}

TEST_P(DownloadConsoleTest, PinduoduoOverAMonthIsRefusedPerShop)
{
    ShopsOf("Pdd")->Add()->SetPlatformAccount(QStringLiteral("p-shop"));
    AddShop(QStringLiteral("Pdd"), QStringLiteral("p-shop"));
    // From January 1 to February 2 is 31 + 1 = 32 days, the first length that is refused. The
    // check comes before the download is called, so Calls stays empty, and the refusal counts as a
    // failure of that shop: the last download time is not written.
    FConsole->SetStartTime(TDateTime::Parse(QStringLiteral("2026-01-01 00:00:00")));
    FConsole->SetEndTime(TDateTime::Parse(QStringLiteral("2026-02-02 00:00:00")));
    RunEntry(QStringLiteral("一键下载所有拼多多店铺"));
    EXPECT_TRUE(FRecorder.Calls.empty());
    EXPECT_TRUE(FConsole->ErrorLog().contains(QStringLiteral("拼多多------p-shop------拼多多按时间查询范围不能大于一个月，请调整查询范围")))
        << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(FConsole->LastRunStatus(), QStringLiteral("下载订单失败：p-shop：拼多多按时间查询范围不能大于一个月，请调整查询范围"));
    EXPECT_EQ(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), -1);
}

// Three runs over the same two shops: cancelled in the first shop, cancelled in the last, and left
// alone. Cancelling in the last shop matters because no shop is left to be skipped, so a run that
// looked for the stop only before the next shop would take itself for complete.
TEST_P(DownloadConsoleTest, CancelEndsTheRunAtTheNextShopAndKeepsTheLastSyncAlsoInTheLastShop)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("b-shop"));
    FRecorder.StopNick = QStringLiteral("a-shop");
    RunEntry(QStringLiteral("一键下载所有京东店铺"));
    EXPECT_EQ(Nicks(), QStringList{"a-shop"});
    EXPECT_EQ(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), -1) << "not written";
    QString log = FConsole->RunLog();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成")));
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("*"), QStringLiteral("程序停止"), 76))) << log.toStdString();
    // The two orders of a-shop were imported in the call that was cancelled, and they are counted
    // although b-shop was not reached.
    EXPECT_TRUE(log.contains(QStringLiteral("共成功下载 【2】 单"))) << "the end step runs";
    EXPECT_TRUE(FPoller->Enabled());
    EXPECT_EQ(LeaderRowType(), 0);
    EXPECT_TRUE(FConsole->IsStop()) << "others learn that the run was cancelled";

    // Cancelled during the last shop: that shop is not whole either, and the range is not remembered.
    FRecorder.Calls.clear();
    FRecorder.StopNick = QStringLiteral("b-shop");
    // IsStop was still true from the first run. That b-shop is reached at all shows that Start
    // resets it.
    FConsole->Start();
    DrainWorkers();
    EXPECT_EQ(Nicks(), (QStringList{"a-shop", "b-shop"})) << "the start step clears the stop";
    EXPECT_EQ(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), -1);
    log = FConsole->RunLog();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成")));
    EXPECT_TRUE(log.contains(QStringLiteral("程序停止")));
    EXPECT_EQ(FConsole->LastRunStatus(), QStringLiteral("程序停止"));

    // Not cancelled: the range is remembered.
    FRecorder.StopNick.clear();
    FConsole->Start();
    DrainWorkers();
    EXPECT_NEAR(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), FConsole->EndTime().Value(), 1e-9);
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成")));
    // The range is now remembered, and both shops add their two orders: 2 + 2 = 4.
    EXPECT_EQ(FConsole->LastRunStatus(), QStringLiteral("共成功下载 【4】 单"));
}

// The claim of the download slot fails because of two others: userC leads, and userB is already
// waiting to download by hand. The run then has no download and no Orders.Downloading signal, but
// its end step runs as after any other, so the button is enabled again and the listeners hear that
// it is over.
TEST_P(DownloadConsoleTest, AFailedClaimEndsTheRunReleasesNothingOfOthersAndStillRunsTheEndStep)
{
    TManualClock clock;
    // Replaces the clock for this test, so the wait for the slot does not depend on real time. It
    // is declared after the clock it refers to and so is undone before that clock goes.
    TClockOverride over(clock);
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    // Another PC leads, and a third waits for the slot.
    FOther = MakePoller(QStringLiteral("userC@70_2_2_2#10_0_0_33.333"));
    ASSERT_TRUE(FOther->TryStartPoller(&Dm()));
    // The row of a waiting client. Its time equals the server time of the pollers here, so it
    // counts as current and not as one left behind.
    Dm().ExecuteSQL(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values "
                                   "('order_sync','manual_client',:t,'userB@60_1_1_1#192_168_1_22.222')"),
                    TIsolationLevel::ilUnspecified, {{QStringLiteral(":t"), Now}});
    RunEntry(QStringLiteral("一键下载所有店铺"));

    EXPECT_TRUE(FRecorder.Calls.empty());
    // The download object is made after the claim, so a refused run does not create one.
    EXPECT_EQ(FRecorder.Made, 0);
    ASSERT_EQ(FMessages.size(), 1);
    // The message names userB, who waits for the slot, and not userC, who leads.
    EXPECT_TRUE(FMessages[0].contains(QStringLiteral("账号 userB 正在准备直接下载中，开启订单下载失败。"))) << FMessages[0].toStdString();
    EXPECT_TRUE(FPoller->Enabled());
    // The lead belongs to userC. An end step that released it without having taken it would leave
    // 0 here and let two clients download at once.
    EXPECT_EQ(LeaderRowType(), Now) << "the other PC keeps its lead";
    EXPECT_EQ(FSignals, (QStringList{"Orders.Downloaded", "Orders.Changed"}));
    EXPECT_TRUE(FConsole->StartEnabled());
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("共成功下载 【0】 单")));
}

// The recognition hands every order still without a courier to the assignment and logs its answer.
class TRecordingAssigner : public ICourierAssigner {
public:
    QString Assign(const TCourierCandidate &order) override
    {
        Orders << order.BuyerNick + u'/' + order.State;
        // Reason and courier in one string, parted by a comma. The console splits them, as the log
        // line checked below shows them in two fields.
        return QStringLiteral("卖家备注,顺丰速运");
    }
    QStringList Orders;
};

TEST_P(DownloadConsoleTest, WithARecognitionSwitchOnTheEndStepAssignsCouriersToWaitingOrders)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    // Of the three trades only 1001 qualifies: it waits for shipping and has no courier. 1002
    // already has one, and 1003 is finished. Either of them in the assigner's list would mean that
    // a condition was lost.
    const auto trade = [this](const char *id, const char *status, const char *company, const char *nick) {
        Dm().ExecuteSQL(QStringLiteral("insert into top_trade (top_tid,top_status,top_print_logistics_status,"
                                       "top_company_code,top_company_reason,top_buyer_nick,top_receiver_state) "
                                       "values (:id,:s,0,:c,'',:n,'浙江省')"),
                        TIsolationLevel::ilUnspecified,
                        {{QStringLiteral(":id"), QString::fromLatin1(id)}, {QStringLiteral(":s"), QString::fromLatin1(status)},
                         {QStringLiteral(":c"), QString::fromLatin1(company)}, {QStringLiteral(":n"), QString::fromUtf8(nick)}});
    };
    trade("1001", "WAIT_SELLER_SEND_GOODS", "", "买家一");
    trade("1002", "WAIT_SELLER_SEND_GOODS", "SF", "买家二");
    trade("1003", "TRADE_FINISHED", "", "买家三");
    TRecordingAssigner assigner;
    FConsole->SetCourierAssigner(&assigner);
    RunEntry(QStringLiteral("一键下载所有京东店铺"));
    EXPECT_TRUE(assigner.Orders.isEmpty()) << "every switch is off by default";

    // One switch is enough to turn the recognition on. The setting is read at the run, so the same
    // console picks it up without another Show.
    FIni->WriteBool(QStringLiteral("DoTopCompanyJudge"), QStringLiteral("CompanyJudgeBuyerMessageEnable"), true);
    FConsole->Start();
    EXPECT_EQ(assigner.Orders, QStringList{"买家一/浙江省"});
    const QString log = FConsole->RunLog();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("*"), QStringLiteral("开始自动识别快递派送范围"), 76)));
    EXPECT_TRUE(log.contains(QStringLiteral("1----------买家一----------卖家备注----------顺丰速运"))) << log.toStdString();
    // The recognition runs before the closing count, so its lines stand within the run's log and
    // not after its end.
    EXPECT_LT(log.indexOf(QStringLiteral("开始自动识别")), log.indexOf(QStringLiteral("共成功下载")));
}

TEST_P(DownloadConsoleTest, TheWindowsSettingsAreReadAtShowAndWrittenOnClick)
{
    FIni->WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("1,3"));
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), TDateTime::Parse(QStringLiteral("2026-01-02 03:04:05")).Value());
    FConsole->Show();
    // The stored list "1,3" sets bits 1 and 3, which is 2 + 8 = 10 or 0b1010. The JD list is
    // absent, so all six flags are on and the list is written out. The 1688 list has five flags, 0
    // to 4.
    EXPECT_EQ(FlagMaskOf(FConsole->Filters().TopFlags), 0b1010);
    EXPECT_EQ(FlagMaskOf(FConsole->Filters().JdFlags), 0b111111);
    EXPECT_EQ(FIni->ReadString(QStringLiteral("Velmora"), QStringLiteral("TongBuJopSellerFlagFilter")), QStringLiteral("0,1,2,3,4,5"));
    EXPECT_EQ(FIni->ReadString(QStringLiteral("Velmora"), QStringLiteral("TongBuAopSellerFlagFilter")), QStringLiteral("0,1,2,3,4"));
    EXPECT_EQ(FConsole->TimeType(), TDownloadTimeType::LastMonth);
    FConsole->SetTimeType(TDownloadTimeType::SinceLastSync);
    EXPECT_EQ(FConsole->StartTime().ToString(), QStringLiteral("2026-01-02 03:04:05"));
    // Shifting moves the start by a day. The range is then no longer the one its name promises, so
    // the choice turns to Custom.
    FConsole->ShiftDays(-1);
    EXPECT_EQ(FConsole->TimeType(), TDownloadTimeType::Custom);
    EXPECT_EQ(FConsole->StartTime().ToString(), QStringLiteral("2026-01-01 03:04:05"));

    FConsole->Filters().TopFlags[0] = true;
    FConsole->SaveTaobaoFlags();
    EXPECT_EQ(FIni->ReadString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter")), QStringLiteral("0,1,3"));
    FConsole->SetPddFlag(2, false);
    FConsole->SetPddSmartDown(false);
    FConsole->SetUseJdGoodsCache(true);
    // A second settings object on the same path, loaded from the file: it shows that the clicks
    // were stored and not merely kept in memory. Clearing bit 2 takes 4 from 63 and leaves 59,
    // which is 0b111011.
    TLocalSettings reread(FSettings->Path());
    reread.Load();
    EXPECT_EQ(reread.IntByPath(QStringLiteral("Trade.Poller.Pdd.Flags"), 0), 0b111011);
    EXPECT_FALSE(reread.BoolByPath(QStringLiteral("Trade.Pdd.SmartDown"), true));
    EXPECT_TRUE(reread.BoolByPath(QStringLiteral("Trade.Jd.UseGoodsCache"), false));

    // The 1688 tab's hidden switches: on until the seller turns them off, each click stored.
    EXPECT_TRUE(FConsole->AopNeedOuter());
    EXPECT_TRUE(FConsole->IgnoreAliStore());
    FConsole->SetAopNeedOuter(false);
    FConsole->SetIgnoreAliStore(false);
    // Read with true as the default, so the check fails if the click did not write the key.
    EXPECT_FALSE(FIni->ReadBool(QStringLiteral("Velmora"), QStringLiteral("TongBuAopNeedOuterEnabled"), true));
    EXPECT_FALSE(FIni->ReadBool(QStringLiteral("Alibaba"), QStringLiteral("IgnoreStoreOrders"), true));
    FConsole->Show();
    EXPECT_FALSE(FConsole->AopNeedOuter());
    EXPECT_FALSE(FConsole->IgnoreAliStore());
    // Its trade types: all, then the platform's.
    auto types = std::make_shared<TBaseOrderTypes>();
    types->Add(std::make_shared<TBaseOrderType>(QStringLiteral("8"), QStringLiteral("cod"), QStringLiteral("货到付款交易"), 16));
    FConsole->SetAopOrderTypes(types);
    EXPECT_EQ(FConsole->AopTradeTypeTexts(), (QStringList{QStringLiteral("兼容全部类型"), QStringLiteral("货到付款交易")}));
}

TEST_P(DownloadConsoleTest, AFreshConsoleTakesEveryFlagAndProvinceAndWaitsAWeekBackForTheLastDownload)
{
    // Nothing stored yet, as on a new seller's first download.
    FConsole->Show();
    EXPECT_EQ(FlagMaskOf(FConsole->Filters().TopFlags), 0b111111);
    EXPECT_EQ(BuildShopDownloadFilter(QStringLiteral("Top"), FConsole->Filters(), FConsole->StartTime(), FConsole->EndTime()).Mask,
              0b111111);
    EXPECT_EQ(FIni->ReadString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter")), QStringLiteral("0,1,2,3,4,5"));
    // An empty list of provinces is no restriction, unlike a flag list with nothing checked, which
    // gives mask 0 further down.
    EXPECT_TRUE(TOrderImport::ProvinceAccepted(QString(), QStringLiteral("广东省")));
    EXPECT_FALSE(TOrderImport::ProvinceAccepted(QStringLiteral("浙江省"), QStringLiteral("广东省")));
    // The default lies a week before the present, and the present moves while the test runs, so a
    // difference of up to one minute (1/1440 of a day) is accepted.
    EXPECT_NEAR(FConsole->LastSyncTime().Value(), TDateTime::Now().AddDays(-7).Value(), 1.0 / 24 / 60);

    // A list the seller saved with no box checked stays so.
    FConsole->Filters().TopFlags = {};
    FConsole->SaveTaobaoFlags();
    // The key now exists with an empty value. Show has to tell that from a missing key, or it
    // would switch all six flags back on against the seller's choice.
    FConsole->Show();
    EXPECT_EQ(FlagMaskOf(FConsole->Filters().TopFlags), 0);

    EXPECT_EQ(TDownloadConsole::StartTimeoutMs, 60000u);
    EXPECT_EQ(TDownloadConsole::PollerWaitStepMs, 500);
}

TEST_P(DownloadConsoleTest, TheEndStepRefreshesTheTabsOnceAndTheRegisteredAssignerTakesTheCouriers)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    Dm().ExecuteSQL(QStringLiteral("insert into top_trade (top_tid,top_status,top_print_logistics_status,top_company_code,"
                                   "top_company_reason,top_buyer_nick,top_receiver_state) values ('2001','WAIT_SELLER_SEND_GOODS',0,'','','买家','浙江省')"));
    FIni->WriteBool(QStringLiteral("DoTopCompanyJudge"), QStringLiteral("CompanyJudgeSoftAutoEnable"), true);
    auto assigner = std::make_shared<TRecordingAssigner>();
    // Registered for the whole program and not for this console, so it is taken back right after
    // the run. The second run below relies on that, and an assigner left in place would be used by
    // later tests as well.
    RegisterCourierAssigner(assigner);
    int refreshes = 0;
    FConsole->SetRefreshOrders([&refreshes] { ++refreshes; });
    RunEntry(QStringLiteral("一键下载所有京东店铺"));
    RegisterCourierAssigner(nullptr);
    EXPECT_EQ(assigner->Orders, QStringList{"买家/浙江省"});
    EXPECT_EQ(refreshes, 1);
    // With a refresh callback the console does not raise Orders.Changed itself, or the listeners
    // would be told twice for one run.
    EXPECT_EQ(FSignals, (QStringList{"Orders.Downloading", "Orders.Downloaded"})) << "the refresh raises the change itself";

    // Without a main window the console tells the change itself, once.
    FSignals.clear();
    FConsole->SetRefreshOrders(nullptr);
    FConsole->Start();
    DrainWorkers();
    EXPECT_EQ(FSignals, (QStringList{"Orders.Downloading", "Orders.Downloaded", "Orders.Changed"}));
    EXPECT_EQ(assigner->Orders.size(), 1) << "nothing registered: no recognition";
}

TEST_P(DownloadConsoleTest, AfterTheSignInTheRecentTaobaoOrdersArePulledTwiceWhenTheSettingIsOn)
{
    // Declared first, so the shop object stays until the test ends and is removed afterwards.
    const TTaobaoShop taobao = AddTaobaoShop(QStringLiteral("t-shop"));
    AddShop(QStringLiteral("Top"), QStringLiteral("t-shop"));
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    FConsole->LoadShopList();
    FConsole->SelectShop(FConsole->FindShop(QStringLiteral("a-shop")));
    FConsole->SetTimeType(TDownloadTimeType::LastWeek);

    EXPECT_FALSE(PullRecentTaobaoOrders(*FConsole, FSettings.get())) << "off by default";
    EXPECT_TRUE(FRecorder.Calls.empty());

    FSettings->SetByPath(QStringLiteral("Trade.Push.Top.Accept"), TJson(true));
    FSettings->SetByPath(QStringLiteral("Trade.Push.PullRange"), TJson(qint64(2)));
    const TDateTime before = TDateTime::Now();
    EXPECT_TRUE(PullRecentTaobaoOrders(*FConsole, FSettings.get()));
    DrainWorkers();
    // One shop and two calls: the first pull asks for the paid orders and the second for the
    // closed ones. Each covers the two days set as PullRange, up to the present.
    ASSERT_EQ(Nicks(), (QStringList{"t-shop", "t-shop"}));
    EXPECT_TRUE(FRecorder.Calls[0].Params.contains(QStringLiteral("status=WAIT_SELLER_SEND_GOODS")));
    EXPECT_TRUE(FRecorder.Calls[1].Params.contains(QStringLiteral("status=TRADE_CLOSED")));
    for (const TDownloadCall &call : FRecorder.Calls) {
        EXPECT_GE(call.End, before);
        EXPECT_NEAR(call.End.Value() - call.Start.Value(), 2.0, 1e-6);
    }
    // The user's choices are back.
    EXPECT_EQ(FConsole->Filters().TopStatus, QStringLiteral("买家已付款"));
    EXPECT_EQ(FConsole->ShopText(), QStringLiteral("a-shop"));
    EXPECT_EQ(FConsole->TimeType(), TDownloadTimeType::LastWeek);

    // A cancelled first pull has no second.
    FRecorder.Calls.clear();
    FRecorder.StopNick = QStringLiteral("t-shop");
    EXPECT_TRUE(PullRecentTaobaoOrders(*FConsole, FSettings.get()));
    EXPECT_EQ(Nicks(), QStringList{"t-shop"});

    // A first pull that failed: the second runs, and neither moves the shop's nor the console's last
    // download time past the paid orders that were not stored.
    FRecorder.Calls.clear();
    FRecorder.StopNick.clear();
    FRecorder.FailNick = QStringLiteral("t-shop");
    // The first call raises and uses up the count, so the second passes.
    FRecorder.FailTimes = 1;
    const double shopBefore = FConsole->ShopSyncTime(QStringLiteral("Top"), QStringLiteral("t-shop")).Value();
    const double lastBefore = FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1);
    EXPECT_TRUE(PullRecentTaobaoOrders(*FConsole, FSettings.get()));
    EXPECT_EQ(Nicks(), (QStringList{"t-shop", "t-shop"}));
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << "the second pull is whole";
    // The second pull is whole, yet it asked for closed orders alone. Moving the time after it
    // would drop the paid orders of the failed first pull from the next range.
    EXPECT_DOUBLE_EQ(FConsole->ShopSyncTime(QStringLiteral("Top"), QStringLiteral("t-shop")).Value(), shopBefore);
    EXPECT_DOUBLE_EQ(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), lastBefore);

    // The other way round: the paid orders came whole and the closed ones did not. Neither time moves past
    // the closed orders that were not stored.
    FRecorder.Calls.clear();
    // FailNick is still t-shop. The first call now uses up the skip and passes, and the second
    // raises.
    FRecorder.FailSkips = 1;
    FRecorder.FailTimes = 1;
    EXPECT_TRUE(PullRecentTaobaoOrders(*FConsole, FSettings.get()));
    EXPECT_EQ(Nicks(), (QStringList{"t-shop", "t-shop"}));
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务失败"))) << "the second pull failed";
    EXPECT_DOUBLE_EQ(FConsole->ShopSyncTime(QStringLiteral("Top"), QStringLiteral("t-shop")).Value(), shopBefore);
    EXPECT_DOUBLE_EQ(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), lastBefore);

    // Both whole: both times move to the end of the earlier pull, the end both states were stored to.
    FRecorder.Calls.clear();
    FRecorder.FailNick.clear();
    EXPECT_TRUE(PullRecentTaobaoOrders(*FConsole, FSettings.get()));
    ASSERT_EQ(FRecorder.Calls.size(), 2u);
    // The second pull ends later than the first. Paid orders from between the two ends were not
    // asked for, so the earlier end is the latest time up to which both states are stored.
    EXPECT_NEAR(FConsole->ShopSyncTime(QStringLiteral("Top"), QStringLiteral("t-shop")).Value(), FRecorder.Calls[0].End.Value(), 1e-9);
    EXPECT_NEAR(FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1), FRecorder.Calls[0].End.Value(), 1e-9);

    // Outside the batch the next whole run moves it again.
    FRecorder.Calls.clear();
    // A normal run after the pulls: the time moves to the run's own end again, so the rule for the
    // two pulls has not stuck to the console.
    FConsole->LoadShopList();
    FConsole->SelectShop(FConsole->FindShop(QStringLiteral("t-shop")));
    FConsole->Start();
    EXPECT_NEAR(FConsole->ShopSyncTime(QStringLiteral("Top"), QStringLiteral("t-shop")).Value(), FConsole->EndTime().Value(), 1e-9);
}

// A copy refused the manual-download slot in the first pull (another PC downloads) still runs the second.
TEST_P(DownloadConsoleTest, APullRefusedTheSlotIsNoCancelAndTheSecondPullRuns)
{
    const TTaobaoShop taobao = AddTaobaoShop(QStringLiteral("t-shop"));
    AddShop(QStringLiteral("Top"), QStringLiteral("t-shop"));
    FSettings->SetByPath(QStringLiteral("Trade.Push.Top.Accept"), TJson(true));
    TManualClock clock;
    TClockOverride over(clock);
    // Another PC leads and a third waits for the slot through the first pull; both are gone once this
    // one has been refused.
    FOther = MakePoller(QStringLiteral("userC@70_2_2_2#10_0_0_33.333"));
    ASSERT_TRUE(FOther->TryStartPoller(&Dm()));
    Dm().ExecuteSQL(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values "
                                   "('order_sync','manual_client',:t,'userB@60_1_1_1#192_168_1_22.222')"),
                    TIsolationLevel::ilUnspecified, {{QStringLiteral(":t"), Now}});
    TDownloadConsole::TViewHooks hooks;
    // The message comes when the first pull is refused, that is, between the two pulls. Removing
    // the waiting row and stopping the leader there frees the slot in time for the second one.
    hooks.ShowMessage = [this](const QString &text) {
        FMessages << text;
        Dm().ExecuteSQL(QStringLiteral("delete from top_attrs where src_table='order_sync' and src_key='manual_client'"));
        if (FOther)
            FOther->StopPoller(&Dm());
    };
    FConsole->SetViewHooks(hooks);
    EXPECT_TRUE(PullRecentTaobaoOrders(*FConsole, FSettings.get()));
    DrainWorkers();
    ASSERT_EQ(FMessages.size(), 1) << "the refusal is told";
    // The one recorded call belongs to the second pull, as its status shows. A refusal must not
    // look like a cancel, because a cancelled first pull ends the whole batch.
    EXPECT_EQ(Nicks(), QStringList{"t-shop"}) << "the second pull ran";
    ASSERT_EQ(FRecorder.Calls.size(), 1u);
    EXPECT_TRUE(FRecorder.Calls[0].Params.contains(QStringLiteral("status=TRADE_CLOSED")));
}

TEST_P(DownloadConsoleTest, TheWindowIsAThinViewOverTheConsoleAndClosingOnlyHidesIt)
{
    AddShop(QStringLiteral("Jop"), QStringLiteral("a-shop"));
    // Takes the fixture's hooks away before the window is built over the console.
    FConsole->SetViewHooks({});
    TfrmApiDownTid form(*FConsole);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("VelmoraAPI接口平台"));
    EXPECT_EQ(form.StartXiaZai_btn->text(), QStringLiteral("开 始 下 载"));
    EXPECT_EQ(form.Platforms->count(), 8);
    form.show();
    EXPECT_EQ(form.cbxTimeTypes->currentText(), QStringLiteral("最近 1 月"));
    // The three rows are the entry for all shops, the one for all JD shops, and a-shop, so index 2
    // is the shop.
    ASSERT_EQ(form.TopSellerNick_ccb->RowCount(), 3);
    form.TopSellerNick_ccb->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which stands for a choice made by the user, so the
    // test emits it to let the window pass the choice on to the console.
    form.TopSellerNick_ccb->activated(2);
    EXPECT_EQ(FConsole->ShopText(), QStringLiteral("a-shop"));
    form.StartXiaZai_btn->click();
    DrainWorkers();
    EXPECT_EQ(Nicks(), QStringList{"a-shop"});
    EXPECT_TRUE(form.mmLogs->toPlainText().contains(QStringLiteral("*********开始下载 (a-shop) 店铺订单*********")));
    EXPECT_TRUE(form.StartXiaZai_btn->isEnabled());
    // The window object survives the close, so ShowConsole can bring the same one back.
    form.close();
    EXPECT_FALSE(form.isVisible());
    form.ShowConsole();
    EXPECT_TRUE(form.isVisible());
}

} // namespace
