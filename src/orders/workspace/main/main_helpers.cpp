/*
 * Gives windows a suspendable after-scroll handler per dataset, Ctrl+A in edit boxes, and typed
 * field reading with a default. Handlers sit in a table keyed by dataset pointer, and a scroll
 * looks its handler up when it fires, so emptying the entry silences it. A suspension pushes one
 * record on a shared list and a resumption takes back the newest one of that dataset, so the calls
 * must come in pairs. Neither container has a lock; both belong to the GUI thread.
 */
#include "orders/workspace/main/main_helpers.h"

#include "data/grids/grid_model.h"
#include "platform/model/shop_exception.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <QHash>

namespace {

struct TScrollEvent {
    TDataSetScrollHelper::THandler Handler;
    std::function<bool()> HasRecords;
    QMetaObject::Connection Connection;
};

// The GUI thread's datasets and their handlers, and the suspended ones in the order they were suspended.
QHash<const QObject *, TScrollEvent> &Events()
{
    static QHash<const QObject *, TScrollEvent> events;
    return events;
}

std::vector<TDataSetScrollHelper::TDataSetScrollData> &Suspended()
{
    static std::vector<TDataSetScrollHelper::TDataSetScrollData> suspended;
    return suspended;
}

bool IsEditBox(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget) ||
           qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

// The signals are connected only when the dataset gets its entry; a later call just replaces the
// handler and the row test, so one scroll never runs the handler twice. An object that is not a
// TGridModel gets an entry too, but no scroll signal.
void TDataSetScrollHelper::SetScrollEvent(QObject *dataSet, THandler handler, std::function<bool()> hasRecords)
{
    if (!dataSet)
        return;
    auto it = Events().find(dataSet);
    if (it == Events().end()) {
        it = Events().insert(dataSet, TScrollEvent());
        // The grid models of the data module raise AfterScroll; the handler set here answers it.
        if (auto *model = qobject_cast<TGridModel *>(dataSet)) {
            it->Connection = QObject::connect(model, &TGridModel::AfterScroll, model, [dataSet] {
                const auto found = Events().constFind(dataSet);
                if (found != Events().cend() && found->Handler) {
                    // Called through a copy: the handler may set or suspend itself, which would
                    // otherwise destroy the function object while it runs.
                    const THandler handler = found->Handler;
                    handler();
                }
            });
        }
        // The table holds bare pointers, so entry and suspended records must go with the dataset;
        // otherwise a new object at the same address would find the old handler.
        QObject::connect(dataSet, &QObject::destroyed, [dataSet] {
            Events().remove(dataSet);
            std::erase_if(Suspended(), [dataSet](const TDataSetScrollData &data) { return data.DataSet == dataSet; });
        });
    }
    it->Handler = std::move(handler);
    it->HasRecords = std::move(hasRecords);
}

bool TDataSetScrollHelper::HasScrollEvent(const QObject *dataSet)
{
    const auto it = Events().constFind(dataSet);
    return it != Events().cend() && it->Handler;
}

void TDataSetScrollHelper::DisableScrollEvent(const QObject *dataSet)
{
    auto it = Events().find(dataSet);
    THandler handler;
    if (it != Events().end()) {
        handler = std::move(it->Handler);
        it->Handler = nullptr;
    }
    // Suspended again inside a suspension: the dataset's own handler is the one to come back each time.
    if (!handler) {
        const std::vector<TDataSetScrollData> &suspended = Suspended();
        for (auto entry = suspended.rbegin(); entry != suspended.rend(); ++entry) {
            if (entry->DataSet == dataSet) {
                handler = entry->Handler;
                break;
            }
        }
    }
    // Pushed even when no handler was found, so that the matching EnableScrollEvent has its own
    // record to take. With handler H, two nested calls leave H, H in the list, and each resumption
    // puts H back.
    Suspended().push_back({dataSet, std::move(handler)});
}

void TDataSetScrollHelper::EnableScrollEvent(const QObject *dataSet)
{
    std::vector<TDataSetScrollData> &suspended = Suspended();
    for (auto entry = suspended.rbegin(); entry != suspended.rend(); ++entry) {
        if (entry->DataSet != dataSet)
            continue;
        THandler handler = std::move(entry->Handler);
        // base() of a reverse iterator lies one element further on: for the last of 3 records
        // entry.base() is index 3, while std::next(entry).base() is index 2, the record itself.
        suspended.erase(std::next(entry).base());
        auto it = Events().find(dataSet);
        if (it == Events().end())
            return;
        // Copied, not moved, because the local handler is still called below, after the entry is
        // complete.
        it->Handler = handler;
        if (handler && it->HasRecords && it->HasRecords())
            handler();
        return;
    }
}

int TDataSetScrollHelper::SuspendedCount()
{
    return int(Suspended().size());
}

TSelectAllHelper::TSelectAllHelper(QWidget *edit) : QObject(edit)
{
    setObjectName(QStringLiteral("SelectAllHelper"));
    edit->installEventFilter(this);
}

bool TSelectAllHelper::Attach(QWidget *edit)
{
    if (!edit || !IsEditBox(edit) || Attached(edit))
        return false;
    new TSelectAllHelper(edit);
    return true;
}

bool TSelectAllHelper::Attached(const QWidget *edit)
{
    // Direct children only: a spin box contains a line edit, and a helper on that inner box must
    // not count as the spin box's own.
    return edit && edit->findChild<TSelectAllHelper *>(QString(), Qt::FindDirectChildrenOnly);
}

bool TSelectAllHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The modifier is tested as a bit, so Ctrl+Shift+A selects as well.
    if (key->key() != Qt::Key_A || !(key->modifiers() & Qt::ControlModifier))
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(watched))
        line->selectAll();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(watched))
        plain->selectAll();
    else if (auto *text = qobject_cast<QTextEdit *>(watched))
        text->selectAll();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(watched))
        spin->selectAll();
    else
        return false;
    return true;
}

template <>
QString FieldValue(const TDataSet &dataSet, const QString &fieldName, const QString &def)
{
    // The default stands only for a missing field; a field that exists goes through the accessor
    // whatever it holds.
    return dataSet.HasField(fieldName) ? dataSet.FieldByName(fieldName).AsString() : def;
}

template <>
int FieldValue(const TDataSet &dataSet, const QString &fieldName, const int &def)
{
    return dataSet.HasField(fieldName) ? dataSet.FieldByName(fieldName).AsInteger() : def;
}

template <>
qint64 FieldValue(const TDataSet &dataSet, const QString &fieldName, const qint64 &def)
{
    return dataSet.HasField(fieldName) ? dataSet.FieldByName(fieldName).AsInt64() : def;
}

template <>
double FieldValue(const TDataSet &dataSet, const QString &fieldName, const double &def)
{
    return dataSet.HasField(fieldName) ? dataSet.FieldByName(fieldName).AsFloat() : def;
}

template <>
bool FieldValue(const TDataSet &dataSet, const QString &fieldName, const bool &def)
{
    return dataSet.HasField(fieldName) ? dataSet.FieldByName(fieldName).AsBoolean() : def;
}

void RaiseUnsupportedConversion()
{
    RaiseShopError(-1, QStringLiteral("不支持的类型转换"));
}
