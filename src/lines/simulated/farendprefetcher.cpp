/*
 * Runs one worker thread that renders far-end blocks ahead of the caller and hands them out in
 * order through take. All shared state sits under one mutex and one condition variable. A
 * generation counter lets start and stop discard a block that was rendered for an earlier request
 * while the lock was released.
 */
#include "lines/simulated/farendprefetcher.h"

#include "audio/audioblock.h"
#include "lines/simulated/farendscenario.h"

FarEndPrefetcher::FarEndPrefetcher(int blockSamples)
    : m_blockSamples(blockSamples)
    , m_worker([this] { run(); })
{}

FarEndPrefetcher::~FarEndPrefetcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void FarEndPrefetcher::start(std::shared_ptr<const FarEndScenario> farEnd, qint64 first)
{
    {
        std::lock_guard lock(m_mutex);
        m_farEnd = std::move(farEnd);
        m_nextStart = first;
        ++m_generation;
        m_ready.clear();
        m_filling = true;
    }
    m_changed.notify_all();
}

void FarEndPrefetcher::stop()
{
    std::lock_guard lock(m_mutex);
    m_farEnd.reset();
    ++m_generation;
    m_ready.clear();
}

FarEndPrefetcher::Block FarEndPrefetcher::take()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_ready.empty(); });
    Block block = std::move(m_ready.front());
    m_ready.pop_front();
    // The paused worker is woken only when the queue falls below refillBelow: from a full queue of
    // four, that is after the third take.
    const bool wake = !m_filling && m_ready.size() < refillBelow;
    if (wake)
        m_filling = true;
    lock.unlock();
    if (wake)
        m_changed.notify_all();
    return block;
}

void FarEndPrefetcher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_ready.size() >= readyAhead)
            m_filling = false;
        m_changed.wait(lock, [this] { return m_quit || (m_farEnd && m_filling && m_ready.size() < readyAhead); });
        if (m_quit)
            return;
        // Copied under the lock; the shared_ptr copy keeps the scenario alive even if stop
        // releases it during rendering.
        const std::shared_ptr<const FarEndScenario> farEnd = m_farEnd;
        const qint64 start = m_nextStart;
        const quint64 generation = m_generation;
        lock.unlock();
        Block block;
        block.samples = farEnd->samples(start, m_blockSamples);
        block.text = writeAudioBlock(block.samples);
        lock.lock();
        if (generation != m_generation)
            continue; // started again or stopped meanwhile
        m_ready.push_back(std::move(block));
        // Advances only for kept blocks, so a discarded one leaves no gap.
        m_nextStart = start + m_blockSamples;
        m_changed.notify_all();
    }
}
