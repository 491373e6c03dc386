/*
 * Shows rich text and routes a clicked link to OnLink, looked up at click time, or to PostOpenUrl
 * when none is set.
 */
#include "ui/html_label.h"

#include "platform/helpers/platform_helpers.h"

THtmlLabel::THtmlLabel(QWidget *parent) : THtmlLabel(QString(), parent) {}

THtmlLabel::THtmlLabel(const QString &html, QWidget *parent) : QLabel(html, parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // If true, QLabel would open links itself without emitting linkActivated.
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, [this](const QString &link) {
        if (OnLink)
            OnLink(link);
        else
            PostOpenUrl(link);
    });
}
