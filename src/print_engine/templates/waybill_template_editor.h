// waybill_template_editor.h — the maintainer's script editor of the vendor's template library ("编辑模板"):
// an entry put together from a print family (a platform's waybill service), one of its couriers and one of
// the courier's standard templates, and the SQL that inserts, updates or deletes it in the library's table
// "waybill_template", copied to the clipboard. The script is only text: nothing here runs it.
#pragma once

#include "ui/editor_prompts.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class IWaybillService;
using IWaybillServicePtr = std::shared_ptr<IWaybillService>;
class ILogisticsCompany;
using ILogisticsCompanyPtr = std::shared_ptr<ILogisticsCompany>;
class IWaybillTemplate;
using IWaybillTemplatePtr = std::shared_ptr<IWaybillTemplate>;

class TWaybillTemplateEditorController {
public:
    static inline const QString Copied = QStringLiteral("代码已经复制到剪贴板，请在其它位置粘贴");

    // The print families are the waybill services of the registered platforms, in registry order.
    explicit TWaybillTemplateEditorController(TEditorPrompts prompts);

    // The three combos: print family (display names), courier (code + "|" + full name), standard template.
    QStringList FamilyNames() const;
    QStringList CourierTexts() const;
    QStringList TemplateNames() const;
    int Family() const { return FFamily; }
    int Courier() const { return FCourier; }
    int Template() const { return FTemplate; }
    // A choice lists what follows it (couriers, templates; the template's custom area text and size).
    void SelectFamily(int index);
    void SelectCourier(int index);
    void SelectTemplate(int index);

    // The entry being edited: its library code (empty: a new one), the extension object's JSON text, the
    // courier (which selects the family of "Provider" first, then the template of
    // "standard_template_url").
    void SetTemplateCode(const QString &code);
    void SetExts(const QString &json);
    void SetCompanyCode(const QString &companyCode);
    const TJson &Exts() const { return FExts; }

    // "模板名称:", "模板代码:", the custom-area memo and its width and height edits.
    QString Name;
    QString Code;
    QString CustomText;
    QString WidthText;
    QString HeightText;

    // "生成插入脚本" for a new entry, "生成更新脚本" otherwise; "生成删除脚本" only with a code.
    QString ScriptCaption() const;
    bool DeleteVisible() const { return !FCode.isEmpty(); }
    // Completes the extension object and copies the insert or update script; false (after telling why)
    // without a family, a courier or a template.
    bool GenerateScript();
    bool GenerateDeleteScript();
    QString LastScript() const { return FLastScript; }

    // The SQL literal: backslashes doubled, then in single quotes with inner quotes doubled.
    static QString Literal(const QString &text);

private:
    void CompleteExts();
    void Copy(const QString &script);

    TEditorPrompts FPrompts;
    std::vector<IWaybillServicePtr> FFamilies;
    std::vector<ILogisticsCompanyPtr> FCouriers;
    std::vector<IWaybillTemplatePtr> FTemplates;
    int FFamily = -1, FCourier = -1, FTemplate = -1;
    QString FCode;
    TJson FExts = TJson::Object();
    QString FLastScript;
};
