/*
 * Runs the report template designer as a modal dialog around one controller that holds the
 * template, the selection and the undo steps. The canvas paints the controller's page and passes
 * mouse and key events to it, while buttons, tabs, the object list and the property edits call it
 * directly. Changes come back through OnChanged, which runs Refresh to bring the window in line
 * with the controller. FFilling marks the stretches where the window fills its own widgets, so
 * their signals are not taken for user input. The widgets must exist before OnChanged is set and
 * the template is opened.
 */
#include "print_engine/templates/report_designer_form.h"

#include "platform/model/shop_exception.h"
#include "ui/message_dialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// The page as the designer shows it; every mouse and key event goes to the controller.
class TReportDesignCanvas : public QWidget {
public:
    // Grey border in pixels around the page. Widget and page coordinates differ by exactly this
    // much, so painting, hit tests and SyncOrigin have to use the same value.
    static constexpr int Margin = 16;

    explicit TReportDesignCanvas(TReportDesignerController &controller, QWidget *parent = nullptr)
        : QWidget(parent), FController(controller)
    {
        setObjectName(QStringLiteral("DesignCanvas"));
        setFocusPolicy(Qt::StrongFocus);
        // Moves must arrive with no button held as well, or the cursor could not change over a
        // grab handle.
        setMouseTracking(true);
        // Qt fills the widget with the palette's Window colour before paintEvent, which gives the
        // grey around the white page.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(p);
    }

    // Refresh calls this after each change, since another page can have another size. A surface of
    // 840 by 1188 pixels gives a canvas of 872 by 1220, the margin counting on both sides; the
    // scroll area takes its range from that fixed size.
    void Fit()
    {
        const QRect page = FController.Surface().Bounds();
        setFixedSize(page.width() + 2 * Margin, page.height() + 2 * Margin);
        update();
    }

protected:
    // Paints from back to front: white page, background picture, band frames, report content,
    // faint object frames, grab handles, rubber band. Handles come after the content so that an
    // object cannot cover them.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect page = FController.Surface().Bounds().translated(Margin, Margin);
        painter.fillRect(page, Qt::white);
        if (!FController.Background().isNull())
            painter.drawImage(page, FController.Background());
        painter.save();
        painter.translate(Margin, Margin);
        // The bands: a dashed frame with the band's name in its corner.
        painter.setFont(QFont(font().family(), 8));
        for (IDesignControl *band : FController.Surface().ChildControls()) {
            const QRect r = band->Bounds();
            painter.setPen(QPen(QColor(0x99, 0x99, 0xCC), 1, Qt::DashLine));
            // A one-pixel pen draws a rectangle's right and bottom edges one pixel beyond its
            // size, so the frame is shrunk by one: a band 100 pixels wide is outlined from 0 to 99
            // and stays inside its own area.
            painter.drawRect(r.adjusted(0, 0, -1, -1));
            painter.setPen(QColor(0x66, 0x66, 0x99));
            painter.drawText(r.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, band->ControlName());
        }
        // Takes millimetres and scales them by PixelsPerMm, so an object 10 mm from the left lands
        // at pixel 40, in step with the node bounds used for the frames around it.
        PaintReportPage(painter, FController.DesignPage(), TReportDesignerController::PixelsPerMm);
        // Objects without a frame of their own get a faint one, so empty ones can be found.
        painter.setPen(QPen(QColor(0xCC, 0xCC, 0xCC), 1, Qt::DotLine));
        for (IDesignControl *band : FController.Surface().ChildControls())
            for (IDesignControl *object : band->ChildControls())
                painter.drawRect(object->Bounds().translated(band->Bounds().topLeft()).adjusted(0, 0, -1, -1));
        for (const auto &handle : FController.Hook().GrabHandles().Handles()) {
            if (!handle->IsVisible())
                continue;
            // A handle's rectangle is relative to the parent of the control it belongs to, so that
            // parent's place on the page has to be added.
            const QPoint at = PageOffset(handle->Control()->ParentControl());
            painter.fillRect(handle->Rect().translated(at), handle->Color());
        }
        painter.restore();
        // The rubber band is kept in screen coordinates and mapped straight to the widget, so it
        // is drawn after restore() has taken the margin translation away.
        if (!FController.BandRect().isEmpty()) {
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.drawRect(QRect(mapFromGlobal(FController.BandRect().topLeft()), FController.BandRect().size()));
        }
    }

    // Decides who owns the drag until release: a handle under the pointer wins over the node below
    // it, because handles lie on top of the controls they resize.
    void mousePressEvent(QMouseEvent *event) override
    {
        SyncOrigin();
        // Taking the focus makes a property edit that was being typed in emit editingFinished now,
        // while the old selection is still current. This has to stay ahead of the MouseDown call,
        // which can change the selection.
        setFocus(Qt::MouseFocusReason);
        const QPoint global = event->globalPosition().toPoint();
        if (event->button() != Qt::LeftButton)
            return;
        if ((FHandle = HandleAt(global))) {
            FController.HandleDown(FHandle, global);
            return;
        }
        FPressed = NodeAt(event->position().toPoint());
        if (FPressed)
            FController.MouseDown(FPressed, event->modifiers(), FPressed->MapFromGlobal(global));
        update();
    }
    // During a drag the moves keep going to the handle or node that was pressed, even when the
    // pointer has left it. Without a press they go to whatever node lies under the pointer.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        SyncOrigin();
        const QPoint global = event->globalPosition().toPoint();
        if (FHandle) {
            FController.HandleMove(FHandle, global);
        } else if (IDesignControl *node = FPressed ? FPressed : NodeAt(event->position().toPoint())) {
            FController.MouseMove(node, event->modifiers(), global);
        }
        TGrabHandle *over = FHandle ? FHandle : HandleAt(global);
        setCursor(over ? over->Cursor() : Qt::ArrowCursor);
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        SyncOrigin();
        if (event->button() != Qt::LeftButton)
            return;
        // The field is cleared before the controller is called, so code that runs inside the call
        // finds no drag in progress.
        if (FHandle) {
            TGrabHandle *handle = FHandle;
            FHandle = nullptr;
            FController.HandleUp(handle);
        } else if (FPressed) {
            IDesignControl *node = FPressed;
            FPressed = nullptr;
            FController.MouseUp(node, event->globalPosition().toPoint());
        }
        update();
    }
    // Does not call the base handler, which would treat the second click as another press. The
    // release that follows therefore finds neither a handle nor a pressed node and just repaints.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (IDesignControl *node = NodeAt(event->position().toPoint()))
            FController.DoubleClick(node);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // A key the controller does not use goes to the base class, which ignores the event so
        // that it travels on to the dialog.
        if (!FController.KeyDown(event->key(), event->modifiers()))
            QWidget::keyPressEvent(event);
        update();
    }

