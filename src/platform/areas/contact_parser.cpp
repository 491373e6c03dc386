// contact_parser.cpp — heuristic parse of pasted contact text.
#include "platform/areas/contact_parser.h"

#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/str_api.h"

#include <QList>

#include <vector>

namespace {

// Guesses the contact fields in pasted free text. Parse cuts the folded text in two ways, runs a
// TContactTry on each and copies the record with the greater weight to the target. Within a try,
// Run reads token after token: Label takes those with a known label, plain numbers go straight to
// their fields, and the rest wait as leftovers. Classify comes last, because it sorts the
// leftovers by kind and gives mobile, phone, post code and name a value just where they are still
// empty. The static tests of TContactParser serve these stages and are built on the character
// helpers here.
const char16_t *const KProvinceNames[] = {
    u"河北", u"山西", u"辽宁", u"吉林", u"黑龙江", u"江苏", u"浙江", u"安徽", u"福建", u"江西", u"山东", u"河南", u"湖北", u"湖南", u"广东", u"海南", u"四川", u"贵州", u"云南", u"陕西", u"甘肃", u"青海", u"台湾", u"内蒙古", u"广西", u"西藏", u"宁夏", u"新疆", u"北京", u"天津", u"上海", u"重庆", u"香港", u"澳门"};

// Sorted by the code of the first character; a two-character surname follows the one-character
// surname with the same first character.
const char16_t *const KSurnames[] = {
    u"丁", u"万", u"万俟", u"上官", u"东", u"东方", u"东郭", u"东门",
    u"严", u"丰", u"乌", u"乐", u"乐正", u"乔", u"乜", u"习", u"于",
    u"云", u"亓官", u"井", u"亢", u"仇", u"仉", u"从", u"令狐", u"仰",
    u"仲", u"仲孙", u"任", u"伊", u"伍", u"伏", u"伯", u"何", u"佘",
    u"余", u"佟", u"佴", u"侯", u"俞", u"倪", u"傅", u"储", u"元",
    u"充", u"党", u"全", u"公", u"公冶", u"公孙", u"公羊", u"公良",
    u"公西", u"关", u"养", u"冀", u"冉", u"农", u"冯", u"况", u"冷",
    u"凌", u"凤", u"刁", u"刘", u"利", u"别", u"劳", u"勾", u"包",
    u"匡", u"华", u"卓", u"单", u"单于", u"南宫", u"南门", u"卜", u"卞",
    u"卢", u"卫", u"印", u"危", u"厉", u"厍", u"双", u"古", u"史",
    u"叶", u"司", u"司寇", u"司徒", u"司空", u"司马", u"吉", u"后",
    u"向", u"吕", u"吴", u"周", u"呼延", u"和", u"咸", u"哈", u"唐",
    u"商", u"喻", u"国", u"堵", u"墨", u"壤驷", u"夏", u"夏侯", u"夔",
    u"太叔", u"夹谷", u"奚", u"姚", u"姜", u"姬", u"娄", u"子车", u"孔",
    u"孙", u"孟", u"季", u"宁", u"宇文", u"安", u"宋", u"宓", u"宗",
    u"宗政", u"宣", u"宦", u"宫", u"宰", u"宰父", u"家", u"容", u"宿",
    u"寇", u"富", u"寿", u"封", u"尉迟", u"尚", u"尤", u"尹", u"居",
    u"屈", u"屠", u"山", u"岑", u"岳", u"崔", u"嵇", u"巢", u"左",
    u"左丘", u"巩", u"巫", u"巫马", u"巴", u"帅", u"师", u"席", u"常",
    u"干", u"平", u"年", u"幸", u"广", u"庄", u"应", u"庞", u"康",
    u"庾", u"廉", u"廖", u"弓", u"弘", u"张", u"强", u"归", u"彭",
    u"後", u"徐", u"微生", u"怀", u"惠", u"慎", u"慕", u"慕容", u"戈",
    u"戎", u"成", u"戚", u"戴", u"房", u"扈", u"扶", u"拓跋", u"支",
    u"敖", u"文", u"方", u"於", u"施", u"时", u"昌", u"明", u"易",
    u"昝", u"晁", u"晋", u"晏", u"景", u"暨", u"暴", u"曲", u"曹",
    u"曾", u"有", u"朱", u"权", u"李", u"杜", u"束", u"杨", u"杭",
    u"松", u"林", u"柏", u"查", u"柯", u"柳", u"柴", u"栾", u"桂",
    u"桑", u"桓", u"梁", u"梁丘", u"梅", u"楚", u"樊", u"欧", u"欧阳",
    u"步", u"武", u"殳", u"段", u"段干", u"殷", u"毋", u"毕", u"毛",
    u"水", u"汝", u"江", u"池", u"汤", u"汪", u"汲", u"沃", u"沈",
    u"沙", u"法", u"洪", u"浦", u"海", u"涂", u"淳于", u"温", u"游",
    u"湛", u"滑", u"滕", u"满", u"漆雕", u"潘", u"澹台", u"濮", u"濮阳",
    u"焦", u"熊", u"燕", u"爱", u"牛", u"牟", u"牧", u"狄", u"王",
    u"班", u"琴", u"璩", u"甄", u"甘", u"田", u"申", u"申屠", u"白",
    u"百里", u"皇甫", u"皮", u"益", u"盖", u"盛", u"相", u"督", u"瞿",
    u"石", u"祁", u"祖", u"祝", u"禄", u"福", u"禹", u"秋", u"秦",
    u"程", u"穆", u"空", u"窦", u"章", u"童", u"端木", u"竺", u"符",
    u"笪", u"第五", u"简", u"管", u"籍", u"米", u"糜", u"索", u"红",
    u"纪", u"终", u"经", u"缑", u"缪", u"罗", u"羊", u"羊舌", u"羿",
    u"翁", u"翟", u"耿", u"聂", u"胡", u"胥", u"能", u"臧", u"舒",
    u"艾", u"芮", u"花", u"苍", u"苏", u"苗", u"范", u"茅", u"茹",
    u"荀", u"荆", u"荣", u"莘", u"莫", u"萧", u"葛", u"董", u"蒋",
    u"蒙", u"蒯", u"蒲", u"蓝", u"蓟", u"蓬", u"蔚", u"蔡", u"蔺",
    u"薄", u"薛", u"虞", u"融", u"衡", u"袁", u"裘", u"裴", u"褚",
    u"西门", u"解", u"言", u"訾", u"詹", u"计", u"许", u"诸", u"诸葛",
    u"谈", u"谢", u"谭", u"谯", u"谷", u"谷梁", u"贝", u"贡", u"贲",
    u"费", u"贺", u"贾", u"赏", u"赖", u"赫连", u"赵", u"越", u"路",
    u"车", u"轩辕", u"辛", u"边", u"连", u"逄", u"通", u"逯", u"邓",
    u"邢", u"那", u"邬", u"邰", u"邱", u"邴", u"邵", u"邹", u"郁",
    u"郎", u"郏", u"郑", u"郗", u"郜", u"郝", u"郤", u"郦", u"郭",
    u"都", u"鄂", u"鄢", u"酆", u"金", u"钟", u"钟离", u"钦", u"钭",
    u"钮", u"钱", u"长孙", u"闫", u"闵", u"闻", u"闻人", u"闾丘", u"阎",
    u"阙", u"阚", u"阮", u"阳", u"阴", u"陆", u"陈", u"陶", u"隆",
    u"隗", u"雍", u"雷", u"霍", u"靳", u"鞠", u"韦", u"韩", u"韶",
    u"项", u"须", u"顾", u"颛孙", u"颜", u"饶", u"马", u"骆", u"高",
    u"魏", u"鱼", u"鲁", u"鲍", u"鲜于", u"麻", u"黄", u"黎", u"齐",
    u"龙", u"龚",
};
// Derived from the table, so the bounds of the binary search in IsSurname follow when entries are
// added.
constexpr int KSurnameCount = int(sizeof(KSurnames) / sizeof(KSurnames[0]));

bool IsWhite(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\t' || u == u'\n' || u == u'\r' || u == u' ' || u == 0x00A0 || u == 0x3000;
}

// Narrower than QChar::isDigit, which also accepts the digits of other scripts.
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool IsPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    // The ASCII ranges leave out digits and letters but include the blank, "+", "-" and "#", so
    // RemovePunctuation strips these from the ends too.
    return (u >= 0x3000 && u <= 0x301E) || (u >= 0xFE50 && u <= 0xFE6B) || (u >= 0x20 && u <= 0x2F) ||
           (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

QString TrimChars(QStringView text, bool question)
{
    auto strip = [question](QChar c) {
        // A no-break space is not stripped here; Label skips it with IsWhite.
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || (question && c == u'?');
    };
    qsizetype b = 0, e = text.size();
    while (b < e && strip(text[b]))
        ++b;
    while (e > b && strip(text[e - 1]))
        --e;
    return text.mid(b, e - b).toString();
}

// Text of punctuation, symbols and emoji alone carries nothing a contact field could use.
bool HasLetterOrNumber(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A pair is judged as one code point, so a rare ideograph counts as a letter while an
        // emoji does not.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (QChar::isLetterOrNumber(QChar::surrogateToUcs4(text[i], text[i + 1])))
                return true;
            ++i;
        } else if (text[i].isLetterOrNumber()) {
            return true;
        }
    }
    return false;
}

