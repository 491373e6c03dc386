// program_driver.h — "--drive FILE": once the sign-in sequence has finished, the program does what a
// seller does, step by step, from a JSON array of steps (smoke tests of whole workflows against the
// simulators). Each step acts on the main window or one of its windows the way a click, a key or a choice
// does, found by the widget's object name among the program's widgets; what each step did is logged under
// "[驱动]" (what is typed into a password box masked). The program ends after the last step (exit code 0), or at the first step that cannot be done
// or whose wait ran out (exit code 3, the reason logged).
//
// A step is done before the next begins, unless it says "async":true: then the next steps go on while its
// work runs (a click on a download's start button, whose run the seller watches and cancels; a command
// whose window opens modally, so that the next steps act in that window and press its buttons).
//
// Steps ("do" and its members):
//   {"do":"command","name":N}                 the main window's command N, as its button
//   {"do":"tab","index":I}                    the page I of Main_pc, as a click on its tab
//   {"do":"signal","name":N,"params":P}       the named signal N with the parameters P, as a page script of
//                                             the program's own raises it (the GuoGuo panel's lists)
//   {"do":"listed","timeoutMs":M}             until the active page has listed its orders for the first
//                                             time (that load drops the ticks the program started with,
//                                             so a seller ticks orders once the list is there)
//   {"do":"choose","widget":W,"text":T}       the item T of the combo box W, as a choice from its list
//                                             (of a page control: its page T, as a click on its tab)
//   {"do":"type","widget":W,"text":T}         W (an edit, a memo or an editable combo box) emptied, T typed
//   {"do":"enter","widget":W}                 the Enter key in W
//   {"do":"click","widget":W}                 a click on the button W (a progress frame: its cancel button;
//                                             a label: the press and release of a mouse)
//   {"do":"item","widget":W,"text":T}         a click on the item T of the tree or list W
//   {"do":"action","widget":M,"text":T}       the entry T of the popup menu M (or of one of its submenus),
//                                             as a click on it
//   {"do":"dblclick","widget":W,"row":R}      a double click on the row R of the grid W (a list or data grid)
//   {"do":"dblclick","widget":W,"column":C,"value":V}  the same on the order list's row whose column C holds V
//   {"do":"cell","widget":W,"row":R,"column":C,"check":B}   a click on that cell of the grid W (a list or
//                                             data grid; with
//                                             "check": its check box ticked or cleared)
//   {"do":"answer","match":M,"text":T}        the next question or input box whose caption or text
//                                             holds M is answered T ("是"/"否", or the entry), once; so
//                                             are a save dialog (T the file name) and the printer choice
//                                             "选择打印机" (T the printer)
//   {"do":"tick","widget":W,"column":C,"values":[V…]}   a click on the check cell of each row of the
//                                             order grid W whose shown column C shows one of the values,
//                                             in their order (every row of the list fetched first); a
//                                             column or check cell the grid does not show, a value no
//                                             row shows, or a tick refused, ends the steps
//   {"do":"close","widget":W}                 the window of W closes, as its close button does
//   {"do":"wait","widget":W,"contains":T,"enabled":B,"timeoutMs":M}   until W shows a text that contains
//                                             T (and, with "enabled", until W can be used, or cannot); with
//                                             neither, until W is shown (default deadline 120 s); a
//                                             grid shows its rows, one a line, cells joined by " | " (a
//                                             data grid: the titles of its shown columns first, then the
//                                             texts of those columns)
//   {"do":"page","widget":W,"contains":T,"click":E,"timeoutMs":M}   in the web page that W shows (a web
//                                             view, or the engine of a window such as the marketplace's
//                                             verification page), once it has loaded: until its text
//                                             contains T; with "click", until the element E shows (its
//                                             id, else a link or button reading E), then a click of the
//                                             mouse on it (default deadline 120 s)
//   {"do":"wait","file":F,"timeoutMs":M}      writes F.waiting, then waits until the file F exists (a
//                                             partner of the run changes the simulators meanwhile)
//   {"do":"watch","widget":W}                 from now on every change of what W shows is logged as
//                                             "[驱动] 显示 W：<text>"
//   {"do":"report","file":F,"columns":[...],"widgets":[...]}   writes F: the active page ("tab",
//                                             "caption", "tip", "sql"), every row of its order list with
//                                             the columns asked ("rows"), and the items of the widgets
//                                             asked ("widgets": name → texts; a grid's rows with their
//                                             cells joined by " | ")
//   {"do":"screenshot","file":F,"widget":W}   a PNG picture at F of the window in front (a modal one, else
//                                             the active one, else the main window), or of W's window
//   {"do":"signed-in","timeoutMs":M}          until the sign-in sequence has finished (its environment
//                                             check and address-library update included)
//
// Steps that hold a "signed-in" step start as the main window is shown, before the sign-in: those before
// it act in the sign-in window as the seller does (the account typed, the password, "登录").
#pragma once

#include <QString>
#include <QStringList>

class TfrmMain;

// The file of "--drive FILE" / "--drive=FILE"; empty without it.
QString DriveFile(const QStringList &arguments);
// Whether the file's steps begin in the sign-in window (they hold a "signed-in" step).
bool DriveStartsBeforeSignIn(const QString &file);
// Starts the steps of the file on the window's event loop.
void StartProgramDriver(TfrmMain &window, const QString &file);
// The sign-in sequence has finished: a "signed-in" step goes on.
void MarkSignInFinished();
