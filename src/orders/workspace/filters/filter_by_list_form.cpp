/*
 * Builds the dialog and keeps its widgets and the controller in step. The field and the
 * hand-edited list go to the controller as they change, the value box only on Return or Start. In
 * the other direction the controller calls Changed, and ShowList rewrites the memo, with FShowing
 * keeping that write from being taken for an edit. The controller starts afresh whenever showEvent
 * runs.
 */
#include "orders/workspace/filters/filter_by_list_form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfrmFilterByList::TfrmFilterByList(TTradeApi &api, IMainPrompts &prompts, QWidget *parent)
    : QDialog(parent), FController(api, prompts)
{
    setObjectName(QStringLiteral("frmFilterByList"));
    setWindowTitle(TFilterByListController::Caption);
    resize(520, 560);
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("① 选择筛选字段"), this), 0, 0);
    TopFieldName_cbb = new QComboBox(this);
    TopFieldName_cbb->setObjectName(QStringLiteral("TopFieldName_cbb"));
    // The blank first item stands for no field chosen; showEvent returns to it by index 0.
    TopFieldName_cbb->addItem(QString());
    TopFieldName_cbb->addItems(TListFilter::Fields());
    layout->addWidget(TopFieldName_cbb, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("② 扫描输入内容"), this), 1, 0);
    TopFieldValue_edt = new QLineEdit(this);
    TopFieldValue_edt->setObjectName(QStringLiteral("TopFieldValue_edt"));
    layout->addWidget(TopFieldValue_edt, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("③ 筛选内容列表"), this), 2, 0);
    auto *links = new QHBoxLayout;
    Clear_lbl = new QPushButton(QStringLiteral("清空记录"), this);
    Clear_lbl->setObjectName(QStringLiteral("Clear_lbl"));
    Clear_lbl->setFlat(true);
    Import_lbl = new QPushButton(QStringLiteral("导入文本"), this);
    Import_lbl->setObjectName(QStringLiteral("Import_lbl"));
    Import_lbl->setFlat(true);
    links->addStretch(1);
    links->addWidget(Clear_lbl);
    links->addWidget(Import_lbl);
    layout->addLayout(links, 2, 1);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(Memo1, 3, 0, 1, 2);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // A range of 0 to 0 makes Qt draw a busy bar without a percentage, as the import reports no
    // progress figures.
    ProgressBar->setRange(0, 0);
    ProgressBar->hide();
    layout->addWidget(ProgressBar, 4, 0, 1, 2);
    Start_btn = new QPushButton(QStringLiteral("④ 开 始 筛 选 订 单"), this);
    Start_btn->setObjectName(QStringLiteral("Start_btn"));
    // Return in the value box adds an entry, so Start_btn is kept from becoming the button that
    // Return presses.
    Start_btn->setAutoDefault(false);
    layout->addWidget(Start_btn, 5, 0, 1, 2);

    connect(TopFieldName_cbb, &QComboBox::currentTextChanged, this, [this](const QString &text) { FController.Field = text; });
    connect(TopFieldValue_edt, &QLineEdit::returnPressed, this, [this] {
        FController.Input = TopFieldValue_edt->text();
        FController.Enter();
        // Enter decides what the box shows next: empty after an accepted value, the same text
        // after a refusal. The focus then returns for the next scan.
        TopFieldValue_edt->setText(FController.Input);
        TopFieldValue_edt->setFocus();
    });
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        // While FShowing is set the memo only repeats the controller's own lines. An emptied memo
        // yields one empty string, which Values skips.
        if (!FShowing)
            FController.Lines = Memo1->toPlainText().split(u'\n');
    });
    connect(Clear_lbl, &QPushButton::clicked, this, [this] {
        FController.Lines.clear();
        ShowList();
    });
    connect(Import_lbl, &QPushButton::clicked, this, [this] { Import(); });
    connect(Start_btn, &QPushButton::clicked, this, [this] { StartClick(); });
    FController.Changed = [this] { ShowList(); };
    // Lets the busy bar move and the window repaint between the lines of an import.
    FController.ProcessMessages = [] { QCoreApplication::processEvents(); };
}

void TfrmFilterByList::showEvent(QShowEvent *event)
{
    // FormShow calls Changed, so this also empties the memo. The combo box and the value box are
    // not covered by ShowList and are reset by hand below.
    FController.FormShow();
    TopFieldName_cbb->setCurrentIndex(0);
    TopFieldValue_edt->clear();
    ProgressBar->hide();
    QDialog::showEvent(event);
}

void TfrmFilterByList::ShowList()
{
    // setPlainText emits textChanged before it returns, so the flag has to be set around the call.
    FShowing = true;
    Memo1->setPlainText(FController.Lines.join(u'\n'));
    FShowing = false;
}

void TfrmFilterByList::Import()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Txt文本 (*.txt)"));
    if (file.isEmpty()) {
        FController.ImportFile(QString());  // says "导入失败" (or asks for the field first)
        return;
    }
    // ImportFile processes events after each added line. With these controls enabled, a click
    // could change the field, clear the list or start a run halfway through.
    for (QWidget *widget : {static_cast<QWidget *>(Clear_lbl), static_cast<QWidget *>(Import_lbl),
                            static_cast<QWidget *>(TopFieldName_cbb), static_cast<QWidget *>(TopFieldValue_edt),
                            static_cast<QWidget *>(Start_btn)})
        widget->setEnabled(false);
    ProgressBar->show();
    FController.ImportFile(file);
    ProgressBar->hide();
    for (QWidget *widget : {static_cast<QWidget *>(Clear_lbl), static_cast<QWidget *>(Import_lbl),
                            static_cast<QWidget *>(TopFieldName_cbb), static_cast<QWidget *>(TopFieldValue_edt),
                            static_cast<QWidget *>(Start_btn)})
        widget->setEnabled(true);
    // ImportFile calls Changed only when it succeeds, so the list is shown again here to cover an
    // import that stopped early.
    ShowList();
}

void TfrmFilterByList::StartClick()
{
    Start_btn->setEnabled(false);
    // Start reads the controller's Input, which otherwise follows the box only on Return; without
    // this copy a typed but unentered value would be missed.
    FController.Input = TopFieldValue_edt->text();
    const bool done = FController.Start();
    Start_btn->setEnabled(true);
    // Only a finished run closes the window. After a refusal the list is redrawn, since Start may
    // already have added the text from the box.
    if (done)
        accept();
    else
        ShowList();
}
