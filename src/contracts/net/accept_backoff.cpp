// The accept loop's pause after failed accepts.
#include "contracts/net/accept_backoff.hpp"

namespace talvex::contracts {
namespace {

constexpr std::chrono::milliseconds kFirstPause{5};
constexpr std::chrono::milliseconds kDoublingCeiling{1000};

}  // namespace

std::chrono::milliseconds AcceptBackoff::Failed() {
  if (wait_.count() == 0) {
    wait_ = kFirstPause;
  } else if (wait_ < kDoublingCeiling) {
    wait_ *= 2;
  }
  return wait_;
}

}  // namespace talvex::contracts
