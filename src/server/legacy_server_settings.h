// legacy_server_settings.h — where the vendor's legacy server is and the texts its signatures are built
// with: deployment settings (the signing texts from the keys file, TCipherSettings), read by the client
// and by its simulator alike.
#pragma once

#include <QString>
#include <QStringList>

class TLegacyServerSettings {
public:
    TLegacyServerSettings() = delete;

    // "LegacyServerUrls": comma-separated base addresses ending in "/", tried in order.
    static QStringList Urls();
    // Texts around the sorted fields of an action's "top_sgn" (129 and 130 characters).
    static QString CallSignPrefix();
    static QString CallSignSuffix();
    // Texts around the sorted fields of a login signature (101 and 119 characters).
    static QString LoginSignPrefix();
    static QString LoginSignSuffix();
    // The 32-character text that ends the signed text of a shop-token report.
    static QString UpdateSignText();

    // The setting's value: an in-process override (start-up, tests), else the keys file reader's value
    // (the PC's, the deployment's, the shipped one); the addresses default to the vendor's own.
    static QString Value(const QString &name);
    // An empty value removes the override.
    static void SetOverride(const QString &name, const QString &value);
    static void ClearOverrides();
};
