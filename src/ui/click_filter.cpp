/*
 * Installs an event filter, owned by the widget, that calls a function on a mouse release.
 */
#include "ui/click_filter.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

class TClickFilter : public QObject {
public:
    TClickFilter(QObject *parent, std::function<void()> clicked) : QObject(parent), FClicked(std::move(clicked)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The release of any mouse button counts. The function runs before the widget itself sees
        // the event, which the base call then lets through.
        if (event->type() == QEvent::MouseButtonRelease && FClicked)
            FClicked();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FClicked;
};

} // namespace

void OnWidgetClicked(QWidget *widget, std::function<void()> clicked)
{
    if (widget)
        widget->installEventFilter(new TClickFilter(widget, std::move(clicked)));
}