private:
    // Tells the surface where the page's corner is on the screen now. Scrolling or moving the
    // window shifts it, so the press, move and release handlers call this before they map a global
    // point.
    void SyncOrigin() { FController.Surface().SetOrigin(mapToGlobal(QPoint(Margin, Margin))); }
    // Where a node's client area lies on the page.
    QPoint PageOffset(const IDesignControl *node) const
    {
        // Adds up positions from the node to the root, leaving the root's own out. For a handle of
        // an object in a band at (40, 120) the parent is the band and the result is (40, 120); for
        // a handle of a band it is (0, 0).
        QPoint at;
        for (const IDesignControl *n = node; n && n->ParentControl(); n = n->ParentControl())
            at += n->Bounds().topLeft();
        return at;
    }
    IDesignControl *NodeAt(const QPoint &local)
    {
        return FController.Surface().NodeAt(local - QPoint(Margin, Margin));
    }
    // Searches backwards, because paintEvent draws later handles over earlier ones and the topmost
    // should be hit. Returns null when there is none. The handles belong to the hook.
    TGrabHandle *HandleAt(const QPoint &global)
    {
        const auto &handles = FController.Hook().GrabHandles().Handles();
        for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
            const TGrabHandle &h = **it;
            if (!h.IsVisible())
                continue;
            const IDesignControl *parent = h.Control()->ParentControl();
            const QRect screen(parent->MapToGlobal(h.Rect().topLeft()), h.Rect().size());
            // One extra pixel on each side makes small handles easier to catch: one 5 pixels wide
            // reacts over 7.
            if (screen.adjusted(-1, -1, 1, 1).contains(global))
                return it->get();
        }
        return nullptr;
    }

    TReportDesignerController &FController;
    IDesignControl *FPressed = nullptr;
    TGrabHandle *FHandle = nullptr;
};

