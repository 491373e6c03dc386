// grid_layout.h — the grid layouts a user saves: frozen columns, font sizes, sort marks and the columns'
// order, widths and visibility, kept in the local settings document under "gridLayout." + form (class
// name without its leading "T") + "." + grid (its registered alias, else its object name). A grid takes
// part through IGridLayoutTarget; TTableViewLayout is the binding of a plain QTableView.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTableView;
class QWidget;
class TLegacyGridLayouts;
class TLocalSettings;

class IGridLayoutTarget {
public:
    struct TColumn {
        int Id = -1;         // the column's id, stable across program versions
        QString Field;       // the field it shows
        int Index = 0;       // its position on screen
        int Width = 0;       // pixels
        bool Visible = true;
    };
    struct TSortMark {
        int Id = -1;
        bool Desc = false;
    };
    struct TFontSizes {
        int Content = 0;
        int Footer = 0;
        int Title = 0;
    };

    virtual ~IGridLayoutTarget() = default;

    // The grid itself: aliases and the restored mark belong to it.
    virtual QObject *GridObject() const = 0;
    // Class name of the window that holds the grid ("TfrmMain").
    virtual QString FormClassName() const = 0;
    virtual QString GridName() const { return GridObject()->objectName(); }
    // A layout is applied only to a grid whose rows are open.
    virtual bool DataSetOpen() const = 0;

    // The columns in the grid's design order (the order ids and counts refer to).
    virtual QList<TColumn> Columns() const = 0;
    virtual void BeginColumnUpdate() {}
    virtual void EndColumnUpdate() {}
    // Moves the column with id to position index and sets its width and visibility.
    virtual void ApplyColumn(int id, int index, int width, bool visible) = 0;

    virtual int FrozenCols() const = 0;
    virtual void SetFrozenCols(int count) = 0;
    virtual TFontSizes FontSizes() const = 0;
    virtual void SetFontSizes(const TFontSizes &sizes) = 0;

    // Grids that mark sorting themselves keep their sort marks in the layout.
    virtual bool HasSortMarking() const { return false; }
    virtual QList<TSortMark> SortMarks() const { return {}; }
    // Sets the marks in order and sorts by them.
    virtual void ApplySortMarks(const QList<TSortMark> &marks) { Q_UNUSED(marks); }
};

// The layout service of the main window, one per process.
class TGridLayoutStore {
public:
    static inline const QString SavedText = QStringLiteral("当前选择的表格布局已保存");

    explicit TGridLayoutStore(TLocalSettings &settings);
    ~TGridLayoutStore();

    static TGridLayoutStore *Current();
    static void SetCurrent(TGridLayoutStore *store);

    TLocalSettings &Settings() const { return FSettings; }

    // Grids of different windows that show the same data share a layout under one alias.
    void RegisterGridAlias(const IGridLayoutTarget &grid, const QString &alias);
    // "gridLayout." + form without its leading "T"s + "." + (alias or grid name).
    QString LayoutKey(const IGridLayoutTarget &grid) const;

    // Applies the stored layout: only to a grid whose rows are open; once unless force; the columns only
    // when the stored record has as many columns as the grid (frozen columns, fonts and sorting in any
    // case). False when nothing was applied.
    bool RestoreGridLayout(IGridLayoutTarget &grid, bool force);
    // Stores the grid's layout, asks for a settings save (debounced) and shows SavedText.
    void SaveGridLayout(const IGridLayoutTarget &grid);
    // Deletes the grid's record, when there is one, and asks for a settings save.
    void ClearGridLayout(const IGridLayoutTarget &grid);
    // True once a layout was restored on the grid (a later automatic restore leaves it alone).
    static bool LayoutRestored(const IGridLayoutTarget &grid);

    // Every grid below root (its TTableViewLayout bindings and any other target objects) restored
    // without force: what happens when a window becomes active.
    int RestoreGridsOf(QWidget *root);
    // Restores the grids of each window that becomes the active one.
    void WatchActiveWindows();

    // Reads the older layout files once (start-up); the windows apply their sections from memory.
    void LoadLegacyLayouts(const QString &mainFile, const QString &otherFile);
    TLegacyGridLayouts *MainIniLayouts() const { return FMainIni.get(); }
    TLegacyGridLayouts *OtherIniLayouts() const { return FOtherIni.get(); }

    // Shows SavedText; a message box by default (logged where there is no screen).
    std::function<void(const QString &text)> ShowMessage;

private:
    TLocalSettings &FSettings;
    std::unique_ptr<TLegacyGridLayouts> FMainIni;
    std::unique_ptr<TLegacyGridLayouts> FOtherIni;
    QPointer<QWidget> FLastActive;
    QMetaObject::Connection FWatch;
};

// The layout binding of a QTableView: ids are the model's columns, fields the header's field names
// (GridFieldRole, else the display text), the font sizes those of the cells and the title row. It is a
// child of the view, so a window's grids are found by their bindings.
class TTableViewLayout : public QObject, public IGridLayoutTarget {
    Q_OBJECT
public:
    static constexpr int GridFieldRole = Qt::UserRole + 0x4C;

    // formClassName: the holding window's class name; empty takes the top-level window's class name.
    explicit TTableViewLayout(QTableView *view, const QString &formClassName = QString());

    QTableView *View() const { return FView; }

    QObject *GridObject() const override;
    QString FormClassName() const override;
    bool DataSetOpen() const override;
    QList<TColumn> Columns() const override;
    void ApplyColumn(int id, int index, int width, bool visible) override;
    int FrozenCols() const override { return FFrozenCols; }
    void SetFrozenCols(int count) override { FFrozenCols = count; }
    TFontSizes FontSizes() const override;
    void SetFontSizes(const TFontSizes &sizes) override;
    bool HasSortMarking() const override;
    QList<TSortMark> SortMarks() const override;
    void ApplySortMarks(const QList<TSortMark> &marks) override;

private:
    QTableView *FView;  // the binding is its child
    QString FFormClassName;
    int FFrozenCols = 0;
    int FFooterFontSize = 0;
};

// The older layout files "Ini/MainDbgridLayout.ini" and "Ini/OtherDbgridLayout.ini": one section per grid,
// one key per field with "position,width,visible". They are read once at start; a layout in the settings
// document, restored later, wins over them.
class TLegacyGridLayouts {
public:
    static QString MainFileName();
    static QString OtherFileName();

    // Reads the whole file now; a missing file has no sections. Later changes of the file are not seen.
    explicit TLegacyGridLayouts(const QString &fileName);

    const QString &FileName() const { return FFileName; }
    bool HasSection(const QString &section) const { return FSections.contains(section.toLower()); }
    // The section's column order, widths and visibility on the grid, matched by field; false when the
    // section is absent.
    bool Apply(const QString &section, IGridLayoutTarget &grid) const;
    // Writes the grid's columns as the section (the save commands of grids kept in these files).
    bool Save(const QString &section, const IGridLayoutTarget &grid);
    bool Erase(const QString &section);
    int SectionCount() const { return int(FSections.size()); }

private:
    struct TEntry {
        QString Field;
        int Index = 0;
        int Width = 0;
        bool Visible = true;
    };
    QString FFileName;
    QHash<QString, QList<TEntry>> FSections;  // by lower-case section name
};
