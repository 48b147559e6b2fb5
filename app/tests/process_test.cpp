// The process's own surroundings on Linux: how many processors it may use.
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "process.h"

namespace {

// Restricts the calling thread to the given processors until destroyed.
class PinnedTo {
public:
    explicit PinnedTo(const std::vector<int>& cpus) {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &set);
        pinned_ = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~PinnedTo() { sched_setaffinity(0, sizeof before_, &before_); }
    PinnedTo(const PinnedTo&) = delete;
    PinnedTo& operator=(const PinnedTo&) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_;
    bool pinned_ = false;
};

// The processors this thread may run on now, lowest first.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(static_cast<int>(cpu));
    }
    return cpus;
}

}  // namespace

// As under taskset or a container's cpuset: the render's threads follow the
// processors the process may use, not the machine's count.
TEST(UsableProcessors, FollowTheAffinityMask) {
    const std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(usable_processor_count(), static_cast<int>(cpus.size()));
    for (std::size_t n = 1; n <= 2 && n <= cpus.size(); ++n) {
        const PinnedTo pin(std::vector<int>(cpus.begin(), cpus.begin() + static_cast<long>(n)));
        ASSERT_TRUE(pin.pinned());
        EXPECT_EQ(usable_processor_count(), static_cast<int>(n));
    }
}
