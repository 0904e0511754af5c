#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct FarEndScenario;

// Makes a far end's next seconds of line audio, as samples and as block text, on a thread of
// its own while the call engine is still analysing the second before. The blocks are exactly
// what the engine's thread would have made; only who makes them, and when, differs.
class FarEndPrefetcher
{
public:
    struct Block
    {
        std::vector<int16_t> samples;
        QString text;
    };

    explicit FarEndPrefetcher(int blockSamples);
    ~FarEndPrefetcher();
    FarEndPrefetcher(const FarEndPrefetcher &) = delete;
    FarEndPrefetcher &operator=(const FarEndPrefetcher &) = delete;

    // Blocks of farEnd from sample `first` on, one after another; drops whatever was made for
    // an earlier start.
    void start(std::shared_ptr<const FarEndScenario> farEnd, qint64 first);
    void stop();
    // The next block in order; waits while it is being made. Only after start().
    Block take();

private:
    void run();

    const int m_blockSamples;
    // The worker fills the queue up to readyAhead and is woken again only once it has run
    // down to refillBelow: one wake-up per few blocks instead of one per block.
    static constexpr size_t readyAhead = 4;
    static constexpr size_t refillBelow = 2;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<const FarEndScenario> m_farEnd;
    qint64 m_nextStart = 0;   // first sample of the next block to make
    quint64 m_generation = 0; // bumped by start() and stop(): work from before is dropped
    std::deque<Block> m_ready;
    bool m_quit = false;
    bool m_filling = true; // false while the worker waits for the queue to run down
    std::thread m_worker;
};
