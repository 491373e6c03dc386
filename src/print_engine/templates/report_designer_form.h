// report_designer_form.h — the report-template designer's window over TReportDesignerController: the
// page canvas (4 pixels per mm, the background picture under the page, the bands with their names, the
// objects as they are written, the grab handles), the toolbar (save, undo, preview, add an object, delete,
// to front and back), the tree of datasets, variables and user functions (a double click inserts into the
// selected object), the objects of the page by name, and the property panel of the selection.
#pragma once

#include "print_engine/templates/report_designer.h"

#include <QDialog>
#include <QPointer>

class QFormLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabBar;
class QTreeWidget;
class QWidget;

class TReportDesignCanvas;

class TfrmReportDesigner : public QDialog {
    Q_OBJECT
public:
    TfrmReportDesigner(const QString &fileName, TReportDesignerHost host, QWidget *parent = nullptr);
    ~TfrmReportDesigner() override;
    TReportDesignerController &Controller() { return FController; }
    QWidget *Canvas() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Refresh();
    void FillProperties();
    void FillObjects();
    void FillTree();

    TReportDesignerController FController;
    TReportDesignCanvas *FCanvas = nullptr;
    QScrollArea *FScroll = nullptr;
    QTabBar *FPages = nullptr;
    QTreeWidget *FTree = nullptr;
    QListWidget *FObjects = nullptr;
    QWidget *FPropertyPanel = nullptr;
    QFormLayout *FPropertyForm = nullptr;
    QStringList FPropertyKeys;
    QPushButton *FUndo = nullptr;
    QLabel *FStatus = nullptr;
    bool FFilling = false;
};

// Opens the designer over a template file modally (the file need not exist); tells the user when the file
// is of another format.
void ShowReportDesigner(const QString &fileName, TReportDesignerHost host, QWidget *parent = nullptr);
