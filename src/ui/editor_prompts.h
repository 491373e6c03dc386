// editor_prompts.h — what the template editors and the template library ask of their window: a message, a
// question, the clipboard. Tests give their own answers; the windows give dialogs (ShowEditorPrompts).
#pragma once

#include <QString>

#include <functional>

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
