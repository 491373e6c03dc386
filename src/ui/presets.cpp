/*
 * Stores named presets as members of a JSON object and runs the popup that manages them. User
 * actions go from the window to its controller, which checks them and calls the adapter; the
 * adapter changes the JSON and has it saved, and the controller then reads the names again.
 * Presets are addressed by position, so the controller's names, the list rows and the stored
 * members have to stay in the same order. What a preset contains is left to the save and apply
 * handlers, which should be set before the user can act.
 */
#include "ui/presets.h"

#include "runtime/app_paths.h"
#include "runtime/gbk.h"
#include "runtime/log.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

namespace {

const QString PresetsLogTag = QStringLiteral("条件预设");

// Writes the members back in list order, which is how a reordering reaches the stored object. The
// list must be complete, as anything missing from it is lost by the Clear.
void Rebuild(TJson &object, const TPresetList &members)
{
    object.Clear();
    for (const auto &[name, value] : members)
        object.Add(name, value);
}

TPresetList Members(const TJson &object)
{
    TPresetList members;
    for (int i = 0; i < object.Count(); ++i)
        members.append({object.NameAt(i), object.At(i)});
    return members;
}

// Guards GDefault, both its creation on first use and its replacement.
std::mutex GDefaultLock;
IPresetAdapterPtr GDefault;

// The open popups. They delete themselves on closing, and QPointer then turns null instead of
// dangling.
QList<QPointer<TfrmPresets>> GOpen;

} // namespace

// --- TJsonPresetAdapter -------------------------------------------------------------------------------

TJsonPresetAdapter::TJsonPresetAdapter() : FData(TJson::Object()) {}

// Gives a pointer into the store, so changes through it are changes to FData. Null means that the
// ident is absent or holds something other than an object.
TJson *TJsonPresetAdapter::Ident(const QString &ident)
{
    if (ident.isEmpty())
        return &FData;
    TJson *found = FData.Find(ident);
    return found && found->IsObject() ? found : nullptr;
}

int TJsonPresetAdapter::EnumPresets(const QString &ident, TPresetList &list)
{
    list.clear();
    if (const TJson *presets = Ident(ident))
        list = Members(*presets);
    return int(list.size());
}

void TJsonPresetAdapter::Save(const QString &ident, const QString &name, const TPresetSaveHandler &handler)
{
    // Checked before anything is created, so a call without a handler leaves no empty preset
    // behind.
    if (!handler)
        return;
    TJson *presets = Ident(ident);
    if (!presets) {
        FData.Set(ident, TJson::Object());
        presets = FData.Find(ident);
    }
    // An existing preset goes to the handler with its present content, so members the handler does
    // not write stay as they were. A member that is not an object is replaced by an empty one.
    TJson *preset = presets->Find(name);
    if (!preset || !preset->IsObject())
        preset = &presets->Set(name, TJson::Object());
    handler(*this, *preset);
    SaveChanges();
}

void TJsonPresetAdapter::SetSelected(const QString &ident, int index, const TPresetApplyHandler &handler, bool edit)
{
    const TJson *presets = Ident(ident);
    if (!handler || !presets || index < 0 || index >= presets->Count())
        return;
    const TJson preset = presets->At(index);  // the handler may change the store
    handler(*this, preset, edit);
}

// Swaps two presets and leaves the rest in place: exchanging 0 and 2 in A, B, C gives C, B, A.
void TJsonPresetAdapter::Exchange(const QString &ident, int index1, int index2)
{
    TJson *presets = Ident(ident);
    if (!presets || index1 < 0 || index1 >= presets->Count() || index2 < 0 || index2 >= presets->Count())
        return;
    TPresetList members = Members(*presets);
    members.swapItemsAt(index1, index2);
    Rebuild(*presets, members);
    SaveChanges();
}

