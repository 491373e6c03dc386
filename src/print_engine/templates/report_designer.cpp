/*
 * Edits a report template kept as a model in millimetres through a tree of design nodes in whole
 * pixels. Rebuild makes the nodes from the current page, FRefs ties each node to a band and object
 * index, and ReadBack carries moved or sized nodes back into the model. Mouse, handle and key
 * input reaches the designer hook between BeginStep and EndStep, which turn one gesture into one
 * undo entry; SetProperty changes the model directly and records its own. Because the refs are
 * indexes, a change to the bands or objects needs a Rebuild before nodes are looked up again.
 */
#include "print_engine/templates/report_designer.h"

#include "platform/model/shop_exception.h"
#include "report/report_barcode.h"
#include "runtime/log.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace {

const QString DesignerTag = QStringLiteral("报表设计");
constexpr double Px = TReportDesignerController::PixelsPerMm;

// Rounds to the nearest pixel, halves away from zero. ReadBack finds out whether a node moved by
// repeating the conversion Rebuild used, so the two must round alike.
int ToPixels(double mm)
{
    return int(std::lround(mm * Px));
}
double ToMm(int pixels)
{
    return pixels / Px;
}

// Ten significant digits hide binary noise and drop trailing zeros: 0.1 + 0.2 shows as "0.3" and
// 20.0 as "20".
QString MmText(double mm)
{
    return QString::number(mm, 'g', 10);
}

// What a barcode shows in the designer, whatever its expression.
std::shared_ptr<const TReportBarcode> SampleBarcode(const TReportObject &object)
{
    // An encoder that throws yields null, which both users handle: DesignWidth falls back to 30 mm
    // and DesignPage leaves the item out.
    try {
        return TReportBarcode::Encode(object.Symbology, object.Symbology == QStringLiteral("qr") ? QStringLiteral("Velmora")
                                                                                                : QStringLiteral("1234567890"));
    } catch (const EShopException &) {
        return nullptr;
    }
}

// The width in millimetres at which an object is shown. For a barcode the fitted width in Tag
// comes first, then Width, then the natural width of the sample at the object's zoom: Tag 40 with
// Width 25 gives 40, and Tag 0 with Width 25 gives 25. Rebuild, ReadBack and DesignPage share it,
// so the node and the drawn item agree.
double DesignWidth(const TReportObject &object)
{
    if (object.Kind != TReportObjectKind::Barcode)
        return object.Width;
    if (object.Tag > 0)
        return object.Tag;
    if (object.Width > 0)
        return object.Width;
    const auto sample = SampleBarcode(object);
    return sample ? sample->WidthMm(object.Zoom > 0 ? object.Zoom : 1) : 30;
}

QImage PicturePlaceholder()
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter painter(&image);
    painter.setPen(QColor(0x99, 0x99, 0x99));
    // A one-pixel outline covers one pixel more than the size passed, so 39 keeps the right and
    // bottom edges inside the 40-pixel image.
    painter.drawRect(0, 0, 39, 39);
    painter.drawLine(0, 0, 39, 39);
    painter.drawLine(0, 39, 39, 0);
    return image;
}

// Accepts a bare file name that stays in the template's folder: "bg.png" passes, while
// "sub/bg.png", "C:bg.png", ".bg.png" and "a..b.png" are refused. It checks the text and does not
// look at the disk.
bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':') && !name.startsWith(u'.') &&
           !name.contains(QStringLiteral(".."));
}

// The stem to which NewName adds a number, so the first text object becomes "Memo1". The stems are
// plain ASCII, as AddObject converts them with fromLatin1.
const char *KindPrefix(TReportDesignerController::TAddKind kind)
{
    switch (kind) {
    case TReportDesignerController::TAddKind::Text: return "Memo";
    case TReportDesignerController::TAddKind::Picture: return "Picture";
    case TReportDesignerController::TAddKind::Barcode: return "Barcode";
    case TReportDesignerController::TAddKind::Line: return "Line";
    case TReportDesignerController::TAddKind::Rect: return "Shape";
    case TReportDesignerController::TAddKind::None: break;
    }
    return "Object";
}

} // namespace

// The hook works on the surface through a raw pointer, so the surface is made first. The hook's
// callback captures this, so the controller must stay at one address while the hook lives.
TReportDesignerController::TReportDesignerController(TReportDesignerHost host)
    : FHost(std::move(host)), FSurface(std::make_unique<TDesignNode>(QStringLiteral("Page"), QRect(0, 0, 840, 1188)))
{
    FHook = std::make_unique<TDesignerHook>(static_cast<IDesignerHost &>(*this), FSurface.get());
    FHook->OnAddControl = [this](IDesignControl *parent, const QRect &rect) { AddDrawn(parent, rect); };
}

TReportDesignerController::~TReportDesignerController() = default;

// Replaces the edited template and forgets the undo entries of the former one. A load that fails
// does not make Open fail: a new one-page template is started under the given name, and nothing
// reaches the disk until Save.
void TReportDesignerController::Open(const QString &fileName)
{
    TReportEngine engine;
    if (engine.LoadFromFile(fileName)) {
        FTemplate = engine.Template();
    } else {
        // A new template: one page of A4 with a data band, as the designer starts a report.
        FTemplate = TReportTemplate();
        TReportPage page;
        page.Name = QStringLiteral("Page1");
        TReportBand band;
        band.Name = QStringLiteral("MasterData1");
        band.Height = 20;
        page.Bands.push_back(band);
        FTemplate.Pages.push_back(page);
    }
    // File name and page index are set before LoadBackground, which reads both to find the
    // picture.
    FFileName = fileName;
    FPage = 0;
    FUndo.clear();
    FModified = false;
    LoadBackground();
    Rebuild();
}

