// global_api.h — what the shop-platform model needs of the signed-in session. The server layer implements
// it and registers its session at start-up.
#pragma once

#include <QtGlobal>

// The stage of the login sequence.
enum class TLoginStage : quint8 {
    BeforeLogin = 0,
    SigningIn = 1,
    SignedIn = 2,
    Finished = 3,  // the main window's login sequence has finished
};

class IGlobalApi {
public:
    virtual ~IGlobalApi() = default;
    virtual TLoginStage LoginStage() const = 0;

    // The registered session, nullptr before start-up registered one. The caller keeps ownership.
    static IGlobalApi *Current();
    static void Register(IGlobalApi *session);
};

// The session's stage, BeforeLogin while no session is registered.
TLoginStage CurrentLoginStage();
