// china_api.h — Chinese place names shortened for printing: without the names of ethnic groups, the words of
// autonomous areas and the administrative suffixes, so a routing text reads 广东 深圳 南山.
#pragma once

#include <QString>

class TChinaApi {
public:
    // Every ethnic-group name, then every autonomy word, removed.
    static QString DeleteShaoShuMinZuChar(const QString &name);
    // The province without its suffix (自治区 forms, 特别行政区, 省).
    static QString DeleteCnStateChar(const QString &name);
    // DeleteShaoShuMinZuChar, then one trailing 市区县镇旗盟 off a name longer than two characters.
    static QString DeleteCnCityChar(const QString &name);
    static QString DeleteCnDiQuChar(const QString &name);
};
