#include "ui/editor_prompts.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

TEditorPrompts WidgetEditorPrompts(QWidget *parent)
{
    QPointer<QWidget> owner = parent;
    TEditorPrompts prompts;
    prompts.Inform = [owner](const QString &text) {
        TLog::Info(QStringLiteral("模板编辑"), text);
        ShowMessageDialog(owner, QStringLiteral("提示"), QString(), text);
    };
    prompts.Ask = [owner](const QString &caption, const QString &heading, const QString &text, const QString &yes, const QString &no) {
        if (!CanShowDialogs())
            return false;
        QMessageBox box(QMessageBox::Question, caption, heading, QMessageBox::NoButton, owner);
        box.setInformativeText(text);
        QPushButton *first = box.addButton(yes, QMessageBox::YesRole);
        box.addButton(no, QMessageBox::NoRole);
        box.exec();
        return box.clickedButton() == first;
    };
    prompts.Copy = [](const QString &text) {
        if (QClipboard *clipboard = QApplication::clipboard())
            clipboard->setText(text);
    };
    return prompts;
}
