// The number of threads the exhaustive programs run on: their first
// argument, or one per hardware thread.
#pragma once

#include <cstdlib>
#include <thread>

inline unsigned thread_count(int argc, char** argv) {
    const unsigned threads =
        argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    return threads == 0 ? 1 : threads;
}
