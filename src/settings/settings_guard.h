// settings_guard.h — the settings and tools windows' guard around a button's work: a failure the user
// can act on (the system's own error, a database error) is logged and shown, the window stays usable.
#pragma once

#include <QString>

#include <functional>

class QWidget;

void RunSettingsGuarded(QWidget *parent, const QString &area, const std::function<void()> &work);
