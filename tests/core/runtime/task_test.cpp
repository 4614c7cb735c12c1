/*
 * Checks a task and the source that completes it. A TaskCompletionSource hands out a Task and
 * settles it once, with a result, an exception or a cancellation; Get, Wait and OnCompleted
 * observe that one outcome. Copies of a source or task share the same state, which lets the tests
 * complete on one thread and watch from another. Run and the From functions make tasks without a
 * source. The last test races completions, a wait and continuations to show that they agree.
 */
#include "core/runtime/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/errors.hpp"

namespace {

using namespace Zentravo::Kovra::Core::Runtime;

TEST(TaskTest, TheFirstCompletionWins) {
  TaskCompletionSource<std::string> source;
  const Task<std::string> task = source.GetTask();
  EXPECT_EQ(task.Status(), TaskStatus::Pending);
  EXPECT_FALSE(task.IsCompleted());

  EXPECT_TRUE(source.TrySetResult("yes"));
  // Once settled, a further attempt of whatever kind returns false and leaves the result as it
  // was.
  EXPECT_FALSE(source.TrySetResult("no"));
  EXPECT_FALSE(source.TrySetCanceled());
  EXPECT_FALSE(source.TrySetException(std::make_exception_ptr(IOException("late"))));

  EXPECT_TRUE(task.IsCompletedSuccessfully());
  EXPECT_EQ(task.Exception(), nullptr);
  EXPECT_EQ(task.Get(), "yes");
  EXPECT_EQ(task.Get(), "yes");
}

TEST(TaskTest, FailuresAreRethrownAndCancellationIsItsOwnState) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    TaskStatus status;
  };
  const Case cases[] = {
      {"io", std::make_exception_ptr(IOException("broken")), TaskStatus::Faulted},
      {"timeout", std::make_exception_ptr(TimeoutException("late")), TaskStatus::Faulted},
      {"cancel", std::make_exception_ptr(OperationCanceledException("stop")), TaskStatus::Canceled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exception's type picks the state: an OperationCanceledException gives Canceled, while
    // the other two give Faulted.
    const auto task = Task<int>::FromException(c.error);
    EXPECT_EQ(task.Status(), c.status);
    EXPECT_EQ(task.Exception(), c.error);
    try {
      static_cast<void>(task.Get());
      ADD_FAILURE() << "Get did not throw";
    } catch (const Exception& e) {
      // Comparing the pointers shows that Get throws the stored exception itself, not a new one
      // with the same text.
      EXPECT_EQ(std::current_exception(), c.error);
    }
  }

  TaskCompletionSource<int> canceled;
  EXPECT_TRUE(canceled.TrySetCanceled());
  EXPECT_TRUE(canceled.GetTask().IsCanceled());
  EXPECT_THROW(static_cast<void>(canceled.GetTask().Get()), OperationCanceledException);

  TaskCompletionSource<int> empty;
  EXPECT_THROW(empty.TrySetException(nullptr), ArgumentNullException);
  // The refused null did not use up the source, so the task is still open.
  EXPECT_FALSE(empty.GetTask().IsCompleted());
}

TEST(TaskTest, VoidTasks) {
  EXPECT_TRUE(Task<void>::FromResult().IsCompletedSuccessfully());
  Task<void>::FromResult().Get();

  TaskCompletionSource<void> source;
  EXPECT_TRUE(source.TrySetResult());
  EXPECT_FALSE(source.TrySetResult());
  source.GetTask().Get();

  const auto failed = Task<void>::Run([] { throw IOException("broken"); });
  EXPECT_THROW(failed.Get(), IOException);
}

TEST(TaskTest, AMoveOnlyResultIsTakenOnce) {
  const auto task = Task<std::unique_ptr<int>>::FromResult(std::make_unique<int>(42));
  // Get on a result that cannot be copied moves it out, even through a const task, so a second Get
  // has nothing to hand over and throws. A copyable string can be read again and again.
  const std::unique_ptr<int> value = task.Get();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 42);
  EXPECT_THROW(static_cast<void>(task.Get()), InvalidOperationException);
}

TEST(TaskTest, RunUsesAnotherThreadAndCapturesTheOutcome) {
  const auto caller = std::this_thread::get_id();
  const auto value = Task<std::thread::id>::Run([] { return std::this_thread::get_id(); });
  EXPECT_NE(value.Get(), caller);

  const auto failed = Task<int>::Run([]() -> int { throw FormatException("bad"); });
  EXPECT_THROW(static_cast<void>(failed.Get()), FormatException);
  EXPECT_TRUE(failed.IsFaulted());

  const auto canceled = Task<int>::Run([]() -> int { throw OperationCanceledException("stop"); });
  // Wait returns normally for a cancelled task, where Get would throw, so the state can be checked
  // afterwards.
  canceled.Wait();
  EXPECT_TRUE(canceled.IsCanceled());
}

TEST(TaskTest, WaitReportsCompletionEvenWhenTheTokenIsStopped) {
  std::stop_source stop;
  stop.request_stop();
  // Completion is looked at before the token: a finished task reports true even if the token is
  // already stopped. The pending one below gives up and reports false.
  EXPECT_TRUE(Task<int>::FromResult(1).Wait(stop.get_token()));
  EXPECT_FALSE(TaskCompletionSource<int>().GetTask().Wait(stop.get_token()));
}

