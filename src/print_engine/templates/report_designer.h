// report_designer.h — the report-template designer's work without a screen: a template file opened in our
// own format, its page laid out at 4 pixels per mm with its bands stacked inside the margins and their
// objects on them, moved and sized with the run-time control designer (4 pixels = 1 mm), objects added
// (text, picture, barcode, line, rectangle) and deleted, the selection's properties read and written,
// every change undoable, the tree of datasets, variables and user functions (by category, with their
// descriptions) of the print data the template is designed against, the preview of that print data, and
// the save in place that keeps every member the engine does not understand. Nothing in a template is run.
#pragma once

#include "report/report_engine.h"
#include "ui/designer_hook.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

// What the designer needs of its opener: the live print data the template is designed against.
struct TReportDesignerHost {
    // Fills engine with the edited template and the design's datasets, variables and user functions,
    // prepared; the holder keeps what they read alive as long as the engine.
    std::function<std::shared_ptr<void>(TReportEngine &engine, const TReportTemplate &edited)> Prepare;
    // Shows what the engine prepared (the preview window).
    std::function<void(TReportEngine &engine)> ShowPreview;
    // A message to the user.
    std::function<void(const QString &text)> Inform;
};

// One entry of the tree: a dataset with its fields, a variable, or a function of a category.
struct TReportDesignerTreeItem {
    QString Text;         // shown
    QString Insert;       // what a double click puts into the selected text ("[订单.订单号]")
    QString Description;  // a function's description and declaration
    QList<TReportDesignerTreeItem> Children;
};

// A property of the selection as the panel shows it.
struct TReportDesignerProperty {
    QString Key;      // "left", "text", "data" …
    QString Caption;  // "左边距(mm)"
    QString Value;
};

class TReportDesignerController : private IDesignerHost {
public:
    static constexpr int PixelsPerMm = 4;
    enum class TAddKind { None, Text, Picture, Barcode, Line, Rect };

    explicit TReportDesignerController(TReportDesignerHost host = {});
    ~TReportDesignerController() override;

    // Opens a template file in our format; a missing file starts an empty report (one page, one data
    // band). Raises EShopException for content of another program, which is never run.
    void Open(const QString &fileName);
    QString FileName() const { return FFileName; }
    // Writes the template back to its file, with every member it was loaded with; false (after telling
    // why) when the file cannot be written.
    bool Save();
    bool Modified() const { return FModified; }
    const TReportTemplate &Template() const { return FTemplate; }
    QString Caption() const;

    // The page being designed and the surface of it (the run-time designer's root, in pixels).
    int PageIndex() const { return FPage; }
    void SetPageIndex(int index);
    TDesignNode &Surface() { return *FSurface; }
    TDesignerHook &Hook() { return *FHook; }
    // The background picture shown under the page (design only, never printed); null without one.
    const QImage &Background() const { return FBackground; }
    // The rubber band being drawn, in screen coordinates (empty: none).
    QRect BandRect() const { return FBandRect; }
    // The page as it is designed (texts and expressions as written, barcodes of their sample), in mm.
    TPreparedPage DesignPage() const;
    // The band and object a surface node stands for (null when it is none).
    TReportBand *BandOf(const IDesignControl *node) const;
    TReportObject *ObjectOf(const IDesignControl *node) const;
    IDesignControl *NodeOfObject(const QString &name) const;
    IDesignControl *NodeOfBand(int band) const;

    // The surface's mouse and key messages, through the run-time designer; each change of the model
    // is one undo step. A press starts a step, its release ends it.
    bool MouseDown(IDesignControl *node, Qt::KeyboardModifiers shift, const QPoint &local);
    void MouseMove(IDesignControl *node, Qt::KeyboardModifiers shift, const QPoint &screen);
    void MouseUp(IDesignControl *node, const QPoint &screen);
    void DoubleClick(IDesignControl *node);
    bool KeyDown(int key, Qt::KeyboardModifiers shift);
    void HandleDown(TGrabHandle *handle, const QPoint &screen);
    void HandleMove(TGrabHandle *handle, const QPoint &screen);
    void HandleUp(TGrabHandle *handle);
    // Selects the object (by name) alone.
    bool SelectObject(const QString &name);
    void SelectBand(int band);

    // The next rectangle drawn on a band becomes an object of that kind.
    void BeginAdd(TAddKind kind);
    TAddKind Adding() const { return FAdding; }
    // Adds an object to a band at a rectangle in mm (the drawn rectangle, or a default place); the new
    // object is selected. Returns its name.
    QString AddObject(TAddKind kind, int band, const QRectF &mm);
    // Deletes the selected objects.
    void DeleteSelection();
    // Sends the selection to the back (-2) or brings it to the front (-1).
    void ZOrder(int code);

    // The properties of the first selected object, else of the selected band, else of the page.
    QList<TReportDesignerProperty> Properties() const;
    // Sets one; false (after telling why) for a value it cannot take.
    bool SetProperty(const QString &key, const QString &value);
    // Puts text into the selected text object at its end (a tree item's insert text).
    bool InsertIntoSelection(const QString &text);

    bool CanUndo() const { return !FUndo.empty(); }
    void Undo();

    // The datasets with their fields, the variables and the user functions by category.
    QList<TReportDesignerTreeItem> Tree();
    // The edited template prepared with the live print data and shown.
    bool Preview();

    // Called after the model or the selection changed (the window repaints and refills its panels).
    std::function<void()> OnChanged;

private:
    void FreeControl(IDesignControl *control) override;
    void Repaint() override;
    void HandlesChanged() override;
    void DrawFocusRect(const QRect &oldRect, const QRect &newRect) override;

    void Rebuild();
    void BeginStep();
    void EndStep();
    void Touch();
    void ReadBack();
    void LoadBackground();
    void AddDrawn(IDesignControl *parent, const QRect &rect);
    bool NameUsed(const QString &name) const;
    QString NewName(const QString &prefix) const;
    TReportPage *Page();
    const TReportPage *Page() const;
    int BandTop(int band) const;  // pixels from the page's top

    TReportDesignerHost FHost;
    QString FFileName;
    TReportTemplate FTemplate;
    int FPage = 0;
    bool FModified = false;
    std::unique_ptr<TDesignNode> FSurface;
    std::unique_ptr<TDesignerHook> FHook;
    struct TNodeRef {
        int Band = -1;
        int Object = -1;
    };
    std::map<const IDesignControl *, TNodeRef> FRefs;
    std::vector<QByteArray> FUndo;
    QByteArray FStepStart;
    bool FInStep = false;
    TAddKind FAdding = TAddKind::None;
    std::vector<TNodeRef> FDoomed;
    QImage FBackground;
    QRect FBandRect;
};