// Covers the basic plane alone; EachCharacter accepts supplementary characters before this test is
// asked.
bool IsCjk(char16_t u) { return (u >= 0x4E00 && u <= 0x9FA5) || (u >= 0xF900 && u <= 0xFAFF); }

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Walks the characters of a text (a surrogate pair is one); false when accept refuses one.
template <typename Accept>
bool EachCharacter(QStringView text, int minCount, int maxCount, Accept accept)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Half of a broken pair is refused without asking accept.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;  // a supplementary character counts as an ideograph
        } else if (c.isSurrogate() || !accept(c)) {
            return false;
        }
        if (++count > maxCount)
            return false;
    }
    return count >= minCount;
}

// A whole number in the range of a 64-bit (or, with int32, a 32-bit) integer, as the run time's
// TryStrToInt64 / TryStrToInt read it.
bool ReadInteger(QStringView text, bool int32)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // A sign without digits is no number.
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!IsAsciiDigit(text[i]))
            return false;
    // The form was checked above because Qt's conversions also accept blanks around a number. What
    // can still fail here is the range: 99999999999 is refused as a 32-bit number but passes as a
    // 64-bit one.
    bool ok = false;
    if (int32)
        (void)text.toInt(&ok);
    else
        (void)text.toLongLong(&ok);
    return ok;
}

