// export_excel_form.h — the window "订单导出为Excel" over TExportExcelController: the column check list
// (nine columns), the grouped grid with its pop-up menu, the notice and "导出 Excel". Each activation
// stages the selection again.
#pragma once

#include "settings/export_excel.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class TCheckListBox;
class TExportGridFooter;
class TTableViewLayout;
class TWidgetPipelinePrompts;

class TfrmExportExcel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportExcel(QWidget *parent = nullptr);
    ~TfrmExportExcel() override;

    TExportExcelController &Controller() { return *FController; }
    // The main window's two commands: the mode, then the window modally.
    static void ShowExport(QWidget *parent, const QString &mode);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void StartStaging();
    // Widths and alignments of the grid's columns, then the saved layout (restoreLayout) and the footer.
    void Rebind(bool restoreLayout = true);

    std::unique_ptr<TWidgetPipelinePrompts> FPrompts;
    std::unique_ptr<TExportExcelController> FController;
    TCheckListBox *FColumns = nullptr;
    QTableView *FGrid = nullptr;
    QPushButton *FExport = nullptr;
    QLabel *FNotice = nullptr;
    QLabel *FEmpty = nullptr;
    TExportGridFooter *FFooter = nullptr;
    TTableViewLayout *FLayout = nullptr;
};
