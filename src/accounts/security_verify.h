// security_verify.h — image and SMS verification codes: the captcha objects that drive the verification
// dialog ("安全验证") and the four routines callers use. The dialog is a view behind an interface, so the
// objects' rules run the same under a test's scripted view as under the window.
#pragma once

#include "platform/session/captcha_usage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TResendCountdown;

// What the dialog calls back: "继续", and the picture / "刷新验证码" / "获取验证码".
class ISecurityVerifyOwner {
public:
    virtual ~ISecurityVerifyOwner() = default;
    virtual void Continue() = 0;
    virtual void Refresh() = 0;
};

// The verification dialog as the captcha objects see it.
class ISecurityVerifyView {
public:
    enum class TPage { Image, Sms };
    virtual ~ISecurityVerifyView() = default;

    virtual void SetOwner(ISecurityVerifyOwner *owner) = 0;
    virtual void SetImageHint(const QString &text) = 0;
    virtual void SetSmsHint(const QString &text) = 0;
    virtual void SetPicture(const QByteArray &image) = 0;
    // items empty: a free box; editable false: a pick list of items with the first chosen.
    virtual void SetMobileBox(const QStringList &items, bool editable, bool enabled) = 0;
    virtual QString MobileText() const = 0;
    virtual QString ImageCode() const = 0;
    virtual void SetImageCode(const QString &code) = 0;
    virtual QString SmsCode() const = 0;
    virtual void SetSmsCode(const QString &code) = 0;
    virtual void SetSendButton(const QString &caption, bool enabled) = 0;
    virtual TPage Page() const = 0;
    // Shows page modally; true when it closed with OK (after Accept).
    virtual bool Execute(TPage page) = 0;
    virtual void Accept() = 0;
    // A message with an error icon.
    virtual void ShowError(const QString &title, const QString &text) = 0;

    // The trimmed text of the shown page's code field.
    QString GetCaptcha() const { return (Page() == TPage::Image ? ImageCode() : SmsCode()).trimmed(); }
};

using TSecurityVerifyViewFactory = std::function<std::unique_ptr<ISecurityVerifyView>()>;
// Where the captcha objects get their dialog (the window by default; tests give a scripted one).
void SetSecurityVerifyViewFactory(TSecurityVerifyViewFactory factory);

class ICaptchaVerify {
public:
    virtual ~ICaptchaVerify() = default;
    // Shows the dialog; the entered code, empty when cancelled.
    virtual void Execute(QString &code) = 0;
    // A new picture, or an SMS sent.
    virtual void Refresh() = 0;
    // 1 image, 2 SMS, 0 neither.
    virtual int GetKind() const = 0;
    virtual void GetCode(QString &code) const = 0;
    virtual void SetCode(const QString &code) = 0;
};

class ISmsCaptchaVerify : public virtual ICaptchaVerify {
public:
    // The mobile the last SMS went to.
    virtual QString GetMobile() const = 0;
};
using ISmsCaptchaVerifyPtr = std::shared_ptr<ISmsCaptchaVerify>;

class TCaptchaGetter : public virtual ICaptchaVerify, protected ISecurityVerifyOwner {
public:
    TCaptchaGetter(TCaptchaUsage usage, const QString &hint);
    ~TCaptchaGetter() override;

    void GetCode(QString &code) const override;
    void SetCode(const QString &code) override;
    TCaptchaUsage Usage() const { return FUsage; }
    ISecurityVerifyView &View() { return *FView; }

protected:
    // An empty code: "验证码未输入，请先输入验证码" and false.
    virtual bool CheckCode(const QString &code);
    void Continue() override;
    void Refresh() override = 0;

    std::unique_ptr<ISecurityVerifyView> FView;
    TCaptchaUsage FUsage;
};

class TImageCaptcha : public TCaptchaGetter {
public:
    TImageCaptcha(const QString &userName, TCaptchaUsage usage, const QString &hint);
    void Execute(QString &code) override;
    void Refresh() override;
    int GetKind() const override { return 1; }

private:
    QString FUserName;
};

class TSmsCaptcha : public TCaptchaGetter, public ISmsCaptchaVerify {
public:
    TSmsCaptcha(const QString &userName, TCaptchaUsage usage, const QString &hint, const QString &mobiles);
    ~TSmsCaptcha() override;
    void Execute(QString &code) override;
    void Refresh() override;
    int GetKind() const override { return 2; }
    QString GetMobile() const override { return FMobile; }

    // The box text in ASCII forms and trimmed, a masked known number resolved to the number behind it;
    // false (with "请输入有效的手机号以便接收验证码。") when it is not a mobile number.
    bool ResolveMobile();
    // One second of the resend countdown (the dialog's timer calls it).
    void ResendTick();
    bool ResendRunning() const;
    const QStringList &KnownMobiles() const { return FKnownMobiles; }

protected:
    virtual void SendCode();
    QString FUserName;

private:
    QStringList FKnownMobiles;
    QString FMobile;
    std::unique_ptr<TResendCountdown> FResend;
};

// The risk verification of the marketplace audit: an SMS through the audit's token.
class TYchCaptcha : public TSmsCaptcha {
public:
    explicit TYchCaptcha(const QString &userName);

protected:
    bool CheckCode(const QString &code) override;
    void SendCode() override;

private:
    QString FToken;
};

void ImageCaptchaVerify(const QString &userName, TCaptchaUsage usage, const QString &hint, QString &code);
void SmsCaptchaVerify(const QString &userName, const QString &mobiles, const QString &hint, QString &code,
                      TCaptchaUsage usage);
ISmsCaptchaVerifyPtr CreateSmsCaptcha(const QString &userName, const QString &mobiles, const QString &hint,
                                      TCaptchaUsage usage);
bool YchVerify(const QString &userName);
