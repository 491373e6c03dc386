// guoguo_page.h — the HTML the parcel-pickup panel (菜鸟裹裹) shows and the script it runs in its page: the
// shared style block of the main window's HTML panels, the idle, loading and error pages, the preview of
// the selected orders with its print type, sender addresses, weight box, fees, benefits and opt-in box,
// the script that refills the sender addresses for a waybill template, and the script that reads the
// boxes back for the send button. Every value from the pickup service, a shop or the database is escaped
// for where it goes (HTML text, a quoted attribute, a script string); links are web addresses only.
#pragma once

#include "platform/pickup/guoguo_data.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace GuoGuoPage {

// Text for HTML content and double- or single-quoted attributes.
QString Escape(const QString &text);
// A script string literal (with its quotes), safe inside a script and an HTML attribute alike.
QString ScriptString(const QString &text);

// "<html><head>…<style>…</style></head>": body darkolivegreen 12 px, line height 150 %, background Snow, …
QString Style();
QString IdlePage();
// A green square turning once in 1.2 s.
QString LoadingPage();
// With editShop, a link to the shop editor follows (the shop lacks the seller's contact data the pickup
// sends): EditShopLink.
QString ErrorPage(const QString &errorMessage, bool editShop = false);
inline const QString EditShopLink = QStringLiteral("velmora:shop-edit");

QString PrintTypeList(bool byCourier);
// The addresses sorted without duplicates, the current one selected; each option's text shows the
// address with "/" for its blanks.
QString SenderAddressList(QStringList addresses, const QString &current);

// A label or advertisement resource: its text with the keywords highlighted, after a head made of its
// title, its picture (with the alternative text) and its link.
QString Resource(const TCainiaoGuoGuoHrefLabel &label, const QString &title = QString());

struct TPreviewOptions {
    bool ByCourier = false;
    double Weight = 0;  // kg; shown in the weight box when above 1
    bool HasShop = false;
    QStringList SenderAddresses;  // the shop's, the preview's and the subscriptions' addresses
    bool LicenseAccepted = false;
    QString PrintGuide;  // the copy text of the "printGuide" resource
    const TCainiaoGuoGuoAdResource *BannerAdv = nullptr;
};
QString PreviewPage(const TGuoguoOrdersPreview &preview, const TPreviewOptions &options);

// One sender address of a waybill subscription, for the refill of the address list.
struct TSubscriptionAddress {
    QString Code;        // the subscription's code (the option's value)
    QString BranchCode;
    QString BranchName;
    QString Balance;     // "--" for subscriptions without a balance
    QString Address;
};
// Empties "select_send_addrs" and adds one option per address; templateExts (when an object) comes first
// as "var templateExts=…;".
QString SenderRefillScript(const TJson &templateExts, const std::vector<TSubscriptionAddress> &addresses);

// Evaluates in the page to a JSON text {"ads":bool,"autosend":bool,"weight":text,"benefits":{key:bool}}.
QString ReadBoxesScript(const QStringList &benefitKeys);

} // namespace GuoGuoPage
