// waybill_custom_editor.h — the work of the custom-area template editor ("电子面单自定义模板设计-…") for the
// print families whose waybill service builds template objects (Pinduoduo, JD, Douyin, Kuaishou): the
// template found with its provider, the custom area's page read from its file (or the template's default
// text), its elements turned into the provider's design controls on the custom panel and read back, text
// boxes added and deleted, variables inserted, the file and the print settings saved, the defaults
// restored, the editing area adjusted, and the library script of the custom area produced (only as text).
// The editor knows no template format: the provider's objects parse and write their own text.
#pragma once

#include "runtime/json.h"
#include "ui/editor_prompts.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QFont;
class QWidget;
class TIniFile;
class IWaybillService;
using IWaybillServicePtr = std::shared_ptr<IWaybillService>;
class IWaybillTemplate;
using IWaybillTemplatePtr = std::shared_ptr<IWaybillTemplate>;
class IWaybillPageObject;
using IWaybillPageObjectPtr = std::shared_ptr<IWaybillPageObject>;
class IWaybillBaseObject;
using IWaybillBaseObjectPtr = std::shared_ptr<IWaybillBaseObject>;

// The five print settings of a template ("setup.ini", section = the template code).
struct TCustomEditorPrintOptions {
    QString Printer;
    QString XOffset = QStringLiteral("0");
    QString YOffset = QStringLiteral("0");
    bool TopLogo = false;
    bool BottomLogo = false;
};

class TWaybillCustomEditorController {
public:
    static inline const QString NoBoxSelected = QStringLiteral("请选中一个文本框再操作！");
    static inline const QString CaptionPrefix = QStringLiteral("电子面单自定义模板设计-");

    struct THost {
        TEditorPrompts Prompts;
        // The switch "Debug": the source, preview, editing-area and script buttons show.
        bool Debug = false;
        // The font dialog from font; true when the user confirmed it.
        std::function<bool(QFont &font)> ChooseFont;
        // The designer selects the control (design mode on).
        std::function<void(QWidget *control)> Select;
        std::function<void(const QString &url)> OpenUrl;
    };

    // customPanel: where the design controls live (the form's panel; a bare widget in tests).
    TWaybillCustomEditorController(THost host, QWidget *customPanel, TIniFile *ini = nullptr);
    ~TWaybillCustomEditorController();

    // Loads the template (nothing when the code is the current one).
    void SetTemplateCode(const QString &code);
    QString TemplateCode() const { return FTemplateCode; }
    QString Caption() const { return FCaption; }
    // A provider was found: the design and code tabs, else "不支持的模板".
    bool Supported() const { return bool(FPage); }
    QString FileName() const { return FFileName; }
    const TJson &TemplateExts() const { return FTemplateExts; }
    IWaybillServicePtr Service() const { return FService; }
    IWaybillTemplatePtr StandardTemplate() const { return FTemplate; }
    IWaybillPageObjectPtr Page() const { return FPage; }
    QString PreviewPictureFile() const;
    // The stored custom-area file is not well formed: it was not loaded, and saving is refused until the
    // defaults are restored (so the seller's file is not overwritten by an empty page).
    bool FileBroken() const { return FFileBroken; }
    static inline const QString BrokenFileText =
        QStringLiteral("自定义区模板文件已损坏，无法读取：%1\r\n为免覆盖原文件，恢复默认之前不能保存。");
    static inline const QString SaveRefusedText = QStringLiteral("自定义区模板文件已损坏，请先恢复默认再保存。");

    // The page text: written read back from the controls; set, the surface is built anew.
    QString TemplateText();
    void SetTemplateText(const QString &text);
    void RebuildDesignSurface();
    void ReadBackDesignControls();
    // The design controls in the order they were made, and the element each stands for.
    QList<QWidget *> DesignControls() const;
    IWaybillBaseObjectPtr ElementOf(const QWidget *control) const;
    QWidget *ControlOf(const QString &name) const;
    // The editing surface at the screen's PPI (Editor.Width × Height, else 270 × 180, 400 × 180 for a code
    // whose first digit is "3").
    QSize EditorAreaSize(int ppi = 96) const;

    // The print program: whether it is installed, its printers and the settings read.
    bool ComponentInstalled() const { return FComponentInstalled; }
    QStringList Printers() const { return FPrinters; }
    TCustomEditorPrintOptions LoadOptions() const;

    QWidget *SelectedControl() const { return FSelectedControl; }
    void SetSelectedControl(QWidget *control) { FSelectedControl = control; }
    // "添加文本框": a text named "text_<n>" (the smallest free n) at 5, 5, selected; null when the page
    // cannot hold one.
    QWidget *AddText();
    // "删除当前文本框".
    bool DeleteSelected();
    // "设置文本框字体" (and a double click).
    bool ChooseFont();
    // A variable's caption into the selected memo at its caret.
    bool InsertVariable(const QString &caption);
    // The designer removed a control (its Delete handling).
    void ControlRemoved(QWidget *control);

    // "保 存 模 板（勿 忘）": the custom-area file and the print settings.
    bool Save(const TCustomEditorPrintOptions &options);
    // "确定(&O)": the file only (the code tab's text first when it is active); false without a file name.
    bool SaveFileOnly(bool codeTabActive, const QString &codeText);
    // "恢 复 默 认" after its question: the defaults shown (nothing written until a save); false when
    // the user said no.
    bool RestoreDefaults(TCustomEditorPrintOptions &options);

    // "调整编辑区": the four values in template units, and their taking.
    struct TEditorArea {
        int Width = 0, Height = 0;
        QString OffsetX, OffsetY;
    };
    TEditorArea EditorArea() const;
    void ApplyEditorArea(int width, int height, double offsetX, double offsetY);

    // "生成脚本": the library's update of this template's extension, copied; nothing is run here.
    bool GenerateScript(bool codeTabActive, const QString &codeText);
    QString LastScript() const { return FLastScript; }

private:
    void LoadCustomArea();
    void Build(const IWaybillBaseObjectPtr &element, QWidget *parent);
    QString UniqueName(const QString &base) const;
    void ClearSurface();

    THost FHost;
    QPointer<QWidget> FCustomPanel;
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
    QString FTemplateCode;
    QString FTemplateName;
    QString FCaption;
    QString FFileName;
    TJson FTemplateExts = TJson::Object();
    IWaybillServicePtr FService;
    IWaybillTemplatePtr FTemplate;
    IWaybillPageObjectPtr FPage;
    std::vector<std::pair<QPointer<QWidget>, IWaybillBaseObjectPtr>> FControls;
    QPointer<QWidget> FSelectedControl;
    bool FComponentInstalled = false;
    QStringList FPrinters;
    QString FLastScript;
    // The stored file could not be read: nothing is saved over it until the defaults are restored.
    bool FFileBroken = false;
};
