// parse_map_measure.h — the Taobao adapter's own work on a download's replies, measured the same way by
// every bench that reports the adapter's share: each reply body parsed as the gateway client parses it,
// the push-database entries' JSON and the orders made of them as the order service reads a page, freeing
// included. Single-threaded, so the share is the adapter's work and not its overlap with the store. With
// VELMORA_BENCH_DUMP set, every value of the orders is written out after the runs (order_dump.h).
#pragma once

#include "adapters/taobao/taobao_order_service.h"
#include "console/order_dump.h"
#include "server/vlm_reply.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <vector>

// One reply body parsed as the gateway client parses it and its page read as the order service reads it.
inline IOrderItemsPtr ParseAndMapPage(const QByteArray &body, TTaobaoOrderService &service, int total)
{
    TJson reply = TJson::Parse(body);
    const TVlmReply::TNormalised normalised = TVlmReply::Normalise(reply, false);
    const TJson *data = TVlmReply::DataNode(reply, normalised.kind);
    IOrderItemsPtr list;
    if (!data || service.ReadPushedPage(*data, osAny, TRefundStatus::rsUnassigned, list) != total || !list)
        throw std::runtime_error("the reply did not give the generated orders");
    return list;
}

// Runs the state's iterations over the bodies (pages of one listing whose reported total is total, all
// of them together holding total orders) and returns the median run's wall-clock seconds.
inline double MeasureParseAndMap(benchmark::State &state, const std::vector<QByteArray> &bodies,
                                 TTaobaoOrderService &service, int total)
{
    std::vector<double> runs;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.restart();
        int orders = 0;
        for (const QByteArray &body : bodies) {
            const IOrderItemsPtr list = ParseAndMapPage(body, service, total);
            orders += list->GetCount();
            benchmark::DoNotOptimize(list);
        }
        runs.push_back(timer.nsecsElapsed() / 1e9);
        if (orders != total)
            throw std::runtime_error("the replies did not give every order");
    }
    std::sort(runs.begin(), runs.end());
    if (!qEnvironmentVariableIsEmpty("VELMORA_BENCH_DUMP")) {
        std::vector<IOrderItemsPtr> lists;
        for (const QByteArray &body : bodies)
            lists.push_back(ParseAndMapPage(body, service, total));
        OrderDump::Write(QFileInfo(QCoreApplication::applicationFilePath()).baseName(), lists);
    }
    state.counters["orders/s"] = benchmark::Counter(double(total) * double(state.iterations()), benchmark::Counter::kIsRate);
    return runs[runs.size() / 2];
}
