// ScopedTrustedRoot: a test CA in the machine's "Root" certificate store for as long as the object
// lives, so a program that verifies against the system's roots (TALVEX.exe itself) trusts a local
// test server. Meant for the Wine prefix the tests own: it writes the prefix's registry, never the
// host's trust store. Removes exactly the certificates it added; one that was there before stays.
// Windows builds only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::test {

class ScopedTrustedRoot {
 public:
  // Adds every certificate of the PEM text; error() tells what went wrong, empty when all went in.
  explicit ScopedTrustedRoot(std::string_view pem);
  ~ScopedTrustedRoot();
  ScopedTrustedRoot(const ScopedTrustedRoot&) = delete;
  ScopedTrustedRoot& operator=(const ScopedTrustedRoot&) = delete;

  const std::string& error() const { return error_; }
  std::size_t added() const { return added_.size(); }

  // Whether the machine's "Root" store holds the certificate (DER).
  static bool InStore(const std::vector<unsigned char>& der);
  // The DER of every certificate in the PEM text.
  static std::vector<std::vector<unsigned char>> Certificates(std::string_view pem);

 private:
  std::vector<std::vector<unsigned char>> added_;  // DER, to remove again
  std::string error_;
};

}  // namespace talvex::test
