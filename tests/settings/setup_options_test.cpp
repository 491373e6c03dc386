// The option pages of the settings centre against their stores: setup.ini and config.settings written
// under the keys the order loop reads, loaded back as the page shows them, and the rules of each page
// (the merge confirmations, the JD warning, the certificate warning, the flag and province texts, the
// sort consistency, weights and ports that do not parse, the delivery defaults, the stock-out flags), and
// a capture save that leaves background polling running.
#include "setup_prompts.h"

#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "runtime/log.h"
#include "server/network_settings.h"
#include "settings/capture_setup.h"
#include "settings/company_judge_setup.h"
#include "settings/fa_huo_setup.h"
#include "settings/print_setup.h"
#include "settings/setup_center_controller.h"
#include "tasks/order_poller.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Both stores live in a fresh temporary directory for each test, so a page that loads before the
// test writes anything shows its defaults. The members depend on their order: the two stores build
// their paths from dir, and as members are destroyed in reverse, the stores are gone before the
// directory is removed.
class SetupOptionsTest : public testing::Test {
protected:
    QTemporaryDir dir;
    TIniFile ini{dir.filePath(QStringLiteral("setup.ini"))};
    TLocalSettings settings{dir.filePath(QStringLiteral("config.settings"))};
    TRecordedSetupPrompts prompts;
};

// Three stages: defaults from empty stores, a save checked key by key in the ini and the settings,
// then a load by another controller. That second controller matters, because asking the first one
// would only return the values the test had put in it.
TEST_F(SetupOptionsTest, CaptureOptionsRoundTripUnderTheLoopsKeys)
{
    TOrderPoller poller;
    TCaptureSetupController page(prompts, &ini, &settings, &poller);
    page.Load();
    // Nothing stored: merging of paid orders on, short titles as the download takes them (on), invoices
    // not captured only when the older switch says so (the download captures them by default).
    EXPECT_TRUE(page.Values().PayMerge);
    EXPECT_TRUE(page.Values().GetShortTitle);
    EXPECT_FALSE(page.Values().NoInvoiceCapture);
    EXPECT_TRUE(page.Values().Provinces.isEmpty());

    // A reference into the page, so the assignments below change what Save reads without any
    // setter being called.
    TCaptureSetup &v = page.Values();
    v.AutoFlag = true;
    v.FlagText = QString();
    // Ticked here in the opposite order to the one stored. The saved text starts with 北京, so it
    // follows the page's own list and not the order of ticking.
    v.Provinces = {QStringLiteral("浙江省"), QStringLiteral("北京")};
    v.CodMerge = true;
    v.UpdateWeightAndVolumn = true;
    // The page's switch and the stored one have opposite senses: true here is stored as
    // CaptureInvoice false.
    v.NoInvoiceCapture = true;
    v.ReplacePropNames = true;
    v.UseSpaceSplitJdAttrs = true;
    v.DownloadRefundGoods = true;
    v.CustomEngine = true;
    v.EngineIndex = 1;
    page.Save();

    EXPECT_EQ(ini.ReadString("Velmora", "TongBuHouChaQiEnabled"), "1");
    EXPECT_EQ(ini.ReadString("Velmora", "TongBuHouChaQiFlag"), "0");  // an empty combo saves grey
    EXPECT_EQ(ini.ReadString("Velmora", "TongBuReceiverStateFilter"), QStringLiteral("北京,浙江省"));  // list order
    EXPECT_EQ(ini.ReadString("TradeCaiJi", "CodHeDanEnabled"), "1");
    EXPECT_TRUE(settings.BoolByPath("Trade.UpdateWeightAndVolumn"));
    // The default passed here is true, so a key that was not written would fail the check; false
    // can only come from the store.
    EXPECT_FALSE(settings.BoolByPath("Trade.Poller.CaptureInvoice", true));
    EXPECT_TRUE(settings.BoolByPath("Trade.Poller.ReplacePropNames"));
    EXPECT_TRUE(settings.BoolByPath("Trade.Poller.Jd.UseSpaceSplitAttrs"));
    EXPECT_TRUE(settings.BoolByPath("Trade.Poller.DownloadRefundGoods"));
    EXPECT_EQ(settings.IntByPath("HttpEngine"), 1);
    // The settings still have a save pending at this point. The page built below shares the same
    // settings object, so its load does not depend on the file having been written.
    EXPECT_TRUE(settings.SavePending());
    EXPECT_EQ(prompts.informed, QStringList{TCaptureSetupController::Saved});

    TCaptureSetupController again(prompts, &ini, &settings, &poller);
    again.Load();
    EXPECT_EQ(again.Values().FlagText, QStringLiteral("灰色"));
    EXPECT_EQ(again.Values().Provinces, (QStringList{QStringLiteral("北京"), QStringLiteral("浙江省")}));
    EXPECT_TRUE(again.Values().NoInvoiceCapture);
    EXPECT_TRUE(again.Values().CustomEngine);
    EXPECT_EQ(again.Values().EngineIndex, 1);
}

