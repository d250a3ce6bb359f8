// Detail: the outcome of one node test, from which its health text is graded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "contracts/time.hpp"

namespace talvex::probe {

struct Detail {
  std::string ID;        // the node's ID
  // The node's endpoint key. It holds the password: it stays in memory and is never logged or shown.
  std::string Endpoint;
  bool PortOK = false;       // at least one TCP connection to the node succeeded
  bool HandshakeOK = false;  // at least one protocol handshake succeeded
  bool EgressOK = false;     // a TLS handshake through the node succeeded
  std::string EgressTarget;  // on success "<host>:<port>(<TLS name>)" of the target that worked
  std::optional<std::int32_t> LatencyMs;    // shortest connect time among the attempts that connected
  std::optional<contracts::Time> AttemptAt; // when the test started; none for a test never run
  std::string Reason;        // why the test failed; empty on success
  // Connect, handshake and TLS times of all attempts added up.
  std::int64_t DialMs = 0;
  std::int64_t HandshakeMs = 0;
  std::int64_t EgressMs = 0;

  friend bool operator==(const Detail&, const Detail&) = default;
};

}  // namespace talvex::probe
