// ProbeSettings: what a node test reaches through the node, and which certificates it trusts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvex::probe {

// One HTTPS service that a working node must reach. Host is what the node is asked to connect to
// (a name or an IPv4 address); TlsName is the name the certificate must carry.
struct EgressTarget {
  std::string Host;
  std::uint16_t Port = 443;
  std::string TlsName;

  friend bool operator==(const EgressTarget&, const EgressTarget&) = default;
};

struct ProbeSettings {
  // Tried in order; the built-in three are a large web site by name and two public DNS resolvers
  // by address with the names of their encrypted DNS services.
  std::vector<EgressTarget> Targets;
  // A PEM file of further trusted roots, added to the system's (tests trust their own CA this way);
  // empty for the system's roots only. Verification itself cannot be turned off.
  std::string CAFile;
};

// The built-in targets, each on port 443.
std::vector<EgressTarget> DefaultEgressTargets();
// The built-in targets and the system's roots only.
ProbeSettings DefaultProbeSettings();

}  // namespace talvex::probe
