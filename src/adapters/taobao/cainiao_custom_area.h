// cainiao_custom_area.h — the custom area of a Cainiao waybill in its three forms: the item list the
// editor stores (Base64 JSON under "CustomProgramData" of the template's section in "setup.ini"), the
// LPML layout file the print client renders, and the per-document data object that fills its boxes.
#pragma once

#include "runtime/json.h"

#include <QList>
#include <QString>

class TIniFile;

namespace CainiaoCustomArea {

// A template code whose second character is "1" is a narrow (76 mm) one.
bool IsNarrowTemplateCode(const QString &templateCode);
// The built-in item list of two boxes, as compact JSON text.
QString DefaultItems(bool narrow);
// The stored list of a template (Base64-decoded "CustomProgramData"), empty when none is stored.
QString StoredItems(const TIniFile &ini, const QString &templateCode);
// A list the editor can show: a JSON array of objects, each with a name.
bool IsItemList(const QString &json);
// The stored list of a template is there but no such list (a hand edit, a file cut short).
bool StoredItemsBroken(const TIniFile &ini, const QString &templateCode);
// The stored list parsed, else the default for the code's width (also when the stored text is no array).
TJson LoadItems(const TIniFile &ini, const QString &templateCode);
// The custom-area fields of a template: the list the seller's design stored, else the default of the
// template (DefaultCustomTemplate).
TJson CustomTemplate(const TIniFile &ini, const QString &templateCode, const TJson &templateExts);
// The default list of a template: the template extension's "custom_template" (an array or its JSON text),
// else the narrow one for a "Page.Height" of 160 mm or less (the wide one above it), else the narrow one
// for a code beginning with "C1".
QString DefaultCustomTemplate(const QString &templateCode, const TJson &templateExts);
// Stores a list (compact JSON, Base64 without line breaks).
bool StoreItems(TIniFile &ini, const QString &templateCode, const TJson &items);

// Millimetres from designer pixels (4 per mm), halves to even.
int PixelsToMm(qint64 pixels);
// The layout file's text: declaration, CR LF, the root "layout". A list that is not a JSON array gives
// the default of the given width.
QString BuildLpml(const QString &itemList, bool narrowDefault);
// A box given in millimetres as they are written, after the items (the relay's delivery station).
struct TLpmlBox {
    QString left, top, width, height;
    QString name, style;
};
// The same for a parsed list, the root box (left, top, width, height in millimetres, as texts) given, with
// the extra boxes after the items.
QString BuildLpml(const TJson &items, const QStringList &rootBox, const QList<TLpmlBox> &extra = {});
// Writes BuildLpml as UTF-8 without byte-order mark. The default's width follows the template code the
// file is named after (its base name); raises EShopException when the file cannot be written.
void SaveLpmlFile(const QString &fileName, const QString &itemList);
// The file's text: UTF-8 or UTF-16 by its byte-order mark, UTF-8 without one, GB18030 when that fails.
QString LoadLpmlFile(const QString &fileName);

// The data object of one document: per item a member named after it with its text, every "[name]"
// replaced by the user data's leaf of that path (levels joined by "_"); a logistics option no one chose
// ("[物流选项_…]") prints nothing, any other unknown placeholder stays as written.
TJson BuildData(const TJson &items, const TJson &userData);

// The LPML namespaces the print client publishes (local settings "Waybill.Config.Cainiao.Lpml*").
QString LpmlNamespace();
QString LpmlEditorNamespace();
QString LpmlSchemaLocation();

} // namespace CainiaoCustomArea
