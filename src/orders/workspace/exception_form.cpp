/*
 * Puts an unhandled error before the user, in a modal window or, when it is notice-only, in a
 * plain message box. InstallApplicationErrorWindow hands ShowApplicationError to
 * TApplicationErrors; a call that reaches the window builds a fresh TfrmException on the stack,
 * fills it through SetError and blocks in exec until it is closed.
 */
#include "orders/workspace/exception_form.h"

#include "platform/model/shop_exception.h"
#include "ui/application_errors.h"
#include "ui/message_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmException::TfrmException(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmException"));
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    lblHeader = new QLabel(HeaderText, this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblHeader->setWordWrap(true);
    mmErrors = new QPlainTextEdit(this);
    mmErrors->setObjectName(QStringLiteral("mmErrors"));
    mmErrors->setReadOnly(true);
    pbOk = new QPushButton(QStringLiteral("确定"), this);
    pbOk->setObjectName(QStringLiteral("pbOk"));
    pbOk->setDefault(true);
    connect(pbOk, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pbOk);
    layout->addWidget(lblHeader);
    layout->addWidget(mmErrors, 1);
    layout->addLayout(buttons);
    resize(520, 320);
}

QString TfrmException::ErrorText(const QString &text)
{
    return QStringLiteral("\r\n【错误信息】\r\n  ") + text;
}

void TfrmException::SetError(const std::exception_ptr &error, const QString &text)
{
    // Equality of exception_ptr means the same exception object, so a new text for that object is
    // ignored. A null error is not treated as already shown, and its text is written.
    if (error && error == FException)
        return;
    FException = error;
    mmErrors->setPlainText(ErrorText(text));
}

void ShowApplicationError(const std::exception_ptr &error, const QString &text)
{
    bool noticeOnly = false;
    // The type behind an exception_ptr can only be told by rethrowing and catching it. The
    // catch-all swallows the rest, so nothing escapes from here, and a null error skips the throw
    // and counts as an ordinary one.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ENoticeOnlyError &) {
        noticeOnly = true;
    } catch (...) {
    }
    if (!CanShowDialogs())
        return;
    if (noticeOnly) {
        ShowMessageDialog(nullptr, QStringLiteral("提示"), QString(), text);
        return;
    }
    TfrmException window;
    window.SetError(error, text);
    window.exec();
}

void InstallApplicationErrorWindow()
{
    TApplicationErrors::SetShow(&ShowApplicationError);
}
