// The order export on both backends: the user's selected orders staged apart from another user's, the
// receiver's data never staged, the chosen columns grouped with sums, the second verification asked of
// vendor-sim over a real socket until it passes, the workbook read back by openpyxl with formulas escaped,
// and the record with the file's MD5 that "Orders.Exported" carries.
#include "settings/export_excel.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "gateway_sim.h"
#include "platform/helpers/ini_api.h"
#include "platform/orders/order_exports.h"
#include "platform/session/captcha_usage.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"
#include "setup_prompts.h"
#include "sim_test.h"
#include "support/xlsx_rows.h"
#include "vendor_sim/account_methods.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

namespace {

// Every test starts from the same three orders: T1 with three lines of 10 and T2 with one line of
// 12 for u1, and T3 with one line of 5 for u2. The line amounts add up to each order's payment, so
// u1's total is 42 whether rows are staged per line or per order. Data goes from the order tables
// through Stage into top_export_excel, from there into the grid, and from the grid's columns into
// the file.
class ExportExcelTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        // Two orders selected by u1, the first with three lines; one selected by u2.
        Order(QStringLiteral("T1"), 1, QStringLiteral("u1"), QStringLiteral("=HYPERLINK(\"x\")"), 30);
        Order(QStringLiteral("T2"), 2, QStringLiteral("u1"), QStringLiteral("请尽快=发货"), 12);
        Order(QStringLiteral("T3"), 3, QStringLiteral("u2"), QString(), 5);
        for (int i = 1; i <= 3; ++i)
            Line(QStringLiteral("T1"), QStringLiteral("T1-%1").arg(i), 10);
        Line(QStringLiteral("T2"), QStringLiteral("T2-1"), 12);
        Line(QStringLiteral("T3"), QStringLiteral("T3-1"), 5);
        // The chosen columns are kept in an ini file inside the temporary folder, so one test's
        // choice cannot reach another test.
        FController = std::make_unique<TExportExcelController>(Db(), FPrompts, FDir.filePath(QStringLiteral("setup.ini")));
        FController->SetUserId(QStringLiteral("u1"));
    }
    // top_lock_uid records which user selected the order. The receiver's fields are filled so that
    // the staging test can tell "left out" from "was empty anyway". Postage is fixed at 6, so T1
    // staged as an order gives 30 + 6 = 36.
    void Order(const QString &tid, int xuhao, const QString &uid, const QString &message, int payment)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_seller_nick,top_shop_kind,top_lock_uid,top_status,"
                                "top_buyer_message,top_buyer_nick,top_receiver_name,top_receiver_address,top_receiver_mobile,"
                                "top_receiver_phone,top_receiver_state,top_payment,top_post_fee) VALUES (:tid,:xuhao,'小店','Top',"
                                ":uid,'WAIT_SELLER_SEND_GOODS',:message,'买家甲','张三','西湖区文三路1号','13812345678',"
                                "'0571-1234567','浙江省',:payment,6)"))
            .Bind(":tid", tid).Bind(":xuhao", xuhao).Bind(":uid", uid).Bind(":message", message).Bind(":payment", payment)
            .ExecSql();
    }
    // The one bound value fills both price and paid amount; with a quantity of 1 the two agree.
    void Line(const QString &tid, const QString &oid, int payment)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_order (top_tid,top_oid,top_title,top_num,top_price,top_shifu,top_status) "
                                "VALUES (:tid,:oid,'连衣裙',1,:pay,:pay,'')"))
            .Bind(":tid", tid).Bind(":oid", oid).Bind(":pay", payment).ExecSql();
    }
    int Staged(const QString &uid)
    {
        return Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_export_excel WHERE top_lock_uid = :uid"),
                               {{QStringLiteral(":uid"), uid}}).toInt();
    }
    void Choose(const QStringList &labels) { FController->SetChosenLabels(labels); }
    // Reads the cells through the model in its present row order, so a sort shows in the result.
    // Each row becomes one text such as "T1|买家已付款|30".
    QStringList GridRows()
    {
        QStringList rows;
        TExportGridModel &grid = FController->Grid();
        for (int r = 0; r < grid.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid.columnCount(); ++c)
                cells << grid.data(grid.index(r, c), Qt::EditRole).toString();
            rows << cells.join(u'|');
        }
        return rows;
    }

    // Members are destroyed in reverse order, so the controller goes before the prompts and the
    // folder it was given.
    QTemporaryDir FDir;
    TRecordedSetupPrompts FPrompts;
    std::unique_ptr<TExportExcelController> FController;
};

