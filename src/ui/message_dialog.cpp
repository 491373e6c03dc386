#include "ui/message_dialog.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

bool CanShowDialogs()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

namespace {
bool Driven = false;  // the GUI thread only
} // namespace

void SetDrivenWindows(bool driven)
{
    Driven = driven;
}

bool CanShowDrivenWindows()
{
    return CanShowDialogs() || (Driven && qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
}

void ShowMessageDialog(QWidget *parent, const QString &caption, const QString &heading, const QString &text,
                       const QString &button)
{
    if (!CanShowDialogs())
        return;
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(heading);
    box.setInformativeText(text);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}
