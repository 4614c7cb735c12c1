#include "core/runtime/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

namespace {

using Zentravo::Kovra::Core::Runtime::ThreadPool;

// Runs one job on the shared pool and waits until it has run; yields the thread it ran on.
std::thread::id RunAndWait(ThreadPool& pool) {
  std::binary_semaphore done(0);
  std::thread::id ranOn;
  pool.Post([&] {
    ranOn = std::this_thread::get_id();
    done.release();
  });
  done.acquire();
  return ranOn;
}

TEST(ThreadPoolTest, JobsOneAfterAnotherReuseTheSameFewThreads) {
  ThreadPool& pool = ThreadPool::Shared();
  static_cast<void>(RunAndWait(pool));
  const std::size_t startedBefore = pool.ThreadsStarted();
  std::set<std::thread::id> threads;
  for (int i = 0; i < 200; ++i) {
    threads.insert(RunAndWait(pool));
  }
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  // A job posted just as the previous one ends may find its thread not back yet and start
  // another, but never one per job.
  EXPECT_LE(pool.ThreadsStarted() - startedBefore, 4U);
}

TEST(ThreadPoolTest, AJobThatNeverEndsHoldsUpNoOther) {
  ThreadPool& pool = ThreadPool::Shared();
  constexpr int Blocked = 12;  // more than the pool keeps waiting
  auto release = std::make_shared<std::latch>(1);
  std::latch allBlocked(Blocked);
  for (int i = 0; i < Blocked; ++i) {
    pool.Post([release, &allBlocked] {
      allBlocked.count_down();
      release->wait();
    });
  }
  allBlocked.wait();
  static_cast<void>(RunAndWait(pool));
  release->count_down();
}

TEST(ThreadPoolTest, WhatAJobCapturedGoesWhenItHasRun) {
  ThreadPool& pool = ThreadPool::Shared();
  std::binary_semaphore released(0);
  {
    const std::shared_ptr<int> captured(new int(7), [&released](const int* value) {
      delete value;
      released.release();
    });
    pool.Post([captured] { EXPECT_EQ(*captured, 7); });
  }
  // Before the thread is given other work: a reader that waits for its stream to go relies on it.
  released.acquire();
}

TEST(ThreadPoolTest, AJobMayPostAnother) {
  ThreadPool& pool = ThreadPool::Shared();
  std::binary_semaphore done(0);
  std::atomic<bool> innerRan = false;
  pool.Post([&] {
    pool.Post([&] {
      innerRan = true;
      done.release();
    });
  });
  done.acquire();
  EXPECT_TRUE(innerRan);
}

}  // namespace
