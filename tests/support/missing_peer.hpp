// The one way a test skips because this machine lacks a program it needs: a peer it talks to
// (microsocks, ss-server, ...) or a tool it runs (the sqlite3 shell, openssl). The reason starts with
// a fixed prefix, so scripts/skip_report.py can tell these skips from the ones a platform forces,
// and fail a CI run (TALVEX_CI=1) on them: CI's set-up installs every such program.
//
//   if (!PeerProcess::Available(kSsServer)) TALVEX_SKIP_MISSING_PEER(kSsServer);
//   if (port == nullptr) TALVEX_SKIP_MISSING_PEER("microsocks") << ": run through scripts/with-test-nodes.sh";
//
// Each macro returns from the test body like GTEST_SKIP(), and takes more detail with <<.
// Header-only, for the Windows binaries too.
#pragma once

#include <gtest/gtest.h>

namespace talvex::test {

inline constexpr char kMissingPeerPrefix[] = "missing peer: ";
inline constexpr char kMissingToolPrefix[] = "missing tool: ";

}  // namespace talvex::test

#define TALVEX_SKIP_MISSING_PEER(name) GTEST_SKIP() << ::talvex::test::kMissingPeerPrefix << (name)
#define TALVEX_SKIP_MISSING_TOOL(name) GTEST_SKIP() << ::talvex::test::kMissingToolPrefix << (name)
