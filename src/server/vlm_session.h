// vlm_session.h — what the gateway client needs of the sign-in: the short-lived pre-login token and a
// silent re-login when the gateway says the session token expired. The login unit implements it.
#pragma once

#include <QString>

#include <memory>

class IVlmSession {
public:
    virtual ~IVlmSession() = default;
    // A fresh pre-login token for one send (calls made before a session exists).
    virtual QString PreLoginToken() = 0;
    // Signs in again with the stored account and installs the new tokens in the gateway client;
    // false when that failed (the retry then carries whatever token the client holds).
    virtual bool Relogin() = 0;
    // The same after a reply refused expiredToken (the bearer that request sent): a sign-in that
    // serialises renewals skips it when another caller has already replaced that token.
    virtual bool ReloginAfter(const QString &expiredToken)
    {
        (void)expiredToken;
        return Relogin();
    }
};
using IVlmSessionPtr = std::shared_ptr<IVlmSession>;
