// shop_goods_run.h — the long runs of the shop-goods windows (stock upload, collection) off the window's
// thread: the work gets a database connection of its own on a thread of its own, and what it reports
// reaches the window through its event loop, so the window keeps answering (and its stop button works).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TDbConnection;
struct TDbConnectionSettings;

// Starts work with a connection opened from settings; done runs on owner's thread afterwards, with the
// text of the error that ended the work (empty when it ended normally). Nothing runs on owner after it is
// gone.
void StartShopGoodsRun(QObject *owner, const TDbConnectionSettings &settings, std::function<void(TDbConnection &db)> work,
                       std::function<void(const QString &error)> done);
// Calls fn on owner's thread (queued), unless owner is gone by then.
void PostToWindow(QObject *owner, std::function<void()> fn);
