// main_window.h — the bare main window shown until the sign-in and the order workspace take over.
#pragma once

#include <QMainWindow>

class TBareMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TBareMainWindow(QWidget *parent = nullptr);
};
