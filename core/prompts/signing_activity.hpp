#pragma once

#include <memory>

namespace Zentravo::Kovra::Core::Prompts {

// A window that shows that signing is in progress, held by the signing service while it signs.
// Handles are shared (std::shared_ptr); Dispose closes the window and may be called more than
// once.
class ISigningActivity {
 public:
  virtual ~ISigningActivity() = default;

  // Tells the window how many of the documents have been signed so far.
  virtual void ReportProgress(int signedCount) = 0;
  virtual void Dispose() = 0;

 protected:
  ISigningActivity() = default;
  ISigningActivity(const ISigningActivity&) = default;
  ISigningActivity& operator=(const ISigningActivity&) = default;
  ISigningActivity(ISigningActivity&&) = default;
  ISigningActivity& operator=(ISigningActivity&&) = default;
};

// The activity that shows nothing. There is one instance, shared by everyone; since neither of
// its operations does anything, it can be handed out and disposed any number of times.
class NoSigningActivity final : public ISigningActivity {
 public:
  [[nodiscard]] static const std::shared_ptr<ISigningActivity>& Instance();

  void ReportProgress(int signedCount) override;
  void Dispose() override;

 private:
  NoSigningActivity() = default;
};

}  // namespace Zentravo::Kovra::Core::Prompts
