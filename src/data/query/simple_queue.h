// simple_queue.h — the system's thread-safe FIFO queue with a size limit, load marks, push blocks and
// events after pushing and popping; it carries the database requests and the print jobs.
#pragma once

#include <atomic>
#include <climits>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// A deque guarded by FLock, with the events called after the lock is released, so that a handler
// may push or pop itself. Set the events before other threads use the queue: they are read without
// the lock. Items leave by Pop, which moves them to the caller, by Delete, or by Clear, which the
// destructor also runs.
template <class T>
class TSimpleQueue {
public:
    using TNotify = std::function<void()>;
    using TFreeItem = std::function<void(T &item)>;

    TSimpleQueue() = default;
    // FOnFreeItem still runs here for items left over, so whatever it refers to must outlive the
    // queue.
    ~TSimpleQueue() { Clear(); }
    TSimpleQueue(const TSimpleQueue &) = delete;
    TSimpleQueue &operator=(const TSimpleQueue &) = delete;

    void SetAfterPushed(TNotify notify) { FAfterPushed = std::move(notify); }
    void SetAfterPop(TNotify notify) { FAfterPop = std::move(notify); }
    void SetOnFreeItem(TFreeItem onFree) { FOnFreeItem = std::move(onFree); }

    // Appends when there is room; returns the new count (unchanged when full).
    int Push(T item)
    {
        bool pushed = false;
        int count;
        {
            std::lock_guard lock(FLock);
            if (int(FItems.size()) < FMaxSize) {
                FItems.push_back(std::move(item));
                pushed = true;
            }
            // Counted under the same lock as the append, so no other thread's pop can come
            // between.
            count = int(FItems.size());
        }
        if (pushed && FUpdateCount == 0 && FAfterPushed)
            FAfterPushed();
        return count;
    }

    // Appends as many as fit (or none when discardAllIfFull and not all fit); returns how many.
    int Push(std::vector<T> items, bool discardAllIfFull)
    {
        int pushed = 0;
        {
            std::lock_guard lock(FLock);
            const int room = FMaxSize - int(FItems.size());
            int n = int(items.size());
            // With a limit of 10, 8 items held and 5 offered, room is 2: the first 2 are appended,
            // or none with discardAllIfFull. Those left out are destroyed with the parameter.
            if (n > room)
                n = discardAllIfFull ? 0 : room;
            for (int i = 0; i < n; ++i)
                FItems.push_back(std::move(items[i]));
            pushed = n;
        }
        if (FUpdateCount == 0 && FAfterPushed)
            FAfterPushed();
        return pushed;
    }

    // The oldest item, or T() when empty.
    T Pop()
    {
        T item{};
        bool taken = false;
        {
            std::lock_guard lock(FLock);
            if (!FItems.empty()) {
                item = std::move(FItems.front());
                FItems.pop_front();
                ++FFreeCount;
                taken = true;
            }
        }
        // An empty queue raises no event.
        if (taken && FAfterPop)
            FAfterPop();
        return item;
    }

    // Takes up to count items, oldest first, in one hold of the lock, and raises FAfterPop once
    // for the whole batch. A count of zero or less takes nothing.
    std::vector<T> Pop(int count)
    {
        std::vector<T> out;
        {
            std::lock_guard lock(FLock);
            while (int(out.size()) < count && !FItems.empty()) {
                out.push_back(std::move(FItems.front()));
                FItems.pop_front();
                ++FFreeCount;
            }
        }
        if (!out.empty() && FAfterPop)
            FAfterPop();
        return out;
    }

    // Holds back FAfterPushed for pushes from every thread until the matching EndPush. Pairs may
    // nest: after two BeginPush calls the first EndPush leaves the count at 1, and only the second
    // flushes.
    void BeginPush() { ++FUpdateCount; }
    void EndPush()
    {
        if (--FUpdateCount == 0)
            Flush();
    }
    // Raises one event for whatever is still queued; if the items were popped in the meantime,
    // there is none.
    void Flush()
    {
        if (Count() > 0 && FAfterPushed)
            FAfterPushed();
    }

    void Clear()
    {
        // Items are swapped out under the lock and released after it, so a slow FOnFreeItem
        // doesn't hold up other threads and may call the queue.
        std::deque<T> detached;
        {
            std::lock_guard lock(FLock);
            detached.swap(FItems);
            FFreeCount = 0;
        }
        if (FOnFreeItem)
            for (T &item : detached)
                FOnFreeItem(item);
    }

    // Removes the item at index (0 = the oldest); out-of-range indexes are ignored.
    void Delete(int index)
    {
        std::lock_guard lock(FLock);
        if (index < 0 || index >= int(FItems.size()))
            return;
        FItems.erase(FItems.begin() + index);
        ++FFreeCount;
    }

    // Calls callback(item, continueFlag) from the oldest while continueFlag stays true.
    void ForEach(const std::function<void(const T &item, bool &continueFlag)> &callback) const
    {
        // The lock is held through every callback and isn't recursive: a callback that calls Push,
        // Pop or Count on this queue would deadlock.
        std::lock_guard lock(FLock);
        bool go = true;
        for (const T &item : FItems) {
            callback(item, go);
            if (!go)
                break;
        }
    }

    int Count() const
    {
        std::lock_guard lock(FLock);
        return int(FItems.size());
    }
    int Capacity() const
    {
        std::lock_guard lock(FLock);
        return int(FItems.size()) + FFreeCount;
    }
    void SetCapacity(int n)
    {
        std::lock_guard lock(FLock);
        // Only raises the figure and reserves no storage: with 3 items and FFreeCount 0, n = 10
        // sets FFreeCount to 7.
        if (int(FItems.size()) + FFreeCount < n)
            FFreeCount = n - int(FItems.size());
    }
    int MaxSize() const { return FMaxSize; }
    void SetMaxSize(int n)
    {
        if (n == FMaxSize)
            return;
        // Items already held stay when the limit drops below their number; a single Push is then
        // refused until enough have been popped.
        FMaxSize = n;
        SetCapacity(n);
        // The upper mark moves only when it falls outside n / 2 to n. From the defaults, n = 100
        // sets it to 90; 150 then leaves it at 90, and 200 makes it 180. The product is taken in
        // long long because n * 9 can overflow an int.
        if (FLoadMax > n || FLoadMax < n / 2)
            FLoadMax = int((long long)n * 9 / 10);
        if (FLoadMin >= n)
            FLoadMin = n / 10;
    }
    int LoadMax() const { return FLoadMax; }
    void SetLoadMax(int n)
    {
        // A mark at or above the limit is ignored, so set the limit first.
        if (n != FLoadMax && n < FMaxSize)
            FLoadMax = n;
    }
    int LoadMin() const { return FLoadMin; }
    void SetLoadMin(int n)
    {
        if (n != FLoadMin && n < FMaxSize)
            FLoadMin = n;
    }

private:
    TNotify FAfterPushed;
    int FLoadMax = INT_MAX;
    int FLoadMin = 0;
    int FMaxSize = INT_MAX;
    TNotify FAfterPop;
    TFreeItem FOnFreeItem;
    std::deque<T> FItems;
    int FFreeCount = 0;
    // Atomic because BeginPush, EndPush and the pushes use it outside FLock.
    std::atomic<int> FUpdateCount{0};
    mutable std::mutex FLock;
};