QString TReportDesignerController::Caption() const
{
    return QStringLiteral("报表设计 - ") + QFileInfo(FFileName).fileName() + (FModified ? QStringLiteral(" *") : QString());
}

// Writes the model through a temporary engine, after ReadBack has taken in the latest node
// positions. On failure FModified keeps its value, so the caption still shows unsaved changes. The
// undo entries survive a save, and an Undo afterwards marks the template as modified again.
bool TReportDesignerController::Save()
{
    ReadBack();
    TReportEngine engine;
    engine.Template() = FTemplate;
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    if (!engine.SaveToFile(FFileName)) {
        if (FHost.Inform)
            FHost.Inform(QStringLiteral("无法保存报表模板“%1”").arg(FFileName));
        return false;
    }
    FModified = false;
    TLog::Info(DesignerTag, QStringLiteral("报表模板已保存：%1").arg(FFileName));
    if (OnChanged)
        OnChanged();
    return true;
}

// Null when the index lies outside the template, as with a template without pages. The pointer
// goes into FTemplate.Pages, so it must not be kept across Open or Undo, which replace the
// template.
TReportPage *TReportDesignerController::Page()
{
    return FPage >= 0 && FPage < int(FTemplate.Pages.size()) ? &FTemplate.Pages[size_t(FPage)] : nullptr;
}

const TReportPage *TReportDesignerController::Page() const
{
    return FPage >= 0 && FPage < int(FTemplate.Pages.size()) ? &FTemplate.Pages[size_t(FPage)] : nullptr;
}

void TReportDesignerController::SetPageIndex(int index)
{
    if (index < 0 || index >= int(FTemplate.Pages.size()) || index == FPage)
        return;
    // ReadBack writes to the page FPage names, so it has to run before the index changes;
    // otherwise the old page's nodes would be written into the new page.
    ReadBack();
    FPage = index;
    LoadBackground();
    Rebuild();
}

void TReportDesignerController::LoadBackground()
{
    FBackground = QImage();
    const TReportPage *page = Page();
    if (!page || FFileName.isEmpty())
        return;
    // The picture lies beside the template: the page names it, else it carries the template's code.
    const QFileInfo info(FFileName);
    // A missing name, or one with a path in it, falls back to the template's own base name. Only
    // the last suffix is replaced: "A.v2.json" looks for "A.v2.png".
    const QString name = IsPlainFileName(page->Background) ? page->Background : info.completeBaseName() + QStringLiteral(".png");
    const QString file = info.dir().filePath(name);
    // A missing picture is normal and stays silent; one that exists but cannot be read is logged,
    // and the page is shown without it.
    if (QFileInfo::exists(file) && !FBackground.load(file))
        TLog::Error(DesignerTag, QStringLiteral("加载母版图片 %1 失败").arg(name));
}

// The band's top on the page in pixels: the top margin plus the heights of the bands above. With a
// margin of 10 mm and bands of 20 and 30 mm, band 1 starts at 30 mm. The sum is made in
// millimetres and rounded once, so rounding errors do not add up. The page must exist and band
// must not exceed the number of bands.
int TReportDesignerController::BandTop(int band) const
{
    const TReportPage *page = Page();
    double top = page->MarginTop;
    for (int i = 0; i < band; ++i)
        top += page->Bands[size_t(i)].Height;
    return ToPixels(top);
}

// Throws away the nodes and makes them again from the model, so a node pointer held from before is
// no longer valid. Moves not yet taken in by ReadBack are lost here, which is why the editing
// methods call ReadBack first.
void TReportDesignerController::Rebuild()
{
    // The selection is made again by place: object names need not be unique in a template.
    std::vector<TNodeRef> selected;
    for (int i = 0; i < FHook->ControlCount(); ++i)
        if (const auto it = FRefs.find(FHook->GetControls(i)); it != FRefs.end())
            selected.push_back(it->second);
    // The hook lets go of its selection before the nodes are removed, so it is not left with
    // pointers to them.
    FHook->ClearSelection();
    FRefs.clear();
    for (IDesignControl *child : FSurface->ChildControls())
        FSurface->RemoveChild(child);
    const TReportPage *page = Page();
    if (!page)
        return;
    FSurface->SetBounds(QRect(0, 0, ToPixels(page->PaperWidth()), ToPixels(page->PaperHeight())));
    const int bandWidth = ToPixels(page->PaperWidth() - page->MarginLeft - page->MarginRight);
    for (int b = 0; b < int(page->Bands.size()); ++b) {
        const TReportBand &band = page->Bands[size_t(b)];
        const QString name = band.Name.isEmpty() ? QStringLiteral("Band%1").arg(b + 1) : band.Name;
        TDesignNode *bandNode = FSurface->AddChild(name, QRect(ToPixels(page->MarginLeft), BandTop(b), bandWidth, ToPixels(band.Height)));
        // Object index -1 marks a band's own node; the lookups tell bands from objects by this
        // sign.
        FRefs[bandNode] = {b, -1};
        for (int o = 0; o < int(band.Objects.size()); ++o) {
            const TReportObject &object = band.Objects[size_t(o)];
            // Lines may be flat; the designer gives them two pixels to be taken hold of.
            const QRect rect(ToPixels(object.Left), ToPixels(object.Top), std::max(2, ToPixels(DesignWidth(object))),
                             std::max(2, ToPixels(object.Height)));
            TDesignNode *node = bandNode->AddChild(object.Name, rect, false);
            FRefs[node] = {b, o};
        }
    }
    // The outer loop follows the former selection, so nodes are added again in their old order;
    // Properties and SetProperty work on the first one. A place that no longer exists is simply
    // not selected.
    for (const TNodeRef &ref : selected)
        for (const auto &[node, known] : FRefs)
            if (known.Band == ref.Band && known.Object == ref.Object)
                FHook->AddSelection(const_cast<IDesignControl *>(node));
    FHook->UpdateGrabHandles();
    if (OnChanged)
        OnChanged();
}

