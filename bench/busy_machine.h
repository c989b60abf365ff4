// Other work on every core, for measuring how a program fares on a busy
// machine: while a BusyMachine lives, one thread per CPU this process may
// use, pinned to that CPU at normal priority, does arithmetic and scattered
// writes through a few MiB of its own memory (so it competes for the caches
// and the memory bus as well as for the core).
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace qib::bench {

class BusyMachine {
public:
    // Returns once every thread runs. Throws std::system_error when a thread
    // cannot be started.
    BusyMachine();
    ~BusyMachine();
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    int threads() const { return static_cast<int>(threads_.size()); }

private:
    void stop_all();

    std::atomic<bool> stop_{false};
    std::atomic<int> running_{0};
    std::vector<std::thread> threads_;
};

}  // namespace qib::bench