bool ReadInt64(QStringView text) { return ReadInteger(text, false); }
bool ReadInt32(QStringView text) { return ReadInteger(text, true); }

int Weight(const TContactData &record)
{
    int weight = 0;
    for (const QString &value : {record.Name(), record.PostCode(), record.Address(), record.Phone(),
                                 record.Mobile()}) {
        if (value.isEmpty())
            continue;
        // A separator left inside a value suggests that the text was cut in the wrong places, so
        // the value counts half. Name and mobile without separators plus an address with a blank
        // weigh 10 + 10 + 5 = 25.
        const bool loose = value.contains(u',') || value.contains(u':') || value.contains(u';') ||
                           value.contains(u' ');
        weight += loose ? 5 : 10;
    }
    return weight;
}

// The number a label announces: its last 11 characters when those are all digits, else the text as
// written (with its blanks or extension), so that no digits of it are cut off.
QString MobileFrom(QStringView text)
{
    // +8613900000000 gives 13900000000. For "139 0000 0000" the last eleven characters contain
    // blanks, so the text is returned whole.
    const QStringView last = text.right(11);
    for (QChar c : last)
        if (!IsAsciiDigit(c))
            return TStrApi::TrimLow(text).toString();
    return last.toString();
}

// One way of cutting the text into tokens and what the tokens make of a contact.
class TContactTry {
public:
    // Folding text that is already folded changes nothing. The separators are kept as a view, so
    // their characters must outlive the object; Parse passes literals.
    TContactTry(const QString &text, QStringView separators) : FText(FoldHalfWidth(text)), FSeparators(separators) {}