// Saving holds the poller and then gives it back. The first half looks at the state after each of
// the saves is over, the second at the state while one is running.
TEST_F(SetupOptionsTest, SavingTheCaptureOptionsLeavesThePollerAsItWas)
{
    TOrderPoller poller;
    // A new poller starts enabled; if it did not, the checks after saving would show nothing about
    // the hold being undone.
    ASSERT_TRUE(poller.Enabled());
    TCaptureSetupController page(prompts, &ini, &settings, &poller);
    page.Load();
    page.Save();
    page.Save();
    EXPECT_TRUE(poller.Enabled());

    // The options are written while the poller is held: the certificate warning is logged among them.
    QList<bool> heldAtWarning;
    // The poller is enabled both before and after Save, so its state has to be sampled from
    // inside. The log writer does that at the moment the certificate warning is logged.
    const int writer = TLog::AddItemWriter([&](const TLogItem &item) {
        if (item.Text == TNetworkSettings::SslVerifyIgnored)
            heldAtWarning << !poller.Enabled();
    });
    page.Values().NoSslVerify = true;
    // This Yes lets the box stay ticked. With an empty answer list the question gets No, which
    // unticks the box.
    prompts.answers = {true};
    page.Save();
    // The writer refers to poller and heldAtWarning, both local to this test, so it has to go
    // before they do.
    TLog::RemoveItemWriter(writer);
    // One entry with the value true: the warning was logged once, with polling held at that
    // moment.
    EXPECT_EQ(heldAtWarning, QList<bool>{true});
    EXPECT_TRUE(poller.Enabled());
}

// 火星 is not among the provinces the page lists. Load leaves it out of the values, and the ini
// loses it when Save writes those values back.
TEST_F(SetupOptionsTest, AStoredProvinceOutsideTheListIsDroppedOnTheNextSave)
{
    ini.WriteString("Velmora", "TongBuReceiverStateFilter", QStringLiteral("火星,上海"));
    // Built without a poller: the argument is optional, and both Load and Save work without one.
    TCaptureSetupController page(prompts, &ini, &settings);
    page.Load();
    EXPECT_EQ(page.Values().Provinces, QStringList{QStringLiteral("上海")});
    page.Save();
    EXPECT_EQ(ini.ReadString("Velmora", "TongBuReceiverStateFilter"), QStringLiteral("上海"));
}

// SetPayMerge returns the state the box should show and writes the ini at once, without Save. The
// question count runs through the test: two for Yes then No, one more for an immediate No, two
// more for Yes twice, which makes five.
TEST_F(SetupOptionsTest, TurningMergingOffTakesTwoYeses)
{
    TCaptureSetupController page(prompts, &ini, &settings);
    page.Load();
    prompts.answers = {true, false};
    EXPECT_TRUE(page.SetPayMerge(false));
    EXPECT_EQ(prompts.asked.size(), 2);
    // Refusing the second question leaves the key absent, which is different from writing the old
    // value back.
    EXPECT_FALSE(ini.ValueExists("TradeCaiJi", "PayHeDanEnabled"));
    // A No to the first question ends the matter, so the count rises by one and not by two.
    prompts.answers = {false};
    EXPECT_TRUE(page.SetPayMerge(false));
    EXPECT_EQ(prompts.asked.size(), 3);
    prompts.answers = {true, true};
    EXPECT_FALSE(page.SetPayMerge(false));
    EXPECT_EQ(ini.ReadString("TradeCaiJi", "PayHeDanEnabled"), "0");
    // Turning merging on again asks nothing: the count checked below is still the five reached by
    // turning it off.
    EXPECT_TRUE(page.SetPayMerge(true));
    EXPECT_EQ(ini.ReadString("TradeCaiJi", "PayHeDanEnabled"), "1");
    EXPECT_EQ(prompts.asked.size(), 5);
}

