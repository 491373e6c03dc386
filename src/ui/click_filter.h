// click_filter.h — runs a function when a widget is clicked (the mouse button released over it), for
// widgets that have no click signal of their own: labels, edits.
#pragma once

#include <functional>

class QWidget;

// The filter goes with the widget; the widget handles the click as before.
void OnWidgetClicked(QWidget *widget, std::function<void()> clicked);
