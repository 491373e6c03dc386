/*
 * Creates progress views through a process-wide factory and implements the plain view, which
 * merely records its state. The mutex guards the factory alone; a plain view's fields have no
 * lock.
 */
#include "platform/session/progress_view.h"

#include <QImage>

#include <mutex>

namespace {

std::mutex FactoryLock;
// Callers hold FactoryLock while they use the returned reference.
TProgressViewFactory &Factory()
{
    static TProgressViewFactory factory;
    return factory;
}

} // namespace

TPlainProgressView::TPlainProgressView(TProgressCancelCallback onCancel) : FOnCancel(std::move(onCancel)) {}

TPlainProgressView::~TPlainProgressView() = default;

void TPlainProgressView::Cancel()
{
    if (FCanceled)
        return;
    // Set before the handler runs, so a handler that calls Cancel again returns at once instead of
    // recursing.
    FCanceled = true;
    if (FOnCancel)
        FOnCancel(*this);
}

void TPlainProgressView::ShowProgress(const QString &title, const QString &hint, int position)
{
    FCaption = title;
    FHint = hint;
    FProgress = position;
    // Becoming visible starts a new run.
    if (!FVisible)
        FCanceled = false;
    FVisible = true;
}

void TPlainProgressView::ShowCountdown(const QString &title, const QString &hint, TProgressTimerCallback onTick, int seconds)
{
    FRemainTime = seconds;
    FOnTick = std::move(onTick);
    ShowProgress(title, hint, 0);
}

void TPlainProgressView::UpdateProgress(int position, const QString &hint)
{
    if (!hint.isEmpty())
        SetHint(hint);
    SetProgress(position);
}

QImage TPlainProgressView::GetIcon() const
{
    return FIcon ? *FIcon : QImage();
}

void TPlainProgressView::SetIcon(const QImage &icon)
{
    FIcon = std::make_unique<QImage>(icon);
}

void TPlainProgressView::Tick()
{
    if (FRemainTime < 1)
        return;
    // Counted down first, so onTick sees the time left: from 3 seconds it sees 2, 1 and 0, and a
    // fourth Tick does nothing.
    --FRemainTime;
    if (FOnTick)
        FOnTick(*this);
}

IProgressViewPtr CreateProgressView(QWidget *host, int height, TProgressCancelCallback onCancel)
{
    TProgressViewFactory factory;
    {
        // The factory is copied under the lock and called outside it, so it may itself create a
        // view or register a factory without deadlock.
        std::lock_guard<std::mutex> guard(FactoryLock);
        factory = Factory();
    }
    if (factory)
        return factory(host, height, std::move(onCancel));
    return std::make_shared<TPlainProgressView>(std::move(onCancel));
}

void RegisterProgressViewFactory(TProgressViewFactory factory)
{
    std::lock_guard<std::mutex> guard(FactoryLock);
    Factory() = std::move(factory);
}
