// wav_api.cpp — one sound effect per name, kept for the program's life (the pages play them often).
#include "orders/pipeline/shipping/wav_api.h"

#include "server/global_api.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

// For "4" it tries Sound/4.wav in the program's folder, then the resource :/sounds/4.wav, so a
// file on disk replaces the built-in tone.
QString TWavApi::Source(const QString &name)
{
    const QString folder = TGlobalApi::AppPath().isEmpty() ? QCoreApplication::applicationDirPath() : TGlobalApi::AppPath();
    const QString file = QDir(folder).filePath(QStringLiteral("Sound/") + name + QStringLiteral(".wav"));
    if (QFile::exists(file))
        return file;
    const QString builtIn = QStringLiteral(":/sounds/") + name + QStringLiteral(".wav");
    return QFile::exists(builtIn) ? builtIn : QString();
}

void TWavApi::Play(const QString &name, TPlayKindEnum kind)
{
    // Sounds belong to the user-interface thread; elsewhere, and without an application, nothing plays.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    const QString source = Source(name);
    if (source.isEmpty())
        return;
    // Keyed by the resolved path, so a file and a built-in tone of one name have separate effects.
    // The application object owns the effects; a pointer cleared by their deletion leads to a new
    // one. No lock is needed, as the check above admits one thread.
    static QHash<QString, QPointer<QSoundEffect>> effects;
    QPointer<QSoundEffect> &effect = effects[source];
    if (!effect) {
        effect = new QSoundEffect(QCoreApplication::instance());
        // The effect wants a URL: ":/sounds/4.wav" becomes "qrc:/sounds/4.wav".
        effect->setSource(source.startsWith(u':') ? QUrl(QStringLiteral("qrc") + source) : QUrl::fromLocalFile(source));
    }
    effect->play();
    if (kind == TPlayKindEnum::TongBuPlay) {
        // Events are handled while waiting, so the window stays responsive; after 3000 ms the wait
        // ends even if the sound is still playing.
        const QDeadlineTimer deadline(3000);
        while (effect && effect->isPlaying() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}
