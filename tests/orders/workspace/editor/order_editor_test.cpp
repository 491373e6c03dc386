// The order editor and the line editor on both backends, driven without a screen: a new offline order
// with its lines from the catalogue picker, previous and next over the order list, an outside change
// merged field by field, the save's checks in their order, pasted addresses through the contact parser,
// the quick-copy formats; against vendor-sim's Taobao shop over a real socket the receiver edit pushed
// before it is stored (and refused), and with a fixture marketplace the Pinduoduo virtual number refused.
#include "adapters/offline/offline_platform_service.h"
#include "data/grids/grid_model.h"
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/lines/order_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "orders/workspace/editor/add_edit_order_controller.h"
#include "orders/workspace/editor/add_edit_trade_order_controller.h"
#include "orders/workspace/editor/json_api.h"
#include "platform/areas/area_item.h"
#include "platform/helpers/local_settings.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/json.h"
#include "server/global_api.h"
#include "support/fixture_platform.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"
#include "workspace_test_support.h"

#include <QTemporaryDir>

namespace {

// Every test in this file runs as this user, through the user id source that SetUp installs.
const QString EditorMe = QStringLiteral("me");
const QString EditorShop = QStringLiteral("门店");

// The areas the tests name: a province found, two counties of one name in two provinces.
TAreaItemPtr EditorAreas()
{
    // Add returns the new child, so each chained call goes one level deeper, from province to city
    // to county. The codes matter too: choosing 浙江省, 杭州市, 西湖区 must later store 330106 as the
    // order's target id.
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    const TAreaItemPtr zj = root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince);
    zj->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity)->Add(QStringLiteral("330106"), QStringLiteral("西湖区"), ailCounty);
    // Both 朝阳区 entries are needed. A pasted address naming just that county matches two places,
    // and this is what makes the editor put up its menu.
    root->Add(QStringLiteral("110000"), QStringLiteral("北京市"), ailProvince)
        ->Add(QStringLiteral("110100"), QStringLiteral("市辖区"), ailCity)
        ->Add(QStringLiteral("110105"), QStringLiteral("朝阳区"), ailCounty);
    root->Add(QStringLiteral("220000"), QStringLiteral("吉林省"), ailProvince)
        ->Add(QStringLiteral("220100"), QStringLiteral("长春市"), ailCity)
        ->Add(QStringLiteral("220104"), QStringLiteral("朝阳区"), ailCounty);
    return root;
}

