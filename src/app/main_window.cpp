#include "app/main_window.h"

#include <QLabel>

TBareMainWindow::TBareMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velmora"));
    auto *label = new QLabel(QStringLiteral("Velmora"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1024, 700);
}
