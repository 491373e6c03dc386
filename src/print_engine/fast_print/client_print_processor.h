// client_print_processor.h — the waybill processors whose printing is done by a courier's local print
// program: the program found in its fixed installation folders, started as the user and waited for, and
// one request at a time exchanged with it over the print-program exchange (data/print), which sends
// nothing before the listener on the port proved to be the program. Nothing is downloaded or installed:
// a missing program fails the queue with the program's own message.
#pragma once

#include "data/print/print_dialect.h"
#include "data/print/print_program_client.h"
#include "print_engine/fast_print/waybill_print_processor.h"

#include <QString>

#include <atomic>
#include <memory>

enum class TWSClientState : quint8 { wcsConnected, wcsReplyDone, wcsError };
using TWSClientStates = quint8;

class IRPCWaybillPrintProcessor : public virtual IWaybillPrintProcessor {
public:
    VELMORA_INTERFACE_ID(IRPCWaybillPrintProcessor, "{9D4A61E3-7B25-4C80-A1F6-2E8B5D3C7094}")

    virtual bool Installed() = 0;
    virtual bool StartClient() = 0;
    virtual bool NeedVersion(const QString &version) = 0;
    virtual QString GetDownloadUrl() const = 0;
    virtual QString GetExeName() const = 0;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual QString GetClientVersion() = 0;
};
using IRPCWaybillPrintProcessorPtr = std::shared_ptr<IRPCWaybillPrintProcessor>;

class TRPCWaybillPrintProcessor : public TWaybillPrintProcessor, public virtual IRPCWaybillPrintProcessor {
public:
    // The time-outs are read now: "Waybill.Print.Client.ConnectTimeout" (s, 15), ".RequestTimeout" (s, 30).
    TRPCWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider, TPrintProgramKind kind);

    // The program's executable in its fixed installation folders (FExeName).
    bool Installed() override;
    bool StartClient() override;
    bool NeedVersion(const QString &version) override;
    QString GetDownloadUrl() const override { return FDownloadUrl; }
    QString GetExeName() const override { return FExeName; }
    // The installed program carries no version this layer can read: empty.
    QString GetClientVersion() override { return QString(); }
    // A running process has the executable's file name.
    virtual bool IsClientRunning();
    void ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings) override { TWaybillPrintProcessor::ApplyWaybillSettings(settings); }

    int ConnectTimeoutMs() const { return FConnectTimeout; }
    int RequestTimeoutMs() const { return FRequestTimeout; }
    const TPrintProgram &Program() const { return FProgram; }
    void SetProgram(const TPrintProgram &program) { FProgram = program; }

protected:
    void SetMinVersion(const QString &version) { FMinVersion = version; }
    void SetDownloadUrl(const QString &url) { FDownloadUrl = url; }
    bool HasClientState(TWSClientState state) const { return (FClientStates.load() & (1u << quint8(state))) != 0; }
    void AddClientState(TWSClientState state) { FClientStates.fetch_or(quint8(1u << quint8(state))); }
    void RemoveClientState(TWSClientState state) { FClientStates.fetch_and(quint8(~(1u << quint8(state)))); }

    TPrintProgram FProgram;
    QString FExeName;
    QString FDownloadUrl;
    QString FMinVersion;
    std::atomic<TWSClientStates> FClientStates{0};
    int FRequestTimeout = 30000;
    int FConnectTimeout = 15000;
};

class IWSWaybillPrintProcessor : public virtual IRPCWaybillPrintProcessor {
public:
    virtual quint16 GetPort() const = 0;
    virtual void SetPort(quint16 port) = 0;
};

class TWSWaybillPrintProcessor : public TRPCWaybillPrintProcessor, public virtual IWSWaybillPrintProcessor {
public:
    TWSWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider, TPrintProgramKind kind);
    ~TWSWaybillPrintProcessor() override;

    quint16 GetPort() const override { return FProgram.port; }
    void SetPort(quint16 port) override;
    // Also: the process that listens on the port is the program.
    bool IsClientRunning() override;
    // A program already listening on its port, proved to be the program and new enough, runs: nothing is
    // started.
    bool StartClient() override;
    // Starts the program when needed and connects; the state tells whether it worked.
    void Connect() override;
    void Disconnect() override;
    bool IsConnected() const { return HasClientState(TWSClientState::wcsConnected); }

    // {"cmd", "requestID", "version": "1.0"}; the id grows by one with every request made.
    TJson NewRequest(const QString &cmd);
    // One request, its reply: raises −10 (no reply in time, no connection) or −2 (dropped, an error).
    TJson SendRequest(const TJson &request);
    static QString NormalizeLineBreaks(const QString &text);
    TPrintProgramClient &Client() { return *FClient; }

    // The code of the orders reported unconfirmed (sent, the program never told).
    static constexpr int UnconfirmedCode = -5;
    // One "print" task of the documents through the one sender, judged by the dialect: each order whose
    // documents the program did not all confirm printed is refused (-3 with the program's text, or
    // UnconfirmedCode: it may have printed and is not sent again). Nothing raises.
    void SendAndJudge(const IPrintDialect &dialect, const TPrintTaskSpec &spec,
                      const std::vector<std::pair<IOrderItemPtr, QStringList>> &documents);

protected:
    // Connects first; without a connection every waiting item fails with −4.
    void ProcessQueue(const IPrintQueuePtr &queue) override;
    // A message that answers no request (a print result, say).
    virtual void HandleNotification(const TJson &) {}

private:
    std::unique_ptr<TPrintProgramClient> FClient;
};