namespace {

QPushButton *ToolButton(QHBoxLayout *bar, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default, so Enter in a property edit would also click one
    // of them. Switched off, Enter just commits the edit.
    button->setAutoDefault(false);
    bar->addWidget(button);
    return button;
}

} // namespace

TfrmReportDesigner::TfrmReportDesigner(const QString &fileName, TReportDesignerHost host, QWidget *parent)
    : QDialog(parent), FController([&] {
          // Gives the controller a message box of this window when the opener supplies no Inform.
          // The lambda keeps this form's pointer, which is valid because the controller is a
          // member of the form.
          if (!host.Inform)
              host.Inform = [this](const QString &text) { ShowMessageDialog(this, QStringLiteral("提示"), QString(), text); };
          return std::move(host);
      }())
{
    setObjectName(QStringLiteral("frmReportDesigner"));
    resize(1200, 800);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    QPushButton *save = ToolButton(bar, "btnSave", QStringLiteral("保存"));
    FUndo = ToolButton(bar, "btnUndo", QStringLiteral("撤销"));
    QPushButton *preview = ToolButton(bar, "btnPreview", QStringLiteral("预览"));
    bar->addSpacing(16);
    const std::pair<const char *, std::pair<const char16_t *, TReportDesignerController::TAddKind>> adds[] = {
        {"btnAddText", {u"文本", TReportDesignerController::TAddKind::Text}},
        {"btnAddPicture", {u"图片", TReportDesignerController::TAddKind::Picture}},
        {"btnAddBarcode", {u"条码", TReportDesignerController::TAddKind::Barcode}},
        {"btnAddLine", {u"线条", TReportDesignerController::TAddKind::Line}},
        {"btnAddRect", {u"矩形", TReportDesignerController::TAddKind::Rect}},
    };
    for (const auto &[name, add] : adds) {
        QPushButton *button = ToolButton(bar, name, QString::fromUtf16(add.first));
        // Copied into a plain local because the lambda outlives the table, which ends with the
        // constructor.
        const TReportDesignerController::TAddKind kind = add.second;
        // A press draws the next object; a second press without drawing puts it on the selected band or
        // the first data band at its default place.
        connect(button, &QPushButton::clicked, this, [this, kind] {
            if (FController.Adding() == kind) {
                // Index 0 stays in use when nothing is selected or the first selected control
                // stands for no band. Otherwise the index is the band's distance from the first
                // one of the current page, which relies on the bands lying in one contiguous
                // array.
                int band = 0;
                if (FController.Hook().ControlCount() > 0)
                    if (const TReportBand *b = FController.BandOf(FController.Hook().GetControls(0)))
                        band = int(b - &FController.Template().Pages[size_t(FController.PageIndex())].Bands.front());
                // Drawing mode ends before the object is added, so the next drag on the page does
                // not draw another one. The rectangle passed has no size, just a corner 2 mm from
                // the left and 1 mm from the top.
                FController.BeginAdd(TReportDesignerController::TAddKind::None);
                FController.AddObject(kind, band, QRectF(2, 1, 0, 0));
            } else {
                FController.BeginAdd(kind);
                FStatus->setText(QStringLiteral("在区域中画出新对象的位置"));
            }
        });
    }
    bar->addSpacing(16);
    QPushButton *remove = ToolButton(bar, "btnDelete", QStringLiteral("删除"));
    QPushButton *front = ToolButton(bar, "btnToFront", QStringLiteral("置于顶层"));
    QPushButton *back = ToolButton(bar, "btnToBack", QStringLiteral("置于底层"));
    bar->addStretch();
    layout->addLayout(bar);

    auto *split = new QSplitter(this);
    FTree = new QTreeWidget;
    FTree->setObjectName(QStringLiteral("tvData"));
    FTree->setHeaderLabel(QStringLiteral("数据"));
    split->addWidget(FTree);
    auto *middle = new QWidget;
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    FPages = new QTabBar;
    FPages->setObjectName(QStringLiteral("tbPages"));
    middleLayout->addWidget(FPages);
    FScroll = new QScrollArea;
    FCanvas = new TReportDesignCanvas(FController);
    FScroll->setWidget(FCanvas);
    middleLayout->addWidget(FScroll, 1);
    split->addWidget(middle);
    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    FObjects = new QListWidget;
    FObjects->setObjectName(QStringLiteral("lbObjects"));
    rightLayout->addWidget(new QLabel(QStringLiteral("对象")));
    rightLayout->addWidget(FObjects, 1);
    rightLayout->addWidget(new QLabel(QStringLiteral("属性")));
    FPropertyPanel = new QWidget;
    FPropertyPanel->setObjectName(QStringLiteral("pnlProperties"));
    FPropertyForm = new QFormLayout(FPropertyPanel);
    rightLayout->addWidget(FPropertyPanel, 2);
    split->addWidget(right);
    split->setSizes({220, 720, 260});
    layout->addWidget(split, 1);
    FStatus = new QLabel;
    FStatus->setObjectName(QStringLiteral("lblStatus"));
    layout->addWidget(FStatus);

    connect(save, &QPushButton::clicked, this, [this] {
        if (FController.Save())
            FStatus->setText(QStringLiteral("保存成功"));
    });
    connect(FUndo, &QPushButton::clicked, this, [this] { FController.Undo(); });
    connect(preview, &QPushButton::clicked, this, [this] { FController.Preview(); });
    connect(remove, &QPushButton::clicked, this, [this] { FController.DeleteSelection(); });
    connect(front, &QPushButton::clicked, this, [this] { FController.ZOrder(-1); });
    connect(back, &QPushButton::clicked, this, [this] { FController.ZOrder(-2); });
    connect(FPages, &QTabBar::currentChanged, this, [this](int index) {
        if (!FFilling)
            FController.SetPageIndex(index);
    });
    connect(FObjects, &QListWidget::currentTextChanged, this, [this](const QString &name) {
        // The text is empty when the list loses its current row, which is no request to select
        // anything.
        if (!FFilling && !name.isEmpty())
            FController.SelectObject(name);
    });
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // FillTree stores the insert text under UserRole. Nodes without one do nothing on a double
        // click, so the hint appears just when there was text but no object to take it.
        const QString insert = item->data(0, Qt::UserRole).toString();
        if (!insert.isEmpty() && !FController.InsertIntoSelection(insert))
            FStatus->setText(QStringLiteral("请先选中一个文本、条码或图片对象"));
    });

    // Set once the widgets exist, because Refresh touches the tabs, canvas, list and property
    // panel. Open can raise EShopException, which leaves this constructor and is caught in
    // ShowReportDesigner.
    FController.OnChanged = [this] { Refresh(); };
    FController.Open(fileName);
    FillTree();
    Refresh();
}

