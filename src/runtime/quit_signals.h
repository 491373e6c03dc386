// quit_signals.h — SIGTERM and SIGINT end the program the way closing its window does (the session
// logging out, a service manager, Ctrl+C in a terminal), instead of killing it half-way through a write.
#pragma once

// Call once on the GUI thread after the application object exists. A signal ends every event loop at
// once, the modal ones of open dialogs too, without asking anybody anything: questions such as "quit?" are
// for the user's own close, and a service manager or a terminal waits for no answer.
void QuitOnTerminateSignals();
// True once a terminate signal came (or TerminateApplication was called): the program is on its way out.
bool TerminateRequested();
// Ends the program in order from the GUI thread: every event loop returns, modal ones too, and the main
// loop's caller gets exitCode. Further dialogs return at once.
void TerminateApplication(int exitCode);
// Ends the program as TerminateApplication(0) does, and asks the main loop's caller to start it again as
// a new process once this one has let go of its data folder (the error window's "重启程序").
void RestartApplication();
bool RestartRequested();

// A standard output that was closed under the program (the terminal or script that started it went
// away, as after a restart) makes writes to it fail instead of ending the program.
void IgnoreClosedOutput();