    void Run();
    TContactData &Record() { return FRecord; }

private:
    // Flags for the upper half of a mark; the lower 16 bits hold the length of the leftover, which
    // Length reads back.
    enum : quint32 {
        mkMobile = 1u << 16,
        mkFixed = 1u << 17,
        mkNumber = 1u << 18,
        mkName = 1u << 19,
        mkSurname = 1u << 20,
        mkAddress = 1u << 21,
        mkUsed = 1u << 22,
    };

    QString ReadToken();
    bool Label(const QString &token, int depth);
    void Classify();
    int Length(int i) const { return int(FMarks[i] & 0xFFFF); }

    QString FText;
    QStringView FSeparators;
    // Shared by Run and Label: a name label that stands alone reads the following token itself.
    qsizetype FCursor = 0;
    TContactData FRecord;
    QList<QString> FLeftovers;
    // Runs parallel to FLeftovers, one mark for each entry under the same index.
    std::vector<quint32> FMarks;
    // The union of the kinds found, so that Classify can skip a field for which no leftover
    // qualifies.
    quint32 FKinds = 0;
};

// Returns the text up to the next separator and also steps over the separators and blanks behind
// it. The cursor therefore advances on every call before the end, which lets the loop in Run
// finish. The token can be empty, for example when the text opens with a separator.
QString TContactTry::ReadToken()
{
    const qsizetype n = FText.size();
    while (FCursor < n && IsWhite(FText[FCursor]))
        ++FCursor;
    const qsizetype start = FCursor;
    while (FCursor < n && !FSeparators.contains(FText[FCursor])) {
        // Separators inside double quotes do not cut. A backslash hides the next character, and an
        // unclosed quote runs to the end of the text.
        if (FText[FCursor] == u'"') {
            ++FCursor;
            while (FCursor < n && FText[FCursor] != u'"')
                FCursor += FText[FCursor] == u'\\' ? 2 : 1;
            // The step of two can overshoot the end, so the cursor is brought back to n.
            FCursor = std::min(FCursor + 1, n);
        } else {
            ++FCursor;
        }
    }
    const qsizetype end = FCursor;
    while (FCursor < n && (FSeparators.contains(FText[FCursor]) || IsWhite(FText[FCursor])))
        ++FCursor;
    return TrimChars(QStringView(FText).mid(start, end - start), false);
}

