/*
 * Runs a push of order stages on a worker and shows the outcome in a modal window. ShowModal
 * displays a busy frame and starts the controller from the event loop; the controller posts the
 * push, then stores its result and emits Finished on the main thread. Done writes the memo and
 * closes the window only if there was no error and every stage succeeded. The controller's fields
 * are changed on the main thread alone, so they need no lock.
 */
#include "ui/quan_lian_lu.h"

#include "platform/model/shop_exception.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "ui/progress_view.h"

#include <QPlainTextEdit>

#include <algorithm>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

TQuanLianLuController::TQuanLianLuController(QObject *parent) : QObject(parent) {}

TQuanLianLuController::~TQuanLianLuController()
{
    Workers().Clear(this);
}

bool TQuanLianLuController::Start(TPush push)
{
    if (FRunning || !push)
        return false;
    FRunning = true;
    FStages.clear();
    FError.clear();
    // The controller may be destroyed before the result arrives, so the closures carry a guarded
    // pointer, tested on the main thread before use.
    QPointer<TQuanLianLuController> self(this);
    // The marketplace may keep the push waiting for seconds: never on the user-interface thread.
    Workers().Post(
        [self, push](TJob &) {
            std::vector<TQuanLianLuStage> stages;
            QString error;
            try {
                stages = push();
            } catch (const std::exception &e) {
                // A push that throws delivers no stages, only this text.
                error = ExceptionMessage(e);
            }
            RunInMainThread([self, stages = std::move(stages), error] {
                if (!self)
                    return;
                self->FStages = stages;
                self->FError = error;
                // Cleared before the signal, so a slot connected to Finished may start the next
                // run.
                self->FRunning = false;
                emit self->Finished();
            });
        },
        this);
    return true;
}

QString TQuanLianLuController::MemoText() const
{
    QStringList lines;
    if (!FError.isEmpty())
        lines << FError;
    // The multi-argument arg() fills its places in one pass, so a "%1" inside a message stays
    // plain text.
    for (const TQuanLianLuStage &stage : FStages)
        lines << (stage.Done ? QStringLiteral("%1 %2 成功").arg(stage.OrderId, stage.Stage)
                             : QStringLiteral("%1 %2 失败：%3").arg(stage.OrderId, stage.Stage, stage.Message));
    return lines.join(u'\n');
}

TfrmQuanLianLu::TfrmQuanLianLu(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(TQuanLianLuController::Caption());
    auto *layout = new QVBoxLayout(this);
    Panel4 = new QWidget(this);
    auto *panel = new QVBoxLayout(Panel4);
    pgTrace = new TfmProgress(Panel4);
    pgTrace->SetCanCancel(false);
    Memo1 = new QPlainTextEdit(Panel4);
    Memo1->setReadOnly(true);
    panel->addWidget(pgTrace);
    panel->addWidget(Memo1);
    layout->addWidget(Panel4);
    connect(&FController, &TQuanLianLuController::Finished, this, &TfrmQuanLianLu::Done);
}

TfrmQuanLianLu::~TfrmQuanLianLu() = default;

int TfrmQuanLianLu::ShowModal(TQuanLianLuController::TPush push)
{
    Memo1->clear();
    pgTrace->ShowProgress(TQuanLianLuController::Title(), TQuanLianLuController::Hint(), 0);
    pgTrace->SetIsMarquee(true);
    FPush = std::move(push);
    // The push starts once the window is up, as the window message of the shown window did.
    QTimer::singleShot(0, this, [this] {
        // A refused start emits no Finished, so Done is called directly; otherwise the busy frame
        // would stay up.
        if (!FController.Start(FPush))
            Done();
    });
    return exec();
}

void TfrmQuanLianLu::Done()
{
    Memo1->setPlainText(FController.MemoText());
    pgTrace->HideProgress();
    // A refused order stays on screen until the user has read why.
    const bool allDone = FController.ErrorText().isEmpty()
                         && std::all_of(FController.Stages().begin(), FController.Stages().end(),
                                        [](const TQuanLianLuStage &stage) { return stage.Done; });
    // std::all_of is true for an empty list, so a push that returns no stages and no error also
    // closes the window.
    if (allDone)
        accept();
}
