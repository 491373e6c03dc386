// pipeline_prompts.h — what the rule windows of the order pipeline ask of the user (messages, Yes/No
// questions, a line of text, a file to read or write), behind one interface, so that their controllers run
// without a screen; TWidgetPipelinePrompts asks with Qt's dialogs over a parent window.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

class IPipelinePrompts {
public:
    virtual ~IPipelinePrompts() = default;
    virtual void Inform(const QString &text) = 0;
    // Yes/No; true for Yes.
    virtual bool Ask(const QString &title, const QString &text) = 0;
    // A line of text; false when the user cancels.
    virtual bool Input(const QString &title, const QString &prompt, QString &text) = 0;
    // filter as Qt's file dialogs take it ("CSV 逗号分隔文件 (*.csv)"); empty when the user cancels.
    virtual QString OpenFileName(const QString &filter) = 0;
    virtual QString SaveFileName(const QString &filter) = 0;
};

// The rule windows' file steps: the whole file read, or written whole; a failure is told to the user with
// the file's name and the system's reason.
std::optional<QByteArray> ReadFileOrTell(IPipelinePrompts &prompts, const QString &fileName);
bool WriteFileOrTell(IPipelinePrompts &prompts, const QString &fileName, const QByteArray &bytes);

class TWidgetPipelinePrompts : public IPipelinePrompts {
public:
    explicit TWidgetPipelinePrompts(QWidget *parent) : FParent(parent) {}
    void Inform(const QString &text) override;
    bool Ask(const QString &title, const QString &text) override;
    bool Input(const QString &title, const QString &prompt, QString &text) override;
    QString OpenFileName(const QString &filter) override;
    QString SaveFileName(const QString &filter) override;

private:
    QWidget *FParent;
};
