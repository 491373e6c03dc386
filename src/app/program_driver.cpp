/*
 * Runs a list of JSON steps against the main window, finding widgets by object name and acting on
 * them much as a user would. StartProgramDriver reads the list and makes a TProgramDriver, whose
 * timer calls Tick; Tick first settles a pending wait, then hands the next step to Run. Run
 * returns an empty string on success or a reason, which Fail logs before ending the program with
 * code 3; a completed list ends it with 0. Waiting steps only set the wait fields, and later ticks
 * test them. MarkSignInFinished sets the flag that "signed-in" steps wait for.
 */
#include "app/program_driver.h"

#include "app/driver_page_step.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "orders/workspace/tabs/trade_refresh.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"
#include "runtime/quit_signals.h"
#include "runtime/workers.h"
#include "ui/db_grid.h"
#include "ui/message_dialog.h"
#include "ui/progress_view.h"
#include "ui/web_view.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QTableView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <map>
#include <memory>

namespace {

const QString DriverTag = QStringLiteral("驱动");
// Set once by MarkSignInFinished and not reset, so a "signed-in" step reached after the sign-in
// passes on the next tick.
bool SignInFinished = false;  // the GUI thread only
constexpr int DriverTickMs = 50;
// Two minutes, used by each waiting step that gives no "timeoutMs" of its own.
constexpr int DriverDefaultWaitMs = 120000;

// Removes each stretch from "<" to the next ">", so "<b>12</b> orders" becomes "12 orders".
// Entities such as "&amp;" stay as they are written. The expression is static, so it is compiled
// once.
QString DriverPlain(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = html;
    return text.remove(tags);
}

// Declared ahead because the two functions call each other: a list's text is its items joined by
// line breaks, and a plain widget's items are its text split at them.
QStringList DriverItems(QWidget *w);

// What a widget shows, as its user reads it (a grid: its rows, one a line).
QString DriverText(QWidget *w)
{
    // Tested before the general cases, so a progress view gives one fixed form, such as "Caption |
    // hint 40%".
    if (auto *progress = dynamic_cast<TfmProgress *>(w))
        return QStringLiteral("%1 | %2 %3%").arg(progress->Caption(), progress->Hint()).arg(progress->Progress());
    // An order grid: the rows its view has read, as shown (masked).
    if (auto *grid = qobject_cast<TDBGrid *>(w))
        return DriverItems(grid->View()).join(u'\n');
    if (auto *label = qobject_cast<QLabel *>(w))
        return DriverPlain(label->text());
    if (auto *web = qobject_cast<TWebView *>(w))
        return DriverPlain(web->Html());
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return memo->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(w))
        return rich->toPlainText();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->currentText();
    // The text comes as it was set, with the "&" of a keyboard shortcut, so a step's "contains"
    // has to include that mark.
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *bar = qobject_cast<QProgressBar *>(w))
        return QStringLiteral("%1%").arg(bar->value());
    if (auto *tabs = qobject_cast<QTabWidget *>(w))
        return tabs->tabText(tabs->currentIndex());
    if ((qobject_cast<QAbstractItemView *>(w) && !qobject_cast<QComboBox *>(w)) || dynamic_cast<TDBGrid *>(w))
        return DriverItems(w).join(u'\n');
    // For a container, the visible labels and progress bars at any depth are joined. Each is a
    // leaf for this function, so nested ones appear once.
    QStringList parts;
    for (QWidget *child : w->findChildren<QWidget *>())
        if (child->isVisible() && (qobject_cast<QLabel *>(child) || qobject_cast<QProgressBar *>(child)))
            parts << DriverText(child);
    return parts.join(QStringLiteral(" | "));
}

// The logical column of a data grid that shows the field, -1 when the grid shows no such column.
int DriverShownColumn(const TDBGrid &grid, const QString &field)
{
    // A field may have a column in the grid that is hidden. It counts as absent here, because a
    // user could not read or click it.
    const int column = grid.ColumnIndex(field);
    return column >= 0 && !grid.View()->horizontalHeader()->isSectionHidden(column) ? column : -1;
}

