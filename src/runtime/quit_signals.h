// quit_signals.h — SIGTERM and SIGINT end the program the way closing its window does (the session
// logging out, a service manager, Ctrl+C in a terminal), instead of killing it half-way through a write.
#pragma once

// Call once on the GUI thread after the application object exists.
void QuitOnTerminateSignals();

// A standard output that was closed under the program (the terminal or script that started it went
// away, as after a restart) makes writes to it fail instead of ending the program.
void IgnoreClosedOutput();