// For an object's node this returns the band that holds it, so a caller that must tell the two
// apart asks ObjectOf first. The index is used without a range check and relies on FRefs matching
// the current page.
TReportBand *TReportDesignerController::BandOf(const IDesignControl *node) const
{
    const auto it = FRefs.find(node);
    if (it == FRefs.end() || !Page())
        return nullptr;
    return const_cast<TReportBand *>(&Page()->Bands[size_t(it->second.Band)]);
}

// Null for a band's node and for nodes not in FRefs, such as the surface. The pointer goes into
// the band's object list and ends with the next insertion, removal or Undo.
TReportObject *TReportDesignerController::ObjectOf(const IDesignControl *node) const
{
    const auto it = FRefs.find(node);
    if (it == FRefs.end() || it->second.Object < 0)
        return nullptr;
    return &BandOf(node)->Objects[size_t(it->second.Object)];
}

// Bands are skipped even when their name matches. FRefs is keyed by node pointer, so with
// duplicate names the object found need not be the first in the template.
IDesignControl *TReportDesignerController::NodeOfObject(const QString &name) const
{
    for (const auto &[node, ref] : FRefs)
        if (ref.Object >= 0 && node->ControlName() == name)
            return const_cast<IDesignControl *>(node);
    return nullptr;
}

IDesignControl *TReportDesignerController::NodeOfBand(int band) const
{
    for (const auto &[node, ref] : FRefs)
        if (ref.Object < 0 && ref.Band == band)
            return const_cast<IDesignControl *>(node);
    return nullptr;
}

// Compares each node with the pixels its model value would give and writes back the differences.
// At 4 pixels per millimetre, a Left of 10.1 mm shows at 40: a node still at 40 leaves 10.1 alone,
// and one moved to 44 writes 11. Calling it again without further moves changes nothing in these
// positions.
void TReportDesignerController::ReadBack()
{
    // Only what the designer moved or sized is written: an untouched object keeps its exact millimetres.
    const TReportPage *page = Page();
    if (!page)
        return;
    for (const auto &[node, ref] : FRefs) {
        const QRect now = node->Bounds();
        if (ref.Object < 0) {
            TReportBand &band = *BandOf(node);
            const int built = ToPixels(band.Height);
            if (now.height() != built)
                band.Height = ToMm(now.height());
            continue;
        }
        TReportObject &object = *ObjectOf(node);
        if (now.left() != ToPixels(object.Left))
            object.Left = ToMm(now.left());
        if (now.top() != ToPixels(object.Top))
            object.Top = ToMm(now.top());
        // The comparison repeats Rebuild's two-pixel minimum, so a flat line keeps its height of 0
        // although its node is 2 pixels high. A barcode's new width goes to Tag in whole
        // millimetres: 130 pixels at 4 per millimetre are 32.5 and become 33. The minimum of 1
        // matters because DesignWidth takes 0 as no fitted width.
        if (now.width() != std::max(2, ToPixels(DesignWidth(object)))) {
            if (object.Kind == TReportObjectKind::Barcode)
                object.Tag = std::max(1, int(std::lround(ToMm(now.width()))));
            else
                object.Width = ToMm(now.width());
        }
        if (now.height() != std::max(2, ToPixels(object.Height)))
            object.Height = ToMm(now.height());
    }
}

// Keeps the template's text as it was before the gesture. A call inside an open step does nothing,
// so the first snapshot stands and nested edits fall into the same undo entry.
void TReportDesignerController::BeginStep()
{
    if (FInStep)
        return;
    FInStep = true;
    FStepStart = FTemplate.ToJsonText();
}

// Closes the step: takes in the node geometry, removes the objects FreeControl noted, records an
// undo entry if the template changed, and rebuilds. Without an open step it does nothing.
void TReportDesignerController::EndStep()
{
    if (!FInStep)
        return;
    FInStep = false;
    // This comes before the removal, while the indexes in FRefs still fit the object lists.
    ReadBack();
    if (!FDoomed.empty()) {
        // From the last index down, so the earlier ones still name their objects.
        std::sort(FDoomed.begin(), FDoomed.end(), [](const TNodeRef &a, const TNodeRef &b) {
            return a.Band != b.Band ? a.Band > b.Band : a.Object > b.Object;
        });
        for (const TNodeRef &ref : FDoomed) {
            auto &objects = Page()->Bands[size_t(ref.Band)].Objects;
            objects.erase(objects.begin() + ref.Object);
        }
        FDoomed.clear();
        // Rebuild selects again by place, and a removed object's place may now belong to the next
        // one; clearing the selection keeps that neighbour from being selected.
        FHook->ClearSelection();
    }
    // Comparing the whole text means a click that only selects, or a drag back to the starting
    // point, leaves no undo entry and does not mark the template as modified.
    if (FTemplate.ToJsonText() != FStepStart) {
        FUndo.push_back(FStepStart);
        FModified = true;
    }
    FStepStart.clear();
    // The bands stack again (a band is sized, never moved) and every node follows the model.
    Rebuild();
}

