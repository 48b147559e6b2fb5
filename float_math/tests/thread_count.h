// The number of threads the exhaustive programs run on: their first
// argument, or one per hardware thread.
#pragma once

#include <cstdlib>
#include <thread>
#include <vector>

inline unsigned thread_count(int argc, char** argv) {
    const unsigned threads =
        argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    return threads == 0 ? 1 : threads;
}

// Runs work(k) for k in [0, threads) on that many threads; one thread's
// work runs on the calling thread, so that a build without threads (the
// WebAssembly one under node) runs the checks too.
template <class Work>
void run_on_threads(unsigned threads, Work work) {
    if (threads <= 1) {
        work(0u);
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) pool.emplace_back(work, k);
    for (auto& t : pool) t.join();
}
