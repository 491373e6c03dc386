// print_prompts.h — what the printing windows say to the seller (notices, questions, a web page to open),
// behind an interface so their controllers run without a screen, and the one staff-right check every
// print window makes before it prints: "printLogistics" for waybills, "printInvoice" for packing lists.
#pragma once

#include "server/global_api.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

class IPrintPrompts {
public:
    virtual ~IPrintPrompts() = default;
    virtual void Inform(const QString &text) = 0;
    virtual bool Ask(const QString &text) = 0;
    // Opens a web page in the default browser.
    virtual void OpenUrl(const QString &url) = 0;
};

// Message boxes over parent; without a screen the texts go to the log.
class TPrintMessageBoxes : public IPrintPrompts {
public:
    explicit TPrintMessageBoxes(QWidget *parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget *parent) { FParent = parent; }
    void Inform(const QString &text) override;
    bool Ask(const QString &text) override;
    void OpenUrl(const QString &url) override;

private:
    QWidget *FParent;
};

// True when the signed-in account holds the right; otherwise the system's refusal is shown.
bool PrintRightGranted(TRight right, IPrintPrompts &prompts);

// The printer of a run's first page, chosen in the print dialog where somebody can see it (printer
// preselected when it exists); false when the seller cancelled. Without a screen: true, printer unchanged.
bool ChooseRunPrinter(QWidget *parent, QString &printer);

// A carrier window's run over one shipment group without its user (scan-to-print): the user's selection
// becomes the group, run starts the run with silent set (cleared again, even when it raises), and the
// run's log lines (log, split at CRLF) come back.
QStringList PrintGroupSilently(qint64 group, bool &silent, const std::function<void()> &run, const QString &log);