// Takes one preset out and puts it back at to, shifting those between: moving 0 to 2 in A, B, C
// gives B, C, A. Here to is the position after the move.
void TJsonPresetAdapter::MoveTo(const QString &ident, int from, int to)
{
    TJson *presets = Ident(ident);
    if (!presets || from < 0 || from >= presets->Count() || to < 0 || to >= presets->Count())
        return;
    TPresetList members = Members(*presets);
    members.move(from, to);
    Rebuild(*presets, members);
    SaveChanges();
}

void TJsonPresetAdapter::Delete(const QString &ident, int index)
{
    TJson *presets = Ident(ident);
    if (!presets || index < 0 || index >= presets->Count())
        return;
    presets->RemoveAt(index);
    SaveChanges();
}

// --- TDefaultJsonPresetAdapter ------------------------------------------------------------------------

QString TDefaultJsonPresetAdapter::DefaultFileName() { return TAppPaths::DataFile(QStringLiteral("presets.config")); }

// The base class has already set up an empty object, so a file that is missing or cannot be opened
// simply means no presets.
TDefaultJsonPresetAdapter::TDefaultJsonPresetAdapter(const QString &fileName) : FFileName(fileName)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The mark is dropped before decoding, so it cannot end up in the text if the bytes turn out
    // to be GBK.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text;
    {
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder converts only when its result is assigned to the string, so hasError has to
        // be asked after this line.
        text = utf8(bytes);
        if (utf8.hasError())
            text = FromGbk(bytes);  // an older file in the system code page
    }
    TJsonParseError error;
    const TJson data = TJson::Parse(text, &error);
    // Only an object can hold idents. Any other content is logged and left on disk until the next
    // change writes the file anew.
    if (data.IsObject())
        FData = data;
    else
        TLog::Warning(PresetsLogTag, QStringLiteral("%1 无法解析，条件预设从空开始").arg(fileName));
}

void TDefaultJsonPresetAdapter::SaveChanges()
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the former file as it was. Failures are only logged; the change stays in memory.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        TLog::Error(PresetsLogTag, QStringLiteral("无法写入 %1：%2").arg(FFileName, file.errorString()));
        return;
    }
    file.write("\xEF\xBB\xBF");
    file.write(FData.ToUtf8(true));
    if (!file.commit())
        TLog::Error(PresetsLogTag, QStringLiteral("无法写入 %1：%2").arg(FFileName, file.errorString()));
}

// The lock makes simultaneous first callers share one adapter. Each caller holds a shared pointer,
// so replacing the default does not destroy an adapter still in use.
IPresetAdapterPtr DefaultPresetAdapter()
{
    std::lock_guard lock(GDefaultLock);
    if (!GDefault)
        GDefault = std::make_shared<TDefaultJsonPresetAdapter>();
    return GDefault;
}

// Windows already prepared keep the adapter they were given. Setting null makes the next
// DefaultPresetAdapter call create the file-bound store again.
void SetDefaultPresetAdapter(IPresetAdapterPtr adapter)
{
    std::lock_guard lock(GDefaultLock);
    GDefault = std::move(adapter);
}

// --- TPresetsController -------------------------------------------------------------------------------

void TPresetsController::Prepare(IPresetAdapterPtr adapter, const QString &ident)
{
    FAdapter = std::move(adapter);
    FIdent = ident;
    FSelected = -1;
    List();
}

// Reads the names in stored order, so an index into FNames is also the index the adapter expects.
// It has to run after each change to the store.
void TPresetsController::List()
{
    FNames.clear();
    if (!FAdapter)
        return;
    TPresetList list;
    FAdapter->EnumPresets(FIdent, list);
    for (const auto &entry : list)
        FNames << entry.first;
}

QString TPresetsController::CleanName(const QString &name)
{
    QString half = name;
    for (QChar &c : half) {
        // U+FF01 to U+FF5E lie exactly 0xFEE0 above the ASCII characters "!" to "~": full-width
        // "Ａ", U+FF21, becomes U+0041. The ideographic space is outside that range and needs its
        // own case.
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(char16_t(c.unicode() - 0xFEE0));
    }
    return half.trimmed();
}

bool TPresetsController::CanSave(const QString &name) const { return FAdapter && !CleanName(name).isEmpty(); }