// Reports a change without rebuilding, so the nodes the hook is working with stay alive during a
// drag.
void TReportDesignerController::Touch()
{
    if (OnChanged)
        OnChanged();
}

// Opens a step that stays open until MouseUp, so a drag with many moves is undone at once.
bool TReportDesignerController::MouseDown(IDesignControl *node, Qt::KeyboardModifiers shift, const QPoint &local)
{
    BeginStep();
    const bool consumed = FHook->DesignMouseDown(node, shift, local);
    Touch();
    return consumed;
}

void TReportDesignerController::MouseMove(IDesignControl *node, Qt::KeyboardModifiers shift, const QPoint &screen)
{
    FHook->DesignMouseMove(node, shift, screen);
    // Outside a step the move is only passed to the hook. Inside one the model follows the nodes
    // on each move, so Properties and DesignPage show the current geometry.
    if (FInStep) {
        ReadBack();
        Touch();
    }
}

void TReportDesignerController::MouseUp(IDesignControl *node, const QPoint &screen)
{
    // The hook goes first because it may call AddDrawn, which still needs the kind in FAdding. The
    // kind is dropped afterwards if the hook is no longer in adding mode, and the step ends last
    // so that it includes the new object.
    FHook->DesignMouseUp(node, screen);
    if (!FHook->AddControl())
        FAdding = TAddKind::None;
    EndStep();
}

void TReportDesignerController::DoubleClick(IDesignControl *node)
{
    FHook->DesignDblClick(node);
}

// One key press is a whole step, so each press that changes the template can be undone separately.
bool TReportDesignerController::KeyDown(int key, Qt::KeyboardModifiers shift)
{
    BeginStep();
    const bool consumed = FHook->DesignKeyDown(key, shift);
    EndStep();
    return consumed;
}

void TReportDesignerController::HandleDown(TGrabHandle *handle, const QPoint &screen)
{
    BeginStep();
    FHook->HandleMouseDown(handle, screen);
}

void TReportDesignerController::HandleMove(TGrabHandle *handle, const QPoint &screen)
{
    FHook->HandleMouseMove(handle, screen);
    ReadBack();
    Touch();
}

void TReportDesignerController::HandleUp(TGrabHandle *handle)
{
    FHook->HandleMouseUp(handle);
    EndStep();
}

bool TReportDesignerController::SelectObject(const QString &name)
{
    IDesignControl *node = NodeOfObject(name);
    if (!node)
        return false;
    // Focusing changes the selection but not the template, so no step is opened.
    FHook->SetFoucs(node);
    Touch();
    return true;
}

void TReportDesignerController::SelectBand(int band)
{
    if (IDesignControl *node = NodeOfBand(band)) {
        FHook->SetFoucs(node);
        Touch();
    }
}

void TReportDesignerController::FreeControl(IDesignControl *control)
{
    // The Delete key: the object leaves its band at the step's end, when the nodes no longer point into
    // the band (a band stays; it is sized, not deleted).
    if (const auto it = FRefs.find(control); it != FRefs.end() && it->second.Object >= 0)
        FDoomed.push_back(it->second);
}

void TReportDesignerController::Repaint()
{
    Touch();
}

void TReportDesignerController::HandlesChanged() {}

// Nothing is painted here: the new rectangle is kept in FBandRect and OnChanged tells the view.
// The old rectangle is not needed for that.
void TReportDesignerController::DrawFocusRect(const QRect &, const QRect &newRect)
{
    FBandRect = newRect;
    Touch();
}

// Arms the next drag to draw an object of this kind; None disarms it. FAdding and the hook's flag
// are set together because the hook knows that something is added, but not what.
void TReportDesignerController::BeginAdd(TAddKind kind)
{
    FAdding = kind;
    FHook->SetAddControl(kind != TAddKind::None);
}

// Receives the rectangle from the hook relative to parent, finds the band it belongs to and passes
// it on in millimetres relative to that band.
void TReportDesignerController::AddDrawn(IDesignControl *parent, const QRect &rect)
{
    // The kind is taken and cleared at once, so one BeginAdd gives at most one object, even when
    // the drawing is then rejected.
    const TAddKind kind = FAdding;
    FAdding = TAddKind::None;
    if (kind == TAddKind::None || !Page())
        return;
    int band = -1;
    QRect inBand = rect;
    if (const auto it = FRefs.find(parent); it != FRefs.end()) {
        band = it->second.Band;
        // A rectangle drawn on an object is relative to that object; adding the object's corner
        // makes it relative to the band. One drawn on the band itself already is.
        if (it->second.Object >= 0)
            inBand.translate(parent->Bounds().topLeft());
    } else {
        // Drawn on the page: the band under the rectangle's top takes it.
        for (int b = 0; b < int(Page()->Bands.size()); ++b)
            if (rect.top() >= BandTop(b))
                band = b;
        // The loop keeps the last band that starts at or above the rectangle, so drawing below the
        // last band goes to that band. Drawing above the first band finds none and adds nothing.
        if (band < 0)
            return;
        inBand.translate(-ToPixels(Page()->MarginLeft), -BandTop(band));
    }
    AddObject(kind, band, QRectF(ToMm(inBand.left()), ToMm(inBand.top()), ToMm(inBand.width()), ToMm(inBand.height())));
}