// The fixture takes the place of the editor's window. The host callbacks write what the editor
// asks for into members and answer from other members, so a test sets the answer first, calls the
// controller, then reads the record. User id, rights, area root and platform registry are shared
// beyond one test, so SetUp sets them and TearDown puts them back.
class OrderEditorTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        // The base goes first because it decides whether the backend can be used. A skip raised
        // there leaves just the base function, so the check after it keeps the rest of this setup
        // from running without a database.
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        TableApiSession::SetUserIdSource([] { return EditorMe; });
        TGlobalApi::SetAllRights(true);
        // The previous root is kept so that TearDown can hand it back; the small tree of this file
        // would otherwise leak into later tests.
        oldRoot = TAreaItem::Root();
        TAreaItem::SetRoot(EditorAreas());
        // The registry is emptied before the offline platform is registered, so a marketplace left
        // by another test cannot take part here.
        ShopPlatformServices().Clear();
        UnregisterOfflinePlatform();
        RegisterOfflinePlatform();
        // The settings file lies in the temporary directory and does not exist yet, so each test
        // starts on the defaults. The quick-copy test depends on this.
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        settings->Load();
        // Answers the merge question of an outside change. The text is kept because the tests
        // count the questions and check the wording; true takes the new value.
        host.AskChoice = [this](const QString &, const QString &text, const QString &, const QString &) {
            choices << text;
            return choiceAnswer;
        };
        // The typed text goes back through the reference and the return value tells whether the
        // input was confirmed.
        host.InputText = [this](const QString &, const QString &, QString &text) {
            text = inputText;
            return inputOk;
        };
        host.AddOfflineShop = [this](const QString &nick, const QString &) { AddOfflineShop(nick); };
        // Runs lineStep before returning, just as a modal line editor would. A line saved in the
        // step is therefore already in the database when the order editor carries on after the
        // call.
        host.OpenLineEditor = [this](const QString &params) {
            lineParams << params;
            if (lineStep)
                lineStep(params);
        };
        // Recorded as the field's number, a colon and the hint, so a refused key in the mobile box
        // reads "2:" followed by the hint.
        host.Flash = [this](TRecvField field, const QString &hint) { flashes << QStringLiteral("%1:%2").arg(int(field)).arg(hint); };
        // Title and text are joined with a bar. A balloon without a title is therefore recorded
        // with a leading "|", which the quick-copy checks expect.
        host.Balloon = [this](const QString &, const QString &title, const QString &text) { balloons << title + u'|' + text; };
        // Returns an index into the entries it was given; the default of -1 stands for a menu
        // closed without a choice.
        host.ChooseFromMenu = [this](const QStringList &entries) {
            menu = entries;
            return menuChoice;
        };
        host.ClipboardText = [this] { return clipboardText; };
        host.RefreshActiveTab = [this](const QString &) { ++refreshes; };
    }
    void TearDown() override
    {
        // The controller was built on prompts, host and a raw pointer to the settings, so it goes
        // first, while all of them and the registered platforms still exist.
        editor.reset();
        ShopPlatformServices().Clear();
        UnregisterOfflinePlatform();
        UnregisterTaobaoPlatform();
        TAreaItem::SetRoot(oldRoot);
        TGlobalApi::SetAllRights(false);
        TableApiSession::SetUserIdSource(nullptr);
        ShippedDbTest::TearDown();
    }
    // Serves two ways: tests call it to have a shop in place beforehand, and the host calls it
    // when the editor finds no offline shop and the seller has typed a nick.
    void AddOfflineShop(const QString &nick)
    {
        TShopApi().Insert(nick, QStringLiteral("NoShop"), TShopSellerRecord(), 0);
        Dm().AddShops();
    }
    // Builds a fresh controller and destroys the one before it. A reference from an earlier call
    // dangles from then on, so a test that opens a second editor must go on with the new reference
    // only.
    TAddEditTradeOrderController &Editor()
    {
        editor = std::make_unique<TAddEditTradeOrderController>(prompts, host, settings.get(), dir.filePath(QStringLiteral("setup.ini")));
        return *editor;
    }
    // Opens an order that is already in the database. Its group number is read from the stored
    // row, so the order must be inserted before this is called, and the parameters must be set
    // before FormShow, which loads by them.
    TAddEditTradeOrderController &EditStored(const QString &tid)
    {
        TAddEditTradeOrderController &e = Editor();
        e.SetTradeAddEdtJson(TJsonApi::GetTradeAddEdtJson(TJsonApi::Edit, tid, Of("top_xuhao", tid)));
        e.FormShow();
        return e;
    }
    // A stored order of the kind in group xuhao, with one line.
    void Stored(const QString &tid, qint64 xuhao, const QString &kind = QStringLiteral("NoShop"), const QString &nick = EditorShop,
                const QString &from = QStringLiteral("AdminAdd"))
    {
        TTradeRecord row;
        // Both ids are the same, as for an order that was neither split nor merged.
        row.Tid = row.SourceTid = tid;
        row.XuHao = xuhao;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = kind;
        row.SellerNick = nick;
        row.TradeFrom = from;
        row.Type = QStringLiteral("fixed");
        row.BuyerNick = QStringLiteral("买家甲");
        row.BuyerMessage = QStringLiteral("请发圆通");
        row.ReceiverState = QStringLiteral("浙江省");
        row.ReceiverCity = QStringLiteral("杭州市");
        row.ReceiverDistrict = QStringLiteral("西湖区");
        row.ReceiverZip = QStringLiteral("310013");
        row.CompanyName = QStringLiteral("圆通速递");
        row.OutSid = QStringLiteral("YT123");
        row.Payment = Currency::Parse("100");
        // The receiver is given in clear text and goes into all three sets of receiver values
        // alike. The marketplace tests insert their own rows instead, with masked or encrypted
        // values.
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路100号"));
        TTradeApi().Insert(row, r, r, r);
        // The first line's id is the order's with "-1" added, so T1 gets T1-1. Tests that add a
        // second line name it T1-2 to stay clear of it.
        Line(tid, xuhao, tid + QStringLiteral("-1"), QStringLiteral("连衣裙"), 2);
    }
    // Without outer ids the line has no link to the catalogue and so no known weight; the weight
    // test passes both ids for this reason.
    void Line(const QString &tid, qint64 xuhao, const QString &oid, const QString &title, int num, const QString &iid = QString(),
              const QString &sid = QString())
    {
        TOrderLineRecord line;
        line.Tid = tid;
        line.XuHao = xuhao;
        line.Oid = oid;
        line.Title = title;
        line.Num = num;
        line.OuterIid = iid;
        line.OuterSid = sid;
        line.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        TOrderApi().Insert(line);
    }
    // Stores an item and one SKU, tied together by the outer item id. The short title is the first
    // two characters, so 连衣裙 becomes 连衣.
    void CatalogueSku(const QString &iid, const QString &sid, const QString &title, const QString &price, const QString &weight = "0")
    {
        TItemRecord item;
        item.OuterIid = iid;
        item.Title = title;
        item.ShortTitle = title.left(2);
        TItemApi().Insert(QStringLiteral("0"), item);
        TItemSkuRecord sku;
        sku.OuterIid = iid;
        sku.OuterSid = sid;
        sku.PropertiesName = QStringLiteral("颜色:红");
        sku.LastOutPrice = price;
        sku.ItemWeight = weight;
        TItemSkuApi().Insert(sku);
    }
    // Reads one column of a stored order as text. A column name cannot be bound as a parameter, so
    // it is pasted into the SQL and has to be a literal from the test; the order id is bound.
    QString Of(const char *column, const QString &tid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QString::fromLatin1(column)),
                               {{QStringLiteral(":tid"), tid}})
            .toString();
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    // Records the messages, questions and clipboard text of the editors, and answers each question
    // with its answer member.
    TRecordingPrompts prompts;
    TTradeEditorHost host;
    std::unique_ptr<TAddEditTradeOrderController> editor;
    TAreaItemPtr oldRoot;
    QStringList choices, lineParams, flashes, balloons, menu;
    // What the test does while the line editor is open; left empty, the opening is just recorded.
    std::function<void(const QString &)> lineStep;
    bool choiceAnswer = true, inputOk = true;
    QString inputText, clipboardText;
    int menuChoice = -1, refreshes = 0;
};

} // namespace

// Needs no database and so is a plain TEST. The editors are opened with these JSON strings, which
// makes member names and their presence a contract between the sides.
TEST(OrderEditorParams, EveryMemberIsWrittenAndReadBackByName)
{
    const QString trade = TJsonApi::GetTradeAddEdtJson(TJsonApi::Edit, QStringLiteral("1234"), QStringLiteral("7"));
    EXPECT_EQ(trade, QStringLiteral(R"({"MyDoType":"Edit","top_tid":"1234","top_xuhao":"7"})"));
    // The last two arguments are the group number and the line's id. The two empty ones before
    // them are the item and SKU ids, which must still appear as members.
    const QString line = TJsonApi::GetOrderAddEdtJson(TJsonApi::Add, QStringLiteral("1"), QString(), QString(), QStringLiteral("2"),
                                                      QStringLiteral("103000"));
    for (const char *name : {"MyDoType", "top_tid", "top_oid", "top_xuhao", "top_num_iid", "top_sku_id"})
        EXPECT_TRUE(TJson::Parse(line).Contains(QString::fromLatin1(name))) << name << " written, empty or not";
    EXPECT_EQ(TJsonApi::Member(line, QStringLiteral("top_sku_id")), QString());
    // WithMember gives back a changed string and leaves its input alone, so the result is read
    // from the return value.
    EXPECT_EQ(TJsonApi::Member(TJsonApi::WithMember(trade, QStringLiteral("MyDoType"), TJsonApi::Add), QStringLiteral("MyDoType")),
              TJsonApi::Add);
}

// --- a new order ----------------------------------------------------------------------------------------------

