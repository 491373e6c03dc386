#include "app/driver_page_step.h"

#include "runtime/json.h"
#include "ui/web_engine_host.h"
#include "ui/web_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRectF>
#include <QWidget>

#include <utility>

struct TDriverPageStep::TAnswer {
    bool Pending = false;  // a look is on its way
    bool Loaded = false;
    QString Url;
    QString Text;
    QRectF Element;  // where the element shows in the page's viewport (empty: not shown)
};

namespace {

// Asked of the page: whether it has loaded, its text, and where the element shows once it is scrolled into
// sight (its id, else a link or button whose text or value reads the key).
const char *const PageLookScript = R"((function (key) {
    var answer = {loaded: document.readyState === 'complete', url: location.href,
                  text: document.body ? document.body.innerText : ''};
    if (!answer.loaded || !key)
        return JSON.stringify(answer);
    var element = document.getElementById(key);
    if (!element) {
        var all = document.querySelectorAll('a, button, input[type=button], input[type=submit], [role=button]');
        for (var i = 0; i < all.length && !element; ++i)
            if ((all[i].innerText || all[i].value || '').trim() === key)
                element = all[i];
    }
    if (element) {
        element.scrollIntoView({block: 'center', inline: 'center'});
        var box = element.getBoundingClientRect();
        answer.element = [box.left, box.top, box.width, box.height];
    }
    return JSON.stringify(answer);
})(%1))";

void SendMouse(QWidget *target, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TDriverPageStep::TDriverPageStep(QString contains, QString click)
    : FContains(std::move(contains)), FClick(std::move(click)), FAnswer(std::make_shared<TAnswer>())
{
}

bool TDriverPageStep::Poll(QWidget *w)
{
    IWebEngineHost *host = WebEngineHostOf(w);
    if (!host || !host->Widget()->isVisible())
        return false;
    // An answer about another page (the window was opened anew) is no answer.
    if (FAsked != host->Widget()) {
        FAsked = host->Widget();
        *FAnswer = TAnswer();
    }
    const TAnswer &answer = *FAnswer;
    if (answer.Pending)
        return false;
    if (answer.Loaded && answer.Text.contains(FContains)) {
        if (FClick.isEmpty())
            return true;
        if (!answer.Element.isEmpty() && Click(host->Widget(), answer))
            return true;
    }
    FAnswer->Pending = true;
    const QString key = QString::fromUtf8(TJson(FClick).ToUtf8());
    host->Evaluate(QString::fromUtf8(PageLookScript).arg(key), [answer = FAnswer](const QVariant &value) {
        const TJson look = TJson::Parse(value.toString().toUtf8());
        *answer = TAnswer();
        answer->Loaded = look.BoolByName(QStringLiteral("loaded"));
        answer->Url = look.ValueByName(QStringLiteral("url"));
        answer->Text = look.ValueByName(QStringLiteral("text"));
        const TJson &box = look[QStringLiteral("element")];
        if (box.Count() == 4)
            answer->Element = QRectF(box[0].AsFloat(), box[1].AsFloat(), box[2].AsFloat(), box[3].AsFloat());
    });
    return false;
}

// A click of the left button in the middle of the element, on the widget that takes the engine's input.
bool TDriverPageStep::Click(QWidget *engine, const TAnswer &answer) const
{
    QWidget *input = engine->focusProxy() ? engine->focusProxy() : engine;
    const QPointF at = input->mapFrom(engine, answer.Element.center().toPoint());
    if (!input->rect().contains(at.toPoint()))
        return false;
    input->setFocus(Qt::MouseFocusReason);
    SendMouse(input, QEvent::MouseMove, at, Qt::NoButton);
    SendMouse(input, QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(input, QEvent::MouseButtonRelease, at, Qt::NoButton);
    return true;
}

QString TDriverPageStep::Shown() const
{
    return FAnswer->Url + QStringLiteral(" ") + FAnswer->Text.left(400);
}
