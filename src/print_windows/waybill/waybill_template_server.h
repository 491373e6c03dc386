// waybill_template_server.h — the local template server: a small HTTP server on 127.0.0.1 (the first free
// port from 18080) that serves the seller's custom-area templates to the couriers' print programs, which
// fetch them by the address put into each print task. One server per running program, started once the
// user has signed in ("System.Login.Ok") and stopped when the program ends. It serves only plain file names
// under "/templates/custom/", resolved by the custom-area lookup (print_engine/templates/custom_template_file.h).
#pragma once

#include "platform/model/interface.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class ITemplateServer : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ITemplateServer, "{BD4FCA84-CE98-4BF8-A78E-DDC0A13C46C6}")

    // "http://localhost:<port>/templates/custom/<name>?aonce=<16 letters>": the name percent-encoded, a
    // fresh nonce on every call so that a print program never answers from its cache.
    virtual QString GetUrl(const QString &name) = 0;
    virtual quint16 Port() const = 0;
};
using ITemplateServerPtr = std::shared_ptr<ITemplateServer>;

class TWaybillTemplateServer : public ITemplateServer {
public:
    static constexpr quint16 FirstPort = 18080;
    static inline const QString PathPrefix = QStringLiteral("/templates/custom/");

    // Chooses the first free port from startPort and listens on 127.0.0.1 only; raises when it cannot.
    explicit TWaybillTemplateServer(quint16 startPort = FirstPort);
    ~TWaybillTemplateServer() override;

    QString GetUrl(const QString &name) override;
    quint16 Port() const override { return FPort; }

    // The answer to a request for a path (without its query): 200 with the file, 403 for anything that is
    // not a plain file name under the prefix, 404 for a name without a file.
    struct TAnswer {
        int status = 0;
        QByteArray reason;
        QByteArray contentType;
        QByteArray body;
    };
    static TAnswer Answer(const QByteArray &path);

private:
    struct TServerThread;
    std::unique_ptr<TServerThread> FThread;
    quint16 FPort = 0;
};

// The program's one server, created and started on the first call (on the user-interface thread).
ITemplateServerPtr GetTemplateServer();
// Stops and frees it (the program's end).
void ReleaseTemplateServer();
// The handler of "System.Login.Ok" that starts the server, on the user-interface thread; started (when
// given) hears the port it listens on, once it does.
void RegisterTemplateServer(std::function<void(quint16)> started = {});
