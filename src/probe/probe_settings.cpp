// The built-in egress targets.
#include "probe/probe_settings.hpp"

namespace talvex::probe {

std::vector<EgressTarget> DefaultEgressTargets() {
  // Reached by name, so the node's own resolver is exercised; then two resolvers by address, which
  // still work through a node whose DNS is broken.
  return {
      {"www.microsoft.com", 443, "www.microsoft.com"},
      {"1.1.1.1", 443, "cloudflare-dns.com"},
      {"8.8.8.8", 443, "dns.google"},
  };
}

ProbeSettings DefaultProbeSettings() {
  ProbeSettings settings;
  settings.Targets = DefaultEgressTargets();
  return settings;
}

}  // namespace talvex::probe
