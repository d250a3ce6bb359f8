/*
 * Checks that NoopHandlers fills each of the HandlerTable's slots with a handler that returns 0
 * and leaves the connection record untouched.
 */
#include "nfapi/noop_handlers.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace talvex::nfapi {
namespace {

TEST(NoopHandlers, EverySlotIsFilledAndReturnsZero) {
  const HandlerTable table = NoopHandlers();
  ConnectionRecord record;
  std::memset(&record, 0, sizeof record);
  EXPECT_EQ(table.threadStart(), 0);
  EXPECT_EQ(table.threadEnd(), 0);
  EXPECT_EQ(table.tcpConnectRequest(1, &record), 0);
  EXPECT_EQ(table.tcpConnected(1, &record), 0);
  EXPECT_EQ(table.tcpClosed(1, &record), 0);
  EXPECT_EQ(table.tcpReceive(1, "x", 1), 0);
  EXPECT_EQ(table.tcpSend(1, "x", 1), 0);
  EXPECT_EQ(table.tcpCanReceive(1), 0);
  EXPECT_EQ(table.tcpCanSend(1), 0);
  // The UDP calls pass null for their extra pointer arguments, so these handlers have to return
  // without reading them.
  EXPECT_EQ(table.udpCreated(1, nullptr), 0);
  EXPECT_EQ(table.udpConnectRequest(1, nullptr), 0);
  EXPECT_EQ(table.udpClosed(1, nullptr), 0);
  EXPECT_EQ(table.udpReceive(1, nullptr, "x", 1, nullptr), 0);
  EXPECT_EQ(table.udpSend(1, nullptr, "x", 1, nullptr), 0);
  EXPECT_EQ(table.udpCanReceive(1), 0);
  EXPECT_EQ(table.udpCanSend(1), 0);
  EXPECT_EQ(record.filteringFlag, 0u);  // left as it was
}

}  // namespace
}  // namespace talvex::nfapi
