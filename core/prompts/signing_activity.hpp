#pragma once

#include <memory>

namespace Zentravo::Kovra::Core::Prompts {

// A window that shows that signing is in progress, held by the signing service while it signs.
// An implementation closes its window in its destructor.
class ISigningActivity {
 public:
  virtual ~ISigningActivity() = default;

  // Tells the window how many of the documents have been signed so far.
  virtual void ReportProgress(int signedCount) = 0;

 protected:
  ISigningActivity() = default;
  ISigningActivity(const ISigningActivity&) = default;
  ISigningActivity& operator=(const ISigningActivity&) = default;
  ISigningActivity(ISigningActivity&&) = default;
  ISigningActivity& operator=(ISigningActivity&&) = default;
};

// Destroys the activity of a handle that goes, and so closes its window; the shared
// NoSigningActivity is only lent, and stays.
struct SigningActivityDeleter {
  SigningActivityDeleter() noexcept = default;
  // So that a std::make_unique of an implementation becomes a handle.
  template <typename Activity>
  SigningActivityDeleter(std::default_delete<Activity> /*owner*/) noexcept {}

  void operator()(ISigningActivity* activity) const noexcept;
};

using SigningActivityPtr = std::unique_ptr<ISigningActivity, SigningActivityDeleter>;

// The activity that shows nothing. There is one instance, shared by everyone; since neither
// reporting to it nor closing it does anything, it can be handed out and closed any number
// of times.
class NoSigningActivity final : public ISigningActivity {
 public:
  // A handle to the one instance.
  [[nodiscard]] static SigningActivityPtr Instance() noexcept;

  void ReportProgress(int signedCount) override;

 private:
  friend struct SigningActivityDeleter;
  NoSigningActivity() = default;

  [[nodiscard]] static NoSigningActivity& Shared() noexcept;
};

}  // namespace Zentravo::Kovra::Core::Prompts
