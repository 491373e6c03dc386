// editor_prompts.h — what the template editors and the template library ask of their window: a message, a
// question, the clipboard. Tests give their own answers; the windows give dialogs (ShowEditorPrompts).
// Also the text-box menu that both custom-area editors (Cainiao's and the other families') offer.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QWidget;

struct TEditorPrompts {
    std::function<void(const QString &text)> Inform;
    // A question with its caption, heading and text and two buttons; true for the first.
    std::function<bool(const QString &caption, const QString &heading, const QString &text, const QString &yes,
                       const QString &no)>
        Ask;
    // Puts text on the clipboard.
    std::function<void(const QString &text)> Copy;

    void Tell(const QString &text) const
    {
        if (Inform)
            Inform(text);
    }
};

// Message dialogs over parent and the system clipboard.
TEditorPrompts WidgetEditorPrompts(QWidget *parent);

// The placeholders a custom-area text box offers ("[订单编号]" …), inserted as they stand; the print
// data fills them per order.
const QStringList &CustomAreaVariableCaptions();
// The variable menu: the captions, separated after the print and the shop groups.
void FillVariableMenu(QMenu &menu, const std::function<void(const QString &caption)> &insert);

// The designer's context menu of a custom area: add, delete and font of a text box, then the variables.
struct TTextBoxCommands {
    std::function<void()> Add, Delete, Font;
    std::function<void(const QString &caption)> Insert;
};
void BuildTextBoxMenu(QMenu &menu, const TTextBoxCommands &commands);