// Tries the labels in a fixed order and lets the first match decide. p is where unread text
// begins: at start or at n nothing is left over, in between the tail is read again below. The
// result false hands the whole token back to Run.
bool TContactTry::Label(const QString &raw, int depth)
{
    const QString t = TrimChars(raw, true);
    const qsizetype n = t.size();
    qsizetype p = 0;
    while (p < n && IsWhite(t[p]))
        ++p;
    const qsizetype start = p;
    const QStringView rest = QStringView(t).mid(p);
    bool claimed = false;
    auto toDigit = [&]() {
        while (p < n && !IsAsciiDigit(t[p]))
            ++p;
    };

    if (rest.startsWith(u"收件人") || rest.startsWith(u"收货人") || rest.startsWith(u"接收人")) {
        p += 3;
        // Skips ASCII characters such as ":" and digits up to a letter or a character beyond
        // ASCII.
        while (p < n && t[p].unicode() < 0x80 && !(t[p] >= u'A' && t[p] <= u'z'))
            ++p;
        while (p < n && IsWhite(t[p]))
            ++p;
        // Where ":" is a separator, the label arrives without its name, so the next token is taken
        // as the name. At the end of the text that token is empty.
        if (p < n)
            FRecord.SetName(t.mid(p));
        else
            FRecord.SetName(TrimChars(ReadToken(), true));
        p = n;
        claimed = true;
    } else if (t.endsWith(u"收")) {
        // Goes back to the last blank, so the final word is the candidate: 王小姐收 gives 王小姐.
        p = n;
        while (p > start && !IsWhite(t[p - 1]))
            --p;
        while (p < n && IsWhite(t[p]))
            ++p;
        QString name = t.mid(p);
        while (name.endsWith(u"收"))
            name.chop(1);
        // Ten or more characters are too long for a name; p returns to start so that the token
        // goes back unclaimed.
        if (name.size() < 10) {
            FRecord.SetName(name);
            claimed = true;
        } else {
            p = start;
        }
    } else if (t.contains(u"手机")) {
        toDigit();
        const QStringView number = QStringView(t).mid(p);
        if (TContactParser::IsMobile(number)) {
            FRecord.SetMobile(MobileFrom(number));
            claimed = true;
        }
        // With the label at the front this puts p back at start, so the block below does not read
        // the tail again.
        p = t.indexOf(u"手机");
    } else if (t.contains(u"电话") && FRecord.Phone().isEmpty()) {
        // The digits are looked for after the label. A mobile number announced this way goes to
        // the mobile field if that is still empty.
        p = t.indexOf(u"电话");
        toDigit();
        const QStringView number = QStringView(t).mid(p);
        if (TContactParser::IsMobile(number) && FRecord.Mobile().isEmpty())
            FRecord.SetMobile(MobileFrom(number));
        else if (TContactParser::IsFixedLine(number))
            FRecord.SetPhone(number.toString());
        // This decides for a label without digits: 电话 ends with p at 2 and 联系电话 at 4, so both are
        // swallowed instead of becoming leftovers. The number in the next token is then known by
        // its form.
        claimed = p <= 4;
    } else if (t.contains(u"邮编") || t.contains(u"邮政编码")) {
        toDigit();
        // Exactly six characters must remain from the first digit on, as in 邮编310000, where p is 2
        // and n is 8.
        if (n - p == 6) {
            FRecord.SetPostCode(t.mid(p));
            claimed = true;
        }
        p = t.contains(u"邮编") ? t.indexOf(u"邮编") : t.indexOf(u"邮政编码");
    } else if (t.contains(u"地址")) {
        qsizetype from = t.indexOf(u"地址") + 2;
        while (from < n && IsWhite(t[from]))
            ++from;
        const QString address = TContactParser::RemovePunctuation(QStringView(t).mid(from));
        // A value made up of symbols alone empties the address; leftovers may still fill it in
        // Classify.
        FRecord.SetAddress(HasLetterOrNumber(address) ? address : QString());
        claimed = true;
        p = start;
    }

    // The tail may hold another label, so it goes through Label once more and becomes a leftover
    // if none claims it.
    if (p > start && p < n) {
        while (p < n && IsWhite(t[p]))
            ++p;
        const QString remainder = TContactParser::RemovePunctuation(QStringView(t).mid(p));
        // The remainder is shorter than the token, and labels repeat only a few times in practice.
        if (!remainder.isEmpty() && (depth >= 16 || !Label(remainder, depth + 1))) {
            const QString left = TrimChars(remainder, false);
            if (!left.isEmpty())
                FLeftovers.append(left);
        }
        claimed = true;
    }
    return claimed;
}

// Meant for one call per object, since the cursor is not set back. A later token that matches
// directly overwrites an earlier one, whereas Classify respects numbers already set.
void TContactTry::Run()
{
    while (FCursor < FText.size()) {
        QString token = ReadToken();
        if (token.isEmpty())
            continue;
        if (Label(token, 0))
            continue;
        // 86-13900000000 becomes 13900000000, which the tests below then recognise.
        while (token.startsWith(u"86-"))
            token.remove(0, 3);
        // cut is the length before the first "-" or "#". 13900000000-1234 has a cut of 11 and is
        // stored with its extension; 139-0000-1234 has a cut of 3 and is left for Classify to
        // recognise.
        qsizetype cut = token.size();
        for (qsizetype i = 0; i < token.size(); ++i)
            if (token[i] == u'-' || token[i] == u'#') {
                cut = i;
                break;
            }
        if (cut == 11 && TContactParser::IsMobile(token))
            FRecord.SetMobile(token);
        else if (token.size() == 6 && ReadInt32(token))
            FRecord.SetPostCode(token);
        else if (TContactParser::IsNumberGroup(token))
            FRecord.SetPhone(token);
        else
            FLeftovers.append(token);
    }
    // Runs after the last token, because a label late in the text may still fill a field that a
    // leftover would otherwise take.
    Classify();
}

