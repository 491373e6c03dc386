/*
 * Fills a small order table with values computed from the row number, serves it through a paged
 * grid model, and reads exported files back without the code that wrote them. A test inserts its
 * rows first, then asks for the model and opens it; the model is built on first use and kept until
 * teardown. The readers take a workbook apart as zip and XML and count pages in a PDF's raw bytes,
 * so the tests compare with what is really in the file.
 */
#include "grid_test_rows.h"

#include "data/query/aq_api.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

void GridRowsTest::SetUp()
{
    // A skip in the base set-up returns from that function alone, so it has to be asked about here
    // before the table is created.
    DbTest::SetUp();
    if (IsSkipped())
        return;
    Exec(QStringLiteral("CREATE TABLE ui_orders (id INTEGER PRIMARY KEY, top_tid VARCHAR(40), top_title VARCHAR(2000), "
                        "top_payment NUMERIC(18,4), top_num INTEGER, top_created VARCHAR(20), top_shop_kind VARCHAR(10), "
                        "top_plain_recv_mobile VARCHAR(20))"));
}

// Orders 2 and 3 start with = and @, so three rows are enough to have both kinds of formula text;
// the rest get a title with their number.
QString GridRowsTest::TitleOf(int row)
{
    switch (row) {
    case 2: return QStringLiteral("=1+2");
    case 3: return QStringLiteral("@SUM(A1) 合计");
    default: return QStringLiteral("商品 %1 号").arg(row);
    }
}

void GridRowsTest::TearDown()
{
    // The model was built on the query and goes first; both go before the base class tears down
    // its side.
    FModel.reset();
    FQuery.reset();
    DbTest::TearDown();
}

void GridRowsTest::InsertRows(int rows)
{
    // One transaction around all the inserts: the rows become visible together at Commit.
    TDbTransaction transaction(Db());
    for (int i = 1; i <= rows; ++i) {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO ui_orders (id, top_tid, top_title, top_payment, top_num, top_created, "
                                "top_shop_kind, top_plain_recv_mobile) "
                                "VALUES (:id, :tid, :title, :pay, :num, :created, 'Top', :mobile)"))
            .Bind(QStringLiteral(":id"), i)
            .Bind(QStringLiteral(":tid"), QStringLiteral("3%1").arg(i, 18, 10, QLatin1Char('0')))
            .Bind(QStringLiteral(":title"), TitleOf(i))
            .Bind(QStringLiteral(":mobile"), QStringLiteral("1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0')))
            .Bind(QStringLiteral(":pay"), QVariant(10.5 * i))
            .Bind(QStringLiteral(":num"), i % 3)
            .Bind(QStringLiteral(":created"), QStringLiteral("2026-01-%1 09:30:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        q.ExecSql();
    }
    transaction.Commit();
}

// Builds the pair on the first call and returns the same model afterwards, unopened: callers run
// Open themselves, after inserting. The SELECT's order fixes the column numbers 0 to 7 used in the
// tests.
TGridModel &GridRowsTest::Model()
{
    if (!FModel) {
        FQuery = std::make_unique<TGridQuery>(QStringLiteral(
            "SELECT id, top_tid, top_title, top_payment, top_num, top_created, "
            "top_shop_kind, top_plain_recv_mobile FROM ui_orders ORDER BY id"));
        FModel = std::make_unique<TGridModel>(*FQuery, Db(), QStringLiteral("id"), 50);
    }
    return *FModel;
}

// A file that does not open and an entry that is not there both give empty bytes, which ReadSheet
// then reads as no content.
QByteArray ZipEntry(const QString &zipPath, const QString &entry)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry))
        return {};
    QuaZipFile file(&zip);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QStringList> ReadSheet(const QString &path)
{
    QStringList shared;
    {
        QXmlStreamReader xml(ZipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        bool inItem = false;
        while (!xml.atEnd()) {
            xml.readNext();
            // A shared string can be split into several t runs, so the text is gathered until its
            // si closes. The position in the list is the index the cells refer to.
            if (xml.isStartElement() && xml.name() == u"si") {
                inItem = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == u"t" && inItem) {
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == u"si") {
                shared << current;
                inItem = false;
            }
        }
    }
    QList<QStringList> rows;
    QXmlStreamReader xml(ZipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString type;
    int row = -1;
    int column = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"c") {
            type = xml.attributes().value(QStringLiteral("t")).toString();
            const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
            static const QRegularExpression cellRef(QStringLiteral("^([A-Z]+)(\\d+)$"));
            const auto match = cellRef.match(ref);
            column = 0;
            // Column letters are digits of base 26 counted from A = 1: "AB" gives 1 * 26 + 2 = 28,
            // then 27 after the step to zero-based.
            for (const QChar c : match.captured(1))
                column = column * 26 + (c.unicode() - 'A' + 1);
            --column;
            row = match.captured(2).toInt() - 1;
            // Skipped rows and cells are filled with empty ones, so positions in the result match
            // the references in the sheet.
            while (rows.size() <= row)
                rows.append(QStringList());
        } else if (xml.name() == u"v" || (xml.name() == u"t" && type == u"inlineStr")) {
            // The value belongs to the last c element read, which set type, row and column. For
            // type "s" it is an index into the shared strings.
            QString text = xml.readElementText();
            if (type == u"s")
                text = shared.value(text.toInt());
            QStringList &cells = rows[row];
            while (cells.size() <= column)
                cells << QString();
            cells[column] = text;
        }
    }
    return rows;
}

// Counts page objects; the lookahead keeps /Type /Pages, the node of the page tree, from being
// counted too. A file that cannot be opened gives -1, which no real count equals.
int PdfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    return int(QString::fromLatin1(file.readAll()).count(page));
}

