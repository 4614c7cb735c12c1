/*
 * Supplies the do-nothing activity, for callers that need an ISigningActivity but have no window.
 */
#include "core/prompts/signing_activity.hpp"

namespace Zentravo::Kovra::Core::Prompts {

const std::shared_ptr<ISigningActivity>& NoSigningActivity::Instance() {
  // Uses new because std::make_shared cannot reach the private constructor.
  static const std::shared_ptr<ISigningActivity> instance(new NoSigningActivity());
  return instance;
}

void NoSigningActivity::ReportProgress(int /*signedCount*/) {}

void NoSigningActivity::Dispose() {}

}  // namespace Zentravo::Kovra::Core::Prompts