// The items a list, tree or combo box holds, in their order.
QStringList DriverItems(QWidget *w)
{
    QStringList items;
    if (auto *grid = dynamic_cast<TDBGrid *>(w)) {
        // A data grid as the seller reads it: the titles of its shown columns, then its rows, each the
        // texts of those columns joined by " | ".
        const QHeaderView *header = grid->View()->horizontalHeader();
        // The logical indexes of the visible columns, gathered along with the titles and used
        // again for each row, so that cells and titles line up. The order is that of Columns().
        QList<int> shown;
        QStringList titles;
        for (const TDBGridColumn &column : grid->Columns()) {
            const int logical = grid->ColumnIndex(column.EffectiveId());
            if (logical >= 0 && !header->isSectionHidden(logical)) {
                shown << logical;
                titles << column.LeafTitle();
            }
        }
        // The titles come first, so an empty grid still gives one item and the grid's row 0 is
        // item 1.
        items << titles.join(QStringLiteral(" | "));
        for (int row = 0; row < grid->RowCount(); ++row) {
            QStringList cells;
            for (const int column : shown)
                cells << grid->DisplayText(row, column);
            items << cells.join(QStringLiteral(" | "));
        }
    } else if (auto *list = qobject_cast<QListWidget *>(w)) {
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
    } else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
        // The iterator visits parents before their children, including those in collapsed
        // branches; only the text of the first column is taken.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            items << (*it)->text(0);
    } else if (auto *box = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
    } else if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
        // A grid: one item per row, its cells joined by " | ".
        const QAbstractItemModel &model = *view->model();
        // Covers the rows the model holds at this moment. A model that reads its rows in portions
        // gives only those already fetched, as nothing here asks for more.
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells << model.index(row, column).data().toString();
            items << cells.join(QStringLiteral(" | "));
        }
    } else {
        // An empty text gives one empty item and not an empty list.
        items = DriverText(w).split(u'\n');
    }
    return items;
}

// A child of the main window, so the timer and the posted "async" calls end with that window. It
// works in the GUI thread, so its fields need no locking.
class TProgramDriver : public QObject {
public:
    TProgramDriver(TfrmMain &window, TJson steps) : QObject(&window), FWindow(&window), FSteps(std::move(steps))
    {
        connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
        FTimer.start(DriverTickMs);
    }

private:
    // Runs on every tick, also from the event loops a step's own work runs (a download processes the
    // window messages between pages): the next step may then act while the earlier one is still busy.
    void Tick()
    {
        // Comes before the early return, so watched widgets are still logged while a wait is
        // pending or an "async" step has not started.
        Watch();
        // While a posted step has not started, no later step may overtake it.
        if (FDone || FHeld > 0)
            return;
        // The kinds of wait are tested one after another: file, sign-in, page, then widget or
        // order list. Each passes, fails at its deadline or returns to be tested on the next tick.
        // A wait that passes falls through, so the next step starts in the same tick.
        if (FWaiting && !FWaitFile.isEmpty()) {
            if (QFile::exists(FWaitFile)) {
                FWaiting = false;
                TLog::Info(DriverTag, QStringLiteral("步骤 %1 等到：%2").arg(FIndex).arg(FWaitFile));
                // Emptied so that the next wait is not taken for a file wait.
                FWaitFile.clear();
            } else if (FWaitDeadline.hasExpired()) {
                Fail(QStringLiteral("等待超时：%1 未出现").arg(FWaitFile));
                return;
            } else {
                return;
            }
        }
        if (FWaiting && FWaitSignedIn) {
            // As in the other waits, the condition is tested before the deadline, so something
            // that arrives just in time still counts.
            if (SignInFinished) {
                FWaiting = FWaitSignedIn = false;
                TLog::Info(DriverTag, QStringLiteral("步骤 %1 等到：登录完成").arg(FIndex));
            } else if (FWaitDeadline.hasExpired()) {
                Fail(QStringLiteral("等待超时：登录未完成"));
                return;
            } else {
                return;
            }
        }
        if (FWaiting && FPage) {
            // The widget is looked up anew on each tick and may be null while its window is still
            // opening, so Poll has to accept null.
            if (FPage->Poll(Find(FWaitWidget))) {
                FWaiting = false;
                // A page object left here would send the next wait into this branch.
                FPage.reset();
                TLog::Info(DriverTag, QStringLiteral("步骤 %1 等到：网页 %2").arg(FIndex).arg(FWaitWidget));
            } else if (FWaitDeadline.hasExpired()) {
                Fail(QStringLiteral("等待超时：网页 %1 未显示 %2（显示 %3）").arg(FWaitWidget, FWaitText, FPage->Shown()));
                return;
            } else {
                return;
            }
        }
        if (FWaiting) {
            QWidget *w = FWaitListed ? nullptr : Find(FWaitWidget);
            // With a text, the widget must contain it, even if hidden. Without one, it must be
            // visible, unless an enabled state is asked for. That state must then match as well:
            // with "enabled" set to "false" and no text, the wait ends as soon as the widget
            // exists and is disabled.
            if (FWaitListed ? Listed()
                            : w && (FWaitText.isEmpty() ? FWaitEnabled != 0 || w->isVisible() : DriverText(w).contains(FWaitText))
                                  && (FWaitEnabled == 0 || w->isEnabled() == (FWaitEnabled > 0))) {
                FWaiting = false;
                TLog::Info(DriverTag, QStringLiteral("步骤 %1 等到：%2").arg(FIndex).arg(FWaitListed ? QStringLiteral("订单列表") : FWaitText));
            } else if (FWaitDeadline.hasExpired()) {
                // Only the last 400 characters of what the widget shows go into the message, which
                // keeps a long memo or grid from flooding the log.
                Fail(FWaitListed ? QStringLiteral("等待超时：订单列表未加载")
                                 : QStringLiteral("等待超时：%1 未显示 %2（显示 %3）").arg(FWaitWidget, FWaitText, w ? DriverText(w).right(400) : QStringLiteral("无此控件")));
                return;
            } else {
                return;
            }
        }
        // Reached only with no wait pending, so a wait in the last step must be met before the run
        // counts as complete. FDone is set first, so that a later tick does not end the program
        // again.
        if (FIndex >= FSteps.Count()) {
            FDone = true;
            TLog::Info(DriverTag, QStringLiteral("全部步骤完成（%1 步）").arg(FSteps.Count()));
            TerminateApplication(0);
            return;
        }
        // The index moves on before the step runs, so steps that go on during an "async" step
        // start with the following one. It also makes the logged number start at 1: step 0 of the
        // array is logged as 1.
        const TJson step = FSteps[FIndex];
        ++FIndex;
        TLog::Info(DriverTag, QStringLiteral("步骤 %1：%2").arg(FIndex).arg(StepText(step)));
        // An "async" step's work runs from the event loop, outside this timer's tick (a timer does not tick
        // again while its own tick runs): it handles the window messages while it runs, and the next steps
        // go on meanwhile. Any other step is done here, holding the next ones until it is.
        if (step.ValueByName(QStringLiteral("async")) == QLatin1String("true")) {
            // Closes the gap between posting and starting. The next tick sees 1 and returns; the
            // posted call sets it back to 0 before its work begins, and the following steps may
            // then act.
            ++FHeld;
            QTimer::singleShot(0, this, [this, step] {
                --FHeld;  // started: from now on the next steps may go on
                const QString failure = Run(step);
                // By the time a long step ends, another may already have failed or the list may be
                // complete. The first outcome stands.
                if (!failure.isEmpty() && !FDone)
                    Fail(failure);
            });
            return;
        }
        const QString failure = Run(step);
        if (!failure.isEmpty())
            Fail(failure);
    }

