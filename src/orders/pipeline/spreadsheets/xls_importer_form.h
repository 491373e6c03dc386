// xls_importer_form.h — the spreadsheet importer's window "导入 Excel" (TfrmXLSImporter) over its
// controller: the file and its sheets, the offline shop, the mapping lists with their buttons and the
// presets, the notice, the import with its progress bar, and a preview of the sheet.
#pragma once

#include "orders/pipeline/spreadsheets/xls_importer_controller.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

class TfrmXLSImporter : public QDialog {
    Q_OBJECT
public:
    TfrmXLSImporter(TXlsImporterSetup setup, IImporterPrompts &prompts, QWidget *parent = nullptr);

    TXlsImporterController &Controller() { return FController; }
    QString GetNotice() const;
    void SetNotice(const QString &text);
    // Opens a file as the open dialog's choice does.
    bool OpenFile(const QString &fileName);

private:
    void btnOpenClick();
    void cbxSheetsChange(int index);
    void In_btnClick();
    void Del_btnClick();
    void btnClearClick();
    void btnLoadClick();
    void btnAddShopClick();
    void btnStartClick();
    void ShowLists();
    void ShowPreview();
    void ShowShops();

    TXlsImporterController FController;
    QLineEdit *FPath = nullptr;
    QComboBox *FSheets = nullptr;
    QComboBox *FShops = nullptr;
    QPushButton *FAddShop = nullptr;
    QLabel *FNotice = nullptr;
    QProgressBar *FProgress = nullptr;
    QListWidget *FColumns = nullptr;
    QListWidget *FLabels = nullptr;
    QListWidget *FMappings = nullptr;
    QPushButton *FLoad = nullptr;
    QTableWidget *FPreview = nullptr;
};