// The two warnings come at different times: the JD one when its box is clicked, the certificate
// one when the page is saved. In both cases No leaves the box unticked.
TEST_F(SetupOptionsTest, TheJdWarningAndTheCertificateWarningDecideTheirBoxes)
{
    TCaptureSetupController page(prompts, &ini, &settings);
    // Stored before Load so that the box comes up ticked, the case where a load going through the
    // setter would show the warning.
    settings.SetByPath("Trade.Jd.DetectTruncatedProps", TJson(true));
    page.Load();
    EXPECT_TRUE(page.Values().DetectJdTruncatedProps);
    EXPECT_TRUE(prompts.asked.isEmpty());  // loading shows no warning
    EXPECT_FALSE(page.SetDetectJdTruncatedProps(true));  // No
    ASSERT_EQ(prompts.asked.size(), 1);
    // Recorded questions have the form title, bar, text, so this prefix covers the title and the
    // start of the message.
    EXPECT_TRUE(prompts.asked[0].startsWith(QStringLiteral("是否开启|警告！！！")));

    page.Values().NoSslVerify = true;
    page.Save();  // No to the certificate warning unchecks the box
    EXPECT_TRUE(prompts.asked.last().startsWith(QStringLiteral("警告|如果禁用数字证书验证")));
    // Reading with a default of true shows that the refused box was stored as false and not merely
    // left out.
    EXPECT_FALSE(settings.BoolByPath("DisableSSLVerify", true));
    // The No above cleared the value in the page, so it has to be set again before the second
    // attempt.
    page.Values().NoSslVerify = true;
    prompts.answers = {true};
    page.Save();
    EXPECT_TRUE(settings.BoolByPath("DisableSSLVerify"));
}

// The first part follows the link between the list sort and the goods sort, the second saves
// values that need converting, and the third loads them into a new controller and tries the
// insertion of a variable into a text.
TEST_F(SetupOptionsTest, PrintOptionsFollowTheSortRuleAndStoreWhatThePrintDataReads)
{
    QStringList hints;
    TPrintSetupController page(prompts, &ini, &settings);
    // Only the titles are kept, which is enough to count the hints and tell which one was shown.
    page.SetHintHandler([&](const QString &title, const QString &) { hints << title; });
    // Weight is given as a number in the ini and shown as plain text, 500 without decimals. Volume
    // and port have nothing stored and show the page's defaults.
    ini.WriteFloat("CaiNiaoPrint", "Weight", 500);
    page.Load();
    EXPECT_EQ(page.Values().Weight, "500");
    EXPECT_EQ(page.Values().Volume, "10");
    EXPECT_EQ(page.Values().CainiaoPort, "13528");
    EXPECT_FALSE(page.Values().WaybillGoodsSortEnabled);  // an empty list sort disables the goods sort

    page.SetPrintListSort(QStringLiteral("付款时间"));
    EXPECT_TRUE(page.Values().WaybillGoodsSortEnabled);
    page.Values().WaybillGoodsSort = QStringLiteral("商家编码");
    // Sorting the list by goods title rules out a separate goods sort: the box is disabled, the
    // chosen 商家编码 is cleared and one hint is shown.
    page.SetPrintListSort(QStringLiteral("商品标题"));
    EXPECT_FALSE(page.Values().WaybillGoodsSortEnabled);
    EXPECT_TRUE(page.Values().WaybillGoodsSort.isEmpty());
    EXPECT_EQ(hints, QStringList{TPrintSetupController::HintTitle});
    // Going back to a sort that permits the goods sort enables the box again but does not restore
    // the choice that was cleared.
    page.SetPrintListSort(QStringLiteral("付款时间"));
    EXPECT_TRUE(page.Values().WaybillGoodsSortEnabled);
    EXPECT_TRUE(page.Values().WaybillGoodsSort.isEmpty());

    TPrintSetup &v = page.Values();
    v.PrintListSort = QStringLiteral("实付金额");
    v.WaybillGoodsSort = QStringLiteral("商品标题+销售属性");
    v.InvoiceGoodsSort = QStringLiteral("商家编码+销售属性");
    // The format holds both kinds of line break. Save drops them and joins the pieces, giving
    // [商品标题][数量]件 on one line, as an ini value must be.
    v.OrderListFormat = QStringLiteral("[商品标题]\r\n[数量]\n件");
    v.OrderListEnabled = true;
    v.NotPreview = true;
    // An index on the page but a field name in the store: 2 is written as top_payment and turned
    // back into 2 by the later load. ScanKeyField works likewise, with 1 stored as top_order_id.
    v.ViewOrder = 2;
    // An empty weight is saved as the default 10, not as zero and not as the 500 still standing in
    // the ini.
    v.Weight = QString();
    // Text that is not a number makes the port fall back to 5000, while the 9200 given for JD
    // parses and is kept.
    v.PddPort = QStringLiteral("abc");
    v.JdPort = QStringLiteral("9200");
    v.ScanKeyField = 1;
    page.Save();
    const QString section = QStringLiteral("PrintTopLogisticsCompany");
    EXPECT_EQ(ini.ReadString(section, "PrintXuhaoOrderByField"), "top_payment");
    EXPECT_EQ(ini.ReadString(section, "PrintTopLogisticsCompanyOrderByField"), "top_title,top_sku_properties_name");
    EXPECT_EQ(ini.ReadString("PrintTopOrderInvoice", "PrintTopOrderInvoiceOrderByField"), "top_outer_iid,top_sku_properties_name");
    EXPECT_EQ(ini.ReadString(section, "PrintTopOrderListFormatStr"), QStringLiteral("[商品标题][数量]件"));
    EXPECT_EQ(ini.ReadString(section, "PrintTopOrderListEnabled"), "1");
    EXPECT_EQ(ini.ReadString(section, "PrintNotPreview"), "1");
    EXPECT_EQ(ini.ReadString(section, "ViewOrder"), "top_payment");
    EXPECT_EQ(settings.FloatByPath("Waybill.DefaultWeight"), 10.0);
    EXPECT_EQ(settings.IntByPath("Waybill.Config.Pdd.WSPort"), 5000);
    EXPECT_EQ(settings.IntByPath("Waybill.Config.Jd.WSPort"), 9200);
    EXPECT_EQ(settings.ValueByPath("Waybill.Print.Scan.KeyField"), "top_order_id");

    TPrintSetupController again(prompts, &ini, &settings);
    again.Load();
    EXPECT_EQ(again.Values().PrintListSort, QStringLiteral("实付金额"));
    EXPECT_EQ(again.Values().WaybillGoodsSort, QStringLiteral("商品标题+销售属性"));
    EXPECT_EQ(again.Values().InvoiceGoodsSort, QStringLiteral("商家编码+销售属性"));
    EXPECT_EQ(again.Values().ViewOrder, 2);
    EXPECT_EQ(again.Values().ScanKeyField, 1);

    QString text = QStringLiteral("ab");
    // The text is changed in place, and the result is the position just after the insertion: 1
    // plus the four characters of [数量] gives 5.
    EXPECT_EQ(TPrintSetupController::InsertVariable(text, 1, QStringLiteral("[数量]")), 5);
    EXPECT_EQ(text, QStringLiteral("a[数量]b"));
}

