/*
 * Lays a template's bands out into pages and draws the finished pages to an image, a PDF or a
 * printer. Prepare opens the datasets, evaluates each object through TScope, lets the before-print
 * handlers change the result and stores items positioned in millimetres. The output methods only
 * read those items, so a Prepare has to come first. Loading a template replaces the variables, so
 * they are set after loading. Appended prepares gather in FPages until a prepare without append or
 * a Flush clears them.
 */
#include "report/report_engine.h"

#include "platform/model/shop_exception.h"
#include "report/report_fonts.h"
#include "report/fs_picture_helper.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>
#include <QThread>

namespace {

const QString LogTag = QStringLiteral("报表");
// Stands for the page count of a prepare until its last page is known.
const QString TotalPagesMark = QStringLiteral("\u0001TotalPages\u0001");

// An alignment that is not recognised falls back to left and top.
int TextFlags(const TReportObject &object)
{
    int flags = object.Align == QStringLiteral("center") ? Qt::AlignHCenter
              : object.Align == QStringLiteral("right")  ? Qt::AlignRight
                                                         : Qt::AlignLeft;
    flags |= object.VAlign == QStringLiteral("center") ? Qt::AlignVCenter
           : object.VAlign == QStringLiteral("bottom") ? Qt::AlignBottom
                                                       : Qt::AlignTop;
    if (object.WordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

} // namespace

// Copies the look that every kind shares. Only a Text item takes the text; a barcode or picture
// value is left for Prepare to turn into modules or an image.
TPreparedItem PreparedItemOf(const TReportObject &object, const QRectF &rect, const QString &text)
{
    TPreparedItem item;
    item.Kind = object.Kind;
    item.Name = object.Name;
    item.Rect = rect;
    item.Font = object.Font;
    item.PenWidth = object.PenWidth;
    item.PenColor = object.PenColor;
    item.Fill = object.Fill;
    if (object.Kind == TReportObjectKind::Text) {
        item.Text = text;
        item.Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        item.Flags = TextFlags(object);
        item.Frame = object.Frame;
    }
    return item;
}

namespace {

// ExactMatch keeps a custom label size from being snapped to a standard size close to it. The
// orientation stays Portrait so that Qt does not swap the width and height, which the page already
// gives as they are to be used.
QPageLayout PaperLayout(const TPreparedPage &page)
{
    return QPageLayout(QPageSize(QSizeF(page.Width, page.Height), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

// Sets the zoom at which the barcode is Tag millimetres wide. Tag 50 gives 50 × 37.7953 / 10 =
// 188.98 pixels; a symbol that measures 100 pixels at zoom 1 then gets zoom 1.89. Other kinds, a
// Tag of 0 and a barcode without a symbol keep their zoom.
void FitBarcodeWidths(TReportPrintObject &object)
{
    if (object.Object.Kind != TReportObjectKind::Barcode || object.Object.Tag == 0 || !object.Barcode)
        return;
    const double target = object.Object.Tag * 37.7953 / 10;
    const double measured = object.Barcode->WidthPixels(1);
    if (measured > 0)
        object.Object.Zoom = target / measured;
}

// What expressions reach during one prepare: the engine's datasets, variables and functions, the page.
class TReportEngine::TScope : public IReportScope {
public:
    explicit TScope(TReportEngine &engine) : FEngine(engine) {}

    // Raised by newPage, so it is 1 on the first page and runs on across the template's pages.
    // Each prepare has its own scope, so appended pages count from 1 again.
    int Page = 0;

    bool FieldValue(const QString &dataSet, const QString &field, QVariant &value) override
    {
        // An unknown dataset and an unknown field give the same answer, false.
        const IReportDataSetPtr found = FEngine.DataSet(dataSet);
        return found && found->Value(field, value);
    }
    bool VariableValue(const QString &name, QVariant &value) override
    {
        // The engine's variables are searched first, so one called Page hides the built-in page
        // number.
        for (const auto &[variable, expression] : FEngine.FVariables) {
            if (variable.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // A variable's expression may name other variables. Two that name each other would
            // recurse until the stack ran out, so the seventeenth nested level is the last one
            // allowed.
            if (FDepth > 16)
                RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("报表变量循环引用：%1").arg(name));
            ++FDepth;
            // The depth goes down on return and on throw alike, so a failed expression does not
            // count against later ones.
            struct TLeave { int &depth; ~TLeave() { --depth; } } leave{FDepth};
            value = EvaluateReportExpression(expression, *this);
            return true;
        }
        if (name.compare(QStringLiteral("Page"), Qt::CaseInsensitive) == 0) {
            value = Page;
            return true;
        }
        if (name.compare(QStringLiteral("TotalPages"), Qt::CaseInsensitive) == 0) {
            // The page count is not known during layout, so the mark travels through the
            // expression as text and Prepare replaces it in the finished Text items.
            value = TotalPagesMark;
            return true;
        }
        return false;
    }
    bool CallFunction(const QString &name, const QVariantList &arguments, QVariant &value) override
    {
        return FEngine.FFunctions.Call(name, arguments, value);
    }
    void UnknownName(const QString &name) override
    {
        // A name is logged once per prepare; a band repeated for many records would otherwise log
        // it for each of them.
        if (FLogged.contains(name))
            return;
        FLogged.insert(name);
        TLog::Warning(LogTag, QStringLiteral("模板“%1”调用了未注册的函数或名称：%2，按空文本打印")
                                  .arg(FEngine.FFileName.isEmpty() ? FEngine.FTemplate.Name : FEngine.FFileName, name));
    }

private:
    TReportEngine &FEngine;
    int FDepth = 0;
    QSet<QString> FLogged;
};

TReportEngine::TReportEngine() { EnsureReportFonts(); }
TReportEngine::~TReportEngine() = default;

void TReportEngine::RegisterFunction(const QString &declaration, const QString &category, const QString &description)
{
    const TReportFunctionDecl &decl = FFunctions.Register(declaration, category, description);
    TLog::Debug(LogTag, QStringLiteral("注册函数：%1").arg(decl.Declaration));
}

void TReportEngine::SetFunctionHandler(TReportFunctions::THandler handler) { FFunctions.SetHandler(std::move(handler)); }

void TReportEngine::AddDataSet(IReportDataSetPtr dataSet)
{
    // A dataset with exactly the same name is replaced in its old position, so adding it again
    // before each job does not pile up copies.
    for (IReportDataSetPtr &existing : FDataSets) {
        if (existing->UserName() == dataSet->UserName()) {
            existing = std::move(dataSet);
            return;
        }
    }
    FDataSets.push_back(std::move(dataSet));
}

void TReportEngine::ClearDataSets() { FDataSets.clear(); }

QStringList TReportEngine::DataSetNames() const
{
    QStringList names;
    for (const IReportDataSetPtr &dataSet : FDataSets)
        names << dataSet->UserName();
    return names;
}

IReportDataSetPtr TReportEngine::DataSet(const QString &userName) const
{
    for (const IReportDataSetPtr &dataSet : FDataSets)
        if (dataSet->UserName().compare(userName, Qt::CaseInsensitive) == 0)
            return dataSet;
    return nullptr;
}

// A file that cannot be opened leaves an empty template and returns false. Content that cannot be
// parsed also leaves it empty, but the exception goes on to the caller.
bool TReportEngine::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        FTemplate.Clear();
        FFileName.clear();
        return false;
    }
    const QByteArray content = file.readAll();
    try {
        FTemplate = TReportTemplate::FromJsonText(content, fileName);
    } catch (...) {
        FTemplate.Clear();
        FFileName.clear();
        throw;
    }
    FFileName = fileName;
    FVariables = FTemplate.Variables;
    // Pictures are cached by file name, so this lets one that changed on disk be read again.
    FPictureCache.clear();
    return true;
}

// The parse comes first: when it throws, the earlier template stays loaded with its name and
// variables, unlike in LoadFromFile.
void TReportEngine::LoadFromText(const QByteArray &content, const QString &name)
{
    FTemplate = TReportTemplate::FromJsonText(content, name);
    FFileName = name;
    FVariables = FTemplate.Variables;
    FPictureCache.clear();
}

bool TReportEngine::SaveToFile(const QString &fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // save keeps the old file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(FTemplate.ToJsonText());
    return file.commit();
}

void TReportEngine::ClearVariables() { FVariables.clear(); }

// Stores the expression, not its value: VariableValue evaluates it anew at each use.
void TReportEngine::SetVariable(const QString &name, const QString &expression)
{
    // The value is checked now, so a bad quote fails where it was set, not in the middle of a page.
    CachedReportExpression(expression);
    for (auto &variable : FVariables) {
        if (variable.first.compare(name, Qt::CaseInsensitive) == 0) {
            variable.second = expression;
            return;
        }
    }
    FVariables.emplace_back(name, expression);
}

QString TReportEngine::Variable(const QString &name) const
{
    for (const auto &variable : FVariables)
        if (variable.first.compare(name, Qt::CaseInsensitive) == 0)
            return variable.second;
    return QString();
}

QStringList TReportEngine::VariableNames() const
{
    QStringList names;
    for (const auto &variable : FVariables)
        names << variable.first;
    return names;
}

// Returns false when there is no template. New pages are built in a local list and joined to
// FPages at the end, so an expression or barcode that throws adds no half-made pages.
bool TReportEngine::Prepare(bool append)
{
    if (!append)
        FPages.clear();
    if (FTemplate.IsEmpty())
        return false;

    // All datasets are opened before any expression runs, because a title or header may read a
    // field of any of them and needs its first record.
    for (const IReportDataSetPtr &dataSet : FDataSets) {
        dataSet->Open();
        dataSet->First();
    }

    TScope scope(*this);
    std::vector<TPreparedPage> pages;

    for (const TReportPage &page : FTemplate.Pages) {
        const double paperWidth = page.PaperWidth(), paperHeight = page.PaperHeight();
        double footerHeight = 0;
        for (const TReportBand &band : page.Bands)
            if (band.Kind == TReportBandKind::PageFooter)
                footerHeight += band.Height;
        // The lowest point the body may reach, as every page keeps room for its footers. Paper of
        // 297 mm with a bottom margin of 10 and footers of 15 gives 272.
        const double limit = paperHeight - page.MarginBottom - footerHeight;

        TPreparedPage *current = nullptr;
        double y = 0;
        double bodyTop = 0;
        bool firstPage = true;

        // Puts a band at y and moves y down by its height, without checking for room. It writes to
        // current, so newPage has to run first.
        auto placeBand = [&](const TReportBand &band) {
            for (const TReportObject &source : band.Objects) {
                if (!source.Visible.isEmpty() && !ReportValueBool(EvaluateReportExpression(source.Visible, scope)))
                    continue;
                // Handlers get a copy of the object, so their changes hold for this one printing
                // and the template stays as loaded.
                TReportPrintObject object{source, QString(), nullptr, true};
                switch (source.Kind) {
                case TReportObjectKind::Text:
                    object.Value = ExpandReportText(source.Text, scope, source.Format);
                    break;
                case TReportObjectKind::Barcode:
                    object.Value = ExpandReportText(source.Data, scope);
                    // An empty value gets no symbol, and the object is dropped below unless a
                    // handler supplies one.
                    if (!object.Value.isEmpty())
                        object.Barcode = TReportBarcode::Encode(source.Symbology, object.Value);
                    break;
                case TReportObjectKind::Picture:
                    object.Value = source.Watermark ? ExpandReportText(source.WatermarkText, scope)
                                                    : ReportValueText(EvaluateReportExpression(source.Source, scope));
                    break;
                default:
                    break;
                }
                // Handlers run before the item is measured, so a changed position, zoom or
                // visibility takes effect. The symbol is already encoded by now: a handler that
                // changes a barcode's Value has to replace Barcode too.
                for (const TBeforePrint &handler : FBeforePrint)
                    handler(object);
                if (!object.Visible)
                    continue;
                const TReportObject &o = object.Object;
                TPreparedItem item = PreparedItemOf(o, QRectF(page.MarginLeft + o.Left, y + o.Top, o.Width, o.Height), object.Value);
                switch (o.Kind) {
                case TReportObjectKind::Barcode: {
                    if (!object.Barcode)
                        continue;
                    item.Barcode = object.Barcode;
                    item.Zoom = o.Zoom > 0 ? o.Zoom : 1;
                    item.ShowText = o.ShowText && !object.Barcode->IsTwoDimensional();
                    // The modules set the width, not the template: 100 columns at zoom 2 give 100
                    // × 2 × 25.4 / 96 = 52.9 mm. A symbol with several rows gets its height the
                    // same way, while a one-row code keeps the template's height.
                    const double width = object.Barcode->WidthMm(item.Zoom);
                    item.Rect.setWidth(width);
                    if (object.Barcode->IsTwoDimensional())
                        item.Rect.setHeight(object.Barcode->Rows() * item.Zoom * ReportModuleMm);
                    break;
                }
                case TReportObjectKind::Picture: {
                    item.Stretch = o.Watermark ? QStringLiteral("none") : o.Stretch;
                    // A watermark's key includes its font, size, alpha and weight, since each of
                    // them changes the picture. The prefixes keep a watermark text apart from a
                    // file name.
                    const QString key = (o.Watermark ? QStringLiteral("mark:%1|%2|%3|%4|%5")
                                                           .arg(object.Value, o.WatermarkFont)
                                                           .arg(o.WatermarkSize)
                                                           .arg(o.WatermarkAlpha)
                                                           .arg(o.WatermarkBold)
                                                     : QStringLiteral("file:") + object.Value);
                    auto cached = FPictureCache.constFind(key);
                    if (cached == FPictureCache.cend()) {
                        const QImage image = o.Watermark
                                                 ? TfsPictureHelper::CreateWatermark(object.Value, o.WatermarkFont,
                                                                                     o.WatermarkSize, o.WatermarkAlpha,
                                                                                     o.WatermarkBold)
                                                 : TfsPictureHelper::SmartLoadFile(object.Value);
                        // The placeholder for an unreadable file is cached as well, so that file
                        // is not tried again until a template is loaded.
                        cached = FPictureCache.insert(key, image);
                    }
                    item.Image = *cached;
                    // An empty watermark text gives a null image and adds no item.
                    if (item.Image.isNull())
                        continue;
                    break;
                }
                default:
                    break;
                }
                current->Items.push_back(std::move(item));
            }
            y += band.Height;
        };
        auto finishPage = [&] {
            // Footers start at a fixed height above the bottom margin, wherever the body ended.
            y = paperHeight - page.MarginBottom - footerHeight;
            for (const TReportBand &band : page.Bands)
                if (band.Kind == TReportBandKind::PageFooter)
                    placeBand(band);
        };
        auto newPage = [&] {
            // The old page is closed while current and scope.Page still belong to it, so its
            // footer prints its own number.
            if (current)
                finishPage();
            pages.push_back(TPreparedPage{paperWidth, paperHeight, page.Landscape, {}});
            // push_back may move the pages in memory, so the pointer is taken again for each new
            // page.
            current = &pages.back();
            ++scope.Page;
            y = page.MarginTop;
            // The title stands above the headers, once for each page of the template and not on
            // the pages it overflows to.
            if (firstPage)
                for (const TReportBand &band : page.Bands)
                    if (band.Kind == TReportBandKind::ReportTitle)
                        placeBand(band);
            firstPage = false;
            for (const TReportBand &band : page.Bands)
                if (band.Kind == TReportBandKind::PageHeader)
                    placeBand(band);
            // Marks the body's start below title and headers. While y is still here the page holds
            // no flowing band, and placeFlowing does not leave it for another.
            bodyTop = y;
        };
        // A band that does not fit below what the page holds starts a new page; one taller than a
        // whole page is printed anyway and clipped by the paper.
        auto placeFlowing = [&](const TReportBand &band) {
            // With a limit of 272 and y at 260, a band of 12 still fits and one of 13 starts a new
            // page. The 1e-6 absorbs rounding in the summed heights, so rows that fill a page
            // exactly stay on it.
            if (y + band.Height > limit + 1e-6 && y > bodyTop + 1e-6)
                newPage();
            placeBand(band);
        };

        // Opened before any record is read, so an empty dataset still prints title, headers and
        // footers.
        newPage();
        for (const TReportBand &band : page.Bands) {
            if (band.Kind == TReportBandKind::MasterData) {
                if (band.DataSet.isEmpty()) {
                    placeFlowing(band);
                    continue;
                }
                const IReportDataSetPtr dataSet = DataSet(band.DataSet);
                // An unknown dataset costs only its own band: the name is logged and the rest of
                // the page prints.
                if (!dataSet) {
                    scope.UnknownName(band.DataSet);
                    continue;
                }
                for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
                    placeFlowing(band);
                // Past the last record every field is null, so going back lets the summary and the
                // last footer read the first record.
                dataSet->First();
            } else if (band.Kind == TReportBandKind::ReportSummary)
                placeFlowing(band);
        }
        finishPage();
    }

    // Counts this prepare's pages only: 2 pages appended to 3 show a total of 2, not 5.
    const QString total = QString::number(pages.size());
    for (TPreparedPage &prepared : pages)
        for (TPreparedItem &item : prepared.Items)
            if (item.Kind == TReportObjectKind::Text && item.Text.contains(TotalPagesMark))
                item.Text.replace(TotalPagesMark, total);
    FPages.insert(FPages.end(), std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
    return true;
}

// An index out of range gives a null image. At 96 dpi a width of 210 mm becomes 210 × 96 / 25.4 =
// 793.7, rounded to 794 pixels.
QImage TReportEngine::RenderPage(int index, double dpi) const
{
    if (index < 0 || index >= PreparedPageCount())
        return QImage();
    const TPreparedPage &page = FPages[size_t(index)];
    const double dotsPerMm = dpi / 25.4;
    QImage image(qRound(page.Width * dotsPerMm), qRound(page.Height * dotsPerMm), QImage::Format_RGB32);
    // Qt converts point sizes to pixels by the image's own resolution, so it is set before the
    // painter begins.
    image.setDotsPerMeterX(qRound(dotsPerMm * 1000));
    image.setDotsPerMeterY(qRound(dotsPerMm * 1000));
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, page, dotsPerMm);
    return image;
}

bool TReportEngine::ExportToPdf(const QString &fileName) const
{
    if (FPages.empty())
        return false;
    QPdfWriter writer(fileName);
    writer.setCreator(QStringLiteral("Velmora"));
    writer.setTitle(FTemplate.Name);
    constexpr int resolution = 600;
    writer.setResolution(resolution);
    writer.setPageLayout(PaperLayout(FPages.front()));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (size_t i = 0; i < FPages.size(); ++i) {
        if (i > 0) {
            // The layout applies to the next page started, so it has to be set before newPage; the
            // first page's is set before the painter begins.
            writer.setPageLayout(PaperLayout(FPages[i]));
            writer.newPage();
        }
        PaintReportPage(painter, FPages[i], resolution / 25.4);
    }
    return painter.end();
}

void TReportEngine::RenderToPrinter(QPrinter &printer) const
{
    if (FPages.empty())
        return;
    // Item positions already include the page margins, so the origin has to be the paper's edge
    // and not the printable area.
    printer.setFullPage(true);
    printer.setPageLayout(PaperLayout(FPages.front()));
    QPainter painter;
    if (!painter.begin(&printer))
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("无法打开打印机：%1").arg(printer.printerName()));
    for (size_t i = 0; i < FPages.size(); ++i) {
        if (i > 0) {
            printer.setPageLayout(PaperLayout(FPages[i]));
            printer.newPage();
        }
        PaintReportPage(painter, FPages[i], printer.resolution() / 25.4);
    }
    // A job the spooler refused must not pass for printed: the callers mark orders after this returns.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("打印机未能接收打印任务：%1").arg(printer.printerName()));
}

// False means that nothing was prepared or that the dialog or FOnPrint cancelled; a printer that
// fails raises an exception instead.
bool TReportEngine::Print(bool showDialog)
{
    if (FPages.empty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // A file to print to wins over a printer name.
    if (!FPrintToFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(FPrintToFile);
    } else if (!FPrinterName.isEmpty())
        printer.setPrinterName(FPrinterName);
    if (showDialog) {
        // Qt allows widgets such as this dialog only on the application's main thread.
        if (!qApp || QThread::currentThread() != qApp->thread())
            RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("打印对话框只能在界面线程打开"));
        QPrintDialog dialog(&printer);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    return PrintOn(printer);
}

// FOnPrint can cancel before anything is sent. The count and FAfterPrint come after
// RenderToPrinter, so a job that throws is neither counted nor announced.
bool TReportEngine::PrintOn(QPrinter &printer)
{
    if (FPages.empty())
        return false;
    bool cancel = false;
    if (FOnPrint)
        FOnPrint(cancel);
    if (cancel)
        return false;
    RenderToPrinter(printer);
    // Remembers the printer picked in the dialog for the next Print; a print to a file leaves the
    // name alone.
    if (FPrintToFile.isEmpty())
        FPrinterName = printer.printerName();
    ++FPrintCount;
    if (FAfterPrint)
        FAfterPrint();
    return true;
}

void TReportEngine::Flush()
{
    if (FPages.empty())
        return;
    // When Print throws, the pages stay and can be sent again; otherwise they are dropped, even if
    // FOnPrint cancelled.
    Print(false);
    FPages.clear();
}