bool TReportDesignerController::NameUsed(const QString &name) const
{
    for (const TReportPage &page : FTemplate.Pages)
        for (const TReportBand &band : page.Bands) {
            if (band.Name == name)
                return true;
            for (const TReportObject &object : band.Objects)
                if (object.Name == name)
                    return true;
        }
    return false;
}

// Tries 1, 2, 3 and so on until the name is free among the bands and objects of all pages. With
// "Memo1" and "Memo3" taken the result is "Memo2", so gaps are filled.
QString TReportDesignerController::NewName(const QString &prefix) const
{
    for (int n = 1;; ++n)
        if (!NameUsed(prefix + QString::number(n)))
            return prefix + QString::number(n);
}

// Adds an object at a place given in millimetres relative to the band, selects it and returns its
// name, or an empty string when page, band or kind does not fit. A rectangle too small to be meant
// as a size, as after a plain click, gets the default size of its kind.
QString TReportDesignerController::AddObject(TAddKind kind, int band, const QRectF &mm)
{
    TReportPage *page = Page();
    if (!page || band < 0 || band >= int(page->Bands.size()) || kind == TAddKind::None)
        return QString();
    // Called on its own, the method opens and closes its own step. During a drawing gesture the
    // step belongs to MouseUp, so it only rebuilds and leaves the undo entry to that step.
    const bool ownStep = !FInStep;
    BeginStep();
    ReadBack();
    TReportObject object;
    object.Name = NewName(QString::fromLatin1(KindPrefix(kind)));
    QSizeF size = mm.size();
    switch (kind) {
    case TAddKind::Text:
        object.Kind = TReportObjectKind::Text;
        object.Text = object.Name;
        if (size.width() < 2 || size.height() < 2)
            size = {30, 5};
        break;
    case TAddKind::Picture:
        object.Kind = TReportObjectKind::Picture;
        if (size.width() < 2 || size.height() < 2)
            size = {20, 20};
        break;
    case TAddKind::Barcode:
        object.Kind = TReportObjectKind::Barcode;
        if (size.width() < 2 || size.height() < 2)
            size = {40, 10};
        // Tag is what DesignWidth reads first, so the barcode appears at the drawn width, rounded
        // to whole millimetres.
        object.Tag = std::max(1, int(std::lround(size.width())));
        break;
    case TAddKind::Line:
        object.Kind = TReportObjectKind::Line;
        // Both sides must be small here, unlike for the other kinds, because a straight line has
        // one side near 0. A drag of 40 by 0 mm is kept, while 1 by 1 mm becomes 30 by 0.
        if (size.width() < 2 && size.height() < 2)
            size = {30, 0};
        break;
    case TAddKind::Rect:
        object.Kind = TReportObjectKind::Rect;
        if (size.width() < 2 || size.height() < 2)
            size = {30, 10};
        break;
    case TAddKind::None:
        break;
    }
    // A start left of or above the band is moved to its edge; the size is not reduced for it.
    object.Left = std::max(0.0, mm.left());
    object.Top = std::max(0.0, mm.top());
    object.Width = size.width();
    object.Height = size.height();
    page->Bands[size_t(band)].Objects.push_back(object);
    const QString name = object.Name;
    if (ownStep)
        EndStep();
    else
        Rebuild();
    // The nodes have just been made again, so the new object is found by name, which NewName has
    // made unique.
    SelectObject(name);
    return name;
}

// Goes through the Delete key so that the command and the key share one path: the hook,
// FreeControl and the removal in EndStep.
void TReportDesignerController::DeleteSelection()
{
    KeyDown(Qt::Key_Delete, Qt::NoModifier);
}

// Code -2 puts the selected objects first in their band, under the others; any other code puts
// them last, on top. Both groups keep their inner order: with B and D selected in A B C D, -2
// gives B D A C and another code A C B D. Objects do not change bands.
void TReportDesignerController::ZOrder(int code)
{
    BeginStep();
    ReadBack();
    QStringList names;
    for (int i = 0; i < FHook->ControlCount(); ++i)
        if (const TReportObject *object = ObjectOf(FHook->GetControls(i)))
            names << object->Name;
    for (TReportBand &band : Page()->Bands) {
        std::vector<TReportObject> moved, rest;
        for (TReportObject &object : band.Objects)
            (names.contains(object.Name) ? moved : rest).push_back(object);
        if (moved.empty())
            continue;
        band.Objects.clear();
        // Later objects print over earlier ones.
        for (auto &o : code == -2 ? moved : rest)
            band.Objects.push_back(o);
        for (auto &o : code == -2 ? rest : moved)
            band.Objects.push_back(o);
    }
    EndStep();
}

