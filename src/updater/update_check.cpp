#include "updater/update_check.hpp"

#include <map>
#include <string>

#include "appversion/version.hpp"
#include "contracts/net/byte_stream.hpp"
#include "contracts/text.hpp"
#include "updater/detail/build_settings.hpp"
#include "updater/detail/feed.hpp"
#include "updater/detail/fetch.hpp"
#include "updater/detail/version.hpp"

namespace talvex::updater {
namespace {

// Replaces `target` only with an address that normalizes to something.
void takeAddress(const std::map<std::string, std::string>& feed, const std::string& key, std::string& target) {
  const auto found = feed.find(key);
  if (found == feed.end()) return;
  std::string address = detail::normalizeURL(found->second);
  if (!address.empty()) target = std::move(address);
}

}  // namespace

Info Check() { return Check(platform::HttpGet); }

Info Check(const platform::HttpGetFunction& get, std::chrono::milliseconds timeLimit) {
  Info info = detail::defaultInfo();
  const contracts::Result<std::string> body = detail::fetch(detail::feedURL(), get, timeLimit);
  if (!body) {
    info.Failed = true;
    info.Timeout = body.error().has(contracts::kStreamTimedOut);
    return info;
  }
  const std::map<std::string, std::string> feed = detail::parseFeed(*body);
  const auto version = feed.find("v");
  const std::string latest = version == feed.end() ? std::string() : std::string(contracts::TrimSpace(version->second));
  // A feed without a version says nothing about its addresses either: the defaults stay.
  if (latest.empty() || !detail::validVersion(latest)) {
    info.Failed = true;
    return info;
  }
  info.Latest = latest;
  takeAddress(feed, "url", info.SiteURL);
  takeAddress(feed, "pay_url", info.PayURL);
  // "dwon_url" is the key the published feed has always carried; "down_url" only stands in for it.
  takeAddress(feed, feed.contains("dwon_url") ? "dwon_url" : "down_url", info.DownloadURL);
  info.Fetched = true;
  info.HasUpdate = detail::compareVersion(info.Latest, appversion::kVersion) > 0;
  return info;
}

}  // namespace talvex::updater
