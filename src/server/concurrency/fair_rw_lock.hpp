#pragma once
// A read-write lock that serves waiters strictly in arrival order: a writer
// queued behind readers is served before any reader that arrives after it,
// so a steady stream of readers cannot starve writers.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <utility>

namespace tolm_server::concurrency {

// Lets a thread learn when work it handed to another thread has first taken
// a fair lock (either side): from then on the work sees the state as it was
// when it was handed over, whatever is queued for the lock behind it.
class FirstLockSignal {
public:
    // Idempotent.
    void fire();
    // Returns once fired.
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool fired_ = false;
};

// The signal that this thread's next acquisition of a fair lock fires (and
// then forgets); null forgets the one set.
void fire_on_first_lock(FirstLockSignal* signal);

class FairRwLock {
public:
    FairRwLock() = default;
    FairRwLock(const FairRwLock&) = delete;
    FairRwLock& operator=(const FairRwLock&) = delete;

    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();
    // Number of threads waiting for either side (for tests and diagnostics).
    std::size_t waiting() const;

private:
    struct Waiter {
        bool writer = false;
        bool granted = false;
    };
    bool can_grant(const Waiter& w) const;
    void grant_waiters();
    void acquire(bool writer);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::list<Waiter*> queue_;  // waiters live on their own thread's stack
    std::size_t readers_ = 0;
    bool writer_ = false;
};

// RAII guard for the read (shared) side.
class ReadLock {
public:
    explicit ReadLock(FairRwLock& lock) : lock_(&lock) { lock_->lock_shared(); }
    ReadLock(ReadLock&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ReadLock& operator=(ReadLock&&) = delete;
    ~ReadLock() {
        if (lock_) lock_->unlock_shared();
    }

private:
    FairRwLock* lock_;
};

// RAII guard for the write (exclusive) side.
class WriteLock {
public:
    explicit WriteLock(FairRwLock& lock) : lock_(&lock) { lock_->lock(); }
    WriteLock(WriteLock&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    WriteLock& operator=(WriteLock&&) = delete;
    ~WriteLock() {
        if (lock_) lock_->unlock();
    }

private:
    FairRwLock* lock_;
};

template <typename T>
class RwLock;

// Shared access to the value behind an RwLock for the guard's lifetime.
template <typename T>
class ReadGuard {
public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    // How many times the write side has been taken so far; stable while this
    // guard is held, so it keys data derived from the value.
    std::uint64_t generation() const { return generation_; }

private:
    friend class RwLock<T>;
    ReadGuard(FairRwLock& lock, const T& value, const std::uint64_t& generation)
        : lock_(lock), value_(&value), generation_(generation) {}
    ReadLock lock_;
    const T* value_;
    std::uint64_t generation_;
};

// Exclusive access to the value behind an RwLock for the guard's lifetime.
template <typename T>
class WriteGuard {
public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    // The generation this write section starts (readers after it see it).
    std::uint64_t generation() const { return generation_; }

private:
    friend class RwLock<T>;
    WriteGuard(FairRwLock& lock, T& value, std::uint64_t& generation)
        : lock_(lock), value_(&value), generation_(++generation) {}
    WriteLock lock_;
    T* value_;
    std::uint64_t generation_;
};

// A value that is only reachable through the read or the write side of a
// fair lock.
template <typename T>
class RwLock {
public:
    template <typename... Args>
    explicit RwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

    // The generation is read only after the lock is held: the guard's
    // member initialisers run in order, the lock first.
    ReadGuard<T> read() { return ReadGuard<T>(lock_, value_, generation_); }
    WriteGuard<T> write() { return WriteGuard<T>(lock_, value_, generation_); }

private:
    FairRwLock lock_;
    T value_;
    std::uint64_t generation_ = 0;
};

}  // namespace tolm_server::concurrency
