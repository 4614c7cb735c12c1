/*
 * Pins the version, protocol id and default timeout, and checks that a version loses its plus
 * suffix and an empty one becomes 0.0.0.
 */
#include "core/protocol/kovra_protocol.hpp"

#include <gtest/gtest.h>

namespace {

using Zentravo::Kovra::Core::Protocol::KovraProtocol;

TEST(KovraProtocolTest, ThisBuildReportsItsVersion) { EXPECT_EQ(KovraProtocol::Version(), "1.0.0"); }

TEST(KovraProtocolTest, VersionIsCutAtPlusAndDefaultsWhenEmpty) {
  EXPECT_EQ(KovraProtocol::VersionFrom("1.2.3+abc.def"), "1.2.3");
  EXPECT_EQ(KovraProtocol::VersionFrom("1.2.3"), "1.2.3");
  EXPECT_EQ(KovraProtocol::VersionFrom(""), "0.0.0");
}

TEST(KovraProtocolTest, Constants) {
  EXPECT_EQ(KovraProtocol::ProtocolId, "zentravo-kovra/1");
  // Compares the raw count, so changing the duration's unit fails here even if the time stays
  // equal.
  EXPECT_EQ(KovraProtocol::DefaultInteractionTimeout.count(), 1'200'000'000);
}

}  // namespace
