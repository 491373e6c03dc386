// The download cache: an address fetched once is answered from the store with its content type, requests
// for an address already on the wire share its download, and a failed download stores nothing.
#include "runtime/download_cache.h"

#include "http_test_server.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <list>
#include <mutex>

namespace {

constexpr auto Deadline = std::chrono::seconds(20);

} // namespace

TEST(DownloadCacheTest, AnAddressIsFetchedOnceAndThenAnsweredFromTheStore)
{
    std::atomic<int> requests{0};
    std::list<QHttpServerResponder> held;
    TTestHttpServer server;
    server.Route(QStringLiteral("/a.png"), [&](const QHttpServerRequest &, QHttpServerResponder &&r) {
        requests.fetch_add(1);
        held.push_back(std::move(r));  // answered once both requests wait
    });
    server.Route(QStringLiteral("/missing.png"), [&](const QHttpServerRequest &, QHttpServerResponder &&r) {
        requests.fetch_add(1);
        r.write(QByteArray("gone"), "text/plain", QHttpServerResponder::StatusCode::NotFound);
    });
    server.Start();
    QTemporaryDir folder;
    TDownloadCache cache(folder.path());
    const QString url = server.Url(QStringLiteral("/a.png"));

    std::promise<TDownloadCacheItem> first, second;
    cache.Fetch(url, [&](const TDownloadCacheItem &item) { first.set_value(item); });
    cache.Fetch(url, [&](const TDownloadCacheItem &item) { second.set_value(item); });
    const auto until = std::chrono::steady_clock::now() + Deadline;
    while (requests.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    server.Run([&] {
        ASSERT_EQ(held.size(), 1u);
        held.front().write(QByteArray("PNGDATA"), "image/png");
        held.clear();
    });
    auto one = first.get_future(), two = second.get_future();
    ASSERT_EQ(one.wait_for(Deadline), std::future_status::ready);
    ASSERT_EQ(two.wait_for(Deadline), std::future_status::ready);
    const TDownloadCacheItem a = one.get(), b = two.get();
    EXPECT_TRUE(a.Ok());
    EXPECT_EQ(a.File, b.File);
    EXPECT_EQ(a.ContentType, "image/png");
    EXPECT_EQ(requests.load(), 1) << "the second request shared the download";
    QFile file(a.File);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "PNGDATA");

    // Another cache over the same folder (the next start of the program) answers from the store.
    TDownloadCache again(folder.path());
    EXPECT_TRUE(again.Contains(url));
    TDownloadCacheItem stored;
    again.Fetch(url, [&](const TDownloadCacheItem &item) { stored = item; });
    EXPECT_EQ(stored.ContentType, "image/png") << "answered at once";
    EXPECT_EQ(requests.load(), 1);

    // A failed download: reported, nothing stored, and the next request tries again.
    const QString missing = server.Url(QStringLiteral("/missing.png"));
    for (int round = 0; round < 2; ++round) {
        std::promise<TDownloadCacheItem> failed;
        cache.Fetch(missing, [&](const TDownloadCacheItem &item) { failed.set_value(item); });
        auto f = failed.get_future();
        ASSERT_EQ(f.wait_for(Deadline), std::future_status::ready);
        EXPECT_FALSE(f.get().Ok());
        EXPECT_FALSE(cache.Contains(missing));
    }
    EXPECT_EQ(requests.load(), 3);
}
