// The report designer as the seller uses it, offscreen on both backends: the shipped packing list opened
// from the template folder with the current order's print data, a text dragged on the canvas, the summary
// band made taller in the property panel, a barcode drawn on it and bound to the waybill number, the
// preview of the live data, the save; reloaded, the template keeps what the engine does not know, and the
// print window prints the change (on the CUPS queue when the run has one, else into a PDF): pdftotext finds
// the text where it was moved to and zxing reads the waybill number from the new barcode.
#include "data/db_test.h"

#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "print_engine/templates/report_designer_form.h"
#include "print_windows/dispatcher/print_dispatcher.h"
#include "report/report_templates.h"
#include "server/global_api.h"
#include "settings/template_design.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The decoder hands its texts over as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace {

class TDesignPrintPrompts : public IPrintPrompts {
public:
    void Inform(const QString &text) override { Said << text; }
    bool Ask(const QString &text) override
    {
        Said << text;
        return true;
    }
    void OpenUrl(const QString &) override {}
    QStringList Said;
};

QString Tool(const QString &tool, const QStringList &arguments)
{
    QProcess p;
    p.start(tool, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The left edge (pt) of the first word on the pages that contains text, from pdftotext's word boxes.
double WordLeft(const QString &pdf, const QString &text)
{
    const QString html = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).normalized(QString::NormalizationForm_KC);
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2).contains(text))
            return m.captured(1).toDouble();
    }
    return -1;
}

// Every Code 128 barcode on the pages, rendered at 200 dpi and read in overlapping bands.
QSet<QString> Barcodes(const QString &pdf)
{
    QTemporaryDir pages;
    Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"), pdf, pages.filePath(QStringLiteral("p"))});
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code128);
    hints.setTryHarder(true);
    QSet<QString> texts;
    for (const QString &png : QDir(pages.path()).entryList({QStringLiteral("p*.png")})) {
        const QImage page = QImage(pages.filePath(png)).convertToFormat(QImage::Format_Grayscale8);
        const int band = qMax(page.height() / 8, 1);
        for (int top = 0; top < page.height(); top += qMax(band / 3, 1)) {
            const QImage strip = page.copy(0, top, page.width(), qMin(band, page.height() - top));
            const ZXing::Result r = ZXing::ReadBarcode(
                ZXing::ImageView(strip.constBits(), strip.width(), strip.height(), ZXing::ImageFormat::Lum, int(strip.bytesPerLine())), hints);
            if (r.isValid())
                texts.insert(QString::fromStdString(r.text()));
        }
    }
    return texts;
}

void Press(QWidget *canvas, const QPoint &from, const QPoint &to)
{
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
}

void Type(QWidget *form, const QString &edit, const QString &text)
{
    auto *line = form->findChild<QLineEdit *>(edit);
    ASSERT_NE(line, nullptr) << edit.toStdString();
    line->setFocus();
    // The text as an input method puts it in (the test keyboard has no Chinese keys), then Enter.
    line->setText(text);
    QTest::keyClick(line, Qt::Key_Return);
}

class ReportDesignerPrintTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        QFile::remove(TIniApi::SetupFileName());
        TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
        TGlobalApi::SetAllRights(true);
        // The shipped packing list as it ships, whatever an earlier test saved over it.
        QFile::remove(ReportTemplateFile(QLatin1String(InvoiceTemplateFolder), QStringLiteral("Default")));
        InstallDefaultReportTemplates();
        Exec(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name) "
                            "VALUES ('NoShop','线下店','维摩拉门店','王发货')"));
        TTradeRecord row;
        row.Tid = row.SourceTid = QStringLiteral("D5");
        row.XuHao = 5;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = QStringLiteral("NoShop");
        row.SellerNick = QStringLiteral("线下店");
        row.CompanyCode = QStringLiteral("YTO");
        row.OutSid = QStringLiteral("YT5000");
        row.XuanZhong = true;
        row.LockUid = QStringLiteral("u1");
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("赵六"), "13900000001", "", QStringLiteral("文一路5号"));
        TTradeApi(&Db()).Insert(row, r, r, r);
        Exec(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_price) VALUES (5,'D5','手套',3,9)"));
    }
    void TearDown() override
    {
        TableApiSession::SetUserIdSource({});
        ShippedDbTest::TearDown();
    }
};