// Lists the properties of the first selected object or band, or of the page when nothing is
// selected. The first value of an entry is the key SetProperty understands, so a key added here
// needs a branch there.
QList<TReportDesignerProperty> TReportDesignerController::Properties() const
{
    QList<TReportDesignerProperty> list;
    const TReportPage *page = Page();
    if (!page)
        return list;
    const IDesignControl *selected = FHook->ControlCount() > 0 ? FHook->GetControls(0) : nullptr;
    if (const TReportObject *o = selected ? ObjectOf(selected) : nullptr) {
        list << TReportDesignerProperty{QStringLiteral("name"), QStringLiteral("名称"), o->Name}
             << TReportDesignerProperty{QStringLiteral("left"), QStringLiteral("左(mm)"), MmText(o->Left)}
             << TReportDesignerProperty{QStringLiteral("top"), QStringLiteral("上(mm)"), MmText(o->Top)}
             << TReportDesignerProperty{QStringLiteral("width"), QStringLiteral("宽(mm)"), MmText(o->Width)}
             << TReportDesignerProperty{QStringLiteral("height"), QStringLiteral("高(mm)"), MmText(o->Height)};
        switch (o->Kind) {
        case TReportObjectKind::Text:
            list << TReportDesignerProperty{QStringLiteral("text"), QStringLiteral("文本"), o->Text}
                 << TReportDesignerProperty{QStringLiteral("fontFamily"), QStringLiteral("字体"), o->Font.Family}
                 << TReportDesignerProperty{QStringLiteral("fontSize"), QStringLiteral("字号"), MmText(o->Font.Size)}
                 << TReportDesignerProperty{QStringLiteral("bold"), QStringLiteral("粗体"), o->Font.Bold ? QStringLiteral("是") : QStringLiteral("否")}
                 << TReportDesignerProperty{QStringLiteral("align"), QStringLiteral("对齐"), o->Align}
                 << TReportDesignerProperty{QStringLiteral("frame"), QStringLiteral("边框"), o->Frame ? QStringLiteral("是") : QStringLiteral("否")};
            break;
        case TReportObjectKind::Barcode:
            list << TReportDesignerProperty{QStringLiteral("data"), QStringLiteral("条码内容"), o->Data}
                 << TReportDesignerProperty{QStringLiteral("symbology"), QStringLiteral("码制"), o->Symbology}
                 << TReportDesignerProperty{QStringLiteral("fitWidth"), QStringLiteral("条码宽度(mm)"), QString::number(o->Tag)}
                 << TReportDesignerProperty{QStringLiteral("showText"), QStringLiteral("显示文字"), o->ShowText ? QStringLiteral("是") : QStringLiteral("否")};
            break;
        case TReportObjectKind::Picture:
            list << TReportDesignerProperty{QStringLiteral("source"), QStringLiteral("图片来源"), o->Source};
            break;
        case TReportObjectKind::Line:
        case TReportObjectKind::Rect:
            list << TReportDesignerProperty{QStringLiteral("penWidth"), QStringLiteral("线宽(mm)"), MmText(o->PenWidth)};
            break;
        }
        list << TReportDesignerProperty{QStringLiteral("visible"), QStringLiteral("显示条件"), o->Visible};
        return list;
    }
    if (const TReportBand *band = selected ? BandOf(selected) : nullptr) {
        list << TReportDesignerProperty{QStringLiteral("name"), QStringLiteral("名称"), band->Name}
             << TReportDesignerProperty{QStringLiteral("kind"), QStringLiteral("区域"), ReportBandKindName(band->Kind)}
             << TReportDesignerProperty{QStringLiteral("bandHeight"), QStringLiteral("高(mm)"), MmText(band->Height)}
             << TReportDesignerProperty{QStringLiteral("dataset"), QStringLiteral("数据集"), band->DataSet};
        return list;
    }
    // These are the page's stored values; Rebuild takes the surface size from PaperWidth() and
    // PaperHeight() instead.
    list << TReportDesignerProperty{QStringLiteral("pageWidth"), QStringLiteral("纸宽(mm)"), MmText(page->Width)}
         << TReportDesignerProperty{QStringLiteral("pageHeight"), QStringLiteral("纸高(mm)"), MmText(page->Height)}
         << TReportDesignerProperty{QStringLiteral("background"), QStringLiteral("底图"), page->Background};
    return list;
}