TEST_P(OrderEditorTest, ANewOfflineOrderGetsItsShopItsReceiverAndALineFromThePicker)
{
    // The price is chosen for the sums below: two pieces at 50 make 100, the same as the payment
    // typed into the order.
    CatalogueSku(QStringLiteral("A1"), QStringLiteral("A1-R"), QStringLiteral("连衣裙"), QStringLiteral("50"));
    CatalogueSku(QStringLiteral("B2"), QStringLiteral("B2-1"), QStringLiteral("羊毛袜"), QStringLiteral("9.9"));
    TAddEditTradeOrderController &e = Editor();
    e.SetTradeAddEdtJson(TAddEditTradeOrderController::NewTradeAddEdtJson());
    e.FormShow();
    // Status and flag are filled in before the seller touches anything. The save refuses when
    // either is empty, so a new order has to start with both.
    EXPECT_EQ(e.Box(TTradeBox::Status), QStringLiteral("买家已付款"));
    EXPECT_EQ(e.Box(TTradeBox::Flag), QStringLiteral("灰色"));
    EXPECT_FALSE(e.AgencyFeeEnabled());

    // No offline shop yet: one is made with the nick the seller types.
    inputText = EditorShop;
    // Opening the empty list tells the seller why a shop is needed, asks for the nick through
    // InputText and creates the shop through the host. The new shop must be in the list straight
    // away, without opening it again.
    e.ShopDropDown();
    EXPECT_EQ(prompts.informs.first(), QStringLiteral("您好，手工增加外部订单到软件中，需要先增加一个线下店铺授权，请按接下来的提示来增加！"));
    ASSERT_EQ(e.ShopEntries(), QStringList{EditorShop});
    e.ChooseShop(0);
    EXPECT_EQ(e.ShopKind(), QStringLiteral("NoShop"));
    e.SetBox(TTradeBox::BuyerNick, QStringLiteral("买家甲"));
    // Typed without 省 on purpose. The save looks the province up in the area tree and stores the
    // full name, 浙江省.
    e.SetBox(TTradeBox::State, QStringLiteral("浙江"));
    e.SetBox(TTradeBox::City, QStringLiteral("杭州市"));
    e.SetBox(TTradeBox::District, QStringLiteral("西湖区"));
    e.SetBox(TTradeBox::Payment, QStringLiteral("100"));
    ASSERT_TRUE(e.AcceptKey(TRecvField::Name)) << "a new order is typed in plain view";
    e.SetRecvText(TRecvField::Name, QStringLiteral("张三"), true);
    e.SetRecvText(TRecvField::Mobile, QStringLiteral("13812345678"), true);
    e.SetRecvText(TRecvField::Address, QStringLiteral("文三路100号"), true);

    // "增加": the order is saved first, then the line editor fills a line from the catalogue.
    lineStep = [this](const QString &params) {
        TAddEditOrderController line(prompts);
        line.SetParams(params);
        line.Show();
        const std::vector<TCatalogueSkuRow> all = line.FindCatalogueSkus(QString());
        // An ASSERT in a lambda leaves the lambda alone, not the test. The line would then stay
        // unsaved and the check of e.Lines() after AddLine would fail as well.
        ASSERT_EQ(all.size(), 2u) << "no keyword: every SKU";
        const std::vector<TCatalogueSkuRow> socks = line.FindCatalogueSkus(QStringLiteral("羊毛"));
        ASSERT_EQ(socks.size(), 1u);
        line.FillFromCatalogue(all.front());
        line.Boxes().Num = QStringLiteral("2");
        // Assigning to a box raises no event here, so the recalculation that typing would cause is
        // called by hand: 50 × 2 = 100.
        line.PriceOrNumChanged();
        EXPECT_EQ(line.Boxes().ShiFu, QStringLiteral("100"));
        ASSERT_TRUE(line.Save());
    };
    // The line needs an order to belong to, so the order is stored first and its id is passed on
    // in the parameters. Afterwards the editor reads its lines again, which is why the new one
    // shows without reopening.
    e.AddLine();
    ASSERT_EQ(lineParams.size(), 1);
    const QString tid = e.ParamTid();
    EXPECT_EQ(TJsonApi::Member(lineParams.first(), QStringLiteral("top_tid")), tid);
    EXPECT_EQ(TJsonApi::Member(lineParams.first(), QStringLiteral("MyDoType")), TJsonApi::Add);
    ASSERT_EQ(e.Lines().size(), 1u);
    EXPECT_EQ(e.Lines().front().Title, QStringLiteral("连衣裙"));
    ASSERT_TRUE(e.Save());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("保存成功"));

    EXPECT_EQ(Of("top_trade_from", tid), QStringLiteral("AdminAdd"));
    EXPECT_EQ(Of("top_shop_kind", tid), QStringLiteral("NoShop"));
    EXPECT_EQ(Of("top_receiver_state", tid), QStringLiteral("浙江省")) << "the province's name from the area tree";
    // The target id is the code of the lowest area found, here the county.
    EXPECT_EQ(Of("top_target_id", tid), QStringLiteral("330106"));
    EXPECT_EQ(Of("top_plain_recv_name", tid), QStringLiteral("张三")) << "the plain family is plain";
    EXPECT_EQ(Of("top_plain_recv_mobile", tid), QStringLiteral("13812345678"));
    EXPECT_EQ(Of("top_masked_recv_name", tid), QStringLiteral("张*"));
    // Unlike the plain and masked columns, this one is stored encrypted, with a cipher made from
    // the shop's nick. Decrypting with another nick would not give the address back.
    EXPECT_EQ(TSimpleComplexSearch(EditorShop).DecryptText(Of("top_receiver_address", tid)), QStringLiteral("文三路100号"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = '%1'").arg(tid)), 1) << "no placeholder beside a line";
    EXPECT_GT(refreshes, 0);

    // A second new order saved without lines gets the placeholder line.
    e.SetTradeAddEdtJson(TAddEditTradeOrderController::NewTradeAddEdtJson());
    e.FormShow();
    e.ShopDropDown();
    e.ChooseShop(0);
    e.SetBox(TTradeBox::State, QStringLiteral("浙江省"));
    e.SetBox(TTradeBox::City, QStringLiteral("杭州市"));
    const QString second = e.ParamTid();
    ASSERT_NE(second, tid);
    ASSERT_TRUE(e.Save());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_title FROM top_order WHERE top_tid = :t"), {{QStringLiteral(":t"), second}}).toString(),
              QStringLiteral("自动添加商品"));
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_num FROM top_order WHERE top_tid = :t"), {{QStringLiteral(":t"), second}}).toInt(), 1);
    // The price is compared as an amount, not as text, because the two backends may write zero
    // with different decimals.
    EXPECT_EQ(Currency::Parse(Dm().QueryValue(QStringLiteral("SELECT top_price FROM top_order WHERE top_tid = :t"),
                                              {{QStringLiteral(":t"), second}})
                                  .toString()),
              Currency());
    EXPECT_NE(Of("top_xuhao", second), Of("top_xuhao", tid)) << "each new order its own parcel";
}

