// application_errors.h — what becomes of an error nobody handled: an exception that leaves a slot, an
// event handler or a signal handler of the user interface is logged with where it happened and shown by
// the error window the order workspace installs (a plain message box until then), and the program goes
// on. Terminating the program is never the answer to one failed action.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

class TApplicationErrors {
public:
    // Shows the error (the user-interface thread); where: what was running ("Orders.Changed", a class).
    using TShow = std::function<void(const std::exception_ptr &error, const QString &text)>;

    // The error window; null puts back the plain message box.
    static void SetShow(TShow show);
    // Logs the error and shows it; an error that comes while one is shown is logged only.
    static void Handle(const std::exception_ptr &error, const QString &where);
    // The message of an error ("未知错误" for one that is not an exception).
    static QString Text(const std::exception_ptr &error);
    // Errors handled so far (tests, diagnosis).
    static int Count();

private:
    static void ShowError(const std::exception_ptr &error, const QString &text);
};

// The application object of the program: its event delivery hands an escaping exception to
// TApplicationErrors instead of letting it end the process.
class TVelmoraApplication : public QApplication {
public:
    TVelmoraApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
