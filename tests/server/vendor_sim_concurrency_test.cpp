// vendor-sim under callers on several threads at once, as the download's late loads call it: every
// request recorded once, each reply the answer to its own request, and a fault of N requests hitting
// exactly N of them.
#include "sim_test.h"

#include <QSet>

#include <thread>
#include <vector>

TEST_F(SimTest, ConcurrentCallersAreEachAnsweredAndRecordedOnceWithFaultsCountedExactly)
{
    SignIn();
    constexpr int Callers = 8;
    constexpr int CallsEach = 25;
    constexpr int Faulted = 10;
    sim.SetFault("EchoParams", TSimFault{.code = 9, .times = Faulted});
    std::atomic<int> failed{0}, mixedUp{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < Callers; ++c)
        callers.emplace_back([&, c] {
            for (int k = 0; k < CallsEach; ++k) {
                const QString n = QStringLiteral("%1-%2").arg(c).arg(k);
                const IVlmResponsePtr reply = Helper().Rest("EchoParams", {HttpPair("n", n)}, "core-v4");
                if (!reply->GetSuccess())
                    ++failed;
                else if (reply->GetData()["params"].ValueByName("n") != n)
                    ++mixedUp;
            }
        });
    for (std::thread &caller : callers)
        caller.join();

    EXPECT_EQ(failed.load(), Faulted);
    EXPECT_EQ(mixedUp.load(), 0);
    EXPECT_EQ(sim.InjectedFaults(), Faulted);
    const QList<TSimRequest> requests = sim.RequestsFor("EchoParams");
    EXPECT_EQ(requests.size(), Callers * CallsEach);
    QSet<QString> seen;
    for (const TSimRequest &request : requests)
        seen.insert(request.Param("n"));
    EXPECT_EQ(seen.size(), Callers * CallsEach);
}