TEST_P(ReportDesignerPrintTest, TheSellerMovesATextAddsTheWaybillBarcodeAndThePrintShowsBoth)
{
    const QString file = ReportTemplateFile(QLatin1String(InvoiceTemplateFolder), QStringLiteral("Default"));
    {
        // A member a newer program wrote.
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        TJson json;
        ASSERT_TRUE(json.TryParse(in.readAll()));
        in.close();
        json.ForcePath(QStringLiteral("pages[0].bands[1].objects[0].x-hint")) = TJson(QStringLiteral("kept"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(json.ToUtf8(true));
    }
    TReportDesignerHost host = TemplateDesignHost({TTemplateDesignKind::Invoice, file, {}, {}, 5}, nullptr);
    QSet<QString> previewed;
    host.ShowPreview = [&](TReportEngine &engine) {
        for (const TPreparedPage &page : engine.PreparedPages())
            for (const TPreparedItem &item : page.Items)
                if (item.Barcode)
                    previewed << item.Barcode->Text();
    };
    QStringList told;
    host.Inform = [&](const QString &text) { told << text; };
    TfrmReportDesigner form(file, host);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TReportDesignerController &c = form.Controller();
    QWidget *canvas = form.Canvas();
    const auto onCanvas = [&](IDesignControl *node, QPoint local) {
        QPoint at = local;
        for (const IDesignControl *n = node; n && n->ParentControl(); n = n->ParentControl())
            at += n->Bounds().topLeft();
        return at + QPoint(16, 16);
    };

    // The order number's text, dragged 20 mm (80 pixels) to the right.
    const QPoint tid = onCanvas(c.NodeOfObject(QStringLiteral("mmTid")), QPoint(6, 6));
    Press(canvas, tid, tid + QPoint(81, 0));
    ASSERT_EQ(c.ObjectOf(c.NodeOfObject(QStringLiteral("mmTid")))->Left, 20);

    // The summary band: a click where none of its objects lies, then 30 mm in the panel.
    IDesignControl *summary = c.NodeOfBand(3);
    const QPoint band = onCanvas(summary, QPoint(100, 1));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, band);
    ASSERT_EQ(c.BandOf(c.Hook().GetControls(0)), &c.Template().Pages[0].Bands[3]);
    Type(&form, QStringLiteral("prop_bandHeight"), QStringLiteral("30"));
    ASSERT_EQ(c.Template().Pages[0].Bands[3].Height, 30);

    // The barcode tool, drawn from 19 mm to 29 mm below the summary's top, 50 mm wide.
    form.findChild<QPushButton *>(QStringLiteral("btnAddBarcode"))->click();
    summary = c.NodeOfBand(3);
    Press(canvas, onCanvas(summary, QPoint(0, 76)), onCanvas(summary, QPoint(200, 116)));
    ASSERT_EQ(c.Hook().ControlCount(), 1);
    ASSERT_EQ(c.Hook().GetControls(0)->ControlName(), QStringLiteral("Barcode1"));
    Type(&form, QStringLiteral("prop_data"), QStringLiteral("[订单.快递单号]"));

    // The preview prepares the edited template with the order's data.
    form.findChild<QPushButton *>(QStringLiteral("btnPreview"))->click();
    EXPECT_TRUE(previewed.contains(QStringLiteral("YT5000"))) << told.join(u'\n').toStdString();
    form.findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    EXPECT_FALSE(c.Modified());
    form.close();

    TReportEngine reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(file));
    const TReportPage &page = reloaded.Template().Pages[0];
    EXPECT_EQ(page.Bands[1].Objects[0].Name, QStringLiteral("mmTid"));
    EXPECT_EQ(page.Bands[1].Objects[0].Left, 20);
    EXPECT_EQ(page.Bands[1].Objects[0].Loaded.ValueByName(QStringLiteral("x-hint")), QStringLiteral("kept"));
    ASSERT_EQ(page.Bands[3].Objects.size(), 3u);
    const TReportObject &barcode = page.Bands[3].Objects[2];
    EXPECT_EQ(barcode.Kind, TReportObjectKind::Barcode);
    EXPECT_EQ(barcode.Data, QStringLiteral("[订单.快递单号]"));
    EXPECT_EQ(QRectF(barcode.Left, barcode.Top, barcode.Tag, barcode.Height), QRectF(0, 19, 50, 10));

    // Printed through the print window.
    const QString printer = qEnvironmentVariable("VELMORA_TEST_PRINTER");
    const QString folder = qEnvironmentVariable("VELMORA_TEST_PRINT_OUT");
    const QString spool = qEnvironmentVariable("VELMORA_TEST_PRINT_SPOOL");
    const bool queue = !printer.isEmpty() && !folder.isEmpty() && !spool.isEmpty();
    QTemporaryDir out;
    const QStringList jobsBefore = queue ? QDir(spool).entryList({QStringLiteral("d*")}, QDir::Files) : QStringList();
    const QStringList pdfsBefore = queue ? QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files) : QStringList();
    TDesignPrintPrompts prompts;
    TPrintDispatcher d({.Prompts = prompts});
    d.Show();
    d.SetInvoiceTemplate(QStringLiteral("Default"));
    if (queue)
        TIniApi().WriteString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrinterName"), printer);
    else
        d.SetPdfFile(out.filePath(QStringLiteral("invoice.pdf")));
    ASSERT_TRUE(d.PrintInvoice()) << prompts.Said.join(u'\n').toStdString() << d.LastError().toStdString();

    QString textPdf = out.filePath(QStringLiteral("invoice.pdf")), pagesPdf = textPdf;
    if (queue) {
        // The job as the spooler took it holds the text; cups-pdf's file a moment later holds the pages.
        textPdf.clear();
        pagesPdf.clear();
        const QDeadlineTimer deadline(120000);
        while ((textPdf.isEmpty() || pagesPdf.isEmpty()) && !deadline.hasExpired()) {
            for (const QString &name : QDir(spool).entryList({QStringLiteral("d*")}, QDir::Files))
                if (!jobsBefore.contains(name) && WordLeft(QDir(spool).filePath(name), QStringLiteral("赵六")) >= 0)
                    textPdf = QDir(spool).filePath(name);
            for (const QString &name : QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files))
                if (!pdfsBefore.contains(name) && !Tool(QStringLiteral("pdfinfo"), {QDir(folder).filePath(name)}).isEmpty())
                    pagesPdf = QDir(folder).filePath(name);
            if (textPdf.isEmpty() || pagesPdf.isEmpty())
                QThread::msleep(200);
        }
        ASSERT_FALSE(textPdf.isEmpty());
        ASSERT_FALSE(pagesPdf.isEmpty());
    }
    // 10 mm of margin and the 20 mm moved: the order number begins 30 mm (85 pt) from the paper's edge.
    const double left = WordLeft(textPdf, QStringLiteral("订单号"));
    EXPECT_NEAR(left, 30 * 72 / 25.4, 3) << Tool(QStringLiteral("pdftotext"), {textPdf, QStringLiteral("-")}).toStdString();
    EXPECT_TRUE(Barcodes(pagesPdf).contains(QStringLiteral("YT5000")));
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_print_invoice_status FROM top_trade WHERE top_tid = 'D5'")).toString(), "1");
}

VELMORA_DB_TEST_SUITE(ReportDesignerPrintTest);

} // namespace
