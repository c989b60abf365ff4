// The player's background threads (loaders, scans, memory release), each
// owned by the object that starts it: a std::jthread whose stop token tells
// the work to end early, joined when its owner lets go of it. The player
// cannot run without them, so a thread that cannot be started ends the
// process with a diagnostic and status 101.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace qib {

[[noreturn]] void end_for_unstartable_thread(const char* what, const std::system_error& error);

// Starts `function(stop_token, args...)` on a new thread.
template <typename Function, typename... Args>
std::jthread start_background_thread(const char* what, Function&& function, Args&&... args) {
    try {
        return std::jthread(std::forward<Function>(function), std::forward<Args>(args)...);
    } catch (const std::system_error& error) {
        end_for_unstartable_thread(what, error);
    }
}

// The threads one owner starts, one per piece of work. Each says when its
// work has ended, so the owner can join it without waiting. Destroying the
// set asks every thread to stop and joins it. One thread uses the set.
class BackgroundThreads {
public:
    // Starts `function(stop_token, args...)` on a new thread.
    template <typename Function, typename... Args>
    void start(const char* what, Function function, Args... args) {
        Thread& thread = threads_.emplace_back();
        thread.thread = start_background_thread(
            what,
            [ended = thread.ended, function = std::move(function)](std::stop_token stop, Args... moved) {
                function(stop, std::move(moved)...);
                ended->store(true, std::memory_order_release);
            },
            std::move(args)...);
    }
    // Joins the threads whose work has ended: none keeps the caller waiting.
    void join_ended() {
        threads_.remove_if([](const Thread& thread) { return thread.ended->load(std::memory_order_acquire); });
    }
    // Asks every thread to stop.
    void request_stop() {
        for (Thread& thread : threads_) thread.thread.request_stop();
    }
    // Waits for every thread, without asking any to stop.
    void join_all() {
        for (Thread& thread : threads_) thread.thread.join();
        threads_.clear();
    }

private:
    struct Thread {
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };
    std::list<Thread> threads_;
};

}  // namespace qib