    // The window in front (a modal one, else the active one, else the main window), or W's window, as a
    // PNG picture at F.
    QString Screenshot(const QString &file, const QString &widgetName)
    {
        QWidget *shown = nullptr;
        if (!widgetName.isEmpty()) {
            QWidget *w = Find(widgetName);
            if (!w)
                return QStringLiteral("找不到控件 %1").arg(widgetName);
            shown = w->window();
        } else if (QApplication::activeModalWidget()) {
            shown = QApplication::activeModalWidget();
        } else {
            // Falls back to the main window when no window of the program is active, and to null
            // if that window is gone, which the next test catches.
            shown = QApplication::activeWindow() ? QApplication::activeWindow() : FWindow.data();
        }
        // The conditions are tested from left to right, so a null window is not grabbed. A missing
        // file name and a failed save give the same message.
        if (!shown || file.isEmpty() || !shown->grab().save(file, "PNG"))
            return QStringLiteral("无法保存截图 %1").arg(file);
        TLog::Info(DriverTag, QStringLiteral("截图 %1：%2").arg(shown->windowTitle(), file));
        return QString();
    }

    // A step as logged: what is typed into a password box stays masked, as the box shows it.
    static QString StepText(const TJson &step)
    {
        const auto *edit = qobject_cast<QLineEdit *>(Find(step.ValueByName(QStringLiteral("widget"))));
        if (step.ValueByName(QStringLiteral("do")) != QLatin1String("type") || !edit || edit->echoMode() == QLineEdit::Normal)
            return QString::fromUtf8(step.ToUtf8());
        // Only this copy is masked; the step that Run receives keeps the real text.
        TJson shown = step;
        shown.Set(QStringLiteral("text"), QString::fromLatin1(TLogMask::Mask));
        return QString::fromUtf8(shown.ToUtf8());
    }