void TContactTry::Classify()
{
    if (FLeftovers.isEmpty())
        return;
    FMarks.assign(FLeftovers.size(), 0);
    for (int i = 0; i < FLeftovers.size(); ++i) {
        const QString &s = FLeftovers[i];
        // Capped at 16 bits so that a long leftover cannot spill into the kind flags.
        quint32 mark = quint32(std::min<qsizetype>(s.size(), 0xFFFF));
        if (!HasLetterOrNumber(s)) {
            // fits no kind
        } else if (TContactParser::IsMobile(s)) {
            mark |= mkMobile;
        } else if (TContactParser::IsFixedLine(s)) {
            mark |= mkFixed;
        } else if (ReadInt64(s)) {
            mark |= mkNumber;
        } else {
            // Province names consist of ideographs and would otherwise pass as names.
            if (TContactParser::IsName(s) && !TContactParser::IsProvince(s)) {
                mark |= mkName;
                if (TContactParser::IsSurname(s))
                    mark |= mkSurname;
            }
            if (TContactParser::IsAddress(s))
                mark |= mkAddress;
        }
        FMarks[i] = mark;
        FKinds |= mark & ~0xFFFFu;
    }

    // The shortest (or, for post codes, the longest) leftover of a kind wins; the first among equals.
    auto pick = [this](quint32 kind, bool longest, int maxLength) {
        int best = -1;
        for (int i = 0; i < int(FMarks.size()); ++i) {
            if (!(FMarks[i] & kind) || (FMarks[i] & mkUsed) || Length(i) > maxLength)
                continue;
            const bool better = best < 0 || (longest ? Length(i) > Length(best) : Length(i) < Length(best));
            // The used flag moves along with the best candidate, so a beaten leftover stays free
            // for other fields.
            if (better) {
                if (best >= 0)
                    FMarks[best] &= ~quint32(mkUsed);
                best = i;
                FMarks[i] |= mkUsed;
            }
        }
        return best;
    };
    if (FRecord.Mobile().isEmpty() && (FKinds & mkMobile)) {
        const int i = pick(mkMobile, false, 0xFFFF);
        if (i >= 0)
            FRecord.SetMobile(FLeftovers[i]);
    }
    if (FRecord.Phone().isEmpty() && (FKinds & mkFixed)) {
        const int i = pick(mkFixed, false, 0xFFFF);
        if (i >= 0)
            FRecord.SetPhone(FLeftovers[i]);
    }
    if (FRecord.PostCode().isEmpty() && (FKinds & mkNumber)) {
        // Numbers longer than six characters are passed over. A shorter one, say of four digits,
        // is taken when nothing longer fits.
        const int i = pick(mkNumber, true, 6);
        if (i >= 0)
            FRecord.SetPostCode(FLeftovers[i]);
    }
    if (FRecord.Name().isEmpty() && (FKinds & mkName)) {
        // The first and the last free candidate compete; those between them are not compared. With
        // a single candidate a equals b and no score is needed.
        int a = -1, b = -1;
        for (int i = 0; i < int(FMarks.size()); ++i) {
            if ((FMarks[i] & mkName) && !(FMarks[i] & mkUsed)) {
                if (a < 0)
                    a = i;
                b = i;
            }
        }
        int winner = a;
        if (a >= 0 && a != b) {
            // A surname followed by nothing known as an area scores 10, an area name starting with
            // a surname 10 - 15 = -5. The shorter of the two gains 5, and on a tie the first in
            // the text wins.
            auto score = [this](int i) {
                int s = (FMarks[i] & mkSurname) ? 10 : 0;
                if (TAreaItem::IsAreaName(FLeftovers[i]))
                    s -= 15;
                return s;
            };
            int scoreA = score(a), scoreB = score(b);
            if (Length(a) < Length(b))
                scoreA += 5;
            else if (Length(b) < Length(a))
                scoreB += 5;
            if (scoreA < scoreB)
                winner = b;
        }
        if (winner >= 0) {
            FRecord.SetName(FLeftovers[winner]);
            FMarks[winner] |= mkUsed;
        }
    }
    // Joins the remaining address leftovers in text order, behind an address a label may have set.
    // The name is marked as used by now, so it does not end up in the address as well.
    for (int i = 0; i < int(FMarks.size()); ++i) {
        if ((FMarks[i] & mkAddress) && !(FMarks[i] & mkUsed)) {
            FRecord.SetAddress(FRecord.Address() + FLeftovers[i]);
            FMarks[i] |= mkUsed;
        }
    }

    // Numbers written straight after the name (or the address) without a separator.
    auto splitNumber = [this](const QString &text, QString &head) {
        qsizetype i = text.size();
        // Stops at the second character, so the head keeps at least one: 王小姐13900000000 splits
        // into 王小姐 and 13900000000.
        while (i > 1 && text[i - 1].isDigit())
            --i;
        head = text.left(i);
        const QString run = text.mid(i);
        if (run.isEmpty())
            return false;
        if (TContactParser::IsMobile(run)) {
            FRecord.SetMobile(run);
            return true;
        }
        if (TContactParser::IsFixedLine(run)) {
            FRecord.SetPhone(run);
            return true;
        }
        return false;
    };
    // Applies when neither number was found. The name is tried first, and the address is split
    // just when the name yields nothing.
    if (FRecord.Mobile().isEmpty() && FRecord.Phone().isEmpty()) {
        QString head;
        if (splitNumber(FRecord.Name(), head))
            FRecord.SetName(head);
        else if (splitNumber(FRecord.Address(), head))
            FRecord.SetAddress(head);
    }
}

}  // namespace

