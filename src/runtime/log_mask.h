// log_mask.h — keeps secrets and receiver data out of log lines: values masked by member name (passwords,
// tokens, secrets; receiver names, phones, addresses) and every registered secret text scrubbed from a line.
#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TLogMask {
public:
    static constexpr const char *Mask = "******";

    // A name whose value is a secret: passwords, tokens, secrets, the Authorization header.
    static bool IsSecretName(const QString &name);
    // A name whose value is receiver data: names, phones, mobiles, addresses of receivers and buyers.
    static bool IsPersonalName(const QString &name);

    // The value shown in a log line for a personal value: first and last character kept.
    static QString MaskPersonal(const QString &value);

    // A copy with every secret or personal member masked, recursively.
    static TJson MaskJson(const TJson &value);
    // The compact text of MaskJson(value), written in one walk without copying the value.
    static QByteArray MaskedJsonText(const TJson &value);
    // "name=value" lines with the values of secret or personal names masked.
    static QStringList MaskFormLines(const QStringList &lines);
    // The query values of secret or personal names masked.
    static QString MaskUrl(const QString &url);
    // "Name: value" lines; the Authorization value keeps only its scheme.
    static QString HeadersText(const QList<QPair<QByteArray, QByteArray>> &headers);

    // A text that may be JSON, for a log line: the masked JSON when it parses, else SizeAndHead.
    static QString MaskedText(const QByteArray &text);
    // The size of a text that is no JSON (a malformed reply) and its first headChars characters, the
    // values of secret and personal members masked there too, registered secrets scrubbed: a line never
    // carries a whole reply full of addresses.
    static QString SizeAndHead(const QByteArray &text, int headChars = DefaultHeadChars);
    static constexpr int DefaultHeadChars = 256;

    // Texts (tokens, passwords) that must never reach a line, whatever member carries them.
    static void AddSecret(const QString &secret);
    static void RemoveSecret(const QString &secret);
    // The line with every registered secret replaced by the mask.
    static QString Scrub(const QString &line);
};
