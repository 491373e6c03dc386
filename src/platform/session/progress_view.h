// progress_view.h — what a long-running operation shows while it works: a title, a hint line, a bar
// (or a marquee when the end is unknown), an icon, a cancel button and a countdown. Code of every layer
// talks to it through IProgressView only; the window that implements it registers its factory at
// start-up, and without one CreateProgressView hands out a plain view that shows nothing.
//
// Cancelling stops nothing by itself: it marks the run cancelled and calls the caller's cancel handler;
// the long operation polls GetCanceled().
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QImage;
class QWidget;

enum class TProgressFlag : unsigned { pfCancelable = 0, pfProgress = 1 };
// A set of TProgressFlag: bit n for the flag of ordinal n.
using TProgressFlags = unsigned;
constexpr TProgressFlags ProgressFlag(TProgressFlag flag) { return TProgressFlags(1) << unsigned(flag); }
constexpr TProgressFlags AllProgressFlags = ProgressFlag(TProgressFlag::pfCancelable) | ProgressFlag(TProgressFlag::pfProgress);

// Where Dock puts the progress frame inside its new site.
enum class TProgressDock { Top, Bottom, Left, Right, Client };

class IProgressView;
using IProgressViewPtr = std::shared_ptr<IProgressView>;
// The caller's cancel handler; it receives the view being cancelled.
using TProgressCancelCallback = std::function<void(IProgressView &view)>;
// Called once per countdown second with the view.
using TProgressTimerCallback = std::function<void(IProgressView &view)>;

class IProgressView {
public:
    virtual ~IProgressView() = default;

    virtual QString GetHint() const = 0;
    // Sets the hint and lets the user interface handle what is pending (so cancel can be pressed).
    virtual void SetHint(const QString &hint) = 0;
    virtual int GetProgress() const = 0;
    virtual void SetProgress(int position) = 0;
    virtual bool GetCanceled() const = 0;
    virtual void Cancel() = 0;
    virtual void ShowProgress(const QString &title, const QString &hint, int position = 0) = 0;
    // Shows the view and calls onTick once a second until the seconds have run out.
    virtual void ShowCountdown(const QString &title, const QString &hint, TProgressTimerCallback onTick, int seconds) = 0;
    virtual int GetRemainTime() const = 0;
    virtual void Hide() = 0;
    // Sets the hint when it is not empty, then the position.
    virtual void UpdateProgress(int position, const QString &hint = QString()) = 0;
    virtual TProgressFlags GetFlags() const = 0;
    virtual void SetFlags(TProgressFlags flags) = 0;
    virtual QImage GetIcon() const = 0;
    virtual void SetIcon(const QImage &icon) = 0;
    virtual bool GetIsMarquee() const = 0;
    virtual void SetIsMarquee(bool marquee) = 0;
    virtual QString GetCaption() const = 0;
    virtual void SetCaption(const QString &caption) = 0;
    virtual void Dock(QWidget *site, TProgressDock side) = 0;
};

// A view that keeps what it is told and shows nothing: what an operation gets when no window is there
// (no factory registered, a worker thread, a test). Its countdown does not tick by itself.
class TPlainProgressView : public IProgressView {
public:
    explicit TPlainProgressView(TProgressCancelCallback onCancel = nullptr);
    ~TPlainProgressView() override;

    QString GetHint() const override { return FHint; }
    void SetHint(const QString &hint) override { FHint = hint; }
    int GetProgress() const override { return FProgress; }
    void SetProgress(int position) override { FProgress = position; }
    bool GetCanceled() const override { return FCanceled; }
    void Cancel() override;
    void ShowProgress(const QString &title, const QString &hint, int position = 0) override;
    void ShowCountdown(const QString &title, const QString &hint, TProgressTimerCallback onTick, int seconds) override;
    int GetRemainTime() const override { return FRemainTime; }
    void Hide() override { FVisible = false; }
    void UpdateProgress(int position, const QString &hint = QString()) override;
    TProgressFlags GetFlags() const override { return FFlags; }
    void SetFlags(TProgressFlags flags) override { FFlags = flags; }
    QImage GetIcon() const override;
    void SetIcon(const QImage &icon) override;
    bool GetIsMarquee() const override { return FMarquee; }
    void SetIsMarquee(bool marquee) override { FMarquee = marquee; }
    QString GetCaption() const override { return FCaption; }
    void SetCaption(const QString &caption) override { FCaption = caption; }
    void Dock(QWidget *, TProgressDock) override {}

    bool IsVisible() const { return FVisible; }
    // One countdown second, as the window's timer would give it.
    void Tick();

private:
    QString FHint;
    QString FCaption;
    int FProgress = 0;
    bool FCanceled = false;
    bool FVisible = false;
    bool FMarquee = false;
    TProgressFlags FFlags = AllProgressFlags;
    int FRemainTime = 0;
    std::unique_ptr<QImage> FIcon;
    TProgressCancelCallback FOnCancel;
    TProgressTimerCallback FOnTick;
};

// Makes the standard progress view: on the host window when one is given, else in a small window of its
// own (borderless, on top, centred); height > 0 sets the frame's height. Without a registered factory
// (no user interface) a TPlainProgressView.
using TProgressViewFactory = std::function<IProgressViewPtr(QWidget *host, int height, TProgressCancelCallback onCancel)>;
IProgressViewPtr CreateProgressView(QWidget *host = nullptr, int height = 0, TProgressCancelCallback onCancel = nullptr);
// The user interface registers its window at start-up; nullptr goes back to plain views.
void RegisterProgressViewFactory(TProgressViewFactory factory);
