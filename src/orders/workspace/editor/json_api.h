// json_api.h — the parameter texts the add/edit windows are opened with: a compact JSON object of text
// members (every member of its row always written, empty ones as ""), "MyDoType" "Add" or "Edit" choosing
// the window's mode; the windows read the members back by name.
#pragma once

#include <QString>

class TJsonApi {
public:
    static inline const QString Add = QStringLiteral("Add");
    static inline const QString Edit = QStringLiteral("Edit");

    // The order editor's.
    static QString GetTradeAddEdtJson(const QString &myDoType, const QString &tid, const QString &xuhao);
    // The order-line editor's.
    static QString GetOrderAddEdtJson(const QString &myDoType, const QString &tid, const QString &skuId,
                                      const QString &numIid, const QString &xuhao, const QString &oid);
    // The catalogue's item and SKU windows'.
    static QString GetItemAddEdtJson(const QString &myDoType, const QString &outerIid);
    static QString GetItemSkuAddEdtJson(const QString &myDoType, const QString &outerIid, const QString &outerSid);
    // One member of such a text; empty when it is missing or the text is no object.
    static QString Member(const QString &json, const QString &name);
    // The text with one member replaced (appended when missing).
    static QString WithMember(const QString &json, const QString &name, const QString &value);
};
