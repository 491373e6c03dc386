// The order menu's mark, text and shop tools in the real program: the seller who holds an order opens
// each of them from the main window, and each shows its own window.
#include "data/trades/trade_api.h"
#include "program_test.h"

namespace {

struct TTool {
    const char *command, *title;
};
const TTool OrderTools[] = {
    {"miMarkCompanyCodeName", "批量修改快递"},
    {"miMarkPrintLogisticsStatus", "修改打印状态"},
    {"miMarkStatus", "修改订单状态"},
    {"miMarkExceptionStatus", "修改审核状态"},
    {"miClearDuoYuWord", "删除指定列指定字符"},
    {"miAddEditReplaceFieldValue", "批量增加、修改、替换字符"},
    {"miXuNiFaHuo", "淘宝店铺—虚拟发货"},
    {"miEdtSellerNickShopKind", "修改店铺"},
};

} // namespace

TEST_F(ProgramTest, TheSellerOpensEachOrderToolFromTheMainWindow)
{
    // A first start builds the database with one order in it.
    const TProgramRun first = Run(0);
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TTradeRecord row;
        row.Tid = row.SourceTid = QStringLiteral("T100");
        row.XuHao = 1;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = QStringLiteral("NoShop");
        row.SellerNick = QStringLiteral("线下店");
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路"));
        TTradeApi(db.get()).Insert(row, r, r, r);
    }
    // Once the list is there the seller ticks it and opens each tool; each window stays open over the
    // previous ones until the program ends after the last.
    QString steps = QStringLiteral(R"([{"do":"listed"},{"do":"command","name":"miXuanZhongAll"})");
    for (const TTool &tool : OrderTools)
        steps += QStringLiteral(R"(,{"do":"command","name":"%1","async":true})").arg(QString::fromLatin1(tool.command));
    const TProgramRun run = Drive(steps + u']');
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    for (const TTool &tool : OrderTools)
        EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：") + QString::fromUtf8(tool.title)))
            << tool.command << "\n" << run.standardOutput.toStdString();
}
