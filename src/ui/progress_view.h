// progress_view.h — the standard progress display: the frame (title bar with icon and close button, hint
// line, bar or marquee, cancel area) and the view that puts it on a caller's window or in a small window of
// its own. Other code reaches it through IProgressView and CreateProgressView (platform/progress_view.h)
// once RegisterProgressViews() has run.
#pragma once

#include "platform/session/progress_view.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

class TfmProgress : public QFrame {
    Q_OBJECT
public:
    // A method-style handler receives the frame; a closure handler receives the owning view.
    using TMethodHandler = std::function<void(TfmProgress &sender)>;

    explicit TfmProgress(QWidget *parent = nullptr);
    ~TfmProgress() override;

    void ShowProgress(const QString &title, const QString &hint, int position);
    void HideProgress();
    // Marks the run cancelled, then clicks the cancel button (which finds it cancelled already).
    void Cancel();

    int Progress() const;
    void SetProgress(int position);
    QString Caption() const;
    void SetCaption(const QString &caption);
    QString Hint() const;
    void SetHint(const QString &hint);
    QString CancelText() const;
    void SetCancelText(const QString &text);
    bool CanCancel() const { return FCanCancel; }
    void SetCanCancel(bool value);
    bool IsMarquee() const;
    void SetIsMarquee(bool marquee);
    bool Canceled() const { return FCanceled; }
    void SetCanceled(bool value);
    QStringList &GetLogs() { return FLogs; }
    IProgressView *Helper() const { return FHelper; }
    void SetHelper(IProgressView *helper) { FHelper = helper; }
    void SetOnCancel(TMethodHandler handler);
    void SetOnCancel(TProgressCancelCallback handler);

    QLabel *lblTitle = nullptr;
    QLabel *lblHint = nullptr;
    QLabel *imgIcon = nullptr;
    QToolButton *sbClose = nullptr;
    QProgressBar *pbProgress = nullptr;
    QWidget *pnlCancel = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sbCloseClick();

    TMethodHandler FOnCancelMethod;
    TProgressCancelCallback FOnCancelClosure;
    QStringList FLogs;
    bool FCanCancel = true;
    bool FCanceled = false;
    IProgressView *FHelper = nullptr;  // the view that owns the frame
};

class TProgressView : public IProgressView {
public:
    TProgressView(QWidget *host, int height, TProgressCancelCallback onCancel);
    ~TProgressView() override;

    QString GetHint() const override;
    void SetHint(const QString &hint) override;
    int GetProgress() const override;
    void SetProgress(int position) override;
    bool GetCanceled() const override;
    void Cancel() override;
    void ShowProgress(const QString &title, const QString &hint, int position = 0) override;
    void ShowCountdown(const QString &title, const QString &hint, TProgressTimerCallback onTick, int seconds) override;
    int GetRemainTime() const override { return FRemainTime; }
    void Hide() override;
    void UpdateProgress(int position, const QString &hint = QString()) override;
    TProgressFlags GetFlags() const override { return FFlags; }
    void SetFlags(TProgressFlags flags) override;
    QImage GetIcon() const override;
    void SetIcon(const QImage &icon) override;
    bool GetIsMarquee() const override;
    void SetIsMarquee(bool marquee) override;
    QString GetCaption() const override;
    void SetCaption(const QString &caption) override;
    void Dock(QWidget *site, TProgressDock side) override;

    TfmProgress *Frame() const { return FView; }
    // The window the frame sits on (the caller's or the view's own).
    QWidget *Form() const { return FForm; }
    bool OwnsForm() const { return FFormOwner; }
    bool HasCountdownTimer() const { return FTimer != nullptr; }

    // The length of one countdown second (1000 ms; tests shorten it).
    static void SetCountdownTickMs(int ms);

private:
    void Tick();

    QPointer<QWidget> FForm;
    QPointer<TfmProgress> FView;
    bool FFormOwner = false;
    TProgressFlags FFlags = AllProgressFlags;
    QTimer *FTimer = nullptr;
    int FRemainTime = 0;
    TProgressTimerCallback FTimerCallback;
};

// Creates the standard view; the same as CreateProgressView once registered.
IProgressViewPtr CreateWidgetProgressView(QWidget *host, int height, TProgressCancelCallback onCancel);
// Makes CreateProgressView hand out the window (on the GUI thread; other threads keep plain views).
void RegisterProgressViews();
