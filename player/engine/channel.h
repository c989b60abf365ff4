// An unbounded first-in, first-out channel with any number of senders and
// one receiver that never waits: background threads report to the GUI
// thread through it. Sending never blocks (beyond a short lock for the
// push) and never fails.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "base/thread_annotations.h"

namespace qib {

template <typename Message>
class Channel {
public:
    void send(Message message) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        queue_.push_back(std::move(message));
    }

    // The oldest message, or nothing when none is waiting.
    std::optional<Message> try_receive() EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        Message message = std::move(queue_.front());
        queue_.pop_front();
        return message;
    }

private:
    Mutex mutex_;
    std::deque<Message> queue_ GUARDED_BY(mutex_);
};

// Both ends are handles of one channel: a sender keeps the channel alive for
// as long as it holds its handle, so a send after the receiver has gone is
// simply never read.
template <typename Message>
using ChannelHandle = std::shared_ptr<Channel<Message>>;

}  // namespace qib