// Changes one property of the first selected object or band, or of the page. False means an
// unknown key or a refused value, and the property then keeps its old value. True means the key
// was accepted, even if the value was the same.
bool TReportDesignerController::SetProperty(const QString &key, const QString &value)
{
    TReportPage *page = Page();
    if (!page)
        return false;
    const auto refuse = [this](const QString &text) {
        if (FHost.Inform)
            FHost.Inform(text);
        return false;
    };
    bool numberOk = true;
    const double number = value.trimmed().toDouble(&numberOk);
    const auto needNumber = [&](double least) { return numberOk && number >= least; };
    const auto yes = [&value] { return value == QStringLiteral("是") || value == QStringLiteral("true") || value == QStringLiteral("1"); };

    // Node moves are taken in before the snapshot, so they are not lost in the final Rebuild and
    // do not count as part of this change.
    ReadBack();
    IDesignControl *selected = FHook->ControlCount() > 0 ? FHook->GetControls(0) : nullptr;
    TReportObject *o = selected ? ObjectOf(selected) : nullptr;
    // BandOf also answers for an object's node, so the band is looked up only when no object is
    // selected.
    TReportBand *band = selected && !o ? BandOf(selected) : nullptr;
    const QByteArray before = FTemplate.ToJsonText();
    const bool geometry = key == QLatin1String("left") || key == QLatin1String("top") || key == QLatin1String("width") ||
                          key == QLatin1String("height") || key == QLatin1String("fontSize") || key == QLatin1String("penWidth") ||
                          key == QLatin1String("bandHeight") || key == QLatin1String("pageWidth") ||
                          key == QLatin1String("pageHeight") || key == QLatin1String("fitWidth");
    // Numeric keys are checked together before anything is assigned. Text that is not a number and
    // negative values are refused, 0 is allowed. A fitWidth under 0.5 rounds to 0, and DesignWidth
    // then uses Width.
    if (geometry && !needNumber(0))
        return refuse(QStringLiteral("“%1”不是有效的数值").arg(value));
    if (o) {
        if (key == QLatin1String("name")) {
            const QString name = value.trimmed();
            // Keeping the current name is allowed although NameUsed finds it, since it finds the
            // object itself.
            if (name.isEmpty() || (name != o->Name && NameUsed(name)))
                return refuse(QStringLiteral("名称“%1”已被使用").arg(name));
            o->Name = name;
        } else if (key == QLatin1String("left")) o->Left = number;
        else if (key == QLatin1String("top")) o->Top = number;
        else if (key == QLatin1String("width")) o->Width = number;
        else if (key == QLatin1String("height")) o->Height = number;
        else if (key == QLatin1String("text")) o->Text = value;
        else if (key == QLatin1String("fontFamily")) o->Font.Family = value.trimmed();
        else if (key == QLatin1String("fontSize")) o->Font.Size = number;
        else if (key == QLatin1String("bold")) o->Font.Bold = yes();
        else if (key == QLatin1String("align")) {
            if (value != QLatin1String("left") && value != QLatin1String("center") && value != QLatin1String("right"))
                return refuse(QStringLiteral("对齐方式只能是 left、center 或 right"));
            o->Align = value;
        } else if (key == QLatin1String("frame")) o->Frame = yes();
        else if (key == QLatin1String("data")) o->Data = value;
        else if (key == QLatin1String("symbology")) {
            if (value != QLatin1String("code128") && value != QLatin1String("qr"))
                return refuse(QStringLiteral("码制只能是 code128 或 qr"));
            o->Symbology = value;
        } else if (key == QLatin1String("fitWidth")) o->Tag = int(std::lround(number));
        else if (key == QLatin1String("showText")) o->ShowText = yes();
        else if (key == QLatin1String("source")) o->Source = value;
        else if (key == QLatin1String("penWidth")) o->PenWidth = number;
        else if (key == QLatin1String("visible")) o->Visible = value;
        else return false;
    } else if (band) {
        if (key == QLatin1String("name")) band->Name = value.trimmed();
        else if (key == QLatin1String("bandHeight")) band->Height = number;
        else if (key == QLatin1String("dataset")) band->DataSet = value.trimmed();
        else return false;
    } else {
        if (key == QLatin1String("pageWidth")) page->Width = number;
        else if (key == QLatin1String("pageHeight")) page->Height = number;
        else if (key == QLatin1String("background")) {
            // An empty name is allowed: LoadBackground then looks for the picture named after the
            // template.
            if (!value.isEmpty() && !IsPlainFileName(value))
                return refuse(QStringLiteral("底图只能是模板文件夹中的文件名"));
            page->Background = value;
            LoadBackground();
        } else return false;
    }
    // An unchanged template gets no undo entry, so Undo has no steps without effect.
    if (FTemplate.ToJsonText() != before) {
        FUndo.push_back(before);
        FModified = true;
    }
    Rebuild();
    return true;
}

// Text objects get the text appended, while barcodes and pictures have their expression replaced.
// Inserting "[Orders.No]" after "No: " gives "No: [Orders.No]". It runs through SetProperty and so
// can be undone; lines, shapes and bands return false.
bool TReportDesignerController::InsertIntoSelection(const QString &text)
{
    const IDesignControl *selected = FHook->ControlCount() > 0 ? FHook->GetControls(0) : nullptr;
    TReportObject *o = selected ? ObjectOf(selected) : nullptr;
    if (!o)
        return false;
    if (o->Kind == TReportObjectKind::Text)
        return SetProperty(QStringLiteral("text"), o->Text + text);
    if (o->Kind == TReportObjectKind::Barcode)
        return SetProperty(QStringLiteral("data"), text);
    if (o->Kind == TReportObjectKind::Picture)
        return SetProperty(QStringLiteral("source"), text);
    return false;
}

// Goes back to the newest snapshot, which holds the whole template as it was before that change.
// There is no redo: the state being left is not kept.
void TReportDesignerController::Undo()
{
    if (FUndo.empty())
        return;
    FTemplate = TReportTemplate::FromJsonText(FUndo.back(), FFileName);
    FUndo.pop_back();
    FModified = true;
    // The snapshot may have fewer pages than the template it replaces, so an index past the end
    // returns to the first page.
    if (FPage >= int(FTemplate.Pages.size()))
        FPage = 0;
    // Rebuild would select again by place, and in the restored template the same place may hold
    // another object.
    FHook->ClearSelection();
    Rebuild();
}