TEST_P(OrderEditorTest, TheLineEditorKeepsAmountsAndTheOrdersWeightInStep)
{
    // The line that Stored adds has no outer ids, so it brings no weight into the sums of this
    // test.
    Stored("T1", 1);
    CatalogueSku(QStringLiteral("A1"), QStringLiteral("A1-R"), QStringLiteral("连衣裙"), QStringLiteral("50"), QStringLiteral("0.5"));
    Line("T1", 1, QStringLiteral("T1-2"), QStringLiteral("连衣裙"), 2, QStringLiteral("A1"), QStringLiteral("A1-R"));
    // Weight 1 is exactly what the line T1-2 accounts for: 2 pieces at 0.5 each.
    Exec(QStringLiteral("UPDATE top_trade SET top_weight = 1 WHERE top_tid = 'T1'"));
    TAddEditOrderController line(prompts);
    line.SetParams(TJsonApi::GetOrderAddEdtJson(TJsonApi::Edit, "T1", "", "", "1", "T1-2"));
    line.Show();
    EXPECT_EQ(line.Boxes().OuterIid, QStringLiteral("A1"));
    EXPECT_EQ(line.Boxes().RefundStatusText, QStringLiteral("无退款")) << "an empty refund status shows as none";
    // The amount due follows from price and count: 12.5 × 3 = 37.5.
    line.Boxes().Price = QStringLiteral("12.5");
    line.Boxes().Num = QStringLiteral("3");
    line.PriceOrNumChanged();
    EXPECT_EQ(line.Boxes().ShiFu, QStringLiteral("37.5"));
    // Typing a lower amount paid is taken as a discount. The save stores 37.5 as due, 30 as paid
    // and the difference, 7.5, as the discount.
    line.Boxes().ShiFu = QStringLiteral("30");
    // New outer ids without a weight record: the order loses the line's old weight.
    line.Boxes().OuterIid = QStringLiteral("Z9");
    line.Boxes().OuterSid = QStringLiteral("Z9-1");
    ASSERT_TRUE(line.Save());
    // Values are turned into Currency before comparing, so 30 and 30.00 count as equal on either
    // backend.
    const auto lineValue = [this](const char *column) {
        return Currency::Parse(
            Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_order WHERE top_oid = 'T1-2'").arg(QString::fromLatin1(column))).toString());
    };
    EXPECT_EQ(lineValue("top_yingfu"), Currency::Parse("37.5"));
    EXPECT_EQ(lineValue("top_youhui"), Currency::Parse("7.5"));
    EXPECT_EQ(lineValue("top_shifu"), Currency::Parse("30"));
    // The save takes off the line's former weight and adds the new one: 1 − 2 × 0.5 + 3 × 0 = 0,
    // as Z9-1 is not in the catalogue.
    EXPECT_EQ(Currency::Parse(Of("top_weight", "T1")), Currency()) << "1 - 3 × nothing known… the old 2 × 0.5 came off";

    // Missing statuses refuse before anything is written.
    line.Boxes().StatusText.clear();
    EXPECT_FALSE(line.Save());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择订单状态"));
    // The status box is still empty from the step before, yet the message is now the one about
    // rights. This shows that the right is checked ahead of the boxes.
    TGlobalApi::SetRight(TRight::tradeEdt, false);
    EXPECT_FALSE(line.Save());
    EXPECT_EQ(prompts.informs.last(), QString::fromUtf8(NoRightMessage));
}

// --- the save's checks ------------------------------------------------------------------------------------

namespace {

// One case spoils a single box of an otherwise complete order, so whatever stops the save must
// come from that box.
struct TEditorCheckCase {
    const char *name;
    TTradeBox box;
    const char *value;
    const char *message;  // informed; empty: none
    const char *asked;    // the one question asked; empty: none
    bool saved;
};

// The two zip cases together give the rule: empty passes, anything else needs six characters. An
// unknown area is no error but a question, and answering no ends the save without a further
// message, so those cases expect an empty one.
const TEditorCheckCase EditorCheckCases[] = {
    {"NoShop", TTradeBox::Shop, "", "卖出店铺不能为空，保存失败，请核查！", "", false},
    {"ZipOfFive", TTradeBox::Zip, "31001", "邮政编码长度只能是6位长度大小。", "", false},
    {"EmptyZip", TTradeBox::Zip, "", "保存成功", "", true},
    {"NoStatus", TTradeBox::Status, "", "请选择订单状态", "", false},
    {"NoFlag", TTradeBox::Flag, "", "请选择卖家备注旗帜颜色", "", false},
    {"UnknownProvince", TTradeBox::State, "火星省", "", "指定的省份【火星省】不存在，确认使用该值？", false},
    {"UnknownCity", TTradeBox::City, "未知市", "", "指定的城市【未知市】不存在，确认使用该值？", false},
    {"UnknownDistrict", TTradeBox::District, "未知区", "", "指定的地区【未知区】不存在，确认使用该值？", false},
};

} // namespace

TEST_P(OrderEditorTest, TheSaveChecksRunInTheirOrderAndTheFirstFailureWritesNothing)
{
    // The shop is made once, ahead of the loop. ShopDropDown then finds it and gives no notice of
    // its own, which would otherwise show up among the recorded messages.
    AddOfflineShop(EditorShop);
    for (const TEditorCheckCase &c : EditorCheckCases) {
        SCOPED_TRACE(c.name);
        // The prompts live as long as the test, so messages and questions of the case before are
        // dropped here.
        prompts.informs.clear();
        prompts.asks.clear();
        prompts.answer = false;  // "否" to a question
        // A new controller per case keeps a spoiled box from carrying over into the next one.
        TAddEditTradeOrderController &e = Editor();
        e.SetTradeAddEdtJson(TAddEditTradeOrderController::NewTradeAddEdtJson());
        e.FormShow();
        e.ShopDropDown();
        e.ChooseShop(0);
        e.SetBox(TTradeBox::State, QStringLiteral("浙江省"));
        e.SetBox(TTradeBox::City, QStringLiteral("杭州市"));
        e.SetBox(TTradeBox::District, QStringLiteral("西湖区"));
        e.SetBox(TTradeBox::Zip, QStringLiteral("310013"));
        // Comes last, after the valid values, since it has to overwrite one of them; for the shop
        // case it empties the shop just chosen.
        e.SetBox(c.box, QString::fromUtf8(c.value));
        // Counted anew for each case because the EmptyZip case does store an order, which stays
        // for the cases after it.
        const int before = Count(QStringLiteral("SELECT COUNT(*) FROM top_trade"));
        EXPECT_EQ(e.Save(), c.saved);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade")), before + (c.saved ? 1 : 0));
        EXPECT_EQ(prompts.informs.isEmpty() ? QString() : prompts.informs.last(), QString::fromUtf8(c.message));
        // With an unknown province the city and district could raise questions as well. Exactly
        // one question shows that the first no ends the save.
        EXPECT_EQ(prompts.asks, *c.asked ? QStringList{QString::fromUtf8(c.asked)} : QStringList()) << "asked once, nothing after";
    }
}

// --- previous, next and an outside change -------------------------------------------------------------------

TEST_P(OrderEditorTest, PreviousAndNextPassAGroupAsOneUnlessTheyMoveByOrder)
{
    AddOfflineShop(EditorShop);
    Stored("T1", 1);
    // T2 and T3 share group 2 and so form one parcel, between two orders that stand alone.
    Stored("T2", 2);
    Stored("T3", 2);
    Stored("T4", 3);
    TGridModel *orders = Dm().GridModel(TTableNameEnum::top_trade);
    // Sorting by group first puts the orders of a parcel next to each other, so stepping past a
    // group means stepping past neighbouring rows.
    orders->Open(QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao,top_tid"), {});
    orders->FetchAll();
    // The list's current row and the order in the editor start on the same order, T1.
    orders->SetCurrentRow(0);
    TAddEditTradeOrderController &e = EditStored("T1");
    e.SetOrderList(orders);
    EXPECT_EQ(e.Box(TTradeBox::BuyerMessage), QStringLiteral("请发圆通"));
    // At either end of the list the editor gives a message and keeps the order it shows.
    e.Prior();
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("已到最上一单"));
    EXPECT_EQ(e.Box(TTradeBox::Tid), QStringLiteral("T1"));
    e.Next();
    EXPECT_EQ(e.Box(TTradeBox::Tid), QStringLiteral("T2"));
    e.Next();
    EXPECT_EQ(e.Box(TTradeBox::Tid), QStringLiteral("T4")) << "T3 is of T2's parcel";
    e.Next();
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("已到最后一单"));
    // Now each order is a step of its own: going back from T4 lands on T3, the row directly before
    // it, although T3 shares its parcel with T2.
    e.SetPriorNextByTid(true);
    e.Prior();
    EXPECT_EQ(e.Box(TTradeBox::Tid), QStringLiteral("T3"));
    // Stepping rewrites the editor's parameters, and they must still say Edit, or a later save
    // would treat the stored order as a new one.
    EXPECT_EQ(TJsonApi::Member(e.TradeAddEdtJson(), QStringLiteral("MyDoType")), TJsonApi::Edit);
    orders->Close();
}

