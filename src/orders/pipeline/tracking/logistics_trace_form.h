// logistics_trace_form.h — the tracking window "物流跟踪" (TfrmLogisticsTrace) over its controller: the top
// bar, the filter bar, the tree "包裹状态", the tag and star lists, the grid with its popup menu, the log and
// step dock; its dialogs "标签管理", the stars, the remark and "物流跟踪设置"; and the window's prompts, whose
// questions are dialogs with named buttons ("btnChoice0" …) that a seller's steps can press.
#pragma once

#include "orders/pipeline/tracking/logistics_trace_controller.h"
#include "orders/pipeline/spreadsheets/xls_importer_controller.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class TLogisticsTraceModel;

// The prompts of the tracking window and its importer.
class TTraceWidgetPrompts : public ITracePrompts, public IImporterPrompts {
public:
    explicit TTraceWidgetPrompts(QWidget *parent) : FParent(parent) {}
    void Message(const QString &title, const QString &text, const QString &detail) override;
    int Choose(const QString &title, const QString &text, const QString &detail, const QStringList &buttons) override;
    bool Ask(const QString &caption, const QString &text) override;
    QString SaveFileName(const QString &filter) override;
    void OpenFile(const QString &fileName) override;
    void OpenFolder(const QString &fileName) override;
    bool Input(const QString &title, const QString &prompt, QString &text) override;

    // The system's filter "name|*.a;*.b|name|*.c" as Qt's file dialogs take it.
    static QString QtFilter(const QString &filter);

private:
    QWidget *FParent;
};

class TfrmLogisticsTrace : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogisticsTrace(QWidget *parent = nullptr, TLogisticsTraceController::TOptions options = {});
    ~TfrmLogisticsTrace() override;

    TLogisticsTraceController &Controller() { return *FController; }
    QTableView *Grid() const { return FGrid; }

    // "Logistics.TraceView": the open window to the front, else a new one shown modally and freed.
    static void ShowTraceView(QWidget *parent);
    static TfrmLogisticsTrace *Current();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void BuildTree();
    void FillTags();
    void SyncSelection();
    void ShowSteps();
    void ShowPopup(const QPoint &at);
    void PromptForTag();
    void PromptForStars();
    void PromptForRemark();
    void ShowSetup();
    void Import();
    void NodeChosen(QTreeWidgetItem *item);

    TTraceWidgetPrompts FPrompts{this};
    std::unique_ptr<TLogisticsTraceController> FController;
    TLogisticsTraceModel *FModel = nullptr;
    QTableView *FGrid = nullptr;
    QTreeWidget *FTree = nullptr;
    QListWidget *FTags = nullptr;
    QListWidget *FStars = nullptr;
    QLineEdit *FKeyword = nullptr;
    QComboBox *FDateField = nullptr;
    QDateEdit *FStart = nullptr;
    QDateEdit *FStop = nullptr;
    QLabel *FCount = nullptr;
    QTabWidget *FDock = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QPlainTextEdit *FSteps = nullptr;
    bool FShown = false;
};
