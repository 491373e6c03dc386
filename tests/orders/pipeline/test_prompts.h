// test_prompts.h — the user of the rule windows in a test: answers given beforehand, messages kept.
#pragma once

#include "orders/pipeline/pipeline_prompts.h"

#include <QStringList>

// Answers the rule windows' questions from preset fields and keeps the texts they showed, so a
// test runs without a dialog and checks afterwards what was said.
class TTestPrompts : public IPipelinePrompts {
public:
    void Inform(const QString &text) override { informed << text; }
    bool Ask(const QString &title, const QString &text) override
    {
        asked << title + u'|' + text;
        return answer;
    }
    bool Input(const QString &, const QString &prompt, QString &text) override
    {
        asked << prompt;
        text = input;
        // A null input stands for a cancelled dialog, while an empty but non-null one is accepted.
        return !input.isNull();
    }
    QString OpenFileName(const QString &) override { return openFile; }
    QString SaveFileName(const QString &) override { return saveFile; }

    QString Last() const { return informed.isEmpty() ? QString() : informed.last(); }

    bool answer = true;
    QString input, openFile, saveFile;
    QStringList informed, asked;
};
