// about_form.h — the contact window TfrmAbout ("Velmora软件"): the vendor's contact and help page in the
// program's browser, for the moments the seller needs to reach the vendor.
#pragma once

#include "settings/about.h"

#include <QDialog>

class TWebView;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
    TAboutController &Controller() { return FController; }

    // Shows the window modally, centred on the screen.
    static void ShowContact(QWidget *parent);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    TAboutController FController;
    TWebView *FView = nullptr;
};
