/*
 * Holds a finished child's output and makes sure its own storage is overwritten before it is
 * released or reused. The constructor, both assignments and the destructor all go through
 * WipeText. The defaulted move constructor needs no wiping step, because the source still cleanses
 * its whole storage when it is destroyed.
 */
#include "app/platform/process_result.hpp"

#include <openssl/crypto.h>

#include <utility>

namespace Zentravo::Kovra::Platform::Unix {

namespace {

// Overwrites every byte the text's storage holds, not only its current length: a short
// text lives in the string object itself, and a move leaves its bytes behind there.
void WipeText(std::string& text) noexcept {
  // Growing to exactly the capacity never reallocates, so the bytes cleansed next are the ones
  // that held the text.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace

ProcessResult::ProcessResult(std::int32_t exitCode, std::string standardOutput, std::string standardError)
    : exitCode_(exitCode), standardOutput_(std::move(standardOutput)), standardError_(std::move(standardError)) {
  // These parameters are plain strings that no destructor of ours would wipe.
  WipeText(standardOutput);
  WipeText(standardError);
}

ProcessResult& ProcessResult::operator=(const ProcessResult& other) {
  if (this != &other) {
    // Must come before the assignments, which may free the old buffer, and after the self-check,
    // or the text would be lost.
    Wipe();
    exitCode_ = other.exitCode_;
    standardOutput_ = other.standardOutput_;
    standardError_ = other.standardError_;
  }
  return *this;
}

ProcessResult& ProcessResult::operator=(ProcessResult&& other) noexcept {
  if (this != &other) {
    Wipe();
    exitCode_ = other.exitCode_;
    standardOutput_ = std::move(other.standardOutput_);
    standardError_ = std::move(other.standardError_);
  }
  return *this;
}

ProcessResult::~ProcessResult() { Wipe(); }

void ProcessResult::Wipe() noexcept {
  WipeText(standardOutput_);
  WipeText(standardError_);
}

std::string ProcessResult::ToString() const {
  return "ProcessResult { ExitCode = " + std::to_string(exitCode_) + ", StandardOutput = " + standardOutput_ +
         ", StandardError = " + standardError_ + " }";
}

}  // namespace Zentravo::Kovra::Platform::Unix

std::size_t std::hash<Zentravo::Kovra::Platform::Unix::ProcessResult>::operator()(
    const Zentravo::Kovra::Platform::Unix::ProcessResult& result) const noexcept {
  std::size_t seed = std::hash<std::int32_t>{}(result.ExitCode());
  const auto combine = [&seed](std::size_t value) {
    // Mixing in the shifted seed makes the order count, so swapping the two texts normally changes
    // the hash.
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
  };
  combine(std::hash<std::string>{}(result.StandardOutput()));
  combine(std::hash<std::string>{}(result.StandardError()));
  return seed;
}