// The delivery page writes some of its defaults during Load, so those keys exist before any Save.
// The stock-out page turns an index and a row of flag boxes into text and back.
TEST_F(SetupOptionsTest, DeliveryAndStockOutPagesKeepTheirDefaultsAndLists)
{
    TFaHuoSetupController delivery(prompts, &ini);
    delivery.Load();
    EXPECT_EQ(ini.ReadString("FaHuo", "RefundTidNotFaHuoEnabled"), "1");
    EXPECT_EQ(ini.ReadString("FaHuo", "CompleteAutoCloseEnabled"), "1");
    EXPECT_TRUE(delivery.Values().RefundNotSend);
    EXPECT_FALSE(delivery.Values().OnlineSend);
    // The ticked boxes are stored together in one value, joined by a comma.
    delivery.Values().AutoSendCopy = delivery.Values().AutoSendImport = true;
    delivery.Values().OnlineSend = true;
    delivery.Save();
    EXPECT_EQ(ini.ReadString("Velmora", "AutoSend"), "Copy,Import");
    EXPECT_EQ(ini.ReadString("Velmora", "LogisticsSendType"), "online");
    // Written at the click; no Save follows before the ini is read.
    delivery.SetRefundNotSend(false);
    EXPECT_EQ(ini.ReadString("FaHuo", "RefundTidNotFaHuoEnabled"), "0");
    // Only Admin is stored now. Load must clear the two boxes ticked earlier, not just add the new
    // one to them.
    ini.WriteString("Velmora", "AutoSend", "Admin");
    delivery.Load();
    EXPECT_TRUE(delivery.Values().AutoSendAdmin);
    EXPECT_FALSE(delivery.Values().AutoSendCopy || delivery.Values().AutoSendImport);

    TChuKuSetupController stock(prompts, &ini, &settings);
    stock.Load();
    // With nothing stored no choice is selected, shown as -1. Choice 3 is stored as
    // LogisticsSendTrue and choice 0, further down, as empty text.
    EXPECT_EQ(stock.Values().After, -1);
    stock.Values().After = 3;
    stock.Values().ManuOutByFlags = true;
    stock.Save();  // no colour ticked: empty flags, the box comes back unchecked
    EXPECT_EQ(settings.ValueByPath("Store.ManuOutFlags"), "");
    EXPECT_EQ(ini.ReadString("JinXiaoCun", "ChuKuByAfter"), "LogisticsSendTrue");
    TChuKuSetupController again(prompts, &ini, &settings);
    again.Load();
    EXPECT_FALSE(again.Values().ManuOutByFlags);
    EXPECT_EQ(again.Values().After, 3);
    again.Values().ManuOutByFlags = true;
    // Flags are stored by their index, so boxes 1 and 3 become the text 1,3.
    again.Values().Flags[1] = again.Values().Flags[3] = true;
    again.Values().After = 0;
    again.Save();
    EXPECT_EQ(settings.ValueByPath("Store.ManuOutFlags"), "1,3");
    EXPECT_EQ(ini.ReadString("JinXiaoCun", "ChuKuByAfter"), "");
}