TEST_P(OrderEditorTest, AnOutsideChangeOfTheOrderShownIsOfferedFieldByField)
{
    AddOfflineShop(EditorShop);
    Stored("T1", 1);
    TAddEditTradeOrderController &e = EditStored("T1");
    // Only a visible editor merges outside changes, so this has to be set before the first notice.
    e.SetVisible(true);
    Exec(QStringLiteral("UPDATE top_trade SET top_buyer_message = '改地址了', top_seller_flag = '1' WHERE top_tid = 'T1'"));
    // The notice is a JSON array of order ids. The stored row of T1 has already changed, but a
    // notice that names T9 alone must not make the editor look at it.
    e.OrdersChanged(QStringLiteral("[\"T9\"]"));
    EXPECT_TRUE(choices.isEmpty()) << "another order's change";
    // The flag the seller set already is no question; the message is.
    e.SetBox(TTradeBox::Flag, QStringLiteral("红色"));
    choiceAnswer = true;
    e.OrdersChanged(QStringLiteral("[\"T1\"]"));
    ASSERT_EQ(choices.size(), 1) << choices.join(u'\n').toStdString();
    EXPECT_TRUE(choices.first().startsWith(QStringLiteral("【买家留言】的值发生变动，请选择一项操作：")));
    // The question shows three values: as loaded, as now in the box, and as now stored. Here the
    // first two are equal, so the editor asks even when the seller has not touched the field.
    EXPECT_TRUE(choices.first().contains(QStringLiteral("原始值：请发圆通\r\n当前值：请发圆通\r\n新值:改地址了")));
    EXPECT_EQ(e.Box(TTradeBox::BuyerMessage), QStringLiteral("改地址了"));
    e.SetVisible(false);
    // This change would raise a question in a visible editor, so an unchanged count proves that
    // the hidden one ignored the notice.
    Exec(QStringLiteral("UPDATE top_trade SET top_custom_memo = '不问' WHERE top_tid = 'T1'"));
    e.OrdersChanged(QStringLiteral("[\"T1\"]"));
    EXPECT_EQ(choices.size(), 1) << "a hidden editor merges nothing";
}

