// account_test.h — the fixture of the account tests: vendor-sim on a free port with the gateway client
// pointed at it (the real sign-in session), an embedded database built from the shipped definitions and
// stored in setup.ini, scripted dialogs for the sign-in and the verification dialog.
#pragma once

#include "accounts/security_verify.h"
#include "accounts/user_login_controller.h"
#include "data/client_dm.h"
#include "support/wait_until.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

// The verification dialog as a test plays it: the script fills the fields and presses the buttons.
class TScriptedVerifyView : public ISecurityVerifyView {
public:
    using TScript = std::function<bool(TScriptedVerifyView &view)>;
    explicit TScriptedVerifyView(TScript script) : FScript(std::move(script)) {}
    TScriptedVerifyView(const TScriptedVerifyView &) = default;
    ~TScriptedVerifyView() override
    {
        if (onDestroy)
            onDestroy(*this);
    }
    std::function<void(const TScriptedVerifyView &)> onDestroy;

    void SetOwner(ISecurityVerifyOwner *owner) override { Owner = owner; }
    void SetImageHint(const QString &text) override { imageHint = text; }
    void SetSmsHint(const QString &text) override { smsHint = text; }
    void SetPicture(const QByteArray &image) override { picture = image; }
    void SetMobileBox(const QStringList &items, bool editable, bool enabled) override
    {
        mobileItems = items;
        mobileEditable = editable;
        mobileEnabled = enabled;
        mobileText = items.value(0);
    }
    QString MobileText() const override { return mobileText; }
    QString ImageCode() const override { return imageCode; }
    void SetImageCode(const QString &code) override { imageCode = code; }
    QString SmsCode() const override { return smsCode; }
    void SetSmsCode(const QString &code) override { smsCode = code; }
    void SetSendButton(const QString &caption, bool enabled) override
    {
        sendCaption = caption;
        sendEnabled = enabled;
    }
    TPage Page() const override { return page; }
    bool Execute(TPage shown) override
    {
        page = shown;
        accepted = false;
        return FScript ? FScript(*this) && accepted : false;
    }
    void Accept() override { accepted = true; }
    void ShowError(const QString &title, const QString &text) override { errors << title + "|" + text; }

    // What a user does: presses "继续" / the refresh buttons.
    void PressContinue() { Owner->Continue(); }
    void PressRefresh() { Owner->Refresh(); }

    ISecurityVerifyOwner *Owner = nullptr;
    QString imageHint, smsHint, mobileText, imageCode, smsCode, sendCaption;
    QByteArray picture;
    QStringList mobileItems, errors;
    bool mobileEditable = true, mobileEnabled = true, sendEnabled = true, accepted = false;
    TPage page = TPage::Image;

private:
    TScript FScript;
};

// The sign-in's dialogs: answers from queues, every call recorded.
class TScriptedPrompts : public ILoginPrompts {
public:
    void Inform(const QString &title, const QString &text, TIcon) override { informed << title + "|" + text; }
    bool Ask(const QString &title, const QString &text, TIcon) override
    {
        asked << title + "|" + text;
        return askAnswers.isEmpty() ? false : askAnswers.takeFirst();
    }
    int Choose(const QString &title, const QString &text, const QString &detail, TIcon,
               const QStringList &buttons) override
    {
        chosen << title + "|" + text + "|" + detail + "|" + buttons.join(',');
        return chooseAnswer;
    }
    void InformLater(const QString &title, const QString &text, TIcon icon) override { Inform(title, text, icon); }
    bool IsActive() const override { return active; }

    QStringList informed, asked, chosen;
    QList<bool> askAnswers;
    int chooseAnswer = 0;
    bool active = true;
};


class AccountTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every verification dialog from now on plays script; the views made are kept for inspection.
    void PlayVerifyDialogs(TScriptedVerifyView::TScript script);
    // The dialogs that were shown and closed, as they were left.
    const TScriptedVerifyView *LastView() const { return FViews.empty() ? nullptr : &FViews.back(); }
    int ViewsMade() const { return int(FViews.size()); }
    // A controller on the fixture's database and prompts, its process-ending hooks recorded.
    std::unique_ptr<TUserLoginController> NewController();
    // setup.ini [UserInfo] values.
    static void WriteUserInfo(const QString &key, const QString &value);
    static QString UserInfo(const QString &key);

    TVendorSim sim;
    quint16 port = 0;
    std::unique_ptr<TfrmClientDm> dm;
    TScriptedPrompts prompts;
    QList<int> endedWith;
    int quits = 0;
    QStringList opened;

private:
    std::deque<TScriptedVerifyView> FViews;
};
