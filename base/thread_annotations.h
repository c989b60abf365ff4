// Lock rules the compiler checks. Data a lock guards is declared
// GUARDED_BY(lock); a function that expects the lock held is marked
// REQUIRES(lock), one that takes it itself EXCLUDES(lock); of two locks
// held together, the one taken second is ACQUIRED_AFTER(the first). Clang's
// -Wthread-safety (scripts/build thread-safety) then reports every read or
// write of guarded data, every call made without the lock it needs and
// every lock taken out of order; other compilers see no attributes at all.
//
// `Mutex` is std::mutex with those attributes, and `MutexLock` holds one for
// a scope. Mutex is a plain lockable, so std::condition_variable_any waits
// on it directly: `wake.wait(mutex, predicate)` with `mutex` held. Clang
// checks a lambda on its own, so a predicate that reads guarded data is
// marked REQUIRES(mutex) (the wait calls it with the mutex held).
#pragma once

#include <mutex>

#if defined(__clang__)
#define QIB_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define QIB_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) QIB_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY QIB_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) QIB_THREAD_ATTRIBUTE(guarded_by(x))
#define ACQUIRED_AFTER(...) QIB_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) QIB_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QIB_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QIB_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QIB_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))

namespace qib {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace qib
