// cainiao_new_edt_controller.h — the work of the Cainiao custom-area designer ("菜鸟面单-官方设计器") without
// a screen: a template loaded (its row, extension data, background picture and the editor's sizes), the
// print settings and the text boxes read from "setup.ini", the boxes saved back as the item list with the
// LPML file the print client renders, the defaults, the settings exported to and imported from an ini file
// and applied to every Cainiao template, the printer list and the test print through the Cainiao print
// client, and the checks of the font dialog and the offset fields.
#pragma once

#include "runtime/json.h"
#include "ui/editor_prompts.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TIniFile;

// One text box of the design area, in designer pixels (4 per mm) from the area's top-left corner.
struct TCaiNiaoBox {
    QString Name;
    QRect Bounds;
    QString Text;  // lines joined by CR LF
    QString Align = QStringLiteral("left");
    QString FontFamily = QStringLiteral("黑体");
    int FontSize = 9;
    bool Bold = false;
};

// The print settings of a template.
struct TCaiNiaoPrintOptions {
    QString Printer;
    QString OffsetLeft = QStringLiteral("0");
    QString OffsetTop = QStringLiteral("0");
    bool TopLogo = false;
    bool BottomLogo = false;
};

class TCaiNiaoNewEdtController {
public:
    static inline const QString Caption = QStringLiteral("菜鸟面单-官方设计器");
    static inline const QString NoBoxSelected = QStringLiteral("请选中一个文本框再操作！");
    static constexpr int OptionsPanelWidth = 300;
    // The codes of "应用到所有菜鸟模板".
    static const QStringList &AllTemplateCodes();

    struct THost {
        TEditorPrompts Prompts;
        // The custom-area file of a template code (the print engine's lookup).
        std::function<QString(const QString &code, const QString &extension)> CustomTemplateFile;
        // Opens a help page in the browser.
        std::function<void(const QString &url)> OpenUrl;
    };

    explicit TCaiNiaoNewEdtController(THost host, TIniFile *ini = nullptr);
    ~TCaiNiaoNewEdtController();

    // Loads a template: its name and extension data from the template table, its background picture and
    // the editor's layout.
    void SetMyTemplateCode(const QString &code);
    QString MyTemplateCode() const { return FMyTemplateCode; }
    QString WindowCaption() const { return FCaption; }
    const TJson &TemplateExts() const { return FTemplateExts; }
    const QImage &Background() const { return FBackground; }
    // The design area (where the boxes lie), the editor and the window's client area, in pixels.
    QSize DesignAreaSize() const { return QSize(FEditorSize.width(), FDesignAreaHeight); }
    QSize EditorSize() const { return FEditorSize; }
    QSize ClientSize() const;

    // The window shown: the print settings and the boxes of the stored (or default) item list, kept
    // inside the design area.
    TCaiNiaoPrintOptions LoadOptions() const;
    // A stored list that is no item list is told (StoredListBrokenText) and the default shows.
    std::vector<TCaiNiaoBox> LoadBoxes() const;
    static inline const QString StoredListBrokenText =
        QStringLiteral("保存的自定义区设置已损坏，现显示默认设置；保存后将替换损坏的设置。");
    // An import whose item list is no list the designer can show takes nothing.
    static inline const QString ImportBrokenText = QStringLiteral("导入失败：文件中的自定义区设置已损坏");

    // The stored item list of a template, else its default (custom_template of the extension data, else
    // by the template's width).
    static QString CustomTemplate(const TIniFile &ini, const QString &code, const TJson &exts);
    static QString DefaultCustomTemplate(const QString &code, const TJson &exts);

    // "velmora" + the first free number from 0; empty when velmora0 to velmora100 are all taken.
    static QString NextBoxName(const QStringList &used);
    // The item list of the boxes that have text (the others are left out), compact JSON.
    static QString BuildItemList(const std::vector<TCaiNiaoBox> &boxes);
    static QString StyleOf(const TCaiNiaoBox &box);

    // "保 存 模 板（勿 忘）": the settings, the item list and the LPML file of the code; with message the
    // user is told "保存成功".
    bool SaveTemplateSettings(const QString &code, bool withMessage, const TCaiNiaoPrintOptions &options,
                              const std::vector<TCaiNiaoBox> &boxes);
    // "应用到所有菜鸟模板": the same under each Cainiao template code, without message.
    void ApplyToAll(const TCaiNiaoPrintOptions &options, const std::vector<TCaiNiaoBox> &boxes);
    // "恢 复 默 认": the default item list stored (the window then shows itself again).
    void RestoreDefault();
    // "导 出 设 置" into fileName (".ini" appended) and "导 入 设 置" from it.
    bool ExportSettings(QString fileName, const TCaiNiaoPrintOptions &options);
    bool ImportSettings(const QString &fileName);

    // The printers the print client reports as enabled; empty after telling why.
    QStringList GetPrinters();
    // "打 印 测 试"; false after telling why. The template code is the same afterwards.
    bool TestPrint(const TCaiNiaoPrintOptions &options, const std::vector<TCaiNiaoBox> &boxes);
    // The test print's paper: 76 × 130 mm for a code whose first digit is "1", else 100 × 180.
    QSize TestPaperSize() const;

    // The font dialog's "确 定": the first failing check's message, empty when the choice is complete.
    static QString CheckFont(const QString &family, const QStringList &installed, const QString &size, const QString &align,
                             const QString &weight);
    // Applies a checked choice ("左对齐"/"居中对齐"/"右对齐", "加粗"/"标准") to the box.
    static void ApplyFont(TCaiNiaoBox &box, const QString &family, const QString &size, const QString &align, const QString &weight);
    // Whether an offset field takes the character: digits, backspace, Enter, one "." and one "-".
    static bool OffsetKeyAllowed(const QString &text, QChar key);

    // A message to the user.
    void Tell(const QString &text) const { FHost.Prompts.Tell(text); }

private:
    TIniFile &Ini() const { return *FIni; }
    void LoadBackground();
    void LayoutDesignArea();
    bool Send(const TJson &request, TJson &reply);

    THost FHost;
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
    QString FMyTemplateCode;
    QString FCaption = Caption;
    TJson FTemplateExts = TJson::Object();
    QImage FBackground;
    QSize FEditorSize{400, 720};
    int FDesignAreaHeight = 160;
};
