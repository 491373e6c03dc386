// yop_api.h — the Yihaodian open-API client: it signs each call itself and posts it to the marketplace's
// router (reached only through the deployment's setting), and holds the Yihaodian status and courier
// tables. TShellApi opens a web address in the browser.
#pragma once

#include "server/open_api.h"

#include <QString>
#include <QStringList>

class TYopApi : public TOpenApi {
public:
    // lines: "name=value"; empty values are dropped, the fixed values added, the call signed and posted.
    void MyGoApi(const QStringList &lines, QString &answer);
    // The lines as they are sent (the timestamp given), "sign" last.
    static QStringList SignedLines(const QStringList &lines, const QString &timestamp);

    static QString GetYopStatusEnByCn(const QString &name);
    static QString GetYopStatusCnByEn(const QString &code);
    static QString GetTopStatusByYop(const QString &code);
    static QString GetYopCompanyIdByTopCompanyCodeTemplateCode(const QString &courierCode, const QString &templateCode);
};

class TYopShopApi : public TYopApi {
public:
    void YhdStoreGet(const QString &sessionKey, QString &answer);
};

enum class TBrowserTypeEnum { IExploreBrowser, DefaultBrowser };

class TShellApi {
public:
    // Only web pages (http or https with a host) are opened, in the user's browser: there is no
    // Internet Explorer here, so both types go to the default browser. False for any other address.
    static bool MyOpenUrl(const QString &url, TBrowserTypeEnum browser = TBrowserTypeEnum::DefaultBrowser);
};
