// The template windows in the real program, driven step by step: the seller opens the shipped packing list
// in the report designer from the settings centre, moves the order number's text, puts a barcode of the
// waybill number on the summary, saves and prints through "打印订单" on the CUPS queue — the page shows the
// text where it was moved to and zxing reads the waybill number; and "增加" of the courier templates opens
// the vendor's template library, whose JD template comes down with its twin.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/templates/report_template_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "support/test_env.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// Adds to the shared program fixture one way to measure where a text landed on a printed page, so
// that a move made in the designer can be checked on paper and not only in the saved template.
class TemplateEditorsProgramTest : public ProgramTest {
protected:
    // The left edge (pt) of the first word of the job that holds text.
    static double WordLeftIn(const QString &job, const QString &text)
    {
        // With -bbox pdftotext writes one word element per word with its box in points, and "-"
        // sends that to standard output. NFKC folds compatibility forms of characters, which text
        // extracted from a PDF can contain, into the ordinary ones; without it a search for plain
        // Chinese text could miss a word that is on the page.
        const QString html = PrintTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), job, QStringLiteral("-")})
                                 .normalized(QString::NormalizationForm_KC);
        // The first group is the left edge, the second the word itself. The pattern relies on xMin
        // being the element's first attribute.
        static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // A part of the word is enough, because a label printed without a space before its
            // value comes out as one word with it.
            if (m.captured(2).contains(text))
                return m.captured(1).toDouble();
        }
        // No real position is negative, so a missing text fails the caller's comparison with about
        // 85 pt instead of passing unnoticed.
        return -1;
    }
};

