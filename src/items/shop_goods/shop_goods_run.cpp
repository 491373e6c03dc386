/*
 * Runs database work on a thread of its own and brings its reports and its end back to the
 * window's thread. The error text is shared: the worker sets it, and done reads it after the
 * thread has finished.
 */
#include "items/shop_goods/shop_goods_run.h"

#include "data/connection/db_connection.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"

#include <QPointer>
#include <QThread>

#include <memory>

void PostToWindow(QObject *owner, std::function<void()> fn)
{
    QPointer<QObject> guard(owner);
    QMetaObject::invokeMethod(
        owner,
        [guard, fn = std::move(fn)] {
            if (guard)
                fn();
        },
        Qt::QueuedConnection);
}

void StartShopGoodsRun(QObject *owner, const TDbConnectionSettings &settings, std::function<void(TDbConnection &db)> work,
                       std::function<void(const QString &error)> done)
{
    auto error = std::make_shared<QString>();
    QThread *thread = QThread::create([settings, work = std::move(work), error] {
        try {
            // Opened inside the try, so a failed connection reaches done as error text just as a
            // failure of the work does.
            TDbConnection db;
            db.Open(settings);
            work(db);
        } catch (const EShopException &e) {
            *error = e.Message();
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
        }
        // Logged on the worker, so the error is recorded even when the window is gone and done is
        // not called.
        if (!error->isEmpty())
            TLog::Error(QStringLiteral("商品同步"), *error);
    });
    QPointer<QObject> guard(owner);
    QObject::connect(thread, &QThread::finished, owner, [guard, error, done = std::move(done)] {
        if (guard && done)
            done(*error);
    });
    // A window closed mid-run leaves the thread to finish on its own; its end frees it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
