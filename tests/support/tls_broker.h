// tls_broker.h — a mosquitto broker of the test's own: a TLS listener on a free port of 127.0.0.1 with a
// certificate made for the run (openssl), the deployment's push user and password, no anonymous access.
// Tests need VELMORA_TEST_MQTT (scripts/test starts the plain broker and says mosquitto is there).
#pragma once

#include "runtime/mqtt_client.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TTlsBroker {
public:
    static inline const QString UserName = QStringLiteral("velmora_client");
    static inline const QString Password = QStringLiteral("Tz8vNqLs3HkWeY5d");

    ~TTlsBroker() { Stop(); }

    // True when the run has a broker (VELMORA_TEST_MQTT set); tests skip otherwise.
    static bool Wanted();
    // Starts the broker; false with the reason in error.
    bool Start(QString *error = nullptr);
    void Stop();

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return FPort; }
    // The certificate the broker presents, as the trusted authority of a client.
    QString CaFile() const { return FCaFile; }
    // What a client connecting to it is given: this host and port over TLS, the certificate as the trusted
    // authority, the push user and password (no client id).
    TMqttSettings ClientSettings() const;
    // What the broker wrote so far (connections are logged with the client id and user).
    QString Log();
    // Sets the deployment keys a program reads (VELMORA_PUSHHOST, …PORT, …CAFILE) in this process.
    void ExportPushKeys() const;

private:
    QTemporaryDir FDir;
    QString FCaFile;
    int FPort = 0;
    QProcess FBroker;
    QString FLog;
};

// A TCP port of 127.0.0.1 nobody listens on now.
int UnusedLocalPort();
