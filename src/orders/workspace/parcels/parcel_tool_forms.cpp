// The windows of the merge, split and copy tools.
#include "orders/workspace/parcels/parcel_tool_forms.h"

#include "orders/workspace/main/main_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QFileDialog>
#include <QTimer>
#include <QVBoxLayout>

// --- merge ---------------------------------------------------------------------------------------------------------

TfrmMergerTid::TfrmMergerTid(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent)
    : QDialog(parent), FController(prompts, std::move(refreshClearSelection))
{
    setObjectName(QStringLiteral("frmMergerTid"));
    setWindowTitle(TMergerTidController::Caption);
    auto *form = new QFormLayout(this);
    // Both combo boxes stay empty until Check fills them from the controller, because the groups
    // and couriers are known only after Load has passed.
    cbxSeqNo = new QComboBox(this);
    cbxDeliveryCompany = new QComboBox(this);
    TopReceiverState_edt = new QLineEdit(this);
    TopReceiverCity_edt = new QLineEdit(this);
    TopReceiverDistrict_edt = new QLineEdit(this);
    edtRecvTownship = new QLineEdit(this);
    TopReceiverAddress_edt = new QLineEdit(this);
    TopReceiverAddress_edt->setObjectName(QStringLiteral("TopReceiverAddress_edt"));
    form->addRow(QStringLiteral("合并序号"), cbxSeqNo);
    form->addRow(QStringLiteral("快递类型"), cbxDeliveryCompany);
    form->addRow(QStringLiteral("收货省份"), TopReceiverState_edt);
    form->addRow(QStringLiteral("收货城市"), TopReceiverCity_edt);
    form->addRow(QStringLiteral("收货地区"), TopReceiverDistrict_edt);
    form->addRow(QStringLiteral("收货乡镇"), edtRecvTownship);
    form->addRow(QStringLiteral("详细地址"), TopReceiverAddress_edt);
    auto *buttons = new QHBoxLayout;
    Yes_btn = new QPushButton(QStringLiteral("确定"), this);
    Yes_btn->setObjectName(QStringLiteral("Yes_btn"));
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    buttons->addWidget(Yes_btn);
    buttons->addWidget(exit);
    form->addRow(buttons);
    connect(Yes_btn, &QPushButton::clicked, this, &TfrmMergerTid::Confirm);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    // activated fires for a pick by the user and not for setCurrentText, so filling the box in
    // Check does not call ChooseGroup again. The confirm button is off while the group changes,
    // since until ShowReceiver has run the edits still hold the previous group's receiver, and
    // Confirm would copy them over the new one.
    connect(cbxSeqNo, &QComboBox::activated, this, [this](int) {
        Yes_btn->setEnabled(false);
        FController.ChooseGroup(cbxSeqNo->currentText());
        ShowReceiver();
        Yes_btn->setEnabled(true);
    });
}

void TfrmMergerTid::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // After the window is visible: the marketplace's check may take a while.
    QTimer::singleShot(0, this, &TfrmMergerTid::Check);
}

void TfrmMergerTid::Check()
{
    // A false result needs no message here, as Load has already given it. The return keeps the
    // boxes from being filled for a window that is closing.
    if (!FController.Load()) {
        reject();
        return;
    }
    // The box is emptied first because showing the window again runs Check again, and addItems
    // appends to what is there.
    cbxSeqNo->clear();
    cbxSeqNo->addItems(FController.Groups());
    cbxSeqNo->setCurrentText(FController.Group());
    cbxDeliveryCompany->clear();
    cbxDeliveryCompany->addItems(FController.Couriers());
    // The box is not editable, so setCurrentText only selects an entry that matches. If the
    // proposed courier is not in the list, the first entry stays selected, and that is the one
    // Confirm hands over.
    cbxDeliveryCompany->setCurrentText(FController.Courier());
    ShowReceiver();
}

void TfrmMergerTid::ShowReceiver()
{
    // Overwrites the five edits with the controller's values, so anything typed for one group is
    // lost when another is chosen. Confirm is the way back, and the two must cover the same
    // fields.
    const TMergerTidController::TReceiver &r = FController.Receiver();
    TopReceiverState_edt->setText(r.State);
    TopReceiverCity_edt->setText(r.City);
    TopReceiverDistrict_edt->setText(r.District);
    edtRecvTownship->setText(r.Town);
    TopReceiverAddress_edt->setText(r.Address);
}

