// exception_form.h — the error window "未知错误" for an error nobody handled (TApplicationErrors): the
// header, the error text under "【错误信息】" and "确定". A notice-only error (ENoticeOnlyError) is a plain
// message box instead. This is the least window: the report to the vendor, the solutions it answers
// with and the menu "更多" come with the full error window, which replaces ShowApplicationError's body
// and keeps its signature (InstallApplicationErrorWindow stays the one place that installs it).
#pragma once

#include <QDialog>

#include <exception>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmException : public QDialog {
    Q_OBJECT
public:
    static inline const QString Title = QStringLiteral("未知错误");
    static inline const QString HeaderText = QStringLiteral("程序发生未处理的异常情况。");

    explicit TfrmException(QWidget *parent = nullptr);

    // Fills the window for the error (nothing changes when it is the one already shown).
    void SetError(const std::exception_ptr &error, const QString &text);
    // The text box's content: a line break, "【错误信息】", a line break, two spaces and the error's text.
    static QString ErrorText(const QString &text);

    QLabel *Header() const { return lblHeader; }
    QPlainTextEdit *Errors() const { return mmErrors; }

private:
    QLabel *lblHeader = nullptr;
    QPlainTextEdit *mmErrors = nullptr;
    QPushButton *pbOk = nullptr;
    std::exception_ptr FException;
};

// Shows the error: a notice-only error as a message box, any other in TfrmException, modally (nothing
// where there is no screen: the error has been logged).
void ShowApplicationError(const std::exception_ptr &error, const QString &text);
// Makes TApplicationErrors show its errors with ShowApplicationError.
void InstallApplicationErrorWindow();