// The cleaned name is what gets compared and stored, so a full-width and a half-width spelling
// count as the same preset. The comparison does respect letter case.
bool TPresetsController::Save(const QString &name)
{
    const QString clean = CleanName(name);
    if (!FAdapter || clean.isEmpty())
        return false;
    if (FNames.contains(clean)) {
        // Without a ConfirmReplace callback the answer is no, so an existing preset is never
        // replaced unasked.
        const bool replace = ConfirmReplace &&
                             ConfirmReplace(QStringLiteral("条件重名"), QStringLiteral("您输入的名称[") + clean + QStringLiteral("]已存在！"),
                                            QStringLiteral("如果替换已有的条件，请选择替换，否则请选择取消。"));
        if (!replace)
            return false;
    }
    FAdapter->Save(FIdent, clean, SaveHandler);
    List();
    return true;
}

bool TPresetsController::Apply(int index, bool edit)
{
    if (!FAdapter || !ApplyHandler || index < 0 || index >= FNames.size())
        return false;
    FAdapter->SetSelected(FIdent, index, ApplyHandler, edit);
    return true;
}

// An index outside the names becomes -1, which also hides the delete button.
void TPresetsController::Select(int index) { FSelected = index >= 0 && index < FNames.size() ? index : -1; }

QString TPresetsController::SelectedName() const { return FSelected >= 0 ? FNames[FSelected] : QString(); }

void TPresetsController::DeleteSelected()
{
    if (!FAdapter || FSelected < 0)
        return;
    FAdapter->Delete(FIdent, FSelected);
    // The index now belongs to the next preset or to none, so the selection is dropped.
    FSelected = -1;
    List();
}

void TPresetsController::Move(int from, int to)
{
    if (!FAdapter || from < 0 || from >= FNames.size() || FNames.isEmpty())
        return;
    // Only the target is clamped: with three names a target of 5 becomes 2. A bad source index has
    // already ended the call.
    to = std::clamp(to, 0, int(FNames.size()) - 1);
    if (from == to)
        return;
    FAdapter->MoveTo(FIdent, from, to);
    FSelected = -1;
    List();
}

// --- TfrmPresets --------------------------------------------------------------------------------------

TfrmPresets::TfrmPresets(QWidget *parent) : QWidget(parent, Qt::Popup)
{
    // The popup frees itself when closed, so other code should hold it only through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *nameRow = new QHBoxLayout();
    FName = new QLineEdit(this);
    FName->setPlaceholderText(QStringLiteral("自定义名称"));
    FSave = new QPushButton(QStringLiteral("保存"), this);
    FSave->setEnabled(false);
    nameRow->addWidget(FName, 1);
    nameRow->addWidget(FSave);
    layout->addLayout(nameRow);
    FList = new QListWidget(this);
    FList->setDragDropMode(QAbstractItemView::InternalMove);
    FList->setDefaultDropAction(Qt::MoveAction);
    // Mouse presses on the rows arrive at the viewport rather than the list widget, so the filter
    // has to sit there.
    FList->viewport()->installEventFilter(this);
    layout->addWidget(FList, 1);
    FEdit = new QCheckBox(QStringLiteral("双击编辑而不是直接应用条件"), this);
    FEdit->hide();
    layout->addWidget(FEdit);
    auto *footer = new QLabel(QStringLiteral("鼠标在此停留显示操作提示"), this);
    // HintText separates its lines with carriage returns; the tooltip gets line feeds instead.
    footer->setToolTip(QString(TPresetsController::HintText).replace(u'\r', u'\n'));
    layout->addWidget(footer);
    // A child of the viewport, so the row rectangles can be used for its geometry without
    // conversion.
    FDelete = new QToolButton(FList->viewport());
    FDelete->setText(QStringLiteral("✕"));
    FDelete->setFixedWidth(24);
    FDelete->hide();
    resize(260, 320);

    FController.ConfirmReplace = [this](const QString &title, const QString &text, const QString &detail) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, this);
        box.setInformativeText(detail);
        QPushButton *replace = box.addButton(QStringLiteral("替换"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.exec();
        // Dismissing the box without choosing counts as cancel, since only the replace button
        // gives true.
        return box.clickedButton() == replace;
    };
    connect(FName, &QLineEdit::textChanged, this, [this](const QString &text) { FSave->setEnabled(FController.CanSave(text)); });
    connect(FSave, &QPushButton::clicked, this, [this] {
        if (FController.Save(FName->text()))
            Finish(true);
    });
    connect(FList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // The check box counts only while it is visible, so a window without the edit option
        // always applies directly.
        if (FController.Apply(FList->row(item), FEdit->isVisible() && FEdit->isChecked()))
            Finish(true);
    });
    connect(FDelete, &QToolButton::clicked, this, [this] {
        FController.DeleteSelected();
        Refresh();
    });
    connect(FList->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                // The model reports the row the item is inserted before, counted before the move.
                // Dragging row 0 below row 2 gives row 3, which is position 2 once the item has
                // left its old place; upward drags need no correction.
                const int to = row > start ? row - 1 : row;
                // Queued because Refresh clears the list, which must not happen while its model is
                // still reporting the move. With this as context, the call is dropped if the popup
                // is gone by then.
                QMetaObject::invokeMethod(this, [this, start, to] {
                    FController.Move(start, to);
                    Refresh();
                }, Qt::QueuedConnection);
            });
}