TEST_P(ExportExcelTest, StagesOneRowPerLineOrPerOrderOfTheUsersSelectionOnly)
{
    Choose({QStringLiteral("订单编号")});
    // Another PC's export of u2 is staged first and stays as it is.
    FController->SetUserId(QStringLiteral("u2"));
    EXPECT_EQ(FController->Stage(), 1);
    FController->SetUserId(QStringLiteral("u1"));
    // Three lines of T1 and one of T2 make four rows; T3 belongs to u2 and is not taken.
    EXPECT_EQ(FController->Stage(), 4);
    EXPECT_EQ(Staged(QStringLiteral("u1")), 4);
    EXPECT_EQ(Staged(QStringLiteral("u2")), 1);
    FController->SetMode(TExportExcelApi::OnlyTradeMode);
    // With one row per order the same selection gives two rows, T1 and T2.
    EXPECT_EQ(FController->Stage(), 2);
    EXPECT_EQ(Staged(QStringLiteral("u2")), 1);
    // The order-only row carries the order's payment and postage.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_shifu + top_part_youfei FROM top_export_excel WHERE top_tid = 'T1'"))
                  .toDouble(), 36.0);
    // The receiver's name, address, phones and e-mail never reach the table.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_export_excel WHERE top_receiver_name <> '' OR "
                                             "top_receiver_address <> '' OR top_receiver_mobile <> '' OR "
                                             "top_receiver_phone <> '' OR top_buyer_email <> ''")).toInt(), 0);
}

TEST_P(ExportExcelTest, GroupsTheChosenColumnsWithSums)
{
    Choose({QStringLiteral("订单编号"), QStringLiteral("实付金额"), QStringLiteral("订单状态")});
    FController->Stage();
    ASSERT_TRUE(FController->GridOpen());
    EXPECT_EQ(FController->Grid().headerData(0, Qt::Horizontal).toString(), QStringLiteral("订单编号"));
    // T1's three staged lines fall into one group because order number and status are equal, and
    // their amounts are summed: 10 + 10 + 10 = 30. The status code is shown as its Chinese label.
    EXPECT_EQ(GridRows(), (QStringList{QStringLiteral("T2|买家已付款|12"), QStringLiteral("T1|买家已付款|30")}));
    // A click on a title sorts the loaded rows by that column, as numbers where they are.
    FController->Grid().sort(2, Qt::DescendingOrder);
    EXPECT_EQ(GridRows(), (QStringList{QStringLiteral("T1|买家已付款|30"), QStringLiteral("T2|买家已付款|12")}));
    // The footer adds the amount column, 30 + 12, and writes two decimals; a text column has no
    // footer.
    EXPECT_EQ(FController->FooterText(2), QStringLiteral("42.00"));
    EXPECT_EQ(FController->FooterText(0), QString());

    // The grid regroups the rows staged above without another Stage call. With no order number
    // among the columns nothing separates T1 from T2, so a single row with 42 is left.
    Choose({QStringLiteral("实付金额")});
    EXPECT_EQ(GridRows(), QStringList{QStringLiteral("42")});

    Choose({});
    EXPECT_FALSE(FController->GridOpen());
    EXPECT_EQ(FPrompts.informed.last(), QStringLiteral("请选择要导出的列"));
}

TEST_P(ExportExcelTest, OldColumnNamesAreRenamedAndUnknownOnesSkipped)
{
    {
        // The inner block ends the ini object's life before the controller reads the same file.
        TIniApi ini(FDir.filePath(QStringLiteral("setup.ini")));
        ini.WriteString(TExportExcelController::Section, TExportExcelController::FieldListKey,
                        QStringLiteral("top_tid,top_payment,top_tid;DROP TABLE top_trade"));
    }
    // The old name top_payment comes back as top_shifu. The third entry is still in the list at
    // this point; it is dropped later, when the grid is built from known columns.
    EXPECT_EQ(FController->ChosenFields(),
              (QStringList{QStringLiteral("top_tid"), QStringLiteral("top_shifu"), QStringLiteral("top_tid;DROP TABLE top_trade")}));
    FController->Stage();
    EXPECT_EQ(FController->Grid().columnCount(), 2);
    // All three orders are still there, so the text after the semicolon was not run as SQL.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade")).toInt(), 3);
}

