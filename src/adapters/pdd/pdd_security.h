// pdd_security.h — the device fingerprint every Pinduoduo gateway call sends as X-PDD-Pati. The
// marketplace's security library that computes it exists only on Windows; here its place is taken by a
// small library interface whose stand-in never has a fingerprint, so the fetch job takes the fallback:
// the local setting "Pdd.ClientHash", else this client's id, lower-cased. A real library answering a
// fingerprint ends the job, and its answer is stored under "Pdd.ClientHash" for the next start.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class IPddSecurityLibrary {
public:
    virtual ~IPddSecurityLibrary() = default;
    // False, with the system's error text, when the library cannot be loaded.
    virtual bool Load(QString &error) = 0;
    // The library's "init" with an empty string.
    virtual void Init() = 0;
    // The library's "get_pati": empty while the fingerprint is not ready.
    virtual QByteArray GetPati() = 0;
    virtual void Unload() = 0;
};

namespace PddSecurity {
inline constexpr qint64 FetchIntervalMs = 5000;
inline const QString ClientHashSetting = QStringLiteral("Pdd.ClientHash");
// The log line once the fingerprint is known.
inline const QString ReadyText = QStringLiteral("拼多多安全指纹已就绪");
} // namespace PddSecurity

// The library the start-up loads; the stand-in until one is installed (tests install theirs).
void SetPddSecurityLibrary(std::shared_ptr<IPddSecurityLibrary> library);

// Loads the library and starts the fetch job: first run 5 s later, then every 5 s, on the main thread.
void LoadPddSecuritySdk();
// One run of the fetch job.
void DoPddPatiFetch();
// Stops the fetch job (the shutdown and tests).
void StopPddPatiFetch();

QString PddPati();
void SetPddPati(const QString &value);
