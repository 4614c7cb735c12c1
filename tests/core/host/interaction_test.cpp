/*
 * Checks the wrapper that runs one native dialog under a time limit and a caller's stop token, and
 * turns its outcome into a value or an exception. A ScriptedDialog stands for the window: its
 * prompt returns a task that the test completes, and it records whether its cancellation callback
 * ran. Most waits run on a second thread while the test thread moves a manual clock; tests wait
 * for the pending timer before they advance it. The closing test covers the default signing
 * activity, which prompts without their own inherit.
 */
#include "core/host/interaction.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <thread>

#include "core/prompts/prompt_unavailable_exception.hpp"
#include "core/prompts/signing_activity.hpp"
#include "core/prompts/user_prompts.hpp"
#include "core/protocol/kovra_exception.hpp"
#include "core/runtime/errors.hpp"
#include "core/runtime/manual_time_provider.hpp"
#include "core/runtime/secure_buffer.hpp"
#include "core/runtime/task.hpp"

namespace {

using namespace Zentravo::Kovra::Core;
using Host::Interaction;
using Protocol::KovraException;
using Runtime::ManualTimeProvider;
using Runtime::Task;
using Runtime::TaskCompletionSource;
using Runtime::TimeSpan;
using std::chrono::milliseconds;
using std::chrono::minutes;

constexpr TimeSpan kTwoMinutes = minutes(2);
constexpr const char* kTimeoutMessage = "No answer in the native window within the time limit.";

// A dialog driven by the test: it answers, fails or stays open as told. Like a real one it
// registers a callback on its token that ends it; by default that completes it as canceled.
template <typename T>
class ScriptedDialog {
 public:
  // With endsWhenCanceled false the callback runs but the task stays pending, like a window that
  // ignores the request to close.
  explicit ScriptedDialog(bool endsWhenCanceled = true) : endsWhenCanceled_(endsWhenCanceled) {}

  // The returned function captures this, so the dialog must outlive both the call and the task.
  // The token is stored before the callback is registered, because a token that is already stopped
  // runs the callback at once, inside emplace.
  std::function<Task<T>(std::stop_token)> Prompt() {
    return [this](std::stop_token token) {
      ++calls_;
      token_ = token;
      onCancel_.emplace(token, std::function<void()>([this] {
                          if (beforeEnding_) {
                            beforeEnding_();
                          }
                          if (endsWhenCanceled_) {
                            source_.TrySetCanceled();
                          }
                          // Set last, so true means the callback has finished, not merely begun.
                          // It is atomic because the callback may run on another thread than the
                          // one that reads it.
                          callbackRan_ = true;
                        }));
      return source_.GetTask();
    };
  }

  TaskCompletionSource<T>& Source() { return source_; }
  [[nodiscard]] int Calls() const { return calls_; }
  [[nodiscard]] bool TokenCanceled() const { return token_.stop_requested(); }
  [[nodiscard]] bool CallbackRan() const { return callbackRan_; }
  void BeforeEnding(std::function<void()> action) { beforeEnding_ = std::move(action); }

 private:
  bool endsWhenCanceled_;
  TaskCompletionSource<T> source_;
  std::stop_token token_;
  std::function<void()> beforeEnding_;
  std::atomic<bool> callbackRan_ = false;
  std::atomic<int> calls_ = 0;
  // Declared last and so destroyed first. Destroying a stop_callback waits for a callback running
  // on another thread, so the members the callback uses are still there while it runs.
  std::optional<std::stop_callback<std::function<void()>>> onCancel_;
};

class InteractionTest : public testing::Test {
 protected:
  // Blocks the calling thread until the dialog has an outcome. Use it directly when that outcome
  // needs no help from the test, such as a completed task or a zero time-out; otherwise use Start.
  template <typename T>
  T Run(ScriptedDialog<T>& dialog, TimeSpan timeout = kTwoMinutes, std::stop_token cancellation = {}) {
    return Interaction::RunAsync<T>(dialog.Prompt(), timeout, time_, std::move(cancellation));
  }

  // Runs the wait on its own thread, so that the test can move time or answer meanwhile.
  template <typename T>
  std::future<T> Start(ScriptedDialog<T>& dialog, TimeSpan timeout = kTwoMinutes, std::stop_token cancellation = {}) {
    // The dialog is captured by reference, while the time-out and token are copied. A future from
    // std::async waits for its thread when destroyed, so one declared after the dialog cannot
    // leave the thread using a dead object.
    return std::async(std::launch::async,
                      [this, &dialog, timeout, cancellation] { return Run(dialog, timeout, cancellation); });
  }