TfrmReportDesigner::~TfrmReportDesigner()
{
    // The controller is a member and is destroyed after this body. Without the callback it cannot
    // call Refresh on a form that is already being torn down.
    FController.OnChanged = nullptr;
}

QWidget *TfrmReportDesigner::Canvas() const
{
    return FCanvas;
}

// Cancel keeps the window open, and so does Yes when the save fails, so edits are not lost to an
// unwritable file. Where dialogs cannot be shown, the window closes without asking and unsaved
// changes are dropped.
void TfrmReportDesigner::closeEvent(QCloseEvent *event)
{
    if (FController.Modified() && CanShowDialogs()) {
        const int answer = QMessageBox::question(this, QStringLiteral("提示"), QStringLiteral("报表模板已修改，是否保存？"),
                                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes && !FController.Save()) {
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

// Brings the window in line with the controller. FFilling is a plain flag and not a counter, so it
// is cleared before FillObjects and FillProperties, which each set and clear it themselves.
void TfrmReportDesigner::Refresh()
{
    setWindowTitle(FController.Caption());
    FUndo->setEnabled(FController.CanUndo());
    FFilling = true;
    // Removing and adding tabs changes the current one and emits currentChanged. FFilling keeps
    // that from reaching SetPageIndex and switching the page in the middle of a refresh.
    if (FPages->count() != int(FController.Template().Pages.size())) {
        while (FPages->count() > 0)
            FPages->removeTab(0);
        for (const TReportPage &page : FController.Template().Pages)
            FPages->addTab(page.Name.isEmpty() ? QStringLiteral("Page") : page.Name);
    }
    FPages->setCurrentIndex(FController.PageIndex());
    FPages->setVisible(FPages->count() > 1);
    FFilling = false;
    FCanvas->Fit();
    FillObjects();
    FillProperties();
}

void TfrmReportDesigner::FillObjects()
{
    FFilling = true;
    QStringList names;
    for (IDesignControl *band : FController.Surface().ChildControls())
        for (IDesignControl *object : band->ChildControls())
            names << object->ControlName();
    QStringList shown;
    for (int i = 0; i < FObjects->count(); ++i)
        shown << FObjects->item(i)->text();
    // The list is refilled only when the names or their order differ, so a mere change of
    // selection leaves its items in place.
    if (shown != names) {
        FObjects->clear();
        FObjects->addItems(names);
    }
    const TDesignerHook &hook = FController.Hook();
    const QString current = hook.ControlCount() > 0 ? hook.GetControls(0)->ControlName() : QString();
    // indexOf gives -1 for an empty selection or a band, whose name is not listed, and
    // setCurrentRow(-1) then clears the highlight. With Text1, Text2 and Line1 listed, selecting
    // Line1 gives row 2.
    const int row = int(names.indexOf(current));
    if (FObjects->currentRow() != row)
        FObjects->setCurrentRow(row);
    FFilling = false;
}

// Compares the property keys with those the panel was built for. When they match, as between two
// objects with the same properties, the edits stay and just get new values.
void TfrmReportDesigner::FillProperties()
{
    const QList<TReportDesignerProperty> properties = FController.Properties();
    QStringList keys;
    for (const TReportDesignerProperty &p : properties)
        keys << p.Key;
    if (keys != FPropertyKeys) {
        // Built anew only when the kind of selection changed: an edit being left is never pulled away.
        while (FPropertyForm->rowCount() > 0)
            FPropertyForm->removeRow(0);
        for (const TReportDesignerProperty &p : properties) {
            auto *edit = new QLineEdit;
            edit->setObjectName(QStringLiteral("prop_") + p.Key);
            const QString key = p.Key;
            connect(edit, &QLineEdit::editingFinished, this, [this, edit, key] {
                if (FFilling)
                    return;
                // editingFinished comes on Enter and again when the focus leaves, so the text is
                // compared with the controller's current value first. An unchanged text sets
                // nothing and adds no undo step.
                for (const TReportDesignerProperty &now : FController.Properties())
                    if (now.Key == key && now.Value != edit->text())
                        FController.SetProperty(key, edit->text());
            });
            FPropertyForm->addRow(p.Caption, edit);
        }
        FPropertyKeys = keys;
    }
    FFilling = true;
    // An edit with the focus keeps what the user is typing: with 12.5 typed and 12 in the
    // template, a refresh leaves 12.5 until it is committed. The others take the template's value.
    for (const TReportDesignerProperty &p : properties)
        if (auto *edit = FPropertyPanel->findChild<QLineEdit *>(QStringLiteral("prop_") + p.Key))
            if (!edit->hasFocus() || edit->text() == p.Value)
                edit->setText(p.Value);
    FFilling = false;
}

// Called once, after Open, and not from Refresh, so edits to the template do not collapse branches
// the user has opened.
void TfrmReportDesigner::FillTree()
{
    FTree->clear();
    // A std::function, because the lambda has to call itself for the children. A null parent makes
    // a top-level item; the tree owns the items either way.
    const std::function<void(QTreeWidgetItem *, const TReportDesignerTreeItem &)> add = [&](QTreeWidgetItem *parent,
                                                                                           const TReportDesignerTreeItem &item) {
        auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
        node->setText(0, item.Text);
        node->setData(0, Qt::UserRole, item.Insert);
        if (!item.Description.isEmpty())
            node->setToolTip(0, item.Description);
        for (const TReportDesignerTreeItem &child : item.Children)
            add(node, child);
    };
    for (const TReportDesignerTreeItem &item : FController.Tree())
        add(nullptr, item);
    for (int i = 0; i < FTree->topLevelItemCount(); ++i)
        FTree->topLevelItem(i)->setExpanded(true);
}

// Blocks until the window is closed. A template that cannot be opened is reported over the parent,
// since the form was never completed. exec() stands outside the try, so this handler covers the
// opening and not the editing.
void ShowReportDesigner(const QString &fileName, TReportDesignerHost host, QWidget *parent)
{
    std::unique_ptr<TfrmReportDesigner> form;
    try {
        form = std::make_unique<TfrmReportDesigner>(fileName, std::move(host), parent);
    } catch (const EShopException &e) {
        ShowMessageDialog(parent, QStringLiteral("提示"), QString(), e.Message());
        return;
    }
    form->exec();
}
