/*
 * Keeps every CPU this process may use busy: the constructor starts one pinned thread per allowed
 * CPU, each looping on xorshift arithmetic and scattered writes into 4 MiB of its own until the
 * shared stop flag is set, and waits until all have counted themselves in running_; stop_all sets
 * the flag and joins them.
 */
#include "bench/busy_machine.h"

#include <pthread.h>
#include <sched.h>

#include <cstdint>

namespace qib::bench {

namespace {

std::atomic<double> g_sink{0};  // keeps the work from being optimised away

void keep_busy(const std::atomic<bool>& stop, std::atomic<int>& running, std::uint64_t seed) {
    std::vector<std::uint64_t> memory(std::size_t{1} << 19);  // 4 MiB
    // The size is a power of two, so x & mask is always an in-range index.
    const std::uint64_t mask = memory.size() - 1;
    // Or-ing in 1 keeps the xorshift state from being zero, where it would stay zero.
    std::uint64_t x = seed | 1;
    double acc = 1.0;
    running.fetch_add(1);
    while (!stop.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 4096; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memory[x & mask] += x;
            acc = acc * 1.0000001 + 1e-9;
        }
    }
    g_sink.store(acc + static_cast<double>(memory[x & mask]));
}

}  // namespace

BusyMachine::BusyMachine() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    try {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            threads_.emplace_back(keep_busy, std::cref(stop_), std::ref(running_),
                                  0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(cpu + 1));
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(threads_.back().native_handle(), sizeof one, &one);
        }
    } catch (...) {
        // The constructor's throw skips the destructor, and destroying a joinable std::thread
        // terminates the program, so the threads already started are stopped and joined here
        // first.
        stop_all();
        throw;
    }
    while (running_.load() < threads()) std::this_thread::yield();
}

BusyMachine::~BusyMachine() { stop_all(); }

void BusyMachine::stop_all() {
    stop_.store(true);
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

}  // namespace qib::bench