TEST_P(OrderEditorTest, ASaveWritesWhatTheSellerChangedAndKeepsWhatAnotherPcDidMeanwhile)
{
    AddOfflineShop(EditorShop);
    Stored("T1", 1);
    TAddEditTradeOrderController &e = EditStored("T1");
    // Another PC numbers, prints and ships the order while the editor is open here; its change notice
    // never reaches this PC.
    Exec(QStringLiteral("UPDATE top_trade SET top_status = 'WAIT_BUYER_CONFIRM_GOODS', top_out_sid = 'YT999', top_company_name = '中通快递',"
                        "top_company_code = 'ZTO', top_print_logistics_status = 1, top_payment = 88 WHERE top_tid = 'T1'"));
    // The memo is the only box changed. The other boxes still show what was loaded, such as YT123
    // and a payment of 100, and all of that is out of date by now.
    e.SetBox(TTradeBox::SellerMemo, QStringLiteral("周一再发"));
    ASSERT_TRUE(e.Save()) << prompts.informs.join(u'\n').toStdString();
    EXPECT_EQ(Of("top_seller_memo", "T1"), QStringLiteral("周一再发"));
    EXPECT_EQ(Of("top_status", "T1"), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
    // The box still holds YT123. Writing every box back would undo the other PC's work, so the
    // save must write changed fields alone.
    EXPECT_EQ(Of("top_out_sid", "T1"), QStringLiteral("YT999"));
    EXPECT_EQ(Of("top_company_name", "T1"), QStringLiteral("中通快递"));
    EXPECT_EQ(Currency::Parse(Of("top_payment", "T1")), Currency::FromInt(88));
    EXPECT_EQ(Of("top_plain_recv_addr", "T1"), QStringLiteral("文三路100号"));
    // What the seller typed wins over what is stored.
    e.SetBox(TTradeBox::OutSid, QStringLiteral("YT555"));
    ASSERT_TRUE(e.Save());
    EXPECT_EQ(Of("top_out_sid", "T1"), QStringLiteral("YT555"));
    EXPECT_EQ(Of("top_status", "T1"), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
}

// --- receiver: pasted text and copies ----------------------------------------------------------------------

TEST_P(OrderEditorTest, PastedContactsFillTheBoxesAndTwoMatchingAreasAskWhichOne)
{
    AddOfflineShop(EditorShop);
    Stored("T1", 1);
    TAddEditTradeOrderController &e = EditStored("T1");
    ASSERT_TRUE(e.IsPlainView()) << "an offline order is the seller's own";
    // Neither the address box nor the clipboard holds text at this point, so there is nothing to
    // parse and the seller is told.
    e.SmartAddrParse();
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("剪贴板没有包含文本数据"));

    // The address box is empty, so the text is taken from the clipboard. It matches one area only
    // and fills the boxes without a menu.
    clipboardText = QStringLiteral("李四 13900001111 浙江省杭州市西湖区文二路8号");
    e.SmartAddrParse();
    EXPECT_EQ(e.RecvText(TRecvField::Name), QStringLiteral("李四"));
    EXPECT_EQ(e.RecvText(TRecvField::Mobile), QStringLiteral("13900001111"));
    // Parsed values have to count as edits, since the save goes by what was changed.
    EXPECT_TRUE(e.RecvModified(TRecvField::Mobile));
    EXPECT_EQ(e.Box(TTradeBox::District), QStringLiteral("西湖区"));
    EXPECT_EQ(e.RecvText(TRecvField::Address), QStringLiteral("文二路8号"));

    // 朝阳区 of Beijing and of Changchun: the seller picks.
    e.SetBox(TTradeBox::SmartAddr, QStringLiteral("王五 13700002222 朝阳区建国路1号"));
    menuChoice = -1;
    e.SmartAddrParse();
    // The parsed contact takes up the entries ahead of index 6 and the matching areas follow, so
    // two matches make at least eight entries.
    ASSERT_GE(menu.size(), 8) << menu.join(u'\n').toStdString();
    EXPECT_EQ(menu[0], QStringLiteral("请选择一个最佳地址:"));
    EXPECT_EQ(menu[2], QStringLiteral("姓名:王五"));
    EXPECT_EQ(e.Box(TTradeBox::District), QStringLiteral("西湖区")) << "nothing until one is chosen";
    // The entry is looked up by its text, so the test does not depend on the order of the two
    // matches. A missing entry gives -1, which the next check catches before it could pass for a
    // closed menu.
    const int changchun = int(menu.indexOf(QStringLiteral("吉林省长春市朝阳区 建国路1号")));
    ASSERT_GE(changchun, 6) << menu.join(u'\n').toStdString();
    menuChoice = changchun;
    e.SmartAddrParse();
    EXPECT_EQ(e.Box(TTradeBox::State), QStringLiteral("吉林省"));
    EXPECT_EQ(e.Box(TTradeBox::City), QStringLiteral("长春市"));
    EXPECT_EQ(e.RecvText(TRecvField::Name), QStringLiteral("王五"));
    EXPECT_EQ(e.RecvText(TRecvField::Address), QStringLiteral("建国路1号"));

    // The order was loaded with 310013. Keeping it would leave a Hangzhou post code on a Changchun
    // address, so the empty one replaces it.
    EXPECT_EQ(e.Box(TTradeBox::Zip), QString()) << "the menu's post code goes in, also an empty one";

    // Copies what the boxes show now. Nothing has been saved, and the stored row still has 张三.
    e.CopyReceiver();
    EXPECT_EQ(prompts.clipboard, QStringLiteral("王五，13700002222，吉林省 长春市 朝阳区 建国路1号"));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("复制收货信息成功."));
}

TEST_P(OrderEditorTest, QuickCopyFollowsTheSellersFormat)
{
    AddOfflineShop(EditorShop);
    Stored("T1", 1);
    // Two lines with different counts, 2 and 1, so the goods part shows whether each line is
    // copied with its own count.
    Line("T1", 1, QStringLiteral("T1-2"), QStringLiteral("羊毛袜"), 1);
    TAddEditTradeOrderController &e = EditStored("T1");
    // No settings yet: the seven default lines, as a format of the seller's own.
    e.QuickCopy();
    // The order has no landline number, and the expected text has no blank line in its place.
    EXPECT_EQ(prompts.clipboard, QStringLiteral("张三\r\n13812345678\r\n浙江省杭州市西湖区文三路100号\r\n买家甲\r\n圆通速递\r\nYT123"));
    EXPECT_EQ(balloons.last(), QStringLiteral("|使用定制格式复制完成"));

    // Only goods items ticked: one goods text per line and no main part.
    TAddEditTradeOrderController::TQuickCopySettings s = e.QuickCopySettings();
    for (auto &item : s.Items)
        item.Checked = item.Key == QLatin1String("GoodsTitle") || item.Key == QLatin1String("GoodsNum");
    e.SaveQuickCopySettings(s);
    // The seller's own format has to be emptied as well, or it would still supply a main part
    // beside the ticked items.
    settings->SetByPath(QStringLiteral("Trade.QuickCopy.CustomFormat.Main"), TJson(QString()));
    e.QuickCopy();
    // Within a line the fields are parted by a tab, and each line, the last one included, ends
    // with a line break.
    EXPECT_EQ(prompts.clipboard, QStringLiteral("连衣裙\t2\r\n羊毛袜\t1\r\n"));
    EXPECT_EQ(balloons.last(), QStringLiteral("|内容已经复制到剪贴板"));

    // Order number and name with commas, the goods after them on the same delimiter.
    s = e.QuickCopySettings();
    EXPECT_EQ(s.Items.size(), 16u);
    for (auto &item : s.Items)
        item.Checked = item.Key == QLatin1String("Tid") || item.Key == QLatin1String("BuyerName") || item.Key == QLatin1String("GoodsTitle");
    // The delimiter is set by its name in the list, 逗号, and comes out as a comma.
    s.Delimiter = QStringLiteral("逗号");
    s.GoodsUseSameDelimiter = true;
    e.SaveQuickCopySettings(s);
    e.QuickCopy();
    // The delimiter follows each value instead of standing between them, hence the comma at the
    // end. Both goods titles come after the order's own fields.
    EXPECT_EQ(prompts.clipboard, QStringLiteral("T1,张三,连衣裙,羊毛袜,"));

    // Nothing ticked and no format: said so.
    for (auto &item : s.Items)
        item.Checked = false;
    e.SaveQuickCopySettings(s);
    e.QuickCopy();
    EXPECT_EQ(balloons.last(), QStringLiteral("|未选择要复制的项目，请先选择要复制的内容"));
}

