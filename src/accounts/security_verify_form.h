// security_verify_form.h — the verification dialog "安全验证": an image page and an SMS page without
// tabs, "取消" and "继续"; a thin view over the captcha object that owns it.
#pragma once

#include "accounts/security_verify.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// QDialog stays first in the base list because moc expects the QObject base there.
class TfrmSecurityVerify : public QDialog, public ISecurityVerifyView {
    Q_OBJECT
public:
    explicit TfrmSecurityVerify(QWidget *parent = nullptr);

    // The owner is only pointed to, so it must stay alive for as long as the buttons can be
    // clicked, or be replaced with null.
    void SetOwner(ISecurityVerifyOwner *owner) override { FOwner = owner; }
    void SetImageHint(const QString &text) override;
    void SetSmsHint(const QString &text) override;
    void SetPicture(const QByteArray &image) override;
    void SetMobileBox(const QStringList &items, bool editable, bool enabled) override;
    QString MobileText() const override;
    QString ImageCode() const override;
    void SetImageCode(const QString &code) override;
    QString SmsCode() const override;
    void SetSmsCode(const QString &code) override;
    void SetSendButton(const QString &caption, bool enabled) override;
    TPage Page() const override;
    bool Execute(TPage page) override;
    // Ends the exec loop inside Execute, which then returns true.
    void Accept() override { accept(); }
    void ShowError(const QString &title, const QString &text) override;

private:
    // Runs the owner's Refresh and turns a std::exception into an error box.
    void CallRefresh();

    ISecurityVerifyOwner *FOwner = nullptr;
    // Index 0 is the image page, index 1 the SMS page.
    QStackedWidget *FPages = nullptr;
    QLabel *FImageHint = nullptr;
    // Really the clickable label type local to the source file, held by its base class.
    QLabel *FPicture = nullptr;
    QLineEdit *FImageCode = nullptr;
    QLabel *FSmsHint = nullptr;
    QComboBox *FMobile = nullptr;
    QPushButton *FSendCode = nullptr;
    QLineEdit *FSmsCode = nullptr;
};
