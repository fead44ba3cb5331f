// Readers-writer lock and reference counting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mem_management.h"
#include "ref_object.h"
#include "rwlock.h"

using namespace ns_Zantor;
using namespace std::chrono_literals;

TEST(CRWLockTest, ReadersHoldTogether) {
    CRWLock lock;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            CReadLockGuard guard(lock);
            int now = ++inside;
            int seen = maxInside.load();
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            // Stay inside until every reader arrived: would deadlock if readers excluded each other.
            while (maxInside.load() < 4) std::this_thread::yield();
            --inside;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxInside.load(), 4);
}

TEST(CRWLockTest, WriterWaitsForLastReader) {
    CRWLock lock;
    std::atomic<bool> writerIn{false};
    lock.lockShared();
    lock.lockShared();  // a second reader enters while the first holds it
    std::thread writer([&] {
        CWriteLockGuard guard(lock);
        writerIn = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(writerIn.load());
    lock.unlockShared();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(writerIn.load()) << "writer entered while a reader still held the lock";
    lock.unlockShared();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

// Readers first: a waiting writer does not hold back a new reader while one is inside.
TEST(CRWLockTest, NewReaderEntersWhileAWriterWaits) {
    CRWLock lock;
    lock.lockShared();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        CWriteLockGuard guard(lock);
        writerIn = true;
    });
    std::this_thread::sleep_for(50ms);  // the writer is now waiting
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        CReadLockGuard guard(lock);
        readerIn = true;
    });
    reader.join();  // would hang if the waiting writer excluded new readers
    EXPECT_TRUE(readerIn.load());
    EXPECT_FALSE(writerIn.load());
    lock.unlockShared();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

TEST(CRWLockTest, GateReleasedByAnotherThreadThanTheOneThatTookIt) {
    CRWLock lock;
    std::atomic<bool> secondIn{false};
    std::atomic<bool> releaseSecond{false};
    lock.lockShared();  // this thread takes the gate
    std::thread second([&] {
        lock.lockShared();
        secondIn = true;
        while (!releaseSecond) std::this_thread::yield();
        lock.unlockShared();  // last reader out: releases the gate this thread did not take
    });
    while (!secondIn) std::this_thread::yield();
    lock.unlockShared();
    releaseSecond = true;
    second.join();
    // The gate must be free again: an exclusive hold succeeds on this thread.
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        CWriteLockGuard guard(lock);
        writerIn = true;
    });
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

TEST(CRWLockTest, ExclusiveHolderRunsAlone) {
    CRWLock lock;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 2000; ++j) {
                CWriteLockGuard guard(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 16000);
}

// Two threads drop the last two references at once, many times over. The one that drops the
// last destroys the object with its lock: the other must be done with that lock by then. The
// fault this guards against is seen by the ThreadSanitizer build.
TEST(CRefObjectTest, ConcurrentLastReleasesLeaveTheDestroyedLockAlone) {
    struct Counted : CRefObject {};
    constexpr int kRounds = 20000;
    std::vector<Counted*> objects(kRounds);
    for (auto& p : objects) {
        p = MEM_NewObject<Counted>("LockTest", __LINE__, "test");
        p->AddRef();
    }
    std::atomic<int> round{-1};
    std::atomic<int> done{0};
    auto worker = [&] {
        for (int i = 0; i < kRounds; ++i) {
            while (round.load() < i) std::this_thread::yield();
            objects[i]->ReleaseRef();
            done.fetch_add(1);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    for (int i = 0; i < kRounds; ++i) {
        round.store(i);
        while (done.load() < 2 * (i + 1)) std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_EQ(done.load(), 2 * kRounds);
}
