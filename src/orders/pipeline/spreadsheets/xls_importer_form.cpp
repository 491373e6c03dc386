/*
 * Lays out the import window and hands each user action to FController, then redraws the widgets
 * from the controller's state. Opening a file or choosing a sheet refreshes both the mapping lists
 * and the preview, while mapping and preset actions refresh the lists alone. A handler must
 * therefore call the controller first and the matching Show method after it, or the widgets show
 * the state before the action. The shop box writes its text straight to the controller, so
 * ShowShops silences it while refilling it.
 */
#include "orders/pipeline/spreadsheets/xls_importer_form.h"

#include "orders/pipeline/tracking/logistics_trace_form.h"
#include "ui/flash_controler.h"
#include "ui/message_dialog.h"
#include "ui/presets.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// The controller takes over setup by move before the body runs, so the body reads the settings
// back through FController.Setup(). It keeps prompts as a reference, so that object must outlive
// the window.
TfrmXLSImporter::TfrmXLSImporter(TXlsImporterSetup setup, IImporterPrompts &prompts, QWidget *parent)
    : QDialog(parent), FController(prompts, std::move(setup))
{
    setObjectName(QStringLiteral("frmXLSImporter"));
    setWindowTitle(QStringLiteral("导入 Excel"));
    resize(960, 640);
    auto *layout = new QVBoxLayout(this);
    auto *head = new QGridLayout;
    head->addWidget(new QLabel(QStringLiteral("选择要导入的文件:"), this), 0, 0);
    FPath = new QLineEdit(this);
    FPath->setObjectName(QStringLiteral("edtFileName"));
    head->addWidget(FPath, 0, 1);
    auto *open = new QPushButton(QStringLiteral("选择文件(&B)..."), this);
    open->setObjectName(QStringLiteral("btnOpen"));
    head->addWidget(open, 0, 2);
    head->addWidget(new QLabel(QStringLiteral("选择源工作薄:"), this), 1, 0);
    FSheets = new QComboBox(this);
    FSheets->setObjectName(QStringLiteral("cbxSheets"));
    head->addWidget(FSheets, 1, 1);
    head->addWidget(new QLabel(QStringLiteral("确实归属线下店铺:"), this), 2, 0);
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbxShops"));
    head->addWidget(FShops, 2, 1);
    FAddShop = new QPushButton(QStringLiteral("添加店铺(&A)..."), this);
    FAddShop->setObjectName(QStringLiteral("btnAddShop"));
    head->addWidget(FAddShop, 2, 2);
    layout->addLayout(head);

    auto *mapping = new QGridLayout;
    mapping->addWidget(new QLabel(QStringLiteral("Excel表列名"), this), 0, 0);
    mapping->addWidget(new QLabel(QStringLiteral("<<===匹配===>>"), this), 0, 1, Qt::AlignCenter);
    mapping->addWidget(new QLabel(QStringLiteral("软件中列名"), this), 0, 2);
    FColumns = new QListWidget(this);
    FColumns->setObjectName(QStringLiteral("lbColumns"));
    FLabels = new QListWidget(this);
    FLabels->setObjectName(QStringLiteral("lbLabels"));
    mapping->addWidget(FColumns, 1, 0);
    mapping->addWidget(FLabels, 1, 2);
    auto *buttons = new QVBoxLayout;
    // Each button is a child of the window, which deletes it; the pointer is returned so that its
    // click can be connected below.
    const auto button = [this, buttons](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton *in = button("In_btn", QStringLiteral("↓  匹配"));
    QPushButton *del = button("Del_btn", QStringLiteral("↑ 删除"));
    FLoad = button("btnLoad", QStringLiteral("预置"));
    QPushButton *clear = button("btnClear", QStringLiteral("清空"));
    buttons->addStretch();
    mapping->addLayout(buttons, 1, 1);
    FMappings = new QListWidget(this);
    FMappings->setObjectName(QStringLiteral("lbMappings"));
    mapping->addWidget(FMappings, 2, 0, 1, 3);
    layout->addLayout(mapping);

    FNotice = new QLabel(this);
    FNotice->setObjectName(QStringLiteral("lblNotice"));
    FNotice->setWordWrap(true);
    layout->addWidget(FNotice);
    auto *run = new QHBoxLayout;
    auto *start = new QPushButton(QStringLiteral("导入数据"), this);
    start->setObjectName(QStringLiteral("btnStart"));
    run->addWidget(start);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("pbImport"));
    FProgress->setRange(0, 100);
    run->addWidget(FProgress, 1);
    layout->addLayout(run);
    FPreview = new QTableWidget(this);
    FPreview->setObjectName(QStringLiteral("dbgPreview"));
    // Read-only, because an edited cell would not reach the rows held by the controller, which are
    // the source of this table.
    FPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(FPreview, 1);

    connect(open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(FPath, &QLineEdit::returnPressed, this, [this] { OpenFile(FPath->text().trimmed()); });
    // The activated signal comes from a user's choice only, so the refill and setCurrentIndex in
    // OpenFile do not load a sheet a second time.
    connect(FSheets, &QComboBox::activated, this, [this](int index) { cbxSheetsChange(index); });
    connect(FShops, &QComboBox::currentTextChanged, this, [this](const QString &text) { FController.SetShop(text); });
    connect(FAddShop, &QPushButton::clicked, this, [this] { btnAddShopClick(); });
    connect(in, &QPushButton::clicked, this, [this] { In_btnClick(); });
    connect(del, &QPushButton::clicked, this, [this] { Del_btnClick(); });
    connect(FLoad, &QPushButton::clicked, this, [this] { btnLoadClick(); });
    connect(clear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    connect(start, &QPushButton::clicked, this, [this] { btnStartClick(); });

    SetNotice(FController.Setup().Notice);
    // LoadShops has to come before ShowShops, which only copies the list the controller already
    // holds.
    FController.LoadShops();
    ShowShops();
    if (FController.Shops().isEmpty())
        TFlashControler::Instance().Flash(FAddShop, QStringLiteral("当前没有线下店铺，请先添加线下店铺后再试"), 10);
    ShowLists();
}

// The label is the only store of the text: after SetNotice this no longer matches the Notice of
// the setup.
QString TfrmXLSImporter::GetNotice() const
{
    return FNotice->text();
}

void TfrmXLSImporter::SetNotice(const QString &text)
{
    FNotice->setText(text);
}

void TfrmXLSImporter::btnOpenClick()
{
    if (!CanShowDialogs())
        return;
    // A cancelled dialog returns an empty path, which leaves the current file and its mappings as
    // they were.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("选择要导入的文件"), QString(),
                                                      TTraceWidgetPrompts::QtFilter(TXlsImporterController::FileFilter));
    if (!file.isEmpty())
        OpenFile(file);
}

// Also reached by Enter in the path box, without the dialog's filter. The widgets are refreshed
// after a failure too, so they show whatever state the controller is left in; a sheet index of -1
// leaves the box without a selection.
bool TfrmXLSImporter::OpenFile(const QString &fileName)
{
    FPath->setText(fileName);
    const bool opened = FController.OpenFile(fileName);
    FSheets->clear();
    FSheets->addItems(FController.Sheets());
    FSheets->setCurrentIndex(FController.SheetIndex());
    ShowLists();
    ShowPreview();
    return opened;
}

void TfrmXLSImporter::cbxSheetsChange(int index)
{
    FController.LoadSheet(index);
    ShowLists();
    ShowPreview();
}

// A pair needs a current item in both lists; with one missing nothing is matched. The lists are
// rebuilt either way, which drops both selections.
void TfrmXLSImporter::In_btnClick()
{
    if (FColumns->currentItem() && FLabels->currentItem())
        FController.Match(FColumns->currentItem()->text(), FLabels->currentItem()->text());
    ShowLists();
}

// The row number serves as the index into Mappings(), which holds because ShowLists adds the pairs
// in that order. Without a current row, -1 is passed on.
void TfrmXLSImporter::Del_btnClick()
{
    FController.Unmatch(FMappings->currentRow());
    ShowLists();
}

void TfrmXLSImporter::btnClearClick()
{
    FController.ClearMappings();
    ShowLists();
}

// The two callbacks link the preset manager to the controller: the first fills a preset from the
// present mappings, the second applies a chosen one and redraws the lists, since the manager knows
// nothing of these widgets.
void TfrmXLSImporter::btnLoadClick()
{
    ShowPresetManager(
        FLoad, FController.Setup().PresetIdent, false,
        [this](IPresetAdapter &, TJson &preset) { preset = FController.MappingPreset(); },
        [this](IPresetAdapter &, const TJson &preset, bool) {
            FController.ApplyPreset(preset);
            ShowLists();
        });
}

// The result is not needed: the controller reads its shop list again even when nothing was added.
void TfrmXLSImporter::btnAddShopClick()
{
    FController.AddShop();
    ShowShops();
}

void TfrmXLSImporter::btnStartClick()
{
    FProgress->setValue(0);
    FController.Start([this](int percent) {
        FProgress->setValue(percent);
        // Lets the bar repaint while Start holds the thread. User input is held back, so a click
        // cannot start a second import or change the mappings between two rows.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void TfrmXLSImporter::ShowLists()
{
    FColumns->clear();
    FColumns->addItems(FController.Columns());
    FLabels->clear();
    FLabels->addItems(FController.Labels());
    FMappings->clear();
    // The joined text is for display only and is not split again, so a column named "a=b" can
    // still be removed by its row.
    for (const auto &[column, label] : FController.Mappings())
        FMappings->addItem(column + u'=' + label);
}

void TfrmXLSImporter::ShowPreview()
{
    const QStringList &columns = FController.PreviewColumns();
    const TSpreadsheetRows &rows = FController.PreviewRows();
    FPreview->clear();
    // Columns must exist before their labels are set, as labels beyond the column count are
    // ignored. The clear above removes items and headers but keeps the old dimensions, so both
    // counts are set anew.
    FPreview->setColumnCount(int(columns.size()));
    FPreview->setHorizontalHeaderLabels(columns);
    FPreview->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            FPreview->setItem(r, c, new QTableWidgetItem(rows[r].value(c)));
    FPreview->resizeColumnsToContents();
}

void TfrmXLSImporter::ShowShops()
{
    // Without the blocker, clearing and refilling the box would send its passing texts to SetShop
    // and overwrite the shop that the last line selects again.
    const QSignalBlocker block(FShops);
    FShops->clear();
    FShops->addItems(FController.Shops());
    FShops->setCurrentText(FController.Shop());
}
