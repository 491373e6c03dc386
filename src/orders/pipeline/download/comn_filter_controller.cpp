/*
 * Loads, edits and stores the shared download filters, and looks up dealer status codes from a
 * fixed list. FormShow reads the settings into memory, the setters change only that copy, and Save
 * writes it back, so edits without Save are lost at the next FormShow. A province is addressed by
 * its index in Provinces(), which is also its place in FChecked.
 */
#include "orders/pipeline/download/comn_filter_controller.h"

#include "platform/helpers/ini_api.h"

namespace {

QStringList ComnFilterTexts(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

// Settings hold these names, not their positions, so reordering the list keeps stored choices
// while renaming a province loses its stored tick. The list is built on the first call, in time
// for the constructor to size FChecked.
const QStringList &TComnFilterController::Provinces()
{
    static const QStringList provinces = ComnFilterTexts(
        {"北京", "天津", "河北省", "山西省", "内蒙古自治区", "辽宁省", "吉林省", "黑龙江省", "上海", "江苏省", "浙江省", "安徽省",
         "福建省", "江西省", "山东省", "河南省", "湖北省", "湖南省", "广东省", "广西壮族自治区", "海南省", "重庆", "四川省", "贵州省",
         "云南省", "西藏自治区", "陕西省", "甘肃省", "青海省", "宁夏回族自治区", "新疆维吾尔自治区", "台湾", "香港特别行政区",
         "澳门特别行政区", "海外"});
    return provinces;
}

// Here the position is what gets stored: "3" stands for 绿色, so reordering would change the meaning
// of saved settings.
const QStringList &TComnFilterController::FlagColours()
{
    static const QStringList colours = ComnFilterTexts({"灰色", "红色", "黄色", "绿色", "蓝色", "紫色"});
    return colours;
}

// An ini passed in stays the caller's and must outlive this object; with nullptr the object makes
// and owns one.
TComnFilterController::TComnFilterController(TIniFile *ini) : FIni(ini), FChecked(size_t(Provinces().size()), false)
{
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
}

// Defined here because the header only forward-declares TIniFile, and destroying the unique_ptr
// needs the full type.
TComnFilterController::~TComnFilterController() = default;

TIniFile &TComnFilterController::Ini() const
{
    return *FIni;
}

void TComnFilterController::FormShow()
{
    FAutoFlag = Ini().ReadBool(Section, AutoFlagKey, false);
    const QString flag = Ini().ReadString(Section, FlagKey);
    FFlagText.clear();
    if (!flag.isEmpty()) {
        bool ok = false;
        const int code = flag.trimmed().toInt(&ok);
        // Only codes 0 to 5 give a name; " 3 " is trimmed and accepted, while "6" or a word leaves
        // the text empty.
        if (ok && code >= 0 && code < FlagColours().size())
            FFlagText = FlagColours()[code];
    }
    const QStringList stored = Ini().ReadString(Section, ProvinceKey).split(u',');
    // Names are compared whole, and stored names outside the list are ignored, so the next Save
    // drops them.
    for (int i = 0; i < Provinces().size(); ++i)
        FChecked[size_t(i)] = stored.contains(Provinces()[i]);
}

// An index outside the list counts as unchecked, and SetChecked ignores one.
bool TComnFilterController::Checked(int province) const
{
    return province >= 0 && province < int(FChecked.size()) && FChecked[size_t(province)];
}

void TComnFilterController::SetChecked(int province, bool checked)
{
    if (province >= 0 && province < int(FChecked.size()))
        FChecked[size_t(province)] = checked;
}

void TComnFilterController::CheckAll()
{
    FChecked.assign(FChecked.size(), true);
}

void TComnFilterController::CheckNone()
{
    FChecked.assign(FChecked.size(), false);
}

void TComnFilterController::Invert()
{
    for (size_t i = 0; i < FChecked.size(); ++i)
        FChecked[i] = !FChecked[i];
}

// The result follows the list's order, not the order of ticking.
QStringList TComnFilterController::CheckedProvinces() const
{
    QStringList checked;
    for (int i = 0; i < Provinces().size(); ++i)
        if (FChecked[size_t(i)])
            checked << Provinces()[i];
    return checked;
}

QString TComnFilterController::Save()
{
    Ini().WriteBool(Section, AutoFlagKey, FAutoFlag);
    const QString colour = FFlagText.trimmed();
    if (colour.isEmpty()) {
        Ini().WriteString(Section, FlagKey, QStringLiteral("0"));
    } else {
        // A name that is none of the colours leaves the stored flag as it was.
        const int code = int(FlagColours().indexOf(colour));
        if (code >= 0)
            Ini().WriteString(Section, FlagKey, QString::number(code));
    }
    // The comma is what FormShow splits at, so no province name may contain one.
    Ini().WriteString(Section, ProvinceKey, CheckedProvinces().join(u','));
    return QStringLiteral("保存成功");
}

// Entries are split at '|' because the texts contain commas. Code 6 is absent, so position does
// not give the code: 7 stands at index 5.
const QStringList &DealerOrderStatusTexts()
{
    static const QStringList states = QString::fromUtf8("1=分销商提交申请,待供应商审核|2=供应商驳回申请,待分销商确认|3=供应商修改后,待分销商确认|"
                                                        "4=分销商拒绝修改,待供应商再审核|5=审核通过下单成功,待分销商付款|7=付款成功,待供应商发货|"
                                                        "8=供应商发货,待分销商收货|9=分销商收货,交易成功|10=采购申请/经销采购单关闭")
                                          .split(u'|');
    return states;
}

QString DealerOrderStatusToCode(const QString &text)
{
    // Everything after the first '=' must equal text exactly; "分销商收货,交易成功" gives "9".
    for (const QString &state : DealerOrderStatusTexts())
        if (state.section(u'=', 1) == text)
            return state.section(u'=', 0, 0);
    return QString();
}
