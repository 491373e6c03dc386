// item_log_form.h — the stock statistics window "查询统计" (TfrmItemLog): a thin view over TItemLogController —
// the three trees on the left and the pages of the records, the summaries and the stock-taking, with
// their export and print preview.
#pragma once

#include "items/item_prompts.h"
#include "items/reports/item_log_controller.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class TDBGrid;
class TItemDisplayProxy;

class TfrmItemLog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmItemLog(TfrmClientDm &dm, QWidget *parent = nullptr);
    TItemLogController &Controller() { return FController; }
    // Activates the page of a tree node's caption.
    void ShowPage(const QString &caption);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    struct TRangeBoxes {
        QDateEdit *Start = nullptr;
        QDateEdit *End = nullptr;
        QLineEdit *Keyword = nullptr;
    };
    QWidget *BuildLogPage(TStockLog log);
    QWidget *BuildSummaryPage(TStockLog log);
    QWidget *BuildStockTakingPage();
    void ReadRange(const TRangeBoxes &boxes);
    void ShowRange(const TRangeBoxes &boxes);
    void PageShown(int index);
    void Export(TDBGrid *grid);
    void Print(TDBGrid *grid, const QString &title);

    TItemFormPrompts FPrompts;
    TItemLogController FController;
    QTabWidget *FPages = nullptr;
    QTreeWidget *FTree = nullptr;
    TDBGrid *FLogGrids[2] = {nullptr, nullptr};
    TItemDisplayProxy *FOutDisplay = nullptr;
    TDBGrid *FSummaryGrids[2] = {nullptr, nullptr};
    TDBGrid *FTakingGrid = nullptr;
    TRangeBoxes FLogBoxes[2];
    TRangeBoxes FSummaryBoxes[2];
    QLineEdit *FTakingKeyword = nullptr;
    QHash<QString, QCheckBox *> FOptions;
};