void TContactParser::Parse(const QString &text, TContactData &target)
{
    const QString folded = FoldHalfWidth(text);
    // Here blanks and line breaks stay inside the tokens, which suits text with written
    // separators.
    TContactTry tryA(folded, u",;:");
    tryA.Run();
    // Text of several lines is cut by line, so that an address with blanks stays in one piece; a
    // single line is cut at its blanks.
    TContactTry tryB(folded, folded.contains(u'\n') ? QStringView(u"\r\n") : QStringView(u" \t\n\r"));
    tryB.Run();
    // On equal weight the cut by lines or blanks wins.
    TContactData &better = Weight(tryB.Record()) >= Weight(tryA.Record()) ? tryB.Record() : tryA.Record();
    // The records end with this function, so their contents are copied. Fields that were not found
    // become empty in the target as well.
    target.Assign(&better);
}

bool TContactParser::IsMobile(QStringView text)
{
    // Ten characters or fewer cannot hold the eleven digits required.
    if (text.size() <= 10)
        return false;
    qsizetype i = 0;
    if (text.startsWith(u"+86")) {
        i = 3;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'-'))
            ++i;
    }
    int digits = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // Blanks and dashes may stand between the digits. A dash after the eleventh digit begins
        // an extension, and what follows it is not examined.
        if (IsAsciiDigit(c))
            ++digits;
        else if (c == u'-' && digits == 11)
            return true;
        else if (c != u' ' && c != u'-')
            return false;
    }
    return digits == 11;
}

bool TContactParser::IsFixedLine(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // The country code runs to the first blank or dash, so +86-0571-88888888 goes on with 0571. If
    // no separator follows, nothing is left and the text is refused.
    if (i < n && text[i] == u'+') {
        ++i;
        while (i < n && IsAsciiDigit(text[i]))
            ++i;
        while (i < n && (text[i] == u' ' || text[i] == u'-'))
            ++i;
    }
    const QStringView number = text.mid(i);
    if (number.isEmpty() || number.back() == u'-')
        return false;
    const bool withArea = number.startsWith(u'0');
    const bool service = number.startsWith(u"400") || number.startsWith(u"800");
    qsizetype k = 0;
    // The prefix is not counted: 400-123-4567 has the seven digits 1234567.
    if (service) {
        k = 3;
        if (k < number.size() && (number[k] == u'-' || number[k] == u' '))
            ++k;
    }
    int digits = 0, dashes = 0;
    // In 0571-88888888-123 the first dash ends the area code and resets the count, and the second
    // starts the extension, leaving eight digits. Without an area code a first dash merely groups,
    // so 8888-8888 also counts eight.
    bool inArea = withArea, extension = false;
    for (; k < number.size(); ++k) {
        const QChar c = number[k];
        if (IsAsciiDigit(c)) {
            if (!inArea && !extension)
                ++digits;
        } else if (c == u'-') {
            if (inArea) {
                inArea = false;  // the area code ends; counting starts again
                digits = 0;
                dashes = 1;
            } else if (++dashes >= 2 || (service && digits >= 7)) {
                extension = true;
            }
        } else if (c == u'#') {
            extension = true;
        } else if (c != u' ') {
            return false;
        }
    }
    if (inArea) {
        // No "-" after the area code: the digits were one run.
        digits = 0;
        for (QChar c : number) {
            if (c == u'#')
                break;
            if (IsAsciiDigit(c))
                ++digits;
        }
    }
    // Twelve leaves room for an area code written without a dash, as in 057188888888, where the
    // recount above includes it. Other numbers may have six to eight digits.
    return digits >= 6 && digits <= (withArea ? 12 : 8);
}