    // Picks the action by "do". Actions that need no widget, or may wait for one to appear, come
    // first; the rest need the widget to exist now. An empty result means done or, for the waiting
    // steps, that the wait has been set up.
    QString Run(const TJson &step)
    {
        const QString action = step.ValueByName(QStringLiteral("do"));
        const QString name = step.ValueByName(QStringLiteral("widget"));
        const QString text = step.ValueByName(QStringLiteral("text"));
        if (action == QLatin1String("command")) {
            const QString command = step.ValueByName(QStringLiteral("name"));
            // The outcome is only logged, as a number. A command that was refused does not fail
            // the step, so a script has to check the effect itself.
            const TCommandOutcome ran = FWindow->Controller().Commands().Run(command);
            TLog::Info(DriverTag, QStringLiteral("命令 %1：%2").arg(command).arg(int(ran)));
            return QString();
        }
        if (action == QLatin1String("signal")) {
            // As a page script of the program's own raises it (the GuoGuo panel's lists, say).
            const QString signal = step.ValueByName(QStringLiteral("name"));
            Workers().Signal(signal, step[QStringLiteral("params")]);
            TLog::Info(DriverTag, QStringLiteral("信号 %1").arg(signal));
            return QString();
        }
        if (action == QLatin1String("tab")) {
            // A missing "index" becomes -1 and is refused by the range test; the first page is 0.
            const int index = int(step.IntByName(QStringLiteral("index"), -1));
            if (index < 0 || index >= FWindow->PageControl()->count())
                return QStringLiteral("没有页 %1").arg(index);
            FWindow->PageControl()->setCurrentIndex(index);
            return QString();
        }
        if (action == QLatin1String("report"))
            return Report(step);
        if (action == QLatin1String("screenshot"))
            return Screenshot(step.ValueByName(QStringLiteral("file")), name);
        if (action == QLatin1String("answer")) {
            // Only hands over the match and the answer and returns at once; the step does not wait
            // for a dialog.
            AddScriptedAnswer(step.ValueByName(QStringLiteral("match")), text);
            return QString();
        }
        if (action == QLatin1String("signed-in")) {
            // Both flags are needed: FWaiting holds the steps, and FWaitSignedIn chooses the test
            // in Tick.
            FWaiting = FWaitSignedIn = true;
            FWaitDeadline = QDeadlineTimer(step.IntByName(QStringLiteral("timeoutMs"), DriverDefaultWaitMs));
            return QString();
        }
        if (action == QLatin1String("listed")) {
            FWaiting = FWaitListed = true;
            FWaitDeadline = QDeadlineTimer(step.IntByName(QStringLiteral("timeoutMs"), DriverDefaultWaitMs));
            return QString();
        }
        if (action == QLatin1String("wait") && step.Contains(QStringLiteral("file"))) {
            // A partner of the scripted run changes the world meanwhile: it is told by the ".waiting" file.
            FWaitFile = step.ValueByName(QStringLiteral("file"));
            QFile waiting(FWaitFile + QStringLiteral(".waiting"));
            // Writes an empty file as the sign: waiting for "go.txt" creates "go.txt.waiting". The
            // wait itself ends when "go.txt" exists, so a file already there lets the next tick go
            // on.
            if (!waiting.open(QIODevice::WriteOnly))
                return QStringLiteral("无法写入 %1").arg(waiting.fileName());
            waiting.close();
            FWaiting = true;
            FWaitListed = false;
            FWaitDeadline = QDeadlineTimer(step.IntByName(QStringLiteral("timeoutMs"), DriverDefaultWaitMs));
            return QString();
        }
        if (action == QLatin1String("wait") || action == QLatin1String("page")) {
            // Tick tests for a file first, so a name left here would turn this widget or page wait
            // into a file wait.
            FWaitFile.clear();
            FWaiting = true;
            // A "listed" step leaves this flag set after it has passed. Left on, it would make
            // Tick test the order list and ignore the widget.
            FWaitListed = false;
            FWaitWidget = name;
            FWaitText = step.ValueByName(QStringLiteral("contains"));
            // In the page the widget shows, once it has loaded (the window may still be opening).
            if (action == QLatin1String("page"))
                FPage = std::make_unique<TDriverPageStep>(FWaitText, step.ValueByName(QStringLiteral("click")));
            const QString enabled = step.ValueByName(QStringLiteral("enabled"));
            // Three states: "true" gives 1, "false" gives -1, and a missing or different value
            // gives 0, which means the enabled state does not matter.
            FWaitEnabled = enabled == QLatin1String("true") ? 1 : enabled == QLatin1String("false") ? -1 : 0;
            FWaitDeadline = QDeadlineTimer(step.IntByName(QStringLiteral("timeoutMs"), DriverDefaultWaitMs));
            return QString();
        }
        // From here on the widget must exist already; there is no waiting. A script puts a "wait"
        // step in front when the window may still be opening.
        QWidget *w = Find(name);
        if (!w)
            return QStringLiteral("找不到控件 %1").arg(name);
        if (action == QLatin1String("watch")) {
            // Starts from an empty text, so the call of Watch logs the present text at once unless
            // it is empty. The name is kept and not the widget, so a window closed and made again
            // is followed further.
            FWatched[name] = QString();
            Watch();
            return QString();
        }
        if (action == QLatin1String("close")) {
            // Closes the whole window that holds the widget, not the widget alone.
            w->window()->close();
            return QString();
        }
        if (action == QLatin1String("action")) {
            auto *menu = qobject_cast<QMenu *>(w);
            QAction *found = menu ? MenuAction(*menu, text) : nullptr;
            // A disabled entry is reported like a missing one, since trigger() would do nothing on
            // it and the step would seem to have worked.
            if (!found || !found->isEnabled())
                return QStringLiteral("%1 中没有 %2").arg(name, text);
            found->trigger();
            return QString();
        }
        if (action == QLatin1String("choose")) {
            if (auto *pages = qobject_cast<QTabWidget *>(w)) {
                for (int i = 0; i < pages->count(); ++i)
                    if (pages->tabText(i) == text) {
                        // Pages are compared by their full title, and the first match is taken.
                        pages->setCurrentIndex(i);
                        return QString();
                    }
                return QStringLiteral("%1 中没有 %2").arg(name, text);
            }
            auto *box = qobject_cast<QComboBox *>(w);
            const int index = box ? box->findText(text) : -1;
            if (index < 0)
                return QStringLiteral("%1 中没有 %2").arg(name, text);
            // Setting the index from code does not emit activated or textActivated, which Qt keeps
            // for a choice made by the user. They are emitted by hand so that handlers connected
            // to them run.
            box->setCurrentIndex(index);
            emit box->activated(index);
            emit box->textActivated(text);
            return QString();
        }
        // Memos come before the line edits because the next branch accepts only a QLineEdit or an
        // editable combo box. An "enter" step on a memo therefore ends there with a refusal.
        if (action == QLatin1String("type") && qobject_cast<QPlainTextEdit *>(w)) {
            auto *memo = qobject_cast<QPlainTextEdit *>(w);
            memo->setFocus();
            // Selecting all and pressing Backspace empties the box first, so the typed text
            // replaces the old one. An empty "text" just clears it.
            memo->selectAll();
            Key(memo, Qt::Key_Backspace, QString());
            TypeText(memo, text);
            return QString();
        }
        if (action == QLatin1String("type") || action == QLatin1String("enter")) {
            QLineEdit *edit = qobject_cast<QLineEdit *>(w);
            // A combo box that is not editable has no line edit, so it gives null and is refused
            // below.
            if (auto *box = qobject_cast<QComboBox *>(w))
                edit = box->lineEdit();
            if (!edit)
                return QStringLiteral("%1 不能输入").arg(name);
            edit->setFocus();
            if (action == QLatin1String("enter")) {
                Key(edit, Qt::Key_Return, QString());
                return QString();
            }
            edit->selectAll();
            // Clearing and typing go through key events and not setText, so validators, length
            // limits and the textEdited signal act as they do for a user.
            Key(edit, Qt::Key_Backspace, QString());
            TypeText(edit, text);
            return QString();
        }
        if (action == QLatin1String("cell")) {
            auto *view = qobject_cast<QAbstractItemView *>(w);
            // The data grid: its main view.
            if (auto *grid = qobject_cast<TDBGrid *>(w))
                view = grid->View();
            // Rows and columns count from 0, and both are checked against the model before an
            // index is made.
            const int row = int(step.IntByName(QStringLiteral("row")));
            const int column = int(step.IntByName(QStringLiteral("column")));
            if (!view || !view->model() || row < 0 || row >= view->model()->rowCount() || column < 0 ||
                column >= view->model()->columnCount())
                return QStringLiteral("%1 没有第 %2 行第 %3 列").arg(name).arg(row).arg(column);
            const QModelIndex at = view->model()->index(row, column);
            // With "check" the state is written straight to the model and no click is sent; a
            // value other than "true" unticks. Without it, the cell becomes current and clicked is
            // emitted by hand, since setCurrentIndex does not emit it.
            if (step.Contains(QStringLiteral("check"))) {
                const bool on = step.ValueByName(QStringLiteral("check")) == QLatin1String("true");
                view->model()->setData(at, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
                return QString();
            }
            view->setCurrentIndex(at);
            emit view->clicked(at);
            return QString();
        }
        if (action == QLatin1String("dblclick")) {
            auto *view = qobject_cast<QAbstractItemView *>(w);
            // The data grid: its main view.
            if (auto *grid = qobject_cast<TDBGrid *>(w))
                view = grid->View();
            int row = int(step.IntByName(QStringLiteral("row")));
            // Or the order list's row of a value ("column", "value"), wherever the list shows it.
            if (step.Contains(QStringLiteral("column"))) {
                // Here "column" is a field name, not a number as in a "cell" step, and only a
                // TDBGrid with a data model can answer it.
                auto *grid = dynamic_cast<TDBGrid *>(w);
                TGridModel *model = grid ? grid->DataModel() : nullptr;
                const QString column = step.ValueByName(QStringLiteral("column"));
                if (!model || model->ColumnOf(column) < 0)
                    return QStringLiteral("%1 没有列 %2").arg(name, column);
                // The model reads its rows in portions, so all are fetched before the search; a
                // match further down would otherwise be missed.
                while (model->canFetchMore(QModelIndex()))
                    model->fetchMore(QModelIndex());
                // Drops the "row" of the step. The search runs over the model's rows and turns a
                // match into the row the grid shows; while that result is negative it goes on to
                // the next match. If none is found, -1 is refused below.
                row = -1;
                for (int r = 0; r < model->rowCount() && row < 0; ++r)
                    if (model->Value(r, column).toString() == step.ValueByName(QStringLiteral("value")))
                        row = grid->ShownRow(r);
            }
            if (!view || !view->model() || row < 0 || row >= view->model()->rowCount())
                return QStringLiteral("%1 没有第 %2 行").arg(name).arg(row);
            // The double click is sent to the first column, whichever column was used to find the
            // row.
            const QModelIndex at = view->model()->index(row, 0);
            view->setCurrentIndex(at);
            emit view->doubleClicked(at);
            return QString();
        }
        if (action == QLatin1String("tick"))
            return Tick(step, name, w);
        if (action == QLatin1String("click")) {
            // Clicking a progress view means cancelling the work it shows.
            if (auto *progress = dynamic_cast<TfmProgress *>(w)) {
                progress->Cancel();
                return QString();
            }
            // A label that answers a click (a link-like hint) gets the press and release a mouse gives.
            if (auto *label = qobject_cast<QLabel *>(w); label && label->isEnabled()) {
                // The middle of the label: one of 100 by 20 is clicked at (50, 10).
                const QPointF at(label->width() / 2.0, label->height() / 2.0);
                // The press names the left button as held and the release names none, because Qt
                // reports the buttons as they are after the event.
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(label, &event);
                }
                return QString();
            }
            auto *button = qobject_cast<QAbstractButton *>(w);
            // click() does nothing on a disabled button, so without this test the step would pass
            // with no effect.
            if (!button || !button->isEnabled())
                return QStringLiteral("%1 不能点击").arg(name);
            // The click may run long (a download) and handle the window messages meanwhile: the next
            // steps go on from there.
            button->click();
            return QString();
        }
        if (action == QLatin1String("item")) {
            if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
                // Finds entries at any depth by their exact text. When several match, the first is
                // taken.
                const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
                if (found.isEmpty())
                    return QStringLiteral("%1 中没有 %2").arg(name, text);
                tree->setCurrentItem(found.first());
                // setCurrentItem changes the selection without a click signal, so the signal is
                // emitted for the handlers that wait for it.
                emit tree->itemClicked(found.first(), 0);
                return QString();
            }
            if (auto *list = qobject_cast<QListWidget *>(w)) {
                const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
                if (found.isEmpty())
                    return QStringLiteral("%1 中没有 %2").arg(name, text);
                list->setCurrentItem(found.first());
                emit list->itemClicked(found.first());
                return QString();
            }
            return QStringLiteral("%1 没有项").arg(name);
        }
        return QStringLiteral("未知的步骤 %1").arg(action);
    }

    // A tick as the seller makes it: the row found by what its cell shows, then a click on its check
    // cell. Each row is looked for again before its click: a tick may read the list anew.
    static QString Tick(const TJson &step, const QString &name, QWidget *w)
    {
        // Needs both the grid, for what is shown, and its data model, for the keys that survive a
        // new reading of the list.
        auto *grid = dynamic_cast<TDBGrid *>(w);
        TGridModel *model = grid ? grid->DataModel() : nullptr;
        if (!model)
            return QStringLiteral("%1 不是订单列表").arg(name);
        const QString field = step.ValueByName(QStringLiteral("column"));
        const int column = DriverShownColumn(*grid, field);
        if (column < 0)
            return QStringLiteral("%1 没有显示列 %2").arg(name, field);
        // The ticking goes through this column's cell, so a list that hides it cannot be used.
        const int check = DriverShownColumn(*grid, QStringLiteral("top_xuanzhong"));
        if (check < 0)
            return QStringLiteral("%1 没有显示勾选列").arg(name);
        const TJson &values = step[QStringLiteral("values")];
        for (int i = 0; i < values.Count(); ++i) {
            // Repeated for each value, because the tick before may have reloaded the list and left
            // only its first portion in the model.
            while (model->canFetchMore(QModelIndex()))
                model->fetchMore(QModelIndex());
            const QString value = values[i].AsString();
            int shown = -1;
            // Compares the displayed text, not the stored value. If several rows show the same
            // text, the first one is used.
            for (int row = 0; row < grid->RowCount() && shown < 0; ++row)
                if (grid->DisplayText(row, column) == value)
                    shown = row;
            if (shown < 0)
                return QStringLiteral("%1 中没有显示 %2 = %3 的行").arg(name, field, value);
            // Remembered because the step tests for a change and not for a fixed state: the click
            // is expected to turn the tick over, so naming a row that is already ticked unticks
            // it.
            const bool before = grid->PlainValue(shown, check).toInt() != 0;
            // The shown row is turned into the model's row to read the key before the click;
            // afterwards either number may belong to another order.
            const int sourceRow = grid->SourceRow(shown);
            const QVariant key = model->Value(sourceRow, model->KeyColumn());
            QString refused;
            // Listens just for this click. The lambda writes to a local variable, so the
            // connection must be cut before that variable goes out of scope.
            const QMetaObject::Connection heard =
                connect(grid, &TDBGrid::TickRefused, grid, [&refused](const QString &text) { refused = text; });
            QTableView *view = grid->View();
            const QModelIndex at = view->model()->index(shown, check);
            view->setCurrentIndex(at);
            emit view->clicked(at);
            disconnect(heard);
            if (!refused.isEmpty())
                return QStringLiteral("%1 = %2 未能勾选：%3").arg(field, value, refused);
            // The check cell shows the new state (the row found again by its key: the list may be new).
            const int now = grid->ShownRow(model->RowOfKey(key));
            // A row that has left the list gives a negative number and counts as a failure, as
            // does a check cell whose state has not changed.
            if (now < 0 || (grid->PlainValue(now, check).toInt() != 0) == before)
                return QStringLiteral("%1 = %2 未能勾选").arg(field, value);
        }
        TLog::Info(DriverTag, QStringLiteral("已勾选 %1 行").arg(values.Count()));
        return QString();
    }

    // The entry of a popup menu or one of its submenus whose text (without its "&") is text.
    static QAction *MenuAction(QMenu &menu, const QString &text)
    {
        // Searches depth first. An entry that opens a submenu is only searched through and does
        // not match itself. The "&" is removed on both sides, so "打印(&P)" is found by "打印(P)" as
        // well.
        for (QAction *a : menu.actions()) {
            if (a->menu()) {
                if (QAction *inner = MenuAction(*a->menu(), text))
                    return inner;
            } else if (QString(a->text()).remove(u'&') == QString(text).remove(u'&')) {
                return a;
            }
        }
        return nullptr;
    }

    static void TypeText(QWidget *w, const QString &text)
    {
        for (int i = 0; i < text.size(); ++i) {
            // A line break is the Enter key, as a memo takes it.
            if (text[i] == u'\n') {
                Key(w, Qt::Key_Return, QStringLiteral("\r"));
                continue;
            }
            // A character outside the basic plane takes two QChars. Both go out in one key event
            // and the index moves one further; sent singly, each half would be an invalid
            // character.
            const int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            Key(w, 0, text.mid(i, length));
            i += length - 1;
        }
    }

    // Sends the press and the release straight to the widget and not through the event queue, so
    // their effect has taken place when the call returns.
    static void Key(QWidget *w, int key, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &release);
    }

    QString Report(const TJson &step)
    {
        TMainController &c = FWindow->Controller();
        const int index = c.Tabs().ActiveIndex();
        TJson report = TJson::Object();
        report.Add(QStringLiteral("tab"), index);
        report.Add(QStringLiteral("caption"), c.Tabs().Caption(index));
        // The page's entry names its tip label; with no name or no such widget, the report carries
        // an empty tip and does not fail.
        const QString tipName = TMainTabs::Pages().value(index).TipLabel;
        QWidget *tip = tipName.isEmpty() ? nullptr : Find(tipName);
        report.Add(QStringLiteral("tip"), tip ? DriverText(tip) : QString());
        const TOrderTabs *tabs = TOrderTabs::Of(c);
        report.Add(QStringLiteral("sql"), tabs ? tabs->CurrentSql() : QString());
        // Every row, as scrolling to the end of the grid brings them.
        TGridModel &orders = *c.Dm().GridModel(TTableNameEnum::top_trade);
        while (orders.canFetchMore(QModelIndex()))
            orders.fetchMore(QModelIndex());
        const TJson &columns = step[QStringLiteral("columns")];
        TJson rows = TJson::Array();
        for (int row = 0; row < orders.rowCount(); ++row) {
            TJson values = TJson::Object();
            // These are the model's values by field name, so a field can be reported even if the
            // grid does not show it.
            for (int i = 0; i < columns.Count(); ++i)
                values.Add(columns[i].AsString(), orders.Value(row, columns[i].AsString()).toString());
            rows.Add(std::move(values));
        }
        report.Add(QStringLiteral("rows"), std::move(rows));
        const TJson &names = step[QStringLiteral("widgets")];
        TJson widgets = TJson::Object();
        for (int i = 0; i < names.Count(); ++i) {
            QWidget *w = Find(names[i].AsString());
            // Ends the step before the file is opened, so a report from an earlier step stays as
            // it was.
            if (!w)
                return QStringLiteral("找不到控件 %1").arg(names[i].AsString());
            TJson items = TJson::Array();
            for (const QString &item : DriverItems(w))
                items.Add(item);
            widgets.Add(names[i].AsString(), std::move(items));
        }
        report.Add(QStringLiteral("widgets"), std::move(widgets));
        // Opened only when the whole report is ready. An existing file is overwritten.
        QFile file(step.ValueByName(QStringLiteral("file")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(report.ToUtf8(true)) < 0)
            return QStringLiteral("无法写入 %1").arg(file.fileName());
        TLog::Info(DriverTag, QStringLiteral("已报告：%1（%2 行，%3）").arg(c.Tabs().Caption(index)).arg(orders.rowCount()).arg(report.ValueByName(QStringLiteral("tip"))));
        return QString();
    }

    void Watch()
    {
        // Logs changes only: shown refers to the entry in the map and is updated before the log
        // line. A missing widget counts as an empty text, so a window that closes is logged once
        // if it showed something.
        for (auto &[name, shown] : FWatched) {
            QWidget *w = Find(name);
            const QString now = w ? DriverText(w) : QString();
            if (now != shown) {
                shown = now;
                TLog::Info(DriverTag, QStringLiteral("显示 %1：%2").arg(name, now));
            }
        }
    }

    // The program's widget of that name, a visible one first.
    static QWidget *Find(const QString &name)
    {
        // A name that several open windows use (a dialog's "Save_btn" over its owner's) is the one of the
        // window in front.
        QWidget *front = QApplication::activeModalWidget();
        // The order of choice is a visible widget in the modal window in front, then the first
        // visible one, then the first hidden one. The result is null when the name is not in use,
        // and callers have to test for that.
        QWidget *visible = nullptr;
        QWidget *hidden = nullptr;
        for (QWidget *w : QApplication::allWidgets()) {
            if (w->objectName() != name)
                continue;
            if (w->isVisible()) {
                if (front && w->window() == front)
                    return w;
                visible = visible ? visible : w;
            } else {
                hidden = hidden ? hidden : w;
            }
        }
        return visible ? visible : hidden;
    }

    // The active page's first load has finished.
    bool Listed() const
    {
        // Not running is also true before the first load has begun, so the count must show that at
        // least one was started.
        const TTradeRefresh &refresh = FWindow->Controller().Refresh();
        return refresh.RunCount() > 0 && !refresh.Running();
    }

    void Fail(const QString &reason)
    {
        // Set before the program is told to end, so that ticks still coming in start no further
        // step.
        FDone = true;
        FWaiting = false;
        TLog::Error(DriverTag, QStringLiteral("步骤 %1 未能完成：%2").arg(FIndex).arg(reason));
        TerminateApplication(3);
    }

    QPointer<TfrmMain> FWindow;
    TJson FSteps;
    QTimer FTimer;
    // Index of the next step to take; while a step runs it equals that step's number in the log.
    int FIndex = 0;
    int FHeld = 0;  // "async" steps posted but not started yet
    bool FDone = false;
    // Says that a wait is pending. The fields below say which kind; they are read only while this
    // is set.
    bool FWaiting = false;
    bool FWaitListed = false;  // the wait is for the active page's first load
    bool FWaitSignedIn = false;  // the wait is for the end of the sign-in sequence
    int FWaitEnabled = 0;  // 1: until usable, -1: until not usable
    QString FWaitWidget;
    QString FWaitText;
    QString FWaitFile;  // the wait is for this file
    std::unique_ptr<TDriverPageStep> FPage;  // the wait is in a web page
    QDeadlineTimer FWaitDeadline;
    // Widget name to the text last logged for it.
    std::map<QString, QString> FWatched;
};

} // namespace