// Makes the suite's tests run on both backends. The Pinduoduo test further down is covered too, as
// GoogleTest matches tests to a suite by its name and not by their place in the file.
VELMORA_DB_TEST_SUITE(OrderEditorTest);

// --- a Pinduoduo order: the virtual number ----------------------------------------------------------------------

TEST_P(OrderEditorTest, APinduoduoVirtualNumberIsRefusedAndNothingIsWritten)
{
    // A fixture marketplace stands in for Pinduoduo. It is registered after SetUp has emptied the
    // registry, and TearDown empties it again.
    auto pdd = std::make_shared<TFixturePlatform>(QStringLiteral("Pdd"));
    pdd->SetCipherShops(true);
    ShopPlatformServices().Register(pdd);
    pdd->AddShop(QStringLiteral("拼多多店"));
    TTradeRecord row;
    row.Tid = row.SourceTid = QStringLiteral("P1");
    row.XuHao = 1;
    row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    row.ShopKind = QStringLiteral("Pdd");
    row.SellerNick = QStringLiteral("拼多多店");
    row.TradeFrom = QStringLiteral("PDD");
    row.ReceiverState = QStringLiteral("浙江省");
    row.ReceiverCity = QStringLiteral("杭州市");
    row.ReceiverDistrict = QStringLiteral("西湖区");
    // The local cipher depends on the shop's nick, so the values must be encrypted with the nick
    // stored in the row, or the editor could not read them.
    const TSimpleComplexSearch local(QStringLiteral("拼多多店"));
    // The original values are encrypted and the mobile carries an extension after a dash, which
    // marks it as a virtual number. The other two sets hold just the masked text.
    const TPrivacyValues origin = TPrivacyValues::Create(local.EncryptText(QStringLiteral("张三")), local.EncryptText(QStringLiteral("13812345678-1234")),
                                                         QString(), local.EncryptText(QStringLiteral("文三路100号")));
    const TPrivacyValues shown = TPrivacyValues::Create(QStringLiteral("张*"), QStringLiteral("138****1234"), QString(), QStringLiteral("文三路***号"));
    TTradeApi().Insert(row, origin, shown, shown);
    Line("P1", 1, QStringLiteral("P1-1"), QStringLiteral("连衣裙"), 1);

    TAddEditTradeOrderController &e = EditStored("P1");
    ASSERT_TRUE(e.EditingShop());
    EXPECT_FALSE(e.IsPlainView());
    EXPECT_FALSE(e.ViewPlainVisible()) << "no plain view for Pinduoduo";
    // In the protected view a key typed into a receiver box is refused with a flash at that box.
    EXPECT_FALSE(e.AcceptKey(TRecvField::Mobile));
    EXPECT_EQ(flashes.last(), QStringLiteral("2:只有明文模式下才能编辑该项目"));
    // Decrypts this one field from the stored original. The view stays protected, but the mobile
    // box now shows its real content and takes keys.
    e.DecryptField(TRecvField::Mobile);
    EXPECT_EQ(e.RecvText(TRecvField::Mobile), QStringLiteral("13812345678-1234"));
    EXPECT_TRUE(e.MobileHintVisible());
    EXPECT_EQ(e.MobileHint(), QStringLiteral("隐私号可直接发货/联系消费者"));
    ASSERT_TRUE(e.AcceptKey(TRecvField::Mobile));

    // The first number is refused for its form, a dash and an extension. The second looks like any
    // ordinary mobile number and is refused because it is the main part of the stored
    // 13812345678-1234, which does not reach the buyer without its extension.
    const struct {
        const char *typed;
        const char *refusal;
    } cases[] = {
        {"13900001111-5678", "您输入的是虚拟电话号码格式，不能保存。请修改手机号码为有效的格式，然后重试"},
        {"13812345678", "您输入的是虚拟主号，不能保存。请修改手机号码为有效的格式，然后重试"},
    };
    for (const auto &c : cases) {
        e.SetRecvText(TRecvField::Mobile, QString::fromLatin1(c.typed), true);
        EXPECT_FALSE(e.Save());
        EXPECT_EQ(prompts.informs.last(), QString::fromUtf8(c.refusal));
        // The stored value is still the masked one, so the refusal came before any write.
        EXPECT_EQ(Of("top_plain_recv_mobile", "P1"), QStringLiteral("138****1234")) << "nothing written";
    }
}

// --- against vendor-sim's Taobao shop ------------------------------------------------------------------------

namespace {

const QString EditorTaobaoNick = QString::fromUtf8(SimTaobao::Nick);
// Where the simulator keeps this shop's state; both the reading of marks and the forced status
// change start from here.
const QString EditorShopPath = QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId);

