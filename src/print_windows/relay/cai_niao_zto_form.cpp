/*
 * Runs the waybill flow from a window whose boxes mirror values held by the controller. showEvent
 * fills the boxes from the controller, and ToController copies them back before a run or a balance
 * query. In the other direction the controller reports through two callbacks: OnLog appends a line
 * to the memo, and OnChanged calls ShowState for the start button, the count and the progress.
 * Closing goes through done, which refuses while a run is under way and otherwise calls the
 * refresh callback after the window has closed.
 */
#include "print_windows/relay/cai_niao_zto_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The template list is read each time it drops down, as the seller may have added a template meanwhile.
class TZtoTemplateBox : public QComboBox {
public:
    TZtoTemplateBox(std::function<void()> dropDown, QWidget *parent) : QComboBox(parent), FDropDown(std::move(dropDown)) {}
    void showPopup() override
    {
        // The refill comes before the base call, which shows the items present at that moment.
        FDropDown();
        QComboBox::showPopup();
    }

private:
    std::function<void()> FDropDown;
};

} // namespace

TfrmCaiNiaoZto::TfrmCaiNiaoZto(TCaiNiaoZtoController::THooks hooks, std::function<void()> refresh, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(FPrompts, std::move(hooks)), FRefresh(std::move(refresh))
{
    setObjectName(QStringLiteral("frmCaiNiaoZto"));
    setWindowTitle(TCaiNiaoZtoController::Caption);
    resize(720, 560);
    auto *layout = new QVBoxLayout(this);
    auto *flow = new QLabel(QStringLiteral("1.获取单号--->2.打印快递单--->3.标记已打印"), this);
    flow->setObjectName(QStringLiteral("lblFlow"));
    layout->addWidget(flow);

    auto *form = new QFormLayout;
    FWangDian = new QLineEdit(this);
    FWangDian->setObjectName(QStringLiteral("edtWangDianName"));
    form->addRow(QStringLiteral("网点名称"), FWangDian);
    FTemplate = new TZtoTemplateBox([this] { FillTemplates(); }, this);
    FTemplate->setObjectName(QStringLiteral("cbbTemplateName"));
    form->addRow(QStringLiteral("打印模板"), FTemplate);
    FUid = new QLineEdit(this);
    FUid->setObjectName(QStringLiteral("edtUid"));
    form->addRow(QStringLiteral("客户名称"), FUid);
    FPwd = new QLineEdit(this);
    FPwd->setObjectName(QStringLiteral("edtPwd"));
    FPwd->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("客户密码"), FPwd);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    FStart = new QPushButton(QStringLiteral("开 始 走 流 程"), this);
    FStart->setObjectName(QStringLiteral("btnStart"));
    FStop = new QPushButton(QStringLiteral("停止"), this);
    FStop->setObjectName(QStringLiteral("lblStop"));
    FBalance = new QPushButton(QStringLiteral("查看余额"), this);
    FBalance->setObjectName(QStringLiteral("Label4"));
    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("lblCount"));
    buttons->addWidget(FStart);
    buttons->addWidget(FStop);
    buttons->addWidget(FBalance);
    buttons->addStretch();
    buttons->addWidget(FCount);
    layout->addLayout(buttons);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("pbProgress"));
    layout->addWidget(FProgress);
    FLogMemo = new QPlainTextEdit(this);
    FLogMemo->setObjectName(QStringLiteral("mmLog"));
    FLogMemo->setReadOnly(true);
    layout->addWidget(FLogMemo, 1);

    FController.OnLog = [this](const QString &line) { FLogMemo->appendPlainText(line); };
    FController.OnChanged = [this] { ShowState(); };
    connect(FStart, &QPushButton::clicked, this, [this] {
        // The run takes its settings from the controller, so the boxes are copied first. The log
        // is emptied before Start() so that lines written during the start are kept.
        ToController();
        FLogMemo->clear();
        FController.Start();
    });
    connect(FStop, &QPushButton::clicked, this, [this] { FController.Stop(); });
    connect(FBalance, &QPushButton::clicked, this, [this] {
        ToController();
        FController.Balance();
    });
}

void TfrmCaiNiaoZto::FillTemplates()
{
    const QString current = FTemplate->currentText();
    FTemplate->clear();
    FTemplate->addItems(FController.TemplateNames());
    // addItems() on an emptied box selects the first entry, so the former choice is looked up
    // again. When that template is gone, findText() gives -1, which leaves nothing selected
    // instead of a template the user did not pick.
    FTemplate->setCurrentIndex(FTemplate->findText(current));
}

void TfrmCaiNiaoZto::ToController()
{
    FController.SetWangDianName(FWangDian->text());
    FController.SetTemplateName(FTemplate->currentText());
    FController.SetUid(FUid->text());
    FController.SetPassword(FPwd->text());
}

void TfrmCaiNiaoZto::ShowState()
{
    FStart->setEnabled(!FController.Running());
    FCount->setText(FController.CountText());
    // A QProgressBar with the range 0 to 0 shows a busy animation, so a maximum of 0 becomes 1 and
    // the bar stands empty at value 0.
    FProgress->setMaximum(qMax(1, FController.ProgressMaximum()));
    FProgress->setValue(FController.Progress());
}

void TfrmCaiNiaoZto::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Restoring a minimised window also brings a show event; during a run the boxes and the log
    // must stay as they are.
    if (FController.Running())
        return;
    FController.Show();
    FWangDian->setText(FController.WangDianName());
    FUid->setText(FController.Uid());
    FPwd->setText(FController.Password());
    // The list must be filled before the controller's template is looked up in it; a name that is
    // not found gives -1 and no selection.
    FillTemplates();
    const int index = FTemplate->findText(FController.TemplateName());
    FTemplate->setCurrentIndex(index);
    FLogMemo->clear();
    ShowState();
}

// In QDialog, accept(), reject(), Esc and the title bar's close button lead here, so one check
// covers them.
void TfrmCaiNiaoZto::done(int result)
{
    // A run under way ends at its next group; the window closes once it has.
    if (FController.Running()) {
        FController.Stop();
        // Without the base call the window stays open: this close request is dropped, and one made
        // after the run has ended goes through.
        return;
    }
    QDialog::done(result);
    // Calling an empty std::function throws, hence the test.
    if (FRefresh)
        FRefresh();
}
