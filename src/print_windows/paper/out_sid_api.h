// out_sid_api.h — the numbers of pre-printed paper waybills (TOutSidApi): the number of the next form of a
// courier from the number of the current one. Most couriers count up by 1 at the same width; some carry a
// check digit, a fixed prefix or a fixed suffix, each with its own rule. One object serves a whole run, so
// FedEx's repeated check digit carries from number to number.
#pragma once

#include <QString>

#include <stdexcept>

// A number (or company id) whose digits cannot be read as an integer.
class EOutSidConvertError : public std::runtime_error {
public:
    explicit EOutSidConvertError(const QString &text);
    const QString &Text() const { return FText; }

private:
    QString FText;
};

class TOutSidApi {
public:
    // The next number for the courier of companyId (the template's top_company_id); "0" when the id has no
    // rule. Letters before the first digit stay as they are.
    QString CreateOutSid(const QString &companyId, const QString &current);

    // number ± n, zero-padded to at least the width of number ("0099" + 1 = "0100", "999" + 1 = "1000").
    static QString CreateJiaYiOutSid(const QString &number, qint64 n);
    static QString CreateJianYiOutSid(const QString &number, qint64 n);

    // The couriers' rules, each on the number from its first digit on.
    static QString CreateEmsOutSid(const QString &number);
    static QString CreateSfOutSid(const QString &number);
    static QString CreateYtoOutSid(const QString &number);
    static QString CreateZjsOutSid(const QString &number);
    static QString CreateZjsTaobaoOutSid(const QString &number);
    QString CreateFedexOutSid(const QString &number);
    static QString CreateUcOutSid(const QString &number);
    static QString CreateBjfkdOutSid(const QString &number);
    static QString CreateHtoOutSid(const QString &number);
    static QString CreateJiaYunMeiSuDiOutSid(const QString &number);
    static QString CreateIExpressOutSid(const QString &number);
    static QString CreateLiFangSuOutSid(const QString &number);

    void SetFedexRepeatZero(bool value) { FFedexRepeatZero = value; }
    bool FedexRepeatZero() const { return FFedexRepeatZero; }

private:
    bool FFedexRepeatZero = false;
};