TEST_F(TemplateEditorsProgramTest, TheSellerMovesATextAndAddsTheWaybillBarcodeInTheReportDesignerAndPrintsIt)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "no CUPS queue configured (scripts/test starts one as root)";
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    {
        // The block limits the connection's life: it is closed before the program is driven on the
        // same data.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name) "
                                   "VALUES ('NoShop',:nick,:nick,:nick)"))
            .Bind(QStringLiteral(":nick"), QStringLiteral("线下店"))
            .ExecSql();
        // The nick ties the order to the shop inserted above, and number 5 with tid D5 ties it to
        // the top_order row inserted below; the three must be changed together.
        TTradeRecord row;
        row.Tid = row.SourceTid = QStringLiteral("D5");
        row.XuHao = 5;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = QStringLiteral("NoShop");
        row.SellerNick = QStringLiteral("线下店");
        row.CompanyCode = QStringLiteral("YTO");
        row.CompanyName = QStringLiteral("圆通速递");
        row.OutSid = QStringLiteral("YT5000");
        // The mobile number doubles as the mark by which the printed job is found in the spool
        // later, so it has to match the one given to SpooledJobs.
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("赵六"), "13987650005", "", QStringLiteral("文一路5号"));
        TTradeApi(db.get()).Insert(row, r, r, r);
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_price) VALUES (5,'D5','手套',3,9)"))
            .ExecSql();
        // The seller's packing list: the shipped template.
        TInvoiceTemplateApi(db.get()).Insert(QStringLiteral("Default"), QStringLiteral("默认发货单"));
    }
    // Written between the runs, so that the driven program starts with these values: it prints
    // without a preview and sends the packing list to the test's queue.
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    ini.WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintNotPreview"), true);
    ini.WriteString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrinterName"), queue.printer);

    // Steps that open a window are async, and the designer's first step waits for its object list.
    // Each property is typed and then confirmed with enter while its object is the selected one,
    // so the barcode's values must come before mmTid is picked. The save is awaited before the
    // designer closes, and the settings centre closes last.
    const TProgramRun design = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"sbSetup","async":true},
        {"do":"item","widget":"TemplateTree","text":"发货单模板"},
        {"do":"click","widget":"InvoiceTemplateShowEdit_btn","async":true},
        {"do":"wait","widget":"lbObjects"},
        {"do":"item","widget":"lbObjects","text":"mmTotal"},
        {"do":"click","widget":"btnAddBarcode"},
        {"do":"click","widget":"btnAddBarcode"},
        {"do":"type","widget":"prop_data","text":"[订单.快递单号]"},
        {"do":"enter","widget":"prop_data"},
        {"do":"type","widget":"prop_top","text":"19"},
        {"do":"enter","widget":"prop_top"},
        {"do":"type","widget":"prop_height","text":"10"},
        {"do":"enter","widget":"prop_height"},
        {"do":"item","widget":"lbObjects","text":"mmTid"},
        {"do":"type","widget":"prop_left","text":"20"},
        {"do":"enter","widget":"prop_left"},
        {"do":"click","widget":"btnSave"},
        {"do":"wait","widget":"lblStatus","contains":"保存成功"},
        {"do":"close","widget":"lbObjects"},
        {"do":"close","widget":"Right_pgc"}
    ])"));
    ASSERT_TRUE(design.finished) << design.standardError.toStdString();
    ASSERT_EQ(design.exitCode, 0) << design.standardOutput.toStdString() << Log().right(4000).toStdString();
    // Default is the code the template was inserted with. Checking the file here separates a
    // failed save from a failed print.
    QFile saved(QDir(DataDir()).filePath(QStringLiteral("Template/TopOrderInvoice/Default.fr3")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("\"Barcode1\"")) << text.toStdString();

    // CUPS names a job's data files with a leading d. The names present now are handed to
    // SpooledJobs, so that earlier jobs on the queue are not taken for this one.
    const QStringList jobsBefore = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    // A new run of the program prints, so the moved text and the barcode can only come from what
    // was saved.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"sbPrintOrders","async":true},
        {"do":"wait","widget":"PrintInvoice_btn","enabled":true},
        {"do":"click","widget":"PrintInvoice_btn"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    const QStringList jobs = SpooledJobs(queue.spool, jobsBefore, QStringLiteral("13987650005"), 1);
    // Stops here on any other count, since first() below needs a job. The position may then differ
    // by 3 pt, about 1 mm: 30 * 72 / 25.4 is 85.04, so 82.04 to 88.04 passes.
    ASSERT_EQ(jobs.size(), 1) << Log().right(6000).toStdString();
    // 10 mm of margin and the text at 20 mm: 30 mm (85 pt) from the paper's edge.
    EXPECT_NEAR(WordLeftIn(jobs.first(), QStringLiteral("订单号")), 30 * 72 / 25.4, 3) << SpooledText(jobs.first()).toStdString();
    // The barcode is read from the queue's output for the job, while the text position above came
    // from the spooled data.
    const QString pdf = SpooledOutput(queue.folder, jobs.first());
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(PrintedBarcodes(pdf).contains(QStringLiteral("YT5000")));
}

TEST_F(TemplateEditorsProgramTest, TheCourierTemplateLibraryBringsAJdTemplateWithItsTwin)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    // One shipped report serves as the content of all three library entries; the test looks at
    // which templates arrive, not at their layout.
    QFile shipped(SourceDir() + QStringLiteral("/resources/templates/TopLogisticsCompany/JopPayHot.fr3"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray report = shipped.readAll();
    FSim.WithState([&](TSimState &state) {
        TJson list = TJson::Array();
        // The ZTO entry stands between the two JD ones, so the twin is not simply the next row.
        for (const auto &[code, name, cp] : {std::tuple{"JopPayHot1", "京东在线支付【京东官方】", "JopPayHot"},
                                             std::tuple{"ZTO1", "中通一联单", "ZTO"},
                                             std::tuple{"JopCodHot1", "京东货到付款【京东官方】", "JopCodHot"}}) {
            TJson entry = TJson::Object();
            entry.Add("code", QString::fromUtf8(code));
            entry.Add("name", QString::fromUtf8(name));
            entry.Add("cpCode", QString::fromUtf8(cp));
            // Six characters cut the JD names before the bracket, giving 京东在线支付; 中通一联单 has five
            // and stays whole.
            entry.Add("cpName", QString::fromUtf8(name).left(6));
            entry.Add("cpShortName", QStringLiteral("京东"));
            entry.Add("createMethod", 2);
            entry.Add("exts", R"({"Page":{"Width":100,"Height":113}})");
            list.Add(entry);
            // The key begins with a/, the path of the first mirror set below; nothing is stored
            // under b/.
            state.files.insert(QStringLiteral("a/template/logistics/%1.fr3").arg(QString::fromUtf8(code)), report);
        }
        state.data.Set("waybillTemplates", list);
    });
    // Both addresses use the simulator's port, as arg replaces each %1. The settings must be
    // written before the run that opens the library.
    WriteSettings(TJson::Parse(QStringLiteral(R"({"Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                   .arg(FPort)
                                   .toUtf8()));
    // The count is awaited first, because row 0 exists only once the list has arrived. A single
    // row is double-clicked and no step picks its twin.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"sbSetup","async":true},
        {"do":"item","widget":"TemplateTree","text":"快递单模板"},
        {"do":"click","widget":"btnWaybillAdd","async":true},
        {"do":"wait","widget":"lblCount","contains":"共 3 个模板"},
        {"do":"dblclick","widget":"lvTemplates","row":0},
        {"do":"close","widget":"lvTemplates"},
        {"do":"close","widget":"Right_pgc"}
    ])"));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << Log().right(4000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：快递单模板库"))) << run.standardOutput.toStdString();
    // One of these files answers the double click, the other proves that the twin was fetched
    // along with it.
    for (const char *code : {"JopPayHot1", "JopCodHot1"})
        EXPECT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("Template/TopLogisticsCompany/%1.fr3").arg(QString::fromLatin1(code)))))
            << code;
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    // The sort makes the comparison below independent of the order of insertion: JopCodHot1 comes
    // before JopPayHot1.
    q.SetSql(QStringLiteral("SELECT top_template_code,top_company_enabled FROM top_logistics_company WHERE top_template_code LIKE 'Jop%' "
                            "ORDER BY top_template_code"))
        .Open();
    QStringList rows;
    for (; !q.Eof(); q.Next())
        rows << q.Data().Field(0).AsString() + u'|' + q.Data().Field(1).AsString();
    // The whole list is compared, so a missing or doubled row fails too. Both templates must
    // arrive with the enabled column at 0.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("JopCodHot1|0"), QStringLiteral("JopPayHot1|0")}));
}

} // namespace
