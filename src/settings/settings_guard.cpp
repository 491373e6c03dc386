/*
 * Runs a window's work and turns the two known error types into a log entry and a message; other
 * exceptions pass on to the caller.
 */
#include "settings/settings_guard.h"

#include "data/connection/db_error.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"

void RunSettingsGuarded(QWidget *parent, const QString &area, const std::function<void()> &work)
{
    QString message;
    try {
        work();
        return;
    } catch (const EShopException &e) {
        message = e.Message();
    } catch (const EDatabaseError &e) {
        message = e.Message();
    }
    TLog::Error(area, message);
    TWidgetPipelinePrompts(parent).Inform(message);
}