void TfrmMergerTid::Confirm()
{
    // A reference and not a copy: the assignments below go straight into the controller's
    // receiver, which has to be up to date before Merge is called. The group is not passed here
    // because ChooseGroup has already told the controller about a changed pick.
    TMergerTidController::TReceiver &r = FController.Receiver();
    r.State = TopReceiverState_edt->text();
    r.City = TopReceiverCity_edt->text();
    r.District = TopReceiverDistrict_edt->text();
    r.Town = edtRecvTownship->text();
    r.Address = TopReceiverAddress_edt->text();
    FController.SetCourier(cbxDeliveryCompany->currentText());
    Yes_btn->setEnabled(false);
    // The destructor turns the button on again however the method ends, by a refused merge, a
    // written one or an exception. Without it a failed attempt would leave the user unable to try
    // again.
    struct TEnableAgain {
        QPushButton *Button;
        ~TEnableAgain() { Button->setEnabled(true); }
    } again{Yes_btn};
    // Only a written merge closes the window. Otherwise it stays open with the edits as typed, so
    // the user can correct them and confirm once more.
    if (FController.Merge())
        accept();
}

// --- split ---------------------------------------------------------------------------------------------------------

TfrmChaiFenTid::TfrmChaiFenTid(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent)
    : QDialog(parent), FController(prompts, std::move(refreshClearSelection))
{
    setObjectName(QStringLiteral("frmChaiFenTid"));
    setWindowTitle(TChaiFenTidController::Caption);
    auto *layout = new QVBoxLayout(this);
    ZhuDanEnabled_chk = new QCheckBox(QStringLiteral("拆分主单，就是一个人分开拍了两个订单的情况，把这两个订单拆分开（默认勾选）"), this);
    ZhuDanEnabled_chk->setChecked(true);
    GouWuCheEnabled_chk = new QCheckBox(
        QStringLiteral("拆分购物车（就是买家用了购物车，一个订单中包含多个商品，把每个商品拆分成一个订单）"), this);
    DaYuOneEnabled_chk = new QCheckBox(
        QStringLiteral("拆分数量大于1的订单（有些商品买了大于1个，深入把这个数量拆分开，单独一个订单）"), this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Start_btn = new QPushButton(QStringLiteral("开始拆分"), this);
    Start_btn->setObjectName(QStringLiteral("Start_btn"));
    for (QWidget *w : std::initializer_list<QWidget *>{ZhuDanEnabled_chk, GouWuCheEnabled_chk, DaYuOneEnabled_chk, Memo1, Start_btn})
        layout->addWidget(w);
    // This box cannot be cleared: the click has already toggled it, the controller is told, and
    // the tick is put back. setChecked does not emit clicked, so the handler does not call itself.
    connect(ZhuDanEnabled_chk, &QCheckBox::clicked, this, [this] {
        FController.UncheckMainOrder();
        ZhuDanEnabled_chk->setChecked(true);
    });
    // The controller owns the state of the two optional splits. After a click both boxes are read
    // back from it, so they show what it accepted and not merely what was clicked, and a change in
    // one option can also show in the other box.
    connect(GouWuCheEnabled_chk, &QCheckBox::clicked, this, [this](bool on) {
        FController.SetLineSplit(on);
        ShowBoxes();
    });
    connect(DaYuOneEnabled_chk, &QCheckBox::clicked, this, [this](bool on) {
        FController.SetUnitSplit(on);
        ShowBoxes();
    });
    connect(Start_btn, &QPushButton::clicked, this, &TfrmChaiFenTid::Start);
}

void TfrmChaiFenTid::showEvent(QShowEvent *event)
{
    // The controller is prepared before ShowBoxes reads it, and the base class gets the event
    // last, so the window comes up with an empty log and the current options.
    FController.Show();
    Memo1->clear();
    ShowBoxes();
    QDialog::showEvent(event);
}

void TfrmChaiFenTid::ShowBoxes()
{
    GouWuCheEnabled_chk->setChecked(FController.LineSplit());
    // Only this box can be greyed out, so its enabled state has to be refreshed together with its
    // tick. The main order box is left out because its click handler keeps it ticked.
    GouWuCheEnabled_chk->setEnabled(FController.LineSplitEnabled());
    DaYuOneEnabled_chk->setChecked(FController.UnitSplit());
}

void TfrmChaiFenTid::Start()
{
    Start_btn->setEnabled(false);
    struct TEnableAgain {
        QPushButton *Button;
        ~TEnableAgain() { Button->setEnabled(true); }
    } again{Start_btn};
    // The log is shown on failure too, so the user can see how far the split got before the error.
    // The bare throw passes the original exception on unchanged, and the guard above enables the
    // button while the stack unwinds.
    try {
        FController.Start();
    } catch (...) {
        Memo1->setPlainText(FController.Log().join(u'\n'));
        throw;
    }
    Memo1->setPlainText(FController.Log().join(u'\n'));
}

// --- copy ----------------------------------------------------------------------------------------------------------

TfrmCopyAddTid::TfrmCopyAddTid(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent)
    : QDialog(parent), FController(prompts, std::move(refreshClearSelection))
{
    setObjectName(QStringLiteral("frmCopyAddTid"));
    setWindowTitle(TCopyAddTidController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    // The count is plain text without a validator. Start passes it on as typed, so judging an
    // empty or non-numeric entry is left to the controller.
    edtNum = new QLineEdit(QStringLiteral("1"), this);
    row->addWidget(edtNum);
    row->addWidget(new QLabel(QStringLiteral("←每个订单复制出来新订单的个数，默认为1"), this));
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    Start_btn = new QPushButton(QStringLiteral("开 始"), this);
    auto *stop = new QPushButton(QStringLiteral("停止"), this);
    buttons->addWidget(Start_btn);
    buttons->addWidget(stop);
    layout->addLayout(buttons);
    ProgressBar1 = new QProgressBar(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Memo1);
    connect(Start_btn, &QPushButton::clicked, this, &TfrmCopyAddTid::Start);
    // The click only leaves a request with the controller. Start is still on the stack at that
    // moment and returns in its own time.
    connect(stop, &QPushButton::clicked, this, [this] { FController.RequestStop(); });
    // Between copies the window takes clicks, so "停止" reaches the run.
    FController.AfterCopy = [](const QString &) { QApplication::processEvents(); };
}

void TfrmCopyAddTid::showEvent(QShowEvent *event)
{
    FController.Show();
    Memo1->clear();
    ProgressBar1->setValue(0);
    QDialog::showEvent(event);
}

void TfrmCopyAddTid::Start()
{
    // Disabling the button is essential here, because AfterCopy processes events during the run: a
    // second click would otherwise enter Start again inside the first call.
    Start_btn->setEnabled(false);
    struct TEnableAgain {
        QPushButton *Button;
        ~TEnableAgain() { Button->setEnabled(true); }
    } again{Start_btn};
    FController.Start(edtNum->text(), [this](int done, int total) {
        // The maximum has to come first, since a progress bar ignores a value outside its range.
        // With 250 copies and the default maximum of 100, setValue(150) would do nothing; after
        // setMaximum(250) it shows 60 percent.
        ProgressBar1->setMaximum(total);
        ProgressBar1->setValue(done);
    });
    Memo1->setPlainText(FController.Log().join(u'\n'));
}

// --- promotion bulk merge --------------------------------------------------------------------------------------

TfrmDaCuMergerTid::TfrmDaCuMergerTid(IMainPrompts &prompts, QWidget *parent) : QDialog(parent), FPrompts(prompts)
{
    setObjectName(QStringLiteral("frmDaCuMergerTid"));
    setWindowTitle(TDaCuMergerTidController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    Start_btn = new QPushButton(QStringLiteral("开始批量处理"), this);
    Stop_lbl = new QPushButton(QStringLiteral("停止"), this);
    // The stop button is visible only while a run is going on: Start shows it and the guard in
    // Start hides it again.
    Stop_lbl->setVisible(false);
    buttons->addWidget(Start_btn);
    buttons->addWidget(Stop_lbl);
    layout->addLayout(buttons);
    ProgressBar1 = new QProgressBar(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Memo1);
    connect(Start_btn, &QPushButton::clicked, this, &TfrmDaCuMergerTid::Start);
    connect(Stop_lbl, &QPushButton::clicked, this, [this] { FController.RequestStop(); });
    // Handling events after an attempt lets a click on the stop button arrive and the progress bar
    // repaint while Start still occupies the thread.
    FController.AfterAttempt = [] { QApplication::processEvents(); };
}

void TfrmDaCuMergerTid::Start()
{
    Start_btn->setEnabled(false);
    Stop_lbl->setVisible(true);
    // The window has no show handler, so what an earlier run left behind is cleared at the start
    // of the next. The bar keeps its default range of 0 to 100, which fits the percentages
    // reported below.
    ProgressBar1->setValue(0);
    Memo1->clear();
    // Puts the window back in its idle state on every way out, exceptions included. The bar goes
    // to 100 even if the run was stopped early, so a full bar means ended and not that everything
    // was handled. As a local object it acts after Inform has returned, so Start stays disabled
    // while the outcome is being shown.
    struct TEndRun {
        TfrmDaCuMergerTid *Form;
        ~TEndRun()
        {
            Form->ProgressBar1->setValue(100);
            Form->Start_btn->setEnabled(true);
            Form->Stop_lbl->setVisible(false);
        }
    } end{this};
    const QString outcome = FController.Start([this](int percent) { ProgressBar1->setValue(percent); });
    // The log is filled in before the message, so the details are already in the window when the
    // user reads the outcome.
    Memo1->setPlainText(FController.Log().join(u'\n'));
    FPrompts.Inform(TDaCuMergerTidController::Caption, outcome);
}

// --- batch memo and flag ---------------------------------------------------------------------------------------

TfrmTradeMemoUpdate::TfrmTradeMemoUpdate(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent)
    : QDialog(parent), FPrompts(prompts), FController(prompts, std::move(refreshClearSelection))
{
    setObjectName(QStringLiteral("frmTradeMemoUpdate"));
    setWindowTitle(TTradeMemoUpdateController::Caption);
    auto *layout = new QVBoxLayout(this);
    ChaQiMemoShowDbg = new QTableWidget(this);
    // The column count must be set before the labels, because setHorizontalHeaderLabels only
    // labels columns that exist.
    ChaQiMemoShowDbg->setColumnCount(int(TTradeMemoUpdateController::GridColumns().size()));
    ChaQiMemoShowDbg->setHorizontalHeaderLabels(TTradeMemoUpdateController::GridColumns());
    ChaQiMemoShowDbg->setWordWrap(false);
    ChaQiMemoShowDbg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(ChaQiMemoShowDbg);
    auto *flags = new QHBoxLayout;
    auto *flagLabel = new QLabel(QStringLiteral("旗帜颜色改为:"), this);
    flagLabel->setToolTip(QStringLiteral("部分平台不支持插旗，仅更新本地旗帜"));
    flags->addWidget(flagLabel);
    // The buttons share one parent, which makes them mutually exclusive. None is checked at first,
    // and the index doubles as the flag value, so Start must loop over the same six.
    for (int i = 0; i < 6; ++i) {
        FFlags[i] = new QRadioButton(QString::number(i), this);
        FFlags[i]->setObjectName(QStringLiteral("TopSellerFlag%1_rb").arg(i));
        flags->addWidget(FFlags[i]);
    }
    layout->addLayout(flags);
    auto *memo = new QHBoxLayout;
    memo->addWidget(new QLabel(QStringLiteral("新备注模板："), this));
    TopSellerMemoFormat_edt = new QLineEdit(this);
    memo->addWidget(TopSellerMemoFormat_edt);
    layout->addLayout(memo);
    auto *variables = new QHBoxLayout;
    variables->addWidget(new QLabel(QStringLiteral("模板变量-->"), this));
    for (const QString &variable : {QStringLiteral("[当前网页备注]"), QStringLiteral("[快递类型]"), QStringLiteral("[快递单号]"),
                                    QStringLiteral("[当前软件备注]")}) {
        auto *button = new QPushButton(variable, this);
        // The text goes in at the cursor and replaces a selection. The lambda keeps its own copy
        // of the variable, since the loop's reference is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, variable] { TopSellerMemoFormat_edt->insert(variable); });
        variables->addWidget(button);
    }
    auto *save = new QPushButton(QStringLiteral("保存模板"), this);
    // SaveTemplate takes no text, so the edit's content has to be handed over first. The button
    // passes true, while leaving the edit or pressing Enter saves with false.
    connect(save, &QPushButton::clicked, this, [this] {
        FController.SetTemplate(TopSellerMemoFormat_edt->text());
        FController.SaveTemplate(true);
    });
    connect(TopSellerMemoFormat_edt, &QLineEdit::editingFinished, this, [this] {
        FController.SetTemplate(TopSellerMemoFormat_edt->text());
        FController.SaveTemplate(false);
    });
    variables->addWidget(save);
    layout->addLayout(variables);
    auto *run = new QHBoxLayout;
    Start_btn = new QPushButton(QStringLiteral("开始批量插旗>>"), this);
    auto *stop = new QPushButton(QStringLiteral("停止"), this);
    Jindu_pb = new QProgressBar(this);
    run->addWidget(Start_btn);
    run->addWidget(stop);
    run->addWidget(Jindu_pb);
    layout->addLayout(run);
    SuccessNum_lbl = new QLabel(this);
    FalseNum_lbl = new QLabel(this);
    SuccessLog_mmo = new QPlainTextEdit(this);
    FalseLog_mmo = new QPlainTextEdit(this);
    SuccessLog_mmo->setReadOnly(true);
    FalseLog_mmo->setReadOnly(true);
    auto *logs = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(SuccessNum_lbl);
    left->addWidget(SuccessLog_mmo);
    auto *right = new QVBoxLayout;
    right->addWidget(FalseNum_lbl);
    right->addWidget(FalseLog_mmo);
    auto *exportLog = new QPushButton(QStringLiteral("导出失败日志"), this);
    right->addWidget(exportLog);
    logs->addLayout(left);
    logs->addLayout(right);
    layout->addLayout(logs);
    connect(Start_btn, &QPushButton::clicked, this, &TfrmTradeMemoUpdate::Start);
    connect(stop, &QPushButton::clicked, this, [this] { FController.RequestStop(); });
    connect(exportLog, &QPushButton::clicked, this, [this] {
        // A cancelled dialog returns an empty name. The check on it comes first, so ExportFailures
        // is not called then and the failure message is shown.
        const QString name = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("文本|*.txt"));
        FPrompts.Inform(TTradeMemoUpdateController::Caption,
                        !name.isEmpty() && FController.ExportFailures(name) ? QStringLiteral("导出成功.") : QStringLiteral("导出失败！"));
    });
}

void TfrmTradeMemoUpdate::ShowRows()
{
    // Runs when the window is shown and again after a run, so the grid follows the controller's
    // rows. The table owns the items given to it and deletes the one a new item replaces, so
    // nothing has to be freed here.
    const QList<QStringList> rows = FController.Rows();
    ChaQiMemoShowDbg->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            ChaQiMemoShowDbg->setItem(r, c, new QTableWidgetItem(rows[r][c]));
}

void TfrmTradeMemoUpdate::showEvent(QShowEvent *event)
{
    // Show comes before the rows and the template are read. Setting the edit's text does not emit
    // editingFinished, so filling it saves nothing. The flag buttons are not touched, so a choice
    // survives closing and reopening the window.
    FController.Show();
    ShowRows();
    TopSellerMemoFormat_edt->setText(FController.Template());
    SuccessLog_mmo->clear();
    FalseLog_mmo->clear();
    SuccessNum_lbl->setText(QStringLiteral("成功：0"));
    FalseNum_lbl->setText(QStringLiteral("失败：0"));
    Jindu_pb->setValue(0);
    QDialog::showEvent(event);
}

void TfrmTradeMemoUpdate::Start()
{
    // The value -1 stands for no flag chosen and is passed on as such. With the third button
    // checked the loop leaves 2.
    int flag = -1;
    for (int i = 0; i < 6; ++i)
        if (FFlags[i]->isChecked())
            flag = i;
    // Inserting a variable by button emits no editingFinished, so the controller may still hold an
    // older template. Handing over the text here makes the run use what the edit shows.
    FController.SetTemplate(TopSellerMemoFormat_edt->text());
    Start_btn->setEnabled(false);
    struct TEnableAgain {
        QPushButton *Button;
        ~TEnableAgain() { Button->setEnabled(true); }
    } again{Start_btn};
    FController.Start(flag, [this](int done, int total) {
        Jindu_pb->setMaximum(total);
        Jindu_pb->setValue(done);
        // Lets the stop button work and the bar repaint during the run. It also means clicks are
        // handled in the middle of Start, which is why the start button is disabled above.
        QApplication::processEvents();
    });
    SuccessLog_mmo->setPlainText(FController.SuccessLog().join(u'\n'));
    FalseLog_mmo->setPlainText(FController.FailureLog().join(u'\n'));
    // The rows are read again because the run may have changed what the grid shows.
    ShowRows();
    // The counts are the numbers of log entries: three entries in the success log give "成功：3".
    SuccessNum_lbl->setText(QStringLiteral("成功：%1").arg(FController.SuccessLog().size()));
    FalseNum_lbl->setText(QStringLiteral("失败：%1").arg(FController.FailureLog().size()));
}
