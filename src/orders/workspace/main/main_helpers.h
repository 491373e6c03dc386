// main_helpers.h — small helpers of the main window that other windows use as well: the after-scroll
// handler of a dataset suspended during bulk changes (and called once when it comes back), Ctrl+A in edit
// boxes, and the typed reading of a field.
#pragma once

#include "data/query/data_set.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <vector>

class QWidget;

// A dataset's after-scroll handler as the windows set it. A window sets the handler of a grid model
// here (it is connected to the model's AfterScroll); bulk edits bracket their work with DisableScrollEvent
// and EnableScrollEvent (the latter in a finally step), nested brackets unwinding in reverse order.
class TDataSetScrollHelper {
public:
    using THandler = std::function<void()>;
    // The record of a suspended handler.
    struct TDataSetScrollData {
        const QObject *DataSet;
        THandler Handler;
    };

    // Sets (or, with an empty handler, removes) the handler the dataset's AfterScroll calls; hasRecords tells
    // whether the dataset is open with rows (EnableScrollEvent calls the handler only then).
    static void SetScrollEvent(QObject *dataSet, THandler handler, std::function<bool()> hasRecords);
    static bool HasScrollEvent(const QObject *dataSet);
    // Remembers the dataset's handler and removes it (suspended again inside a suspension, the handler
    // remembered before: each of the nested brackets puts it back and calls it).
    static void DisableScrollEvent(const QObject *dataSet);
    // Puts back the most recently remembered handler of the dataset and calls it once when the dataset is
    // open with rows.
    static void EnableScrollEvent(const QObject *dataSet);
    // Handlers suspended now (all datasets).
    static int SuspendedCount();
};

// Ctrl+A selects the whole text of the edit box it is attached to (once per box; the main window
// attaches one to every edit box that receives the focus).
class TSelectAllHelper : public QObject {
    Q_OBJECT
public:
    // Attaches a helper unless the box has one; false when it had one or is not an edit box.
    static bool Attach(QWidget *edit);
    static bool Attached(const QWidget *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TSelectAllHelper(QWidget *edit);
};

// The value of a field converted to T; the default when the dataset has no such field. A type the reader
// does not handle raises "不支持的类型转换".
template <typename T>
T FieldValue(const TDataSet &dataSet, const QString &fieldName, const T &def);
template <> QString FieldValue(const TDataSet &dataSet, const QString &fieldName, const QString &def);
template <> int FieldValue(const TDataSet &dataSet, const QString &fieldName, const int &def);
template <> qint64 FieldValue(const TDataSet &dataSet, const QString &fieldName, const qint64 &def);
template <> double FieldValue(const TDataSet &dataSet, const QString &fieldName, const double &def);
template <> bool FieldValue(const TDataSet &dataSet, const QString &fieldName, const bool &def);
[[noreturn]] void RaiseUnsupportedConversion();
template <typename T>
T FieldValue(const TDataSet &, const QString &, const T &)
{
    RaiseUnsupportedConversion();
}
