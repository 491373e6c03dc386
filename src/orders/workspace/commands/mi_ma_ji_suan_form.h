// mi_ma_ji_suan_form.h — "Velmora加密算法器": a support engineer scrambles a text with the program's own
// scrambler of stored fields (the form the settings files keep). Three groups of a source box, a result box
// and a button "加密"; every show clears the six boxes. The form offers no way back from a scrambled text.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmMiMaJiSuan : public QDialog {
    Q_OBJECT
public:
    static inline const QString Title = QStringLiteral("Velmora加密算法器");
    static inline const QString PanelText = QStringLiteral("以下三种算法是Velmora独一无二的算法，为了安全性，均不提供解密算法");

    explicit TfrmMiMaJiSuan(QWidget *parent = nullptr);

    // The boxes of group 0 ("密钥随机碰撞法"), 1 ("字符MD5冒泡法") and 2 ("字符随机移位法").
    QLineEdit *Source(int group) const { return FSource[group]; }
    QLineEdit *Result(int group) const { return FResult[group]; }
    QPushButton *Button(int group) const { return FButton[group]; }
    // The group's "加密": its trimmed source text scrambled into its result box.
    void Scramble(int group);
    void ClearBoxes();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *FSource[3] = {};
    QLineEdit *FResult[3] = {};
    QPushButton *FButton[3] = {};
};