TEST(TaskTest, WaitEndsWithWhicheverComesFirst) {
  {
    TaskCompletionSource<int> source;
    std::stop_source never;
    // The thread gets its own copy of the source, which settles the same task. It is mutable
    // because captured copies are otherwise const.
    std::jthread completer([source]() mutable { source.TrySetResult(5); });
    EXPECT_TRUE(source.GetTask().Wait(never.get_token()));
    EXPECT_EQ(source.GetTask().Get(), 5);
  }
  {
    TaskCompletionSource<int> source;
    std::stop_source stop;
    std::jthread stopper([&stop] { stop.request_stop(); });
    EXPECT_FALSE(source.GetTask().Wait(stop.get_token()));
    // Giving up a wait ends just that wait; the task itself is not cancelled by it.
    EXPECT_FALSE(source.GetTask().IsCompleted());
  }
}

TEST(TaskTest, ContinuationsRunOnTheCompletingThreadOrAtOnceAndNeverUnderTheLock) {
  TaskCompletionSource<int> source;
  const Task<int> task = source.GetTask();
  std::vector<std::string> log;
  std::thread::id ranOn;

  task.OnCompleted([&](const Task<int>& completed) {
    ranOn = std::this_thread::get_id();
    // Reading the task and adding a continuation from inside one would deadlock under the lock.
    log.push_back("first " + std::to_string(completed.Get()));
    // The task is already complete at this point, so the nested continuation runs at once, inside
    // the first. That is why the log has it before "second", which was registered earlier.
    completed.OnCompleted([&log](const Task<int>&) { log.emplace_back("nested"); });
  });
  task.OnCompleted([&log](const Task<int>& completed) { log.push_back(completed.IsCompleted() ? "second" : "?"); });
  EXPECT_TRUE(log.empty());

  std::jthread completer([source]() mutable { source.TrySetResult(3); });
  // The id must be read before join, after which the thread object no longer has one.
  const auto completerId = completer.get_id();
  // Joining first makes the completer's writes to log and ranOn visible here without a lock.
  completer.join();
  EXPECT_EQ(ranOn, completerId);
  EXPECT_EQ(log, (std::vector<std::string>{"first 3", "nested", "second"}));

  task.OnCompleted([&](const Task<int>&) { ranOn = std::this_thread::get_id(); });
  // On a finished task the continuation has already run, on the calling thread, when OnCompleted
  // returns.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(task.OnCompleted(nullptr), ArgumentNullException);
}

TEST(TaskTest, AContinuationMayDropTheLastHandlesOfTheTask) {
  auto source = std::make_unique<TaskCompletionSource<std::string>>();
  auto task = std::make_unique<Task<std::string>>(source->GetTask());
  std::string seen;
  task->OnCompleted([&](const Task<std::string>& completed) {
    task.reset();
    // Read after the reset on purpose: the argument must stay usable once the handle that
    // registered the continuation is gone.
    seen = completed.Get();
  });
  // Completing through a copy, as a producer thread would; the continuation drops every other handle.
  TaskCompletionSource<std::string> producer = *source;
  source.reset();
  producer.TrySetResult("done");
  EXPECT_EQ(seen, "done");
  EXPECT_EQ(task, nullptr);
}

TEST(TaskTest, AnAbandonedTaskFinishesOnItsOwn) {
  // Shared, not local, because the thread that runs the task may still be inside a semaphore call
  // when the test returns.
  auto release = std::make_shared<std::binary_semaphore>(0);
  auto finished = std::make_shared<std::binary_semaphore>(0);
  {
    const auto task = Task<std::string>::Run([release] {
      release->acquire();
      return std::string(1000, 'x');
    });
    // The only named handle ends with this block, before the work is let go. The continuation must
    // still run, and with a result.
    task.OnCompleted([finished](const Task<std::string>& completed) {
      if (completed.IsCompletedSuccessfully()) {
        finished->release();
      }
    });
  }
  release->release();
  finished->acquire();
}

TEST(TaskTest, RacingCompletionsWaitsAndContinuationsAgree) {
  // Repeated because a single round would show just one of the many possible interleavings.
  for (int round = 0; round < 300; ++round) {
    TaskCompletionSource<int> source;
    const Task<int> task = source.GetTask();
    std::atomic<int> wins = 0;
    std::atomic<int> continuationRuns = 0;
    std::stop_source stop;
    // Needs no atomic, as it is read after the end of the inner block has joined the waiter.
    bool waited = false;
    {
      std::jthread resulter([source, &wins]() mutable { wins += source.TrySetResult(1) ? 1 : 0; });
      std::jthread canceller([source, &wins]() mutable { wins += source.TrySetCanceled() ? 1 : 0; });
      std::jthread failer([source, &wins]() mutable {
        wins += source.TrySetException(std::make_exception_ptr(IOException("x"))) ? 1 : 0;
      });
      std::jthread waiter([&] { waited = task.Wait(stop.get_token()); });
      std::jthread adder([&] {
        for (int i = 0; i < 5; ++i) {
          // Some of these are registered before completion and some after it, depending on the
          // race; either way they must run once each, five in total.
          task.OnCompleted([&continuationRuns](const Task<int>&) { ++continuationRuns; });
        }
      });
      std::jthread stopper([&stop] { stop.request_stop(); });
    }
    ASSERT_EQ(wins, 1);
    ASSERT_EQ(continuationRuns, 5);
    ASSERT_TRUE(task.IsCompleted());
    // A wait may report false just because of the token. It says nothing about the task, which is
    // complete by now.
    if (!waited) {
      ASSERT_TRUE(stop.stop_requested());
    }
    // Any of the three threads may have won, so Get has to match whichever state is found.
    switch (task.Status()) {
      case TaskStatus::Succeeded:
        ASSERT_EQ(task.Get(), 1);
        break;
      case TaskStatus::Canceled:
        ASSERT_THROW(static_cast<void>(task.Get()), OperationCanceledException);
        break;
      case TaskStatus::Faulted:
        ASSERT_THROW(static_cast<void>(task.Get()), IOException);
        break;
      case TaskStatus::Pending:
        FAIL();
    }
  }
}

}  // namespace