bool TContactParser::IsNumberGroup(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    qint64 last = 0;
    int groups = 0;
    while (true) {
        const qsizetype start = i;
        while (i < n && IsAsciiDigit(text[i]))
            ++i;
        // Refuses an empty group, as after a final dash, and keeps to 18 digits so that the
        // conversion cannot overflow.
        if (i == start || i - start > 18)
            return false;
        last = text.mid(start, i - start).toLongLong();
        ++groups;
        if (i == n)
            break;
        // Three groups at most, as in 86-0571-88888888.
        if (text[i] != u'-' || groups == 3)
            return false;
        ++i;
    }
    // The last group is tested by value, both bounds excluded: 88888888 passes, while 1234 is too
    // small for a local number.
    return last > 1000000 && last < 99999999;
}

bool TContactParser::IsName(QStringView text)
{
    const QString folded = FoldHalfWidth(text);
    // Two to fifteen characters. U+00B7 is the dot between the parts of transliterated names;
    // digits and other punctuation are refused.
    return EachCharacter(TStrApi::TrimLow(folded), 2, 15, [](QChar c) {
        return IsCjk(c.unicode()) || IsAsciiLetter(c) || c == u' ' || c.unicode() == 0x00B7;
    });
}

bool TContactParser::IsAddress(QStringView text)
{
    const QString folded = FoldHalfWidth(text);
    // Far wider than the name test: everything below U+20AC passes, ASCII punctuation included,
    // and so do the CJK punctuation marks. Hangul, for example, is refused.
    return EachCharacter(TStrApi::TrimLow(folded), 3, 128, [](QChar c) {
        const char16_t u = c.unicode();
        return IsCjk(u) || IsAsciiLetter(c) || IsAsciiDigit(c) || u == u' ' || u == 0x00B7 || u == u'-' ||
               u < 0x20AC || (u >= 0x2400 && u <= 0x4DFF);
    });
}

bool TContactParser::IsProvince(QStringView text)
{
    // No entry is the beginning of another, so the order of the table does not affect the match.
    for (const char16_t *name : KProvinceNames) {
        if (text.startsWith(QStringView(name)))
            return text.size() <= 34 || text.endsWith(u'省') || text.endsWith(u'市') || text.endsWith(u'区');
    }
    return false;
}

bool TContactParser::IsSurname(QStringView text)
{
    if (text.isEmpty())
        return false;
    const char16_t first = text[0].unicode();
    // The halving relies on the order by first character; a surname inserted elsewhere could be
    // missed.
    int lo = 0, hi = KSurnameCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const QStringView entry(KSurnames[mid]);
        if (entry[0].unicode() < first) {
            lo = mid + 1;
            continue;
        }
        hi = mid - 1;
        if (entry[0].unicode() == first)
            return entry.size() == 1 || text.startsWith(entry) ||
                   (mid > 0 && text.startsWith(QStringView(KSurnames[mid - 1])));
    }
    return false;
}

QString TContactParser::RemovePunctuation(QStringView text)
{
    // Trims the ends and leaves the inside alone: ":、文三路 1号。" gives "文三路 1号". Text of punctuation
    // alone becomes empty.
    qsizetype b = 0, e = text.size();
    while (b < e && IsPunctuation(text[b]))
        ++b;
    while (e > b && IsPunctuation(text[e - 1]))
        --e;
    return text.mid(b, e - b).toString();
}

int TContactParser::SurnameCount() { return KSurnameCount; }