// Accepts "--drive=steps.json" and "--drive steps.json"; 8 is the length of "--drive=". The first
// match wins. A lone "--drive" at the end has no value and is passed over, and with no match the
// result is empty.
QString DriveFile(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QStringLiteral("--drive=")))
            return arguments[i].mid(8);
        if (arguments[i] == QStringLiteral("--drive") && i + 1 < arguments.size())
            return arguments[i + 1];
    }
    return QString();
}

namespace {

// If the file cannot be opened, the result is a default TJson and error is left untouched; only a
// parse can fill it.
TJson DriverSteps(const QString &file, TJsonParseError *error)
{
    QFile source(file);
    return source.open(QIODevice::ReadOnly) ? TJson::Parse(source.readAll(), error) : TJson();
}

} // namespace

// True if a "signed-in" step stands anywhere in the list, not just at its start. Parse errors are
// ignored here, as StartProgramDriver reads the file again and reports them.
bool DriveStartsBeforeSignIn(const QString &file)
{
    const TJson steps = DriverSteps(file, nullptr);
    for (int i = 0; i < steps.Count(); ++i)
        if (steps[i].ValueByName(QStringLiteral("do")) == QLatin1String("signed-in"))
            return true;
    return false;
}

void MarkSignInFinished()
{
    SignInFinished = true;
}

void StartProgramDriver(TfrmMain &window, const QString &file)
{
    TJsonParseError error;
    const TJson steps = DriverSteps(file, &error);
    // The top level must be an array of steps; a single step object is refused too. The program
    // then ends with the same code 3 as for a failed step.
    if (!steps.IsArray()) {
        TLog::Error(DriverTag, QStringLiteral("步骤文件无法读取：%1 %2").arg(file, error.message));
        TerminateApplication(3);
        return;
    }
    // The windows the steps operate (the error window, say) show even on the offscreen platform.
    SetDrivenWindows(true);
    // The window owns the driver, so no pointer is kept. Nothing runs yet: the first step starts
    // from the event loop, at the first tick after about 50 ms.
    new TProgramDriver(window, steps);
}
