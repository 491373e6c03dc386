// quit_signals.h — SIGTERM and SIGINT end the program the way closing its window does (the session
// logging out, a service manager, Ctrl+C in a terminal), instead of killing it half-way through a write.
#pragma once

// Call once on the GUI thread after the application object exists.
void QuitOnTerminateSignals();
