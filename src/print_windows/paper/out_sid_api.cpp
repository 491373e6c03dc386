/*
 * Derives the number of the next waybill form from the current one. CreateOutSid reduces the
 * company id to a rule, splits off the text before the first digit, hands the remainder to that
 * rule's method and puts the prefix back in front. The rules share a text-based add and subtract
 * and a few check digit helpers, and report unreadable input by throwing EOutSidConvertError.
 * Apart from the FedEx zero flag nothing is remembered between calls, so a run feeds each result
 * back in as the next current number.
 */
#include "print_windows/paper/out_sid_api.h"

#include <QSet>

namespace {

// Accepts ASCII 0 to 9 only, because the arithmetic below subtracts u'0' from each character.
// Empty text counts as not numeric, so it throws in outSidNeedDigits instead of being taken as
// zero.
bool outSidAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

void outSidNeedDigits(const QString &text)
{
    if (!outSidAllDigits(text))
        throw EOutSidConvertError(text);
}

// A non-negative decimal text plus or minus a small amount, at least at its own width. The digits are
// added as text, so numbers longer than a 64-bit integer still count correctly.
QString outSidAdd(const QString &number, qint64 n)
{
    outSidNeedDigits(number);
    if (n < 0)
        throw EOutSidConvertError(QString::number(n));
    QString digits = number;
    quint64 carry = quint64(n);
    // The whole amount enters at the last digit and what exceeds 9 moves left. "095" + 11: 5 + 11
    // = 16 writes 6 and carries 1, 9 + 1 writes 0 and carries 1, 0 + 1 writes 1, giving "106". The
    // loop stops once nothing is carried, leaving the leading digits untouched.
    for (qsizetype i = digits.size() - 1; i >= 0 && carry; --i) {
        const quint64 sum = quint64(digits.at(i).unicode() - u'0') + carry;
        digits[i] = QChar(u'0' + int(sum % 10));
        carry = sum / 10;
    }
    if (carry)
        digits.prepend(QString::number(carry));
    return digits;
}

QString outSidSubtract(const QString &number, qint64 n)
{
    outSidNeedDigits(number);
    if (n < 0)
        throw EOutSidConvertError(QString::number(n));
    QString digits = number;
    qint64 borrow = n;
    // Takes one decimal digit of the amount per position and adds 1 to the borrow when the digit
    // goes negative. "100" - 1 gives 9, 9, 0 from the right, so "099": the width stays and leading
    // zeros remain.
    for (qsizetype i = digits.size() - 1; i >= 0 && borrow; --i) {
        qint64 d = qint64(digits.at(i).unicode() - u'0') - borrow % 10;
        borrow /= 10;
        if (d < 0) {
            d += 10;
            ++borrow;
        }
        digits[i] = QChar(u'0' + int(d));
    }
    // Below zero there is no form to print on.
    if (borrow)
        throw EOutSidConvertError(number);
    return digits;
}

int outSidDigit(QChar c)
{
    if (c < u'0' || c > u'9')
        throw EOutSidConvertError(QString(c));
    return c.unicode() - u'0';
}

// The check digit of a run of digits with the weights 8, 6, 4, 2, 3, 5, 9, 7 (the UPU S10 digit).
QString outSidS10Check(const QString &digits)
{
    // Only the first eight digits count. For "12345678" the weighted sum is 204, 204 % 11 is 6,
    // and 11 - 6 gives "5". Remainders 0 and 1 are handled separately because 11 - r would give
    // the two-digit values 11 and 10.
    static const int weights[] = {8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    for (int i = 0; i < digits.size() && i < 8; ++i)
        sum += outSidDigit(digits.at(i)) * weights[i];
    const int r = sum % 11;
    if (r == 0)
        return QStringLiteral("5");
    if (r == 1)
        return QStringLiteral("0");
    return QString::number(11 - r);
}

// A check digit that counts 0 to 6 and starts again.
QString outSidSevenCycle(QChar last)
{
    // 5 gives 6 and 6 gives 0. A digit outside the cycle is still accepted: 7 gives 8, and 9 gives
    // 0 through the modulo, so the result is one digit.
    const int next = outSidDigit(last) + 1;
    return QString::number(next == 7 ? 0 : next % 10);
}

// All but the last character counted up, the last one on the 0-6 cycle.
QString outSidBodyAndSevenCycle(const QString &number)
{
    // Needs at least one digit to count and one check digit. "1236" counts 123 up to 124 and turns
    // the 6 into 0, giving "1240".
    if (number.size() < 2)
        throw EOutSidConvertError(number);
    return TOutSidApi::CreateJiaYiOutSid(number.left(number.size() - 1), 1) + outSidSevenCycle(number.back());
}

// IExpress and LiFangSu: a fixed head and tail around a counter written without padding.
QString outSidFramed(const QString &number, int headLength)
{
    if (number.size() < headLength + 2)
        throw EOutSidConvertError(number);
    const QString head = number.left(headLength);
    const QString tail = number.right(2);
    QString middle = number;
    middle.remove(head);
    middle.remove(tail);
    bool ok = false;
    // Unlike outSidAdd this goes through a 64-bit integer, so a middle part that is empty, not
    // numeric or too long throws.
    const qint64 value = middle.toLongLong(&ok);
    if (!ok || value < 0)
        throw EOutSidConvertError(middle);
    return head + QString::number(value + 1) + tail;
}

enum class TOutSidRule {
    Ems, Sf, Yto, Zjs, ZjsTaobao, Fedex, Uc, JiaYunMeiSuDi, LiFangSu, IExpress, Bjfkd, Hto, PlusEleven, MinusOne,
    PlusOne
};

// Looks for a special rule first, then in the set of couriers that simply count up by 1. On false
// the rule argument is left unset, so callers must test the result before using it.
bool outSidRuleOf(qint32 id, TOutSidRule &rule)
{
    switch (id) {
    case 1: case 2: case 3: case 1269: case 130710: case 200736: rule = TOutSidRule::Ems; return true;
    case 505: rule = TOutSidRule::Sf; return true;
    case 101: rule = TOutSidRule::Yto; return true;
    case 103: case 1185: case 105031: rule = TOutSidRule::Zjs; return true;
    case 1033: rule = TOutSidRule::ZjsTaobao; return true;
    case 106: rule = TOutSidRule::Fedex; return true;
    case 1207: rule = TOutSidRule::Uc; return true;
    case 10002: rule = TOutSidRule::JiaYunMeiSuDi; return true;
    case 140906: rule = TOutSidRule::LiFangSu; return true;
    case 201402: rule = TOutSidRule::IExpress; return true;
    case 204882: rule = TOutSidRule::Bjfkd; return true;
    case 2015101: rule = TOutSidRule::Hto; return true;
    case 1214: rule = TOutSidRule::PlusEleven; return true;
    case 100100: rule = TOutSidRule::MinusOne; return true;
    default: break;
    }
    static const QSet<qint32> plusOne = {
        100, 102, 105, 107, 500, 501, 502, 504, 1121, 1186, 1191, 1192, 1195, 1204, 1208, 1216, 1236, 1259, 1262,
        10000, 10001, 10333, 100005, 140703, 140901, 150519, 150621, 150623, 150716, 200143, 200735, 200982,
        201174, 201306, 201510, 202855, 202857, 204883, 1407292, 1408211, 20141202, 20150430, 20151010, 20170119,
        20170217, 20170228, 658459744, 658459923, -474827440, -1};
    if (!plusOne.contains(id))
        return false;
    rule = TOutSidRule::PlusOne;
    return true;
}

} // namespace

EOutSidConvertError::EOutSidConvertError(const QString &text)
    : std::runtime_error(QStringLiteral("“%1”不是有效的整数值").arg(text).toStdString()), FText(text)
{
}

QString TOutSidApi::CreateJiaYiOutSid(const QString &number, qint64 n)
{
    return outSidAdd(number, n);
}

QString TOutSidApi::CreateJianYiOutSid(const QString &number, qint64 n)
{
    return outSidSubtract(number, n);
}

QString TOutSidApi::CreateOutSid(const QString &companyId, const QString &current)
{
    // A company id that is not a 64-bit integer throws, whereas a readable id without a rule
    // returns "0". The two cases need separate handling by the caller.
    bool ok = false;
    const qint64 wide = companyId.trimmed().toLongLong(&ok);
    if (!ok)
        throw EOutSidConvertError(companyId);
    // The ids are stored as 64-bit texts; their rules are keyed by the low 32 bits, as signed values.
    const auto id = qint32(quint32(quint64(wide) & 0xFFFFFFFFu));
    TOutSidRule rule;
    if (!outSidRuleOf(id, rule))
        return QStringLiteral("0");

    // "AB0099" under the plus-one rule splits into "AB" and "0099" and returns "AB0100". Without a
    // digit the remainder is empty, and each rule throws on that.
    qsizetype firstDigit = 0;
    while (firstDigit < current.size() && !current.at(firstDigit).isDigit())
        ++firstDigit;
    const QString prefix = current.left(firstDigit);
    const QString rest = current.mid(firstDigit);

    QString next;
    switch (rule) {
    case TOutSidRule::Ems: next = CreateEmsOutSid(rest); break;
    case TOutSidRule::Sf: next = CreateSfOutSid(rest); break;
    case TOutSidRule::Yto: next = CreateYtoOutSid(rest); break;
    case TOutSidRule::Zjs: next = CreateZjsOutSid(rest); break;
    case TOutSidRule::ZjsTaobao: next = CreateZjsTaobaoOutSid(rest); break;
    case TOutSidRule::Fedex: next = CreateFedexOutSid(rest); break;
    case TOutSidRule::Uc: next = CreateUcOutSid(rest); break;
    case TOutSidRule::JiaYunMeiSuDi: next = CreateJiaYunMeiSuDiOutSid(rest); break;
    case TOutSidRule::LiFangSu: next = CreateLiFangSuOutSid(rest); break;
    case TOutSidRule::IExpress: next = CreateIExpressOutSid(rest); break;
    case TOutSidRule::Bjfkd: next = CreateBjfkdOutSid(rest); break;
    case TOutSidRule::Hto: next = CreateHtoOutSid(rest); break;
    case TOutSidRule::PlusEleven: next = CreateJiaYiOutSid(rest, 11); break;
    case TOutSidRule::MinusOne: next = CreateJianYiOutSid(rest, 1); break;
    case TOutSidRule::PlusOne: next = CreateJiaYiOutSid(rest, 1); break;
    }
    return prefix + next;
}

QString TOutSidApi::CreateEmsOutSid(const QString &number)
{
    // 2 letters or digits + 8 serial + check + 2.
    if (number.size() < 13)
        throw EOutSidConvertError(number);
    // The check digit is computed from the new serial, so the old one at index 10 is skipped.
    // Serial 12345677 becomes 12345678 with check digit 5.
    const QString serial = CreateJiaYiOutSid(number.mid(2, 8), 1);
    return number.left(2) + serial + outSidS10Check(serial) + number.mid(11, 2);
}

QString TOutSidApi::CreateSfOutSid(const QString &number)
{
    if (number.size() < 12)
        throw EOutSidConvertError(number);
    const QString before = number.left(number.size() - 12);
    const QString last = number.right(12);
    const QString oldSerial = last.left(11);
    const QString serial = CreateJiaYiOutSid(oldSerial, 1);
    const int k = outSidDigit(last.at(11));
    const int oldNinth = outSidDigit(oldSerial.at(8));
    const int newNinth = outSidDigit(serial.at(8));
    const int oldTenth = outSidDigit(oldSerial.at(9));
    const int oldEleventh = outSidDigit(oldSerial.at(10));
    // Lowers the old check digit modulo 10; down and up add up to 10 in each call. step(4, 6)
    // turns 7 into 3 and 2 into 8.
    const auto step = [k](int down, int up) { return k - down < 0 ? k + up : k - down; };
    int check;
    // The new check digit follows from the old one and from how far the carry went. A change in
    // the ninth digit must be tested first, because the old eleventh digit is then 9 as well and
    // the later branches would match. Without a carry the digit drops by 1: "123456789015" becomes
    // "123456789024".
    if (newNinth == oldNinth + 1 && oldNinth % 2 == 1)
        check = step(8, 2);
    else if (newNinth == oldNinth + 1)
        check = step(7, 3);
    else if ((oldTenth == 3 || oldTenth == 6) && oldEleventh == 9)
        check = step(5, 5);
    else if (oldEleventh == 9)
        check = step(4, 6);
    else
        check = step(1, 9);
    return before + serial + QString::number(check);
}

QString TOutSidApi::CreateYtoOutSid(const QString &number)
{
    if (!number.isEmpty() && number.front().isDigit())
        return CreateJiaYiOutSid(number, 1);
    return number.left(1) + CreateJiaYiOutSid(number.mid(1), 1);
}

QString TOutSidApi::CreateZjsOutSid(const QString &number)
{
    if (number.size() < 3)
        throw EOutSidConvertError(number);
    return number.left(1) + outSidBodyAndSevenCycle(number.mid(1));
}

QString TOutSidApi::CreateZjsTaobaoOutSid(const QString &number)
{
    return number.left(3) + CreateJiaYiOutSid(number.mid(3), 1);
}

QString TOutSidApi::CreateFedexOutSid(const QString &number)
{
    if (number.size() < 12)
        throw EOutSidConvertError(number);
    const QString serial = CreateJiaYiOutSid(number.left(11), 1);
    const int last = outSidDigit(number.back());
    int check;
    // The check digit runs 8, 9, 0, 0, 1: the first 0 sets the flag and is repeated, the second
    // clears it and goes on to 1. The flag is what tells the two zeros apart, so consecutive
    // numbers must go through the same object.
    if (last != 0) {
        check = (last + 1) % 10;
    } else if (FFedexRepeatZero) {
        check = 1;
        FFedexRepeatZero = false;
    } else {
        check = 0;
        FFedexRepeatZero = true;
    }
    return serial + QString::number(check);
}

QString TOutSidApi::CreateUcOutSid(const QString &number)
{
    // A V after the first digit selects the Zjs rule with its 0 to 6 check digit; other numbers
    // just count up.
    if (!number.contains(u'V'))
        return CreateJiaYiOutSid(number, 1);
    return CreateZjsOutSid(number);
}

QString TOutSidApi::CreateBjfkdOutSid(const QString &number)
{
    return outSidBodyAndSevenCycle(number);
}

QString TOutSidApi::CreateHtoOutSid(const QString &number)
{
    return outSidBodyAndSevenCycle(number);
}

QString TOutSidApi::CreateJiaYunMeiSuDiOutSid(const QString &number)
{
    if (number.size() < 10)
        throw EOutSidConvertError(number);
    // Nine digits are counted up, but the first is left out of the check. "112345677" becomes
    // "112345678", the check over 12345678 is 5, and the result is "1123456785".
    const QString serial = CreateJiaYiOutSid(number.left(9), 1);
    return serial + outSidS10Check(serial.mid(1, 8));
}

QString TOutSidApi::CreateIExpressOutSid(const QString &number)
{
    return outSidFramed(number, 2);
}

QString TOutSidApi::CreateLiFangSuOutSid(const QString &number)
{
    return outSidFramed(number, 3);
}
