/*
 * Lays out a modal dialog of two pages and passes its widgets' text and clicks between the user
 * and the captcha object set through SetOwner. The picture, the refresh button and the send button
 * share one path, CallRefresh, into the owner's Refresh, while "继续" goes to the owner's Continue.
 * Execute picks the page and blocks until the dialog closes, so the owner's callbacks and its
 * calls to the setters arrive while Execute is still running. Without an owner those buttons do
 * nothing.
 */
#include "accounts/security_verify_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A label that reports clicks (the captcha picture).
class TClickLabel : public QLabel {
public:
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // An empty std::function throws when called, so a label whose callback is not set yet
        // ignores the click.
        if (event->button() == Qt::LeftButton && clicked)
            clicked();
        // The base class gets the event after the callback has returned, and so after any error
        // box it showed is closed.
        QLabel::mouseReleaseEvent(event);
    }
};

} // namespace

// Widgets created without a parent get one when a layout or FPages takes them in, so Qt deletes
// them along with the dialog.
TfrmSecurityVerify::TfrmSecurityVerify(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("安全验证"));
    setObjectName(QStringLiteral("frmSecurityVerify"));
    FPages = new QStackedWidget(this);

    auto *imagePage = new QWidget;
    auto *imageLayout = new QVBoxLayout(imagePage);
    FImageHint = new QLabel(QStringLiteral("检测到您的账号可能存在一定的风险，需要进行验证，请输入图片中的信息进行验证"));
    FImageHint->setWordWrap(true);
    auto *picture = new TClickLabel;
    picture->setObjectName(QStringLiteral("imgCaptcha"));
    picture->setMinimumSize(160, 60);
    picture->clicked = [this] { CallRefresh(); };
    FPicture = picture;
    auto *refresh = new QPushButton(QStringLiteral("刷新验证码"));
    connect(refresh, &QPushButton::clicked, this, [this] { CallRefresh(); });
    FImageCode = new QLineEdit;
    FImageCode->setObjectName(QStringLiteral("edtImageCode"));
    FImageCode->setPlaceholderText(QStringLiteral("请输入上图中的汉字"));
    auto *pictureRow = new QHBoxLayout;
    pictureRow->addWidget(FPicture);
    pictureRow->addWidget(refresh);
    imageLayout->addWidget(FImageHint);
    imageLayout->addLayout(pictureRow);
    imageLayout->addWidget(FImageCode);
    // The order of the two addWidget calls matters: this page becomes index 0 and the SMS page
    // index 1, the numbers that Page and Execute rely on.
    FPages->addWidget(imagePage);

    auto *smsPage = new QWidget;
    auto *smsLayout = new QVBoxLayout(smsPage);
    FSmsHint = new QLabel(QStringLiteral("检测到您的账号风险较高，需要进行短信验证，若手机号不正确，请直接修改；"));
    FSmsHint->setWordWrap(true);
    FMobile = new QComboBox;
    FMobile->setObjectName(QStringLiteral("cbxMobile"));
    FMobile->setEditable(true);
    FSendCode = new QPushButton(QStringLiteral("获取验证码"));
    FSendCode->setObjectName(QStringLiteral("sbSendCode"));
    connect(FSendCode, &QPushButton::clicked, this, [this] { CallRefresh(); });
    FSmsCode = new QLineEdit;
    FSmsCode->setObjectName(QStringLiteral("edtSmsCode"));
    auto *mobileRow = new QHBoxLayout;
    mobileRow->addWidget(new QLabel(QStringLiteral("接收验证码短信手机号:")));
    mobileRow->addWidget(FMobile, 1);
    mobileRow->addWidget(FSendCode);
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(new QLabel(QStringLiteral("请输入您收到的验证码:")));
    codeRow->addWidget(FSmsCode, 1);
    auto *note = new QLabel(QStringLiteral(
        "依据《网络安全法》，为保障您的合法权益，确保您账户安全和正常使用，您需要绑定自己的手机号进行验证。"));
    note->setWordWrap(true);
    smsLayout->addWidget(FSmsHint);
    smsLayout->addLayout(mobileRow);
    smsLayout->addLayout(codeRow);
    smsLayout->addWidget(note);
    FPages->addWidget(smsPage);

    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *proceed = new QPushButton(QStringLiteral("继续"));
    proceed->setObjectName(QStringLiteral("btnContinue"));
    proceed->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(proceed, &QPushButton::clicked, this, [this] {
        // The button does not close the dialog itself; it stays open for another try until the
        // owner calls Accept.
        if (FOwner)
            FOwner->Continue();
    });
    // Enter in a code field presses "继续"; the default button does that for the whole dialog.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(proceed);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FPages);
    layout->addLayout(buttons);
}

void TfrmSecurityVerify::CallRefresh()
{
    if (!FOwner)
        return;
    // The call comes from a Qt signal, and an exception must not travel through Qt's event
    // dispatch, so it ends here as a message and the dialog stays open.
    try {
        FOwner->Refresh();
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("错误"), QString::fromUtf8(e.what()));
    }
}

void TfrmSecurityVerify::SetImageHint(const QString &text) { FImageHint->setText(text); }
void TfrmSecurityVerify::SetSmsHint(const QString &text) { FSmsHint->setText(text); }

void TfrmSecurityVerify::SetPicture(const QByteArray &image)
{
    QPixmap pixmap;
    // Bytes that are no readable image leave the pixmap null, and the label then shows no picture
    // instead of the previous one.
    pixmap.loadFromData(image);
    // Scaling to the fixed minimum of 160x60 keeps the layout steady: a 200x100 picture shrinks by
    // 0.6 to 120x60.
    FPicture->setPixmap(pixmap.scaled(FPicture->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TfrmSecurityVerify::SetMobileBox(const QStringList &items, bool editable, bool enabled)
{
    FMobile->clear();
    FMobile->addItems(items);
    // An empty list makes the box editable whatever the caller asked, because a pick list without
    // items could never yield a number.
    FMobile->setEditable(editable || items.isEmpty());
    // With items the first is chosen, so MobileText has an answer at once; without them the edit
    // text is emptied so that no earlier number lingers.
    if (!items.isEmpty())
        FMobile->setCurrentIndex(0);
    else
        FMobile->setEditText(QString());
    FMobile->setEnabled(enabled);
}

QString TfrmSecurityVerify::MobileText() const { return FMobile->currentText(); }
QString TfrmSecurityVerify::ImageCode() const { return FImageCode->text(); }
void TfrmSecurityVerify::SetImageCode(const QString &code) { FImageCode->setText(code); }
QString TfrmSecurityVerify::SmsCode() const { return FSmsCode->text(); }
void TfrmSecurityVerify::SetSmsCode(const QString &code) { FSmsCode->setText(code); }

void TfrmSecurityVerify::SetSendButton(const QString &caption, bool enabled)
{
    FSendCode->setText(caption);
    FSendCode->setEnabled(enabled);
}

ISecurityVerifyView::TPage TfrmSecurityVerify::Page() const
{
    return FPages->currentIndex() == 0 ? TPage::Image : TPage::Sms;
}

bool TfrmSecurityVerify::Execute(TPage page)
{
    // The page is switched before exec, so Page, and GetCaptcha through it, already answers
    // correctly in the first callback, and still does after the dialog has closed.
    FPages->setCurrentIndex(page == TPage::Image ? 0 : 1);
    (page == TPage::Image ? static_cast<QWidget *>(FImageCode) : FSmsCode)->setFocus();
    return exec() == QDialog::Accepted;
}

void TfrmSecurityVerify::ShowError(const QString &title, const QString &text)
{
    QMessageBox::critical(this, title, text);
}