TEST_P(ExportExcelTest, TheFileIsWrittenOnlyAfterTheServerAcceptsTheCodeAndIsReported)
{
    TVendorSim sim;
    auto session = std::make_shared<TTestSession>();
    // StartGateway discards the current helper, so the session and the user name have to be set
    // after this call; set earlier, they would be lost.
    const quint16 port = StartGateway(sim);
    ASSERT_NE(port, 0);
    // Takes the place of the login session that StartGateway installed, so that the test can sign
    // in by itself with Relogin.
    TVlmHelper::GetCurrent().SetSession(session);
    ASSERT_TRUE(session->Relogin());
    // The account the sign-in window signs in with.
    TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));

    Choose({QStringLiteral("订单编号"), QStringLiteral("买家留言"), QStringLiteral("实付金额")});
    // Handed out one per question: the first code is rejected, so the export has to ask again and
    // gets the accepted one.
    QStringList answers{QStringLiteral("WRONG"), QString::fromLatin1(SimAccount::ImageCode)};
    // The list is captured by reference, so the test can empty it later; the hook then answers
    // with an empty text.
    FController->Hooks().AskCode = [&answers] {
        // The prompt shows a new image each time, as the verification dialog does.
        TVlmHelper::GetCurrent().GetCaptchaImage(TVlmHelper::GetCurrent().GetUserName(), TCaptchaUsage::ceExport);
        return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    // The job handler may run on a worker thread, so the record is written and read under this
    // lock.
    std::mutex lock;
    TJson raised;
    const qint64 subscription = Workers().Wait(QStringLiteral("Orders.Exported"), [&](TJob &job) {
        std::lock_guard guard(lock);
        raised = job.Params();
    });
    // Given without an extension; the export adds ".xlsx" itself.
    FPrompts.fileName = FDir.filePath(QStringLiteral("订单"));
    ASSERT_TRUE(FController->Export());
    // Waits until the raised job has been handled. The handler writes to locals of this test, so
    // the subscription is ended right afterwards.
    DrainWorkers();
    Workers().ClearJob(subscription);

    EXPECT_EQ(FPrompts.informed, (QStringList{QStringLiteral("请输入正确的验证码。"), QStringLiteral("导出订单表成功")}));
    int verifies = 0;
    sim.WithState([&verifies](TSimState &state) { verifies = state.data["account"]["exportVerifies"].Count(); });
    // The wrong code was also counted by the simulator, so it was judged by the server and not
    // turned down locally.
    EXPECT_EQ(verifies, 2);
    const QString file = FDir.filePath(QStringLiteral("订单.xlsx"));
    const TXlsxRows rows = ReadXlsxRows(file);
    ASSERT_EQ(rows.ExitCode, 0) << rows.Error.toStdString();
    // A text that begins with "=" is written entirely in full-width characters, so a spreadsheet
    // does not take it for a formula. T2's message has its "=" in the middle and stays as it was.
    EXPECT_EQ(rows.Rows, (QStringList{QStringLiteral("订单编号|买家留言|实付金额"), QStringLiteral("T2|请尽快=发货|12"),
                                      QStringLiteral("T1|＝ＨＹＰＥＲＬＩＮＫ（＂ｘ＂）|30")}));

    QFile bytes(file);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    // Taken from the bytes on disk and put in upper case, the form in which the record carries the
    // hash.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Md5).toHex()).toUpper();
    std::lock_guard guard(lock);
    const auto exports = OrderExportsFromJson(raised);
    ASSERT_TRUE(exports);
    EXPECT_EQ(exports->GetFileHash(), md5);
    EXPECT_EQ(exports->GetFileName(), file);
    // The record names the columns by their titles, not by their database fields.
    EXPECT_EQ(exports->GetFields(), QStringLiteral("订单编号,买家留言,实付金额"));
    // Counted by order: T1 and T2 make two entries, although four lines were staged.
    ASSERT_EQ(exports->GetCount(), 2);
    EXPECT_EQ(exports->GetItems(0).TId, QStringLiteral("T1"));
    EXPECT_EQ(exports->GetItems(0).Kind, QStringLiteral("Top"));
    EXPECT_EQ(exports->GetItems(0).Shop, QStringLiteral("小店"));

    // The tab-separated file asks the same verification; an empty answer writes nothing.
    FPrompts.informed.clear();
    // With no answers left, the hook returns an empty text, which ends the export without a file.
    answers.clear();
    FPrompts.fileName = FDir.filePath(QStringLiteral("长字段"));
    EXPECT_FALSE(FController->ExportTabSeparated());
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("长字段.xls"))));
    StopGateway(sim);
}

VELMORA_DB_TEST_SUITE(ExportExcelTest);

}  // namespace
