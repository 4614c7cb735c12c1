#include "core/prompts/signing_activity.hpp"

namespace Zentravo::Kovra::Core::Prompts {

void SigningActivityDeleter::operator()(ISigningActivity* activity) const noexcept {
  if (activity != &NoSigningActivity::Shared()) {
    delete activity;
  }
}

NoSigningActivity& NoSigningActivity::Shared() noexcept {
  // Never destroyed: a request abandoned at the end may still be signing while the process exits.
  static NoSigningActivity* const instance = new NoSigningActivity();
  return *instance;
}

SigningActivityPtr NoSigningActivity::Instance() noexcept { return SigningActivityPtr(&Shared()); }

void NoSigningActivity::ReportProgress(int /*signedCount*/) {}

}  // namespace Zentravo::Kovra::Core::Prompts
