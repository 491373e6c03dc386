// progress_view.h — what a long-running operation shows while it works: a title, a line of text, a
// position, and whether the user asked it to stop. A window implements it; without one a silent view
// that is never cancelled stands in.
#pragma once

#include <QString>

#include <memory>

class IProgressView {
public:
    virtual ~IProgressView() = default;
    virtual void SetTitle(const QString &title) = 0;
    virtual void SetText(const QString &text) = 0;
    virtual void SetPosition(int position) = 0;
    virtual bool Cancelled() const = 0;
};
using IProgressViewPtr = std::shared_ptr<IProgressView>;

// Shows nothing and never cancels; what an operation uses when nobody watches it.
class TSilentProgressView : public IProgressView {
public:
    void SetTitle(const QString &) override {}
    void SetText(const QString &) override {}
    void SetPosition(int) override {}
    bool Cancelled() const override { return false; }
};
