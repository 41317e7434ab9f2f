// The hand-off that the pool tests share: what a receive thread takes from a pool is
// released by host threads, which take and release items of their own meanwhile.
#ifndef KT_TESTS_FRAMEWORK_POOL_HAND_OFF_H
#define KT_TESTS_FRAMEWORK_POOL_HAND_OFF_H

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One thread calls make(i) for i from 0 to count - 1 and queues each item, stopping at the
// first null; three threads pass every queued item to consume and call idle while the
// queue is empty. Returns how many items were consumed.
template <typename T>
int RunPoolHandOff(int count, const std::function<T*(int)>& make, const std::function<void(T*)>& consume,
                   const std::function<void()>& idle)
{
    std::mutex queueMutex; // guards queue and producerDone
    std::deque<T*> queue;
    bool producerDone = false;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i)
        {
            T* item = make(i);
            if (!item)
                break;
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.push_back(item);
        }
        std::lock_guard<std::mutex> lock(queueMutex);
        producerDone = true;
    });
    std::atomic<int> consumed(0);
    std::vector<std::thread> consumers;
    for (int c = 0; c < 3; ++c)
        consumers.emplace_back([&] {
            for (;;)
            {
                T* item = nullptr;
                {
                    std::lock_guard<std::mutex> lock(queueMutex);
                    if (!queue.empty())
                    {
                        item = queue.front();
                        queue.pop_front();
                    }
                    else if (producerDone)
                        return;
                }
                if (!item)
                {
                    idle();
                    continue;
                }
                consume(item);
                ++consumed;
            }
        });
    producer.join();
    for (std::thread& consumer : consumers)
        consumer.join();
    return consumed.load();
}

#endif
