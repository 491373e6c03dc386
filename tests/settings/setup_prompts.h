// setup_prompts.h — the settings tests' prompts: every message and question recorded, questions answered
// from a list (No once it is used up), file dialogs answered with a preset name.
#pragma once

#include "orders/pipeline/pipeline_prompts.h"

#include <QStringList>

class TRecordedSetupPrompts : public IPipelinePrompts {
public:
    void Inform(const QString &text) override { informed << text; }
    bool Ask(const QString &title, const QString &text) override
    {
        asked << title + u'|' + text;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    bool Input(const QString &, const QString &, QString &) override { return false; }
    QString OpenFileName(const QString &) override { return fileName; }
    QString SaveFileName(const QString &) override { return fileName; }

    QStringList informed, asked;
    QList<bool> answers;
    QString fileName;
};
