// comn_filter_controller.h — the download filters several platforms share, without their window
// "多平台共有项": which receiver provinces the download console takes in, and whether downloaded Taobao
// orders get a seller flag of a chosen colour. Both live in setup.ini [Velmora]; the console reads them at
// the start of every run. Also the lookup of the dealer (经销) purchase-order status texts.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TIniFile;

class TComnFilterController {
public:
    static inline const QString Section = QStringLiteral("Velmora");
    static inline const QString ProvinceKey = QStringLiteral("TongBuReceiverStateFilter");
    static inline const QString AutoFlagKey = QStringLiteral("TongBuHouChaQiEnabled");
    static inline const QString FlagKey = QStringLiteral("TongBuHouChaQiFlag");

    // The provinces of the list, in its order.
    static const QStringList &Provinces();
    // The flag colours, by code 0 to 5.
    static const QStringList &FlagColours();

    // ini nullptr: setup.ini of the data folder.
    explicit TComnFilterController(TIniFile *ini = nullptr);
    ~TComnFilterController();
    TComnFilterController(const TComnFilterController &) = delete;
    TComnFilterController &operator=(const TComnFilterController &) = delete;

    // The window shown: the boxes and the colour from the stored settings.
    void FormShow();

    bool Checked(int province) const;
    void SetChecked(int province, bool checked);
    void CheckAll();
    void CheckNone();
    void Invert();
    QStringList CheckedProvinces() const;

    bool AutoFlag() const { return FAutoFlag; }
    void SetAutoFlag(bool value) { FAutoFlag = value; }
    // The colour name the combo shows; empty: none chosen.
    QString FlagText() const { return FFlagText; }
    void SetFlagText(const QString &text) { FFlagText = text; }

    // "保 存": the three settings written; answers the message the window shows before it closes.
    QString Save();

private:
    TIniFile &Ini() const;

    TIniFile *FIni;
    std::unique_ptr<TIniFile> FOwnIni;
    std::vector<bool> FChecked;
    bool FAutoFlag = false;
    QString FFlagText;
};

// The dealer purchase-order states, "code=text", in the order Taobao numbers them.
const QStringList &DealerOrderStatusTexts();
// The code of a dealer purchase-order status text ("付款成功,待供应商发货" → "7"); empty for any other text.
QString DealerOrderStatusToCode(const QString &text);
