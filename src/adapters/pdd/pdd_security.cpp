/*
 * Keeps the process's device fingerprint in ThePati and runs the repeating job that fills it.
 * LoadPddSecuritySdk loads the library and schedules DoPddPatiFetch; a run without an answer
 * writes the fallback, and the first real answer ends the job, unloads the library and is saved.
 * PatiLock guards the value, the library pointer and the job number, and is released before the
 * library's methods or the workers are called.
 */
#include "adapters/pdd/pdd_security.h"

#include "platform/helpers/local_settings.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"

#include <mutex>

namespace {

const QString PddSecurityTag = QStringLiteral("拼多多");

// The marketplace's library is Windows-only: the stand-in loads, and never has a fingerprint.
class TPddSecurityStandIn : public IPddSecurityLibrary {
public:
    bool Load(QString &) override { return true; }
    void Init() override {}
    QByteArray GetPati() override { return QByteArray(); }
    void Unload() override {}
};

std::mutex PatiLock;
QString ThePati;
std::shared_ptr<IPddSecurityLibrary> TheLibrary = std::make_shared<TPddSecurityStandIn>();
qint64 FetchJob = 0;

std::shared_ptr<IPddSecurityLibrary> Library()
{
    std::lock_guard lock(PatiLock);
    return TheLibrary;
}

} // namespace

// Does not restart a running job: its next run simply picks up the new library.
void SetPddSecurityLibrary(std::shared_ptr<IPddSecurityLibrary> library)
{
    std::lock_guard lock(PatiLock);
    TheLibrary = library ? std::move(library) : std::make_shared<TPddSecurityStandIn>();
}

QString PddPati()
{
    std::lock_guard lock(PatiLock);
    return ThePati;
}

void SetPddPati(const QString &value)
{
    std::lock_guard lock(PatiLock);
    ThePati = value;
}

void StopPddPatiFetch()
{
    qint64 job = 0;
    {
        // The number is taken and zeroed in one step, so of two threads stopping the job only one
        // clears it.
        std::lock_guard lock(PatiLock);
        job = FetchJob;
        FetchJob = 0;
    }
    if (job != 0)
        Workers().ClearJob(job);
}

void LoadPddSecuritySdk()
{
    const std::shared_ptr<IPddSecurityLibrary> library = Library();
    QString error;
    if (!library->Load(error)) {
        TLog::Error(PddSecurityTag, QStringLiteral("拼多多指纹获取失败：%1").arg(error));
        return;
    }
    try {
        library->Init();
        // An earlier job is stopped first, so loading twice does not leave two jobs running.
        StopPddPatiFetch();
        const qint64 job = Workers().Delay([](TJob &) { DoPddPatiFetch(); }, PddSecurity::FetchIntervalMs, nullptr, true, true);
        std::lock_guard lock(PatiLock);
        FetchJob = job;
    } catch (const std::exception &e) {
        TLog::Warning(PddSecurityTag, QStringLiteral("拼多多安全组件初始化失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

void DoPddPatiFetch()
{
    try {
        const std::shared_ptr<IPddSecurityLibrary> library = Library();
        const QString answer = QString::fromLatin1(library->GetPati());
        if (!answer.isEmpty()) {
            StopPddPatiFetch();
            bool first = false;
            {
                std::lock_guard lock(PatiLock);
                // A value already in use, such as the fallback, is not replaced during the
                // session; the real answer is only saved.
                first = ThePati.isEmpty();
                if (first)
                    ThePati = answer;
            }
            if (first)
                TLog::Info(PddSecurityTag, PddSecurity::ReadyText);
            library->Unload();
            Workers().Post(
                [answer](TJob &) {
                    if (TLocalSettings *settings = TLocalSettings::Current()) {
                        settings->SetByPath(PddSecurity::ClientHashSetting, TJson(answer));
                        settings->SaveLocalSettings();
                    }
                },
                nullptr, true);
            return;
        }
        const TLocalSettings *settings = TLocalSettings::Current();
        const QString stored = settings ? settings->ValueByPath(PddSecurity::ClientHashSetting) : QString();
        const QString fallback = (stored.isEmpty() ? TVlmHelper::GetCurrent().GetLocalClientId() : stored).toLower();
        bool first = false;
        {
            std::lock_guard lock(PatiLock);
            // True only on the change from empty to known, so the line is logged once and not
            // every five seconds.
            first = ThePati.isEmpty() && !fallback.isEmpty();
            // Written on every run without an answer, so a value from SetPddPati lasts only until
            // then.
            ThePati = fallback;
        }
        // Pinduoduo's calls are refused without it: the log tells when they can be made.
        if (first)
            TLog::Info(PddSecurityTag, PddSecurity::ReadyText);
    } catch (const std::exception &e) {
        TLog::Error(PddSecurityTag, QStringLiteral("拼多多指纹获取失败：%1").arg(QString::fromUtf8(e.what())));
    }
}