// Builds the tree of data sets, variables and functions. The second value of an insertable entry
// is its bracketed expression, such as "[Orders.No]" for field "No" of data set "Orders".
QList<TReportDesignerTreeItem> TReportDesignerController::Tree()
{
    QList<TReportDesignerTreeItem> tree;
    TReportEngine engine;
    std::shared_ptr<void> holder;
    // Real data is optional here. When the host cannot prepare it, the failure is logged and the
    // tree is still built from what the template declares and from the function catalogue.
    if (FHost.Prepare) {
        try {
            holder = FHost.Prepare(engine, FTemplate);
        } catch (const std::exception &e) {
            TLog::Warning(DesignerTag, QStringLiteral("读取设计数据失败：%1").arg(QString::fromUtf8(e.what())));
        }
    }
    TReportDesignerTreeItem dataSets{QStringLiteral("数据集"), QString(), QString(), {}};
    QStringList names = engine.DataSetNames();
    // Names the template declares but the engine does not know are added after the engine's own,
    // without duplicates; such a set appears without fields if the engine has no data for it.
    for (const QString &name : FTemplate.DataSets)
        if (!names.contains(name))
            names << name;
    for (const QString &name : names) {
        TReportDesignerTreeItem set{name, QString(), QString(), {}};
        if (const IReportDataSetPtr data = engine.DataSet(name))
            for (const QString &field : data->FieldNames())
                set.Children << TReportDesignerTreeItem{field, u'[' + name + u'.' + field + u']', QString(), {}};
        dataSets.Children << set;
    }
    tree << dataSets;
    TReportDesignerTreeItem variables{QStringLiteral("变量"), QString(), QString(), {}};
    QStringList variableNames = engine.VariableNames();
    for (const auto &variable : FTemplate.Variables)
        if (!variableNames.contains(variable.first))
            variableNames << variable.first;
    for (const QString &name : variableNames)
        variables.Children << TReportDesignerTreeItem{name, u'[' + name + u']', QString(), {}};
    tree << variables;
    TReportDesignerTreeItem functions{QStringLiteral("函数"), QString(), QString(), {}};
    const TReportFunctions &catalogue = engine.Functions();
    // Functions are grouped by one pass over the catalogue per category. A function "Sum" with
    // parameters "a" and "b" is inserted as "[Sum(a, b)]", and the names stand as placeholders to
    // be replaced.
    for (const QString &category : catalogue.Categories()) {
        TReportDesignerTreeItem group{category.isEmpty() ? QStringLiteral("其它") : category, QString(), QString(), {}};
        for (const TReportFunctionDecl &decl : catalogue.Functions()) {
            if (decl.Category != category)
                continue;
            QStringList params;
            for (const TReportFunctionParam &param : decl.Params)
                params << param.Name;
            group.Children << TReportDesignerTreeItem{decl.Name, u'[' + decl.Name + u'(' + params.join(QStringLiteral(", ")) + QStringLiteral(")]"),
                                                      decl.Description + u'\n' + decl.Declaration, {}};
        }
        functions.Children << group;
    }
    tree << functions;
    return tree;
}

// Previews the model as it stands, saved or not. Without both host callbacks it returns false
// silently; an EShopException from either one is shown through Inform.
bool TReportDesignerController::Preview()
{
    ReadBack();
    if (!FHost.Prepare || !FHost.ShowPreview)
        return false;
    TReportEngine engine;
    try {
        // The holder stays in scope until ShowPreview returns, so what the host prepared for the
        // engine lives as long as the call.
        const std::shared_ptr<void> holder = FHost.Prepare(engine, FTemplate);
        FHost.ShowPreview(engine);
    } catch (const EShopException &e) {
        if (FHost.Inform)
            FHost.Inform(e.Message());
        return false;
    }
    return true;
}

// Turns the current page into drawable items without data: texts show their expression, barcodes a
// sample and pictures a placeholder. It reads the model and not the nodes, so moves must have gone
// through ReadBack to be seen. Items keep the template's order, in which later objects cover
// earlier ones.
TPreparedPage TReportDesignerController::DesignPage() const
{
    TPreparedPage prepared;
    const TReportPage *page = Page();
    if (!page)
        return prepared;
    prepared.Width = page->PaperWidth();
    prepared.Height = page->PaperHeight();
    static const QImage placeholder = PicturePlaceholder();
    double top = page->MarginTop;
    for (const TReportBand &band : page->Bands) {
        for (const TReportObject &o : band.Objects) {
            TPreparedItem item = PreparedItemOf(o, QRectF(page->MarginLeft + o.Left, top + o.Top, DesignWidth(o), o.Height), o.Text);
            switch (o.Kind) {
            case TReportObjectKind::Barcode:
                item.Barcode = SampleBarcode(o);
                if (!item.Barcode)
                    continue;
                // Scales the sample to the item's width: a barcode 20 mm wide at zoom 1 in a 40 mm
                // rectangle gets zoom 2. The minimum of 0.1 prevents a division by zero.
                item.Zoom = item.Rect.width() / std::max(0.1, item.Barcode->WidthMm(1));
                item.ShowText = o.ShowText && !item.Barcode->IsTwoDimensional();
                break;
            case TReportObjectKind::Picture:
                item.Image = placeholder;
                item.Stretch = QStringLiteral("stretch");
                break;
            default:
                break;
            }
            prepared.Items.push_back(std::move(item));
        }
        // Heights are added up in millimetres without rounding, in the same order as in BandTop,
        // so items lie where their band's node starts, to within a pixel's rounding.
        top += band.Height;
    }
    return prepared;
}