  const std::shared_ptr<ManualTimeProvider> time_ = std::make_shared<ManualTimeProvider>();
};

// Runs the action and returns the KovraException it throws.
template <typename Action>
KovraException CatchKovra(Action&& action) {
  // Exceptions of other types pass through and fail the test by themselves. If nothing is thrown,
  // the failure is recorded and a placeholder returned, so the caller's checks still have an
  // object to look at.
  try {
    action();
  } catch (const KovraException& e) {
    return e;
  }
  ADD_FAILURE() << "no KovraException";
  return KovraException("none", "none");
}

void ExpectUserTimeout(const KovraException& error) {
  EXPECT_EQ(error.Code(), Protocol::ErrorCodes::UserTimeout);
  EXPECT_EQ(error.Message(), kTimeoutMessage);
  EXPECT_EQ(error.Inner(), nullptr);
}

void ExpectNativeUnavailable(const KovraException& error, const std::string& message) {
  EXPECT_EQ(error.Code(), Protocol::ErrorCodes::NativeUnavailable);
  EXPECT_EQ(error.Message(), message);
  // Has to be an ASSERT: rethrowing a null exception pointer is undefined, and the macro leaves
  // the function before that happens.
  ASSERT_NE(error.Inner(), nullptr);
  EXPECT_THROW(std::rethrow_exception(error.Inner()), Prompts::PromptUnavailableException);
}

TEST_F(InteractionTest, AnAnswerBeforeTheTimeOutIsReturnedAndTheDialogLeftAlone) {
  ScriptedDialog<bool> dialog;
  auto answer = Start(dialog);
  time_->WaitForPendingTimers(1);
  // One millisecond short of the limit, so the timer is still pending when the answer arrives and
  // must be removed by the call itself.
  time_->Advance(kTwoMinutes - milliseconds(1));
  dialog.Source().TrySetResult(true);
  EXPECT_TRUE(answer.get());
  EXPECT_FALSE(dialog.TokenCanceled());
  EXPECT_EQ(time_->PendingTimerCount(), 0U);  // the timer went with the call
}

TEST_F(InteractionTest, AnAlreadyCompletedDialogWinsOverZeroTimeOutAndCancelledToken) {
  std::stop_source cancelled;
  cancelled.request_stop();
  // Zero would expire at once and minus one millisecond means no limit. With the token stopped as
  // well, the finished answer still has to win in all three cases.
  for (const TimeSpan timeout : {TimeSpan::zero(), kTwoMinutes, TimeSpan(milliseconds(-1))}) {
    const auto answered = [](std::stop_token) { return Task<std::optional<std::string>>::FromResult("/home/u/a.p12"); };
    EXPECT_EQ(Interaction::RunAsync<std::optional<std::string>>(answered, timeout, time_, cancelled.get_token()),
              "/home/u/a.p12");
  }
}

TEST_F(InteractionTest, NoAnswerWithinTheTimeOutCancelsTheDialogBeforeReportingTheTimeOut) {
  // The dialog does not complete when cancelled: the wrapper must not wait for it, only for
  // the callback that ends it.
  ScriptedDialog<bool> dialog(/*endsWhenCanceled=*/false);
  // The flag is copied in the worker's catch block, at the moment the wait gives up. Reading it
  // after outcome.get() could hide a callback that finished slightly too late.
  std::atomic<bool> callbackRanAtReturn = false;
  auto outcome = std::async(std::launch::async, [&] {
    try {
      static_cast<void>(Run(dialog));
    } catch (...) {
      callbackRanAtReturn = dialog.CallbackRan();
      throw;
    }
  });
  time_->WaitForPendingTimers(1);
  time_->Advance(kTwoMinutes - milliseconds(1));
  EXPECT_FALSE(dialog.TokenCanceled());
  // The limit is inclusive: the timer fires when exactly two minutes have passed.
  time_->Advance(milliseconds(1));
  ExpectUserTimeout(CatchKovra([&] { outcome.get(); }));
  EXPECT_TRUE(callbackRanAtReturn);
  EXPECT_TRUE(dialog.TokenCanceled());

  // A failure that comes after the cancellation leaves no trace.
  EXPECT_TRUE(dialog.Source().TrySetException(std::make_exception_ptr(Runtime::IOException("zenity died"))));
}

TEST_F(InteractionTest, CallerCancellationCancelsTheDialogAndWaitsForItsCallback) {
  ScriptedDialog<bool> dialog;
  // The two semaphores hold the callback half way: entered tells that it has begun, and proceed
  // lets it finish.
  std::binary_semaphore entered(0);
  std::binary_semaphore proceed(0);
  dialog.BeforeEnding([&] {
    entered.release();
    proceed.acquire();
  });
  std::stop_source caller;
  std::atomic<bool> callbackRanAtReturn = false;
  auto outcome = std::async(std::launch::async, [&] {
    try {
      static_cast<void>(Run(dialog, kTwoMinutes, caller.get_token()));
    } catch (...) {
      callbackRanAtReturn = dialog.CallbackRan();
      throw;
    }
  });
  // The pending timer shows that the wait is under way, so the stop request reaches a dialog that
  // has already registered its callback.
  time_->WaitForPendingTimers(1);
  // Cancelled from a third thread, which then runs the dialog's callback.
  std::jthread canceller([&caller] { caller.request_stop(); });
  entered.acquire();
  // The callback is still held here, so a finished outcome would mean that the wait returned
  // without it.
  EXPECT_NE(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  proceed.release();
  EXPECT_THROW(outcome.get(), Runtime::OperationCanceledException);
  EXPECT_TRUE(callbackRanAtReturn);
  EXPECT_TRUE(dialog.TokenCanceled());
}

TEST_F(InteractionTest, PromptUnavailableAtOnceOrLaterBecomesNativeUnavailable) {
  const auto throwing = [](std::stop_token) -> Task<bool> {
    throw Prompts::PromptUnavailableException("Nenhuma janela disponível.");
  };
  // Here the prompt throws before there is a task to wait for; further down the task itself fails
  // while the wait is running. Both must give the same error, with the original exception kept as
  // its inner one.
  ExpectNativeUnavailable(CatchKovra([&] { Interaction::RunAsync<bool>(throwing, kTwoMinutes, time_, {}); }),
                          "Nenhuma janela disponível.");
  EXPECT_EQ(time_->PendingTimerCount(), 0U);

  ScriptedDialog<bool> dialog;
  auto outcome = Start(dialog);
  time_->WaitForPendingTimers(1);
  dialog.Source().TrySetException(std::make_exception_ptr(Prompts::PromptUnavailableException("No display.")));
  ExpectNativeUnavailable(CatchKovra([&] { outcome.get(); }), "No display.");
  EXPECT_FALSE(dialog.TokenCanceled());
}

TEST_F(InteractionTest, TheDialogsOwnFailuresAreMappedOrPassedOn) {
  {
    // The task fails before Run starts, so neither a second thread nor the clock is needed. The
    // dialog's own time-out is reported like an expired limit although no time has passed.
    ScriptedDialog<bool> dialog;
    dialog.Source().TrySetException(std::make_exception_ptr(Runtime::TimeoutException("zenity gave up")));
    ExpectUserTimeout(CatchKovra([&] { Run(dialog); }));
  }
  {
    ScriptedDialog<bool> dialog;
    // Failures without a mapping keep their type and message, so the caller can tell a broken pipe
    // from a window that cannot be shown.
    dialog.Source().TrySetException(std::make_exception_ptr(Runtime::IOException("pipe broke")));
    try {
      Run(dialog);
      ADD_FAILURE() << "no failure";
    } catch (const Runtime::IOException& e) {
      EXPECT_EQ(e.Message(), "pipe broke");
    }
  }
  {
    ScriptedDialog<bool> dialog;
    dialog.Source().TrySetCanceled();
    EXPECT_THROW(Run(dialog), Runtime::OperationCanceledException);
  }
}

TEST_F(InteractionTest, ZeroTimeOutWithAPendingDialogTimesOutAtOnceAndCancelsIt) {
  // A TimeSpan counts 10'000 units to the millisecond, so 9'999 is cut to 0. The clock stands
  // still throughout, so the expiry cannot depend on a timer firing.
  for (const TimeSpan timeout : {TimeSpan::zero(), TimeSpan(9'999)}) {  // 0.9999 ms counts as 0
    ScriptedDialog<bool> dialog(/*endsWhenCanceled=*/false);
    ExpectUserTimeout(CatchKovra([&] { Run(dialog, timeout); }));
    EXPECT_TRUE(dialog.CallbackRan());
  }
}

// When both causes hold at once, the cancellation decides the exception, and the dialog is still
// told to end.
TEST_F(InteractionTest, AnAlreadyCancelledCallerComesBeforeAZeroTimeOut) {
  ScriptedDialog<bool> dialog(/*endsWhenCanceled=*/false);
  std::stop_source caller;
  caller.request_stop();
  EXPECT_THROW(Run(dialog, TimeSpan::zero(), caller.get_token()), Runtime::OperationCanceledException);
  EXPECT_TRUE(dialog.CallbackRan());
}

TEST_F(InteractionTest, FractionsOfAMillisecondAreDropped) {
  ScriptedDialog<bool> dialog;
  // 20'000 + 9'999 units are 2.9999 ms, which is cut to 2 ms. Advancing by 2 ms is therefore
  // enough; rounding up would leave the wait hanging.
  auto outcome = Start(dialog, milliseconds(2) + TimeSpan(9'999));
  time_->WaitForPendingTimers(1);
  time_->Advance(milliseconds(2));
  ExpectUserTimeout(CatchKovra([&] { outcome.get(); }));
}

TEST_F(InteractionTest, MinusOneMillisecondWaitsWithoutTimer) {
  // -1.5 ms is -1 ms once the fraction is dropped.
  for (const TimeSpan timeout : {TimeSpan(milliseconds(-1)), TimeSpan(-15'000)}) {
    ScriptedDialog<std::optional<Runtime::SecureBuffer>> password;
    // No timer is created, so waiting for a pending one would never end. The answer may arrive
    // before or after the wait begins, and either order gives the same result.
    auto outcome = Start(password, timeout);
    password.Source().TrySetResult(Runtime::SecureBuffer(std::string_view("s3cret")));
    const auto answer = outcome.get();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->View(), "s3cret");
    EXPECT_EQ(time_->PendingTimerCount(), 0U);
  }
}

TEST_F(InteractionTest, AnOutOfRangeTimeOutCancelsTheStartedDialog) {
  for (const TimeSpan timeout :
       {TimeSpan(milliseconds(-2)), TimeSpan(-20'001), TimeSpan(milliseconds(4'294'967'295)), TimeSpan::min()}) {
    // The values lie just outside the range: -20'001 units are cut to -2 ms, and 4'294'967'295 ms
    // is one above the largest accepted value, which is tried below. The count of one call shows
    // that the range is checked after the dialog has started, so the refusal must also cancel it.
    ScriptedDialog<bool> dialog(/*endsWhenCanceled=*/false);
    EXPECT_THROW(Run(dialog, timeout), Runtime::ArgumentOutOfRangeException);
    EXPECT_EQ(dialog.Calls(), 1);
    EXPECT_TRUE(dialog.CallbackRan());
  }
  ScriptedDialog<bool> longest;
  auto outcome = Start(longest, milliseconds(4'294'967'294));
  time_->WaitForPendingTimers(1);
  longest.Source().TrySetResult(false);
  EXPECT_FALSE(outcome.get());
}

TEST_F(InteractionTest, ArgumentsAreCheckedBeforeTheDialogStarts) {
  ScriptedDialog<bool> dialog;
  try {
    // Both arguments are null, and the prompt is the one reported, which fixes the order of the
    // two checks.
    Interaction::RunAsync<bool>(nullptr, kTwoMinutes, nullptr, {});
    ADD_FAILURE() << "no failure";
  } catch (const Runtime::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "prompt");
  }
  try {
    Interaction::RunAsync<bool>(dialog.Prompt(), kTwoMinutes, nullptr, {});
    ADD_FAILURE() << "no failure";
  } catch (const Runtime::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "timeProvider");
  }
  EXPECT_EQ(dialog.Calls(), 0);
}

TEST_F(InteractionTest, OtherStartErrorsArePassedOnUnchanged) {
  // The same type as the wrapper's own argument errors, but with another parameter name, which
  // shows that the prompt's exception arrives untouched.
  const auto failing = [](std::stop_token) -> Task<bool> { throw Runtime::ArgumentNullException("request"); };
  try {
    Interaction::RunAsync<bool>(failing, kTwoMinutes, time_, {});
    ADD_FAILURE() << "no failure";
  } catch (const Runtime::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "request");
  }
}

// Implements the three dialogs and leaves BeginSigningActivity to the interface, so the test below
// gets the inherited default.
class PromptsWithoutActivity final : public Prompts::IUserPrompts {
 public:
  Task<bool> ConfirmSignAsync(const Prompts::SignConfirmationRequest&, std::stop_token) override {
    return Task<bool>::FromResult(true);
  }
  Task<std::optional<std::string>> PickCertificateFileAsync(std::optional<std::string>, std::stop_token) override {
    return Task<std::optional<std::string>>::FromResult(std::nullopt);
  }
  Task<std::optional<Runtime::SecureBuffer>> AskPasswordAsync(const Prompts::PasswordRequest&,
                                                              std::stop_token) override {
    return Task<std::optional<Runtime::SecureBuffer>>::FromResult(std::nullopt);
  }
};

TEST(SigningActivityTest, TheDefaultIsTheSharedDoNothingActivity) {
  PromptsWithoutActivity prompts;
  Prompts::SigningActivityPtr activity =
      prompts.BeginSigningActivity(Prompts::SigningActivityRequest("https://a.example", 2, "en"));
  EXPECT_EQ(activity, Prompts::NoSigningActivity::Instance());
  activity->ReportProgress(1);
  // Closing its handles, any number of times, leaves the one instance as it was.
  const Prompts::ISigningActivity* const shared = activity.get();
  activity.reset();
  Prompts::NoSigningActivity::Instance().reset();
  activity = prompts.BeginSigningActivity(Prompts::SigningActivityRequest("https://b.example", 1, std::nullopt));
  // Compared by address with the pointer taken before the handles were reset: a later request gets
  // the same object, not a new one.
  EXPECT_EQ(activity.get(), shared);
  activity->ReportProgress(2);
}

}  // namespace
