// driver_page_step.h — the program driver's step inside a web page (a marketplace's verification page, a
// vendor page): it reads the page through the engine once the page has loaded, and clicks in it with the
// mouse where the element shows, as the seller does; nothing is called behind the page's back.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

class TDriverPageStep {
public:
    // Waits for the page's text to hold contains (empty: any loaded page) and, with click, for the element
    // whose id is click (else the link or button that reads click) to show, then clicks it.
    TDriverPageStep(QString contains, QString click);

    // One look at the page shown in w (asked of the engine, answered on a later tick): true once the step
    // is done. w may be null while the window has not opened yet.
    bool Poll(QWidget *w);
    // What the page showed at the last look (its address and text), for the reason of a timeout.
    QString Shown() const;

private:
    struct TAnswer;
    bool Click(QWidget *engine, const TAnswer &answer) const;

    QString FContains;
    QString FClick;
    // The engine's last answer, shared with the callback that brings it (which may come after the step).
    std::shared_ptr<TAnswer> FAnswer;
    QPointer<QWidget> FAsked;
};