// Adds a running simulator and a signed-in Taobao shop to the editor fixture, so that pushes and
// decryptions travel as real requests which a test can count and whose effect it can read from the
// simulator's state.
class OrderEditorSimTest : public OrderEditorTest {
protected:
    void SetUp() override
    {
        OrderEditorTest::SetUp();
        if (IsSkipped())
            return;
        // The order is fixed: signing in needs the port of a started simulator, and the shop is
        // added once the session exists.
        port = sim.Start();
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimTaobaoShop();
        sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 10, 3, 0); });
        // The simulator's provinces need not be in the tests' small area tree: the seller keeps them.
        prompts.answer = true;
    }
    void TearDown() override
    {
        // Undone from the client side first: shops, helper and the shared pool's connection
        // settings let go of the simulator before it stops, and the base comes last because it
        // closes the database.
        ClearTaobaoShops();
        shop.reset();
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
        sim.Stop();
        OrderEditorTest::TearDown();
    }
    // A paid order of the shop stored as the download stores it: Taobao's masked receiver and its oaid.
    QString StoredSimOrder()
    {
        QString tid;
        TJson trade;
        // Id and order are copied out inside the callback, so the rest of the function works on
        // its own copies and not on the simulator's live state.
        sim.WithState([&](TSimState &state) {
            tid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).value(0);
            trade = TSimTaobaoOrders::Trade(state, tid);
        });
        // EXPECT and not ASSERT, because a GoogleTest ASSERT can only be used in a function that
        // returns void.
        EXPECT_FALSE(tid.isEmpty());
        const auto t = [&trade](const char *name) { return trade.ValueByName(QString::fromLatin1(name)); };
        TTradeRecord row;
        row.Tid = row.SourceTid = tid;
        row.XuHao = 5;
        row.Status = t("status");
        row.ShopKind = QStringLiteral("Top");
        row.SellerNick = EditorTaobaoNick;
        row.TradeFrom = QStringLiteral("TAOBAO");
        row.Type = QStringLiteral("fixed");
        row.BuyerNick = t("buyer_nick");
        row.ReceiverState = t("receiver_state");
        row.ReceiverCity = t("receiver_city");
        row.ReceiverDistrict = t("receiver_district");
        row.ReceiverTown = t("receiver_town");
        row.SellerMemo = t("seller_memo");
        row.SellerFlag = t("seller_flag");
        // The oaid is kept with the order because the masked receiver cannot be turned back
        // locally; decrypting goes through Taobao with this key.
        row.PrivacyKey = t("oaid");
        // All three sets hold Taobao's masked text, so the database has no clear receiver until
        // one is decrypted or typed.
        const TPrivacyValues masked = TPrivacyValues::Create(t("receiver_name"), t("receiver_mobile"), t("receiver_phone"), t("receiver_address"));
        TTradeApi().Insert(row, masked, masked, masked);
        Line(tid, 5, tid + QStringLiteral("1"), QStringLiteral("连衣裙"), 1);
        return tid;
    }
    // Gives a copy of what the simulator has noted for one order, such as a changed receiver, or
    // an empty value when it has noted nothing.
    TJson Mark(const QString &tid)
    {
        TJson mark;
        sim.WithState([&](TSimState &state) {
            if (const TJson *found = state.data.ForcePath(EditorShopPath).ForcePath("orderMarks").Find(tid))
                mark = *found;
        });
        return mark;
    }
    // Counts the requests of one method since the last ClearRequests, so a test should clear
    // before it expects zero.
    int Calls(const QString &method)
    {
        int n = 0;
        for (const TSimRequest &r : sim.Requests())
            n += r.method == method ? 1 : 0;
        return n;
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
};

} // namespace

TEST_P(OrderEditorSimTest, ATaobaoReceiverEditIsPushedBeforeItIsStoredAndARefusalIsKeptLocallyWithAWarning)
{
    const QString tid = StoredSimOrder();
    TAddEditTradeOrderController &e = EditStored(tid);
    ASSERT_TRUE(e.EditingShop());
    EXPECT_FALSE(e.IsPlainView()) << "Taobao's masked receiver opens protected";
    EXPECT_TRUE(e.RecvText(TRecvField::Name).contains(u'*'));

    // Saving untouched sends nothing to Taobao and passes the unchanged marker.
    sim.ClearRequests();
    // The masked name is on show in the box. An untouched save must leave it as stored and must
    // not take it for something the seller typed.
    const QString maskedName = Of("top_plain_recv_name", tid);
    ASSERT_TRUE(e.Save());
    EXPECT_EQ(Calls(QStringLiteral("TaobaoTradeMemoUpdate")), 0);
    EXPECT_EQ(Calls(QStringLiteral("TaobaoTradeShippingaddressUpdate")), 0);
    EXPECT_EQ(Of("top_plain_recv_name", tid), maskedName);

    e.ViewPlainText();
    EXPECT_TRUE(e.IsPlainView());
    // The clear text can only come from Taobao, so at least one decrypt request must have gone
    // out.
    EXPECT_GT(Calls(QStringLiteral("TaobaoTopOaidDecrypt")), 0);
    EXPECT_FALSE(e.RecvText(TRecvField::Name).contains(u'*')) << e.RecvText(TRecvField::Name).toStdString();
    ASSERT_TRUE(e.AcceptKey(TRecvField::Address));
    e.SetRecvText(TRecvField::Address, QStringLiteral("文二路8号"), true);
    ASSERT_TRUE(e.Save()) << prompts.informs.join(u'\n').toStdString();
    // One push for one changed address. The untouched save added none, so the count since the
    // clearing is exactly 1.
    EXPECT_EQ(Calls(QStringLiteral("TaobaoTradeShippingaddressUpdate")), 1);
    // Checked on both sides: the simulator has taken the new address, and the local row below
    // holds the same.
    EXPECT_EQ(Mark(tid)["receiver"].ValueByName("addressDetail"), QStringLiteral("文二路8号"));
    EXPECT_EQ(Of("top_plain_recv_addr", tid), QStringLiteral("文二路8号"));
    EXPECT_FALSE(TTradeApi().GetTradeAttr(tid, 23).isEmpty()) << "the time of the receiver change";
    EXPECT_TRUE(balloons.isEmpty()) << balloons.join(u'\n').toStdString();

    // Taobao no longer takes it (shipped meanwhile): the correction is kept locally, and the balloon at the
    // address says the marketplace still has the old one, with Taobao's reason.
    sim.WithState([&](TSimState &state) {
        // Only the simulator's order moves on; the local row still waits to be shipped. The editor
        // therefore has no reason to hold the edit back and learns of the refusal from the answer.
        state.data.ForcePath(EditorShopPath).ForcePath("orderMarks").ForcePath(tid).Set("status", TJson(QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")));
    });
    // Opening the editor again destroys the first controller, so e must not be used from here on.
    TAddEditTradeOrderController &again = EditStored(tid);
    again.ViewPlainText();
    again.SetRecvText(TRecvField::Address, QStringLiteral("莫干山路9号"), true);
    // The save still succeeds. A refused push does not cancel the local write but leads to the
    // warning checked below.
    ASSERT_TRUE(again.Save()) << prompts.informs.join(u'\n').toStdString();
    ASSERT_FALSE(balloons.isEmpty());
    EXPECT_TRUE(balloons.last().contains(QStringLiteral("更新后台地址失败"))) << balloons.last().toStdString();
    EXPECT_TRUE(balloons.last().contains(QStringLiteral("仅在软件里修改成功"))) << balloons.last().toStdString();
    EXPECT_TRUE(balloons.last().contains(QStringLiteral("当前订单状态不支持修改收货地址"))) << balloons.last().toStdString();
    EXPECT_EQ(Of("top_plain_recv_addr", tid), QStringLiteral("莫干山路9号"));
    // The two sides now differ on purpose: 莫干山路9号 is stored here, while the marketplace still has
    // the address from the first push.
    EXPECT_EQ(Mark(tid)["receiver"].ValueByName("addressDetail"), QStringLiteral("文二路8号")) << "Taobao keeps its own";
}

VELMORA_DB_TEST_SUITE(OrderEditorSimTest);
