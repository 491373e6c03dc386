// exception_form.h — the error window "未知错误" for an error nobody handled (TApplicationErrors): the error
// text at once under "【错误信息】"; meanwhile, on a worker, the error is reported to the vendor
// ("ExceptionLogAdd") and its known solutions are asked for ("ExceptionSolutionGet") and shown under
// "【解决方案】" as they arrive. The menu "更多" checks for an update, contacts support, opens a help link
// that came with a domain error, or restarts the program as a new process; the computer itself is never
// restarted. A notice-only error (ENoticeOnlyError) is a plain message box instead. TExceptionController
// holds it; TfrmException shows it.
#pragma once

#include "runtime/json.h"

#include <QDialog>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QAction;

class TExceptionController : public QObject {
    Q_OBJECT
public:
    static inline const QString Title = QStringLiteral("未知错误");
    static inline const QString WaitingText = QStringLiteral("程序发生未处理的异常情况，我们正在为您查找解决方案……");
    static inline const QString SolvedText = QStringLiteral("该错误目前已经有解决办法，请参考处理或联系客服。");
    static inline const QString UnsolvedText = QStringLiteral("该错误知识库中目前没有解决办法，请联系客服处理。");
    static inline const QString RestartQuestion = QStringLiteral("您现在要重启程序以尝试解决此问题，是否继续?");

    // What the window does beyond its own texts; the defaults report through the gateway client, raise
    // the signals on the worker pool, open the embedded browser and restart through the main loop.
    struct THooks {
        // The report id of the error (runs on a worker); empty when reporting is off or failed.
        std::function<QString(const std::exception &error)> Report;
        // Asks for the solutions of a report id; answer gets success and the data (on any thread).
        std::function<void(const QString &reportId, std::function<void(bool success, const TJson &data)> answer)> Solutions;
        std::function<void(const QString &signal)> Raise;
        std::function<void(const QString &caption, const QString &url)> OpenHelp;
        std::function<bool(const QString &title, const QString &question)> Ask;
        std::function<void()> Restart;
    };
    static THooks DefaultHooks();

    explicit TExceptionController(THooks hooks = DefaultHooks(), QObject *parent = nullptr);
    ~TExceptionController() override;

    // Fills the texts and starts the report and the solution request (nothing happens for the error
    // already shown).
    void SetError(const std::exception_ptr &error, const QString &text);
    // The text box's content: a line break, "【错误信息】", a line break, two spaces and the error's text.
    static QString ErrorText(const QString &text);
    // The line of one solution record; empty when it says nothing.
    static QString SolutionText(const TJson &solution);
    // The display step: the solutions of a successful answer, else the header that sends the user to
    // support.
    void ShowSolutions(bool success, const TJson &data);

    const QString &Header() const { return FHeader; }
    const QString &Errors() const { return FErrors; }
    const QString &HelpUrl() const { return FHelpUrl; }
    // "打开链接" is offered: the help text of a domain error is an address.
    bool HasHelpLink() const { return FHelpUrl.contains(QStringLiteral("://")); }
    const QString &ReportId() const { return FReportId; }
    bool Answered() const { return FAnswered; }

    // The menu "更多": each but "打开链接" ends with the window closing.
    void CheckUpdate();
    void ContactUs();
    void OpenHelpUrl();
    void RestartProgram();

signals:
    void Changed();
    void CloseRequested();

private:
    THooks FHooks;
    std::exception_ptr FException;
    QString FHeader = WaitingText;
    QString FErrors;
    QString FHelpUrl;
    QString FReportId;
    bool FAnswered = false;
};

class TfrmException : public QDialog {
    Q_OBJECT
public:
    explicit TfrmException(TExceptionController::THooks hooks = TExceptionController::DefaultHooks(), QWidget *parent = nullptr);

    void SetError(const std::exception_ptr &error, const QString &text) { FController.SetError(error, text); }
    TExceptionController &Controller() { return FController; }
    static QString ErrorText(const QString &text) { return TExceptionController::ErrorText(text); }

    QLabel *Header() const { return lblHeader; }
    QPlainTextEdit *Errors() const { return mmErrors; }
    QAction *OpenHelpAction() const { return miOpenHelpUrl; }

private:
    void Show();

    TExceptionController FController;
    QLabel *lblHeader = nullptr;
    QPlainTextEdit *mmErrors = nullptr;
    QPushButton *pbOk = nullptr;
    QPushButton *pbMore = nullptr;
    QMenu *pmMore = nullptr;
    QAction *miOpenHelpUrl = nullptr;
};

// Shows the error: a notice-only error as a message box, any other in TfrmException, modally (nothing
// where no window can be shown: the error has been logged).
void ShowApplicationError(const std::exception_ptr &error, const QString &text);
// Makes TApplicationErrors show its errors with ShowApplicationError.
void InstallApplicationErrorWindow();
