// presets.h — named presets of a window's conditions (filters, imports), kept in "presets.config" of the
// data folder grouped by an ident, and the small manager popup that saves, applies, deletes and reorders
// them. The owning window decides what a preset holds: its save handler fills the preset object, its
// apply handler reads it.
#pragma once

#include "runtime/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class IPresetAdapter;
using TPresetSaveHandler = std::function<void(IPresetAdapter &adapter, TJson &preset)>;
using TPresetApplyHandler = std::function<void(IPresetAdapter &adapter, const TJson &preset, bool edit)>;
using TPresetList = QList<QPair<QString, TJson>>;

class IPresetAdapter {
public:
    virtual ~IPresetAdapter() = default;
    // Fills list with the ident's presets in stored order; their count.
    virtual int EnumPresets(const QString &ident, TPresetList &list) = 0;
    // Creates the ident and the preset as needed and lets handler fill the preset.
    virtual void Save(const QString &ident, const QString &name, const TPresetSaveHandler &handler) = 0;
    virtual void SetSelected(const QString &ident, int index, const TPresetApplyHandler &handler, bool edit) = 0;
    virtual void Exchange(const QString &ident, int index1, int index2) = 0;
    virtual void MoveTo(const QString &ident, int from, int to) = 0;
    virtual void Delete(const QString &ident, int index) = 0;
};
using IPresetAdapterPtr = std::shared_ptr<IPresetAdapter>;

// The store as one JSON object: members are idents (an empty ident is the root itself), their members
// the presets by name in the user's order. A missing ident or an index out of range changes nothing.
class TJsonPresetAdapter : public IPresetAdapter {
public:
    TJsonPresetAdapter();
    TJson &GetData() { return FData; }

    int EnumPresets(const QString &ident, TPresetList &list) override;
    void Save(const QString &ident, const QString &name, const TPresetSaveHandler &handler) override;
    void SetSelected(const QString &ident, int index, const TPresetApplyHandler &handler, bool edit) override;
    void Exchange(const QString &ident, int index1, int index2) override;
    void MoveTo(const QString &ident, int from, int to) override;
    void Delete(const QString &ident, int index) override;

protected:
    // Called after every change.
    virtual void SaveChanges() {}
    TJson *Ident(const QString &ident);

    TJson FData;
};

// The store bound to "presets.config" (UTF-8 with a byte-order mark, indented JSON), written after every change.
class TDefaultJsonPresetAdapter : public TJsonPresetAdapter {
public:
    static QString DefaultFileName();
    explicit TDefaultJsonPresetAdapter(const QString &fileName = DefaultFileName());
    const QString &FileName() const { return FFileName; }

protected:
    void SaveChanges() override;

private:
    QString FFileName;
};

// The process-wide store (created on first use over the data folder's "presets.config").
IPresetAdapterPtr DefaultPresetAdapter();
void SetDefaultPresetAdapter(IPresetAdapterPtr adapter);

// What the manager window does, without widgets.
class TPresetsController {
public:
    static inline const QString HintText = QStringLiteral(
        "① 先设置好筛选条件\r② 在上面备注自定义名称\r③ 选择保存\r--------------------------------\r"
        "应用：双击条件名称项目\r删除：点击 X 直接删除\r调整顺序：直接拖动到目标位置");

    void Prepare(IPresetAdapterPtr adapter, const QString &ident);
    TPresetSaveHandler SaveHandler;
    TPresetApplyHandler ApplyHandler;
    // "条件重名": true replaces the existing preset.
    std::function<bool(const QString &title, const QString &text, const QString &detail)> ConfirmReplace;

    // Full-width characters in half-width form (the ideographic space a space), trimmed.
    static QString CleanName(const QString &name);
    bool CanSave(const QString &name) const;
    // "保存": true when the preset was stored (the window then closes).
    bool Save(const QString &name);
    // A double click: hands the preset to the apply handler; true when it did (the window closes).
    bool Apply(int index, bool edit);
    // A click on an item (-1 outside any): the name field takes the preset's name.
    void Select(int index);
    int Selected() const { return FSelected; }
    bool DeleteVisible() const { return FSelected >= 0; }
    QString SelectedName() const;
    void DeleteSelected();
    // A drag of from onto to (beyond the last item: the last position).
    void Move(int from, int to);

    const QStringList &Names() const { return FNames; }
    const QString &Ident() const { return FIdent; }
    IPresetAdapter *Adapter() const { return FAdapter.get(); }

private:
    void List();

    IPresetAdapterPtr FAdapter;
    QString FIdent;
    QStringList FNames;
    int FSelected = -1;
};

class TfrmPresets : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPresets(QWidget *parent = nullptr);

    TPresetsController &Controller() { return FController; }
    void Prepare(IPresetAdapterPtr adapter, const QString &ident);
    void SetShowEditOption(bool show);
    void Refresh();
    // Closes the popup with a result (true: OK).
    void Finish(bool ok);
    bool Result() const { return FResult; }

    QListWidget *List() const { return FList; }
    QLineEdit *NameEdit() const { return FName; }
    QPushButton *SaveButton() const { return FSave; }
    QToolButton *DeleteButton() const { return FDelete; }
    QCheckBox *EditOption() const { return FEdit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PlaceDeleteButton();

    TPresetsController FController;
    QListWidget *FList = nullptr;
    QLineEdit *FName = nullptr;
    QPushButton *FSave = nullptr;
    QToolButton *FDelete = nullptr;
    QCheckBox *FEdit = nullptr;
    bool FResult = false;
};

// Opens the manager for ident at anchor, closing any open manager of the same ident first.
TfrmPresets *ShowPresetManager(QWidget *anchor, const QString &ident, bool showEditOption,
                               const TPresetSaveHandler &save, const TPresetApplyHandler &apply);