// This page has no save step: SetSwitch writes the ini directly, and Load returns the switches as
// a list in page order.
TEST_F(SetupOptionsTest, RecognitionSwitchesAreWrittenAtEveryClick)
{
    TCompanyJudgeSetupController page(&ini);
    // Round brackets are needed here: they build seven false values, where braces would make a
    // list of the values given.
    EXPECT_EQ(page.Load(), QList<bool>(7, false));
    page.SetSwitch(0, true);
    page.SetSwitch(5, true);
    EXPECT_EQ(ini.ReadString("DoTopCompanyJudge", "CompanyJudgeSellerMemoEnable"), "1");
    EXPECT_EQ(ini.ReadString("DoTopCompanyJudge", "CompanyJudgeDefaultPriorityCompanyEnable"), "1");
    // Positions 0 and 5 are the two switches set above. The extra brackets keep the commas inside
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(page.Load(), (QList<bool>{true, false, false, false, false, true, false}));
}

struct TMaskCase {
    const char *mobile, *masked;
};

TEST(SetupCentreTest, MasksTheBoundMobile)
{
    // With eleven or eight digits the first three and last four stay and what lies between is
    // starred, so 13812345 loses one digit. With seven the last four are starred instead, with two
    // only the first digit stays, and an empty number stays empty.
    const TMaskCase cases[] = {{"13812345678", "138****5678"}, {"1381234", "138****"}, {"12", "1*"}, {"", ""},
                               {"13812345", "138*2345"}};
    for (const TMaskCase &c : cases)
        EXPECT_EQ(TSetupCenterController::MaskMobile(QString::fromLatin1(c.mobile)), QString::fromLatin1(c.masked)) << c.mobile;
}

// NodeClicked returns the page index for a page node and -1 for anything else. A dialog node gives
// -1 as well, so the list of opened dialogs is what tells it from an unknown name.
TEST(SetupCentreTest, TreeNodesShowPagesOrOpenTheirDialogs)
{
    TSetupCenterController centre;
    QStringList opened;
    TSetupCenterController::RegisterDialog(QStringLiteral("员工权限"), [&](QWidget *) { opened << QStringLiteral("员工权限"); });
    EXPECT_EQ(centre.NodeClicked(QStringLiteral("订单打印设置"), nullptr), 1);
    EXPECT_EQ(centre.NodeClicked(QStringLiteral("用户信息"), nullptr), 11);
    EXPECT_EQ(centre.NodeClicked(QStringLiteral("员工权限"), nullptr), -1);
    EXPECT_EQ(centre.NodeClicked(QStringLiteral("商品类目"), nullptr), -1);  // no dialog yet: nothing
    EXPECT_EQ(centre.NodeClicked(QStringLiteral("没有这一项"), nullptr), -1);
    EXPECT_EQ(opened, QStringList{QStringLiteral("员工权限")});
    // Handlers are registered on the class, not on centre, and this one refers to the local list.
    // Replacing it with an empty one keeps a later click from writing to a list that no longer
    // exists.
    TSetupCenterController::RegisterDialog(QStringLiteral("员工权限"), {});
    // Every node is a page or a dialog node.
    for (const TSetupTree &tree : TSetupCenterController::Trees())
        for (const QString &node : tree.Nodes)
            EXPECT_TRUE(TSetupCenterController::PageIndex(node) >= 0 || TSetupCenterController::DialogNodes().contains(node))
                << node.toStdString();
    EXPECT_TRUE(TSetupCenterController::VersionLine().contains(QStringLiteral(" 接口版本:R202009 系统版本:")));
}

} // namespace
