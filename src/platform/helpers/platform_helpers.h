// platform_helpers.h — small routines the adapters, the data module and the windows share: text cleaning
// and tests, name-case conversions for marketplace method and field names, the refund-status text, the
// duration text, a wait
// that keeps the user interface alive, the main window's close notification, opening a web page, and
// GUID keys made from numbers.
#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

class QImage;
class QObject;
class QUrl;

enum class TRefundStatus : quint8 { rsNone, rsInServicing, rsInRefunding, rsDone, rsUnassigned };
enum class TRefundStep : quint8 {
    rsUnknown, rsRequire, rsCancel, rsTimeout, rsOutOfDate, rsWaitProcess, rsInReturn, rsRefunding,
    rsReject, rsAccept, rsSuccess, rsPlatProcessing, rsPlatReject, rsSellerSent, rsAny
};

QString DefaultIfEmpty(const QString &text, const QString &def);
// Leading white space skipped, NULs left out, trailing white space dropped; white space is tab, LF, CR,
// blank, U+00A0 and U+3000.
QString TrimSpaceAndNul(const QString &text);
// Without CR/LF: a length that is a multiple of 4 and only letters, digits, + / = \ blank and tab.
bool IsBase64Text(const QString &text);
// The same with - and _ for + and /; the length only tested when checkLength.
bool IsBase64UrlText(const QString &text, bool checkLength);
QString DoubleQuotedStr(const QString &text);
// order_sn__id → orderSnId: underscores dropped, the character after a run of them upper-cased.
QString SnakeToCamelCase(const QString &text);
// Renames every member of the tree with SnakeToCamelCase.
void CamelCaseJsonNames(TJson &json);
// pdd..order.list with "." → PddOrderList.
QString DelimitedToPascalCase(const QString &text, QChar delimiter);
// Orders made inside the system: "CopyAdd", "AdminAdd", "ImportExcel" (ASCII case ignored).
bool IsLocalTradeFrom(const QString &tradeFrom);
QString RefundStateToStr(TRefundStatus status, TRefundStep step);
// Seconds as days, hours, minutes and seconds, each only when not zero ("1天3分钟"); "--" for none.
QString DurationText(qint64 seconds);

// A wait through the runtime clock; on the GUI thread the event loop keeps running, and a request to
// quit the application ends the wait early (the request is posted again, so the application still ends).
void SleepPumpingMessages(quint32 milliseconds);

// Handlers told when the main window closes. Add answers an id for Remove.
using TCloseHandler = std::function<void(QObject *sender)>;
int AddMainFormCloseHandler(const TCloseHandler &handler);
void RemoveMainFormCloseHandler(int id);
// Calls the handlers present when the call began, in order; one that throws does not stop the rest.
void NotifyMainFormClose(QObject *sender);

// Raises the named signal "System.OpenUrl" with the address as its parameters (a JSON string); the main
// window opens it in the web browser. Any thread may call it.
void PostOpenUrl(const QString &url);
inline const QString OpenUrlSignal = QStringLiteral("System.OpenUrl");
// The address a "System.OpenUrl" signal's parameters ask for, when it is a web page (http or https with a
// host); anything else (a file, a program, a script address) gives an empty QUrl and a warning line.
QUrl OpenableUrl(const TJson &params);
// A page the embedded web view may open (its pages can raise the program's signals): https on one of
// the vendor's hosts, a host that is one of them or ends in "." + one of them. The hosts are those of the
// local settings "Gateway.Domain" and "Gateway.SecondDomain" and the list "WebView.Hosts" (default
// ["velmora.net"]).
bool IsVendorPageUrl(const QUrl &url);
QStringList VendorHosts();

// The first eight bytes are value little-endian, the rest zero.
QUuid IntToGuid(qint64 value);

// The picture bytes of a text "image/...;base64,<data>" or bare Base64; empty when it is not Base64.
QByteArray DecodePictureBase64(const QString &text);
// Loads such a text into picture; false (picture untouched) when the bytes are no picture.
bool LoadPictureFromBase64(QImage &picture, const QString &text);