void TfrmPresets::Prepare(IPresetAdapterPtr adapter, const QString &ident)
{
    FSave->setEnabled(false);
    FController.Prepare(std::move(adapter), ident);
    Refresh();
}

void TfrmPresets::SetShowEditOption(bool show) { FEdit->setVisible(show); }

// Rebuilds the rows from the controller's names. The delete button is placed last because its
// position comes from the new items.
void TfrmPresets::Refresh()
{
    FList->clear();
    FList->addItems(FController.Names());
    FSave->setEnabled(FController.CanSave(FName->text()));
    PlaceDeleteButton();
}

void TfrmPresets::PlaceDeleteButton()
{
    if (!FController.DeleteVisible()) {
        FDelete->hide();
        return;
    }
    const QRect row = FList->visualItemRect(FList->item(FController.Selected()));
    FDelete->setGeometry(row.left(), row.top(), 24, row.height());
    FDelete->show();
    FDelete->raise();
}

// Only observes the press: the event goes on to the base class, so the list still selects and
// drags as usual.
bool TfrmPresets::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FList->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        QListWidgetItem *item = FList->itemAt(mouse->position().toPoint());
        // A press on empty space clears the selection but leaves the typed name alone.
        FController.Select(item ? FList->row(item) : -1);
        if (item)
            FName->setText(FController.SelectedName());
        PlaceDeleteButton();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmPresets::Finish(bool ok)
{
    // Set before closing, so that it can be read until the popup is deleted. A popup dismissed by
    // other means keeps the initial false.
    FResult = ok;
    close();
}

TfrmPresets *ShowPresetManager(QWidget *anchor, const QString &ident, bool showEditOption,
                               const TPresetSaveHandler &save, const TPresetApplyHandler &apply)
{
    for (const QPointer<TfrmPresets> &open : std::as_const(GOpen))
        if (open && open->Controller().Ident() == ident)
            open->Finish(false);
    // Drops entries whose popups have been deleted. One closed just above may still be listed, as
    // its deletion waits for the event loop; a later call removes it.
    GOpen.removeAll(nullptr);
    auto *window = new TfrmPresets(anchor ? anchor->window() : nullptr);
    window->Prepare(DefaultPresetAdapter(), ident);
    window->Controller().SaveHandler = save;
    window->Controller().ApplyHandler = apply;
    window->SetShowEditOption(showEditOption);
    // Puts the popup's top-left corner at the anchor's bottom-left, in screen coordinates because
    // a popup is a top-level window.
    if (anchor)
        window->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    window->show();
    GOpen.append(window);
    return window;
}
