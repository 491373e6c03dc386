// main_window.h — the bare main window shown until the sign-in and the order workspace take over: a
// status line that says what the start-up is doing.
#pragma once

#include <QMainWindow>

class TBareMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TBareMainWindow(QWidget *parent = nullptr);
    ~TBareMainWindow() override;

    // Shows hint in the status line; an empty hint clears it.
    void MarkStatus(const QString &hint);
};
