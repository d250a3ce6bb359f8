/*
 * Exercises StoredPasswords, which turns a node's plain password into the text saved for it.
 * Encode calls the given Protector only for a password it has no text for yet. It reuses texts
 * read from the file through AddReadable and texts it made earlier. For a node with an empty
 * password at the same endpoint, it writes back a text that AddUndecryptable recorded. Commit
 * keeps only what the encodes since the last commit used, and Discard drops those pending encodes.
 * A protector's error comes back from Encode unchanged.
 */
#include "store/detail/stored_passwords.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::store::detail {
namespace {

// Port and username are fixed, so tests vary only ID, host and password; the password defaults to
// empty.
contracts::NodeRecord node(std::string id, std::string host, std::string password = "") {
  contracts::NodeRecord n;
  n.ID = std::move(id);
  n.Host = std::move(host);
  n.Port = 1080;
  n.Username = "u";
  n.Password = std::move(password);
  return n;
}

// Counts the protections it was asked for.
struct CountingProtector {
  int calls = 0;
  // The lambda captures this, so the CountingProtector must outlive every Protector it hands out.
  // Each call yields "p<n>:" plus the password, so the second call on "old" gives "p2:old".
  StoredPasswords::Protector Get() {
    return [this](std::string_view password) -> contracts::Result<std::string> {
      ++calls;
      return "p" + std::to_string(calls) + ":" + std::string(password);
    };
  }
};

TEST(StoredPasswords, ProtectsAPasswordOnceAndReusesItsText) {
  StoredPasswords stored;
  CountingProtector protector;
  EXPECT_EQ(*stored.Encode(node("1", "h", "pw"), protector.Get()), "p1:pw");
  // A different node with the same password gets the same text, so reuse goes by password, not by
  // node.
  EXPECT_EQ(*stored.Encode(node("2", "k", "pw"), protector.Get()), "p1:pw");
  stored.Commit();
  EXPECT_EQ(*stored.Encode(node("1", "h", "pw"), protector.Get()), "p1:pw");
  // One call across three encodes: both the second encode and the one after Commit found the text
  // already made.
  EXPECT_EQ(protector.calls, 1);
}

TEST(StoredPasswords, ReusesTheTextThePasswordWasReadFrom) {
  StoredPasswords stored;
  stored.AddReadable("pw", "from-file");
  CountingProtector protector;
  // A password that was read from the file keeps the exact text it was read from, and no
  // protection is made.
  EXPECT_EQ(*stored.Encode(node("1", "h", "pw"), protector.Get()), "from-file");
  EXPECT_EQ(protector.calls, 0);
}

TEST(StoredPasswords, ForgetsWhatTheLastCommittedSaveDidNotUse) {
  StoredPasswords stored;
  stored.AddReadable("old", "old-text");
  CountingProtector protector;
  ASSERT_TRUE(stored.Encode(node("1", "h", "new"), protector.Get()).ok());
  stored.Commit();
  // The committed encode used only "new", so "old-text" was forgotten. "old" is therefore
  // protected afresh as the second call, giving "p2:old".
  EXPECT_EQ(*stored.Encode(node("1", "h", "old"), protector.Get()), "p2:old");
}

TEST(StoredPasswords, DiscardKeepsTheCommittedTexts) {
  StoredPasswords stored;
  stored.AddReadable("pw", "kept");
  CountingProtector protector;
  ASSERT_TRUE(stored.Encode(node("1", "h", "other"), protector.Get()).ok());
  // Discard drops only what the uncommitted encode of "other" added. "kept" was known before that
  // encode and survives.
  stored.Discard();
  EXPECT_EQ(*stored.Encode(node("1", "h", "pw"), protector.Get()), "kept");
}

TEST(StoredPasswords, GivesAnEmptyTextForAnEmptyPasswordWithoutProtecting) {
  StoredPasswords stored;
  CountingProtector protector;
  // An empty password maps to an empty text, and the protector is never asked to protect it.
  EXPECT_EQ(*stored.Encode(node("1", "h"), protector.Get()), "");
  EXPECT_EQ(protector.calls, 0);
}

TEST(StoredPasswords, WritesAnUndecryptableTextBackWhileThePasswordStaysEmpty) {
  StoredPasswords stored;
  stored.AddUndecryptable(node("3", "h"), "foreign");
  CountingProtector protector;
  // The node's password is empty, so the recorded foreign text is written instead of an empty one.
  EXPECT_EQ(*stored.Encode(node("3", "h"), protector.Get()), "foreign");
  stored.Commit();
  // Renumbered by a deletion: the endpoint still identifies it.
  EXPECT_EQ(*stored.Encode(node("2", "h"), protector.Get()), "foreign");
}

TEST(StoredPasswords, DropsAnUndecryptableTextOnceTheNodeChanges) {
  {
    StoredPasswords stored;
    stored.AddUndecryptable(node("1", "h"), "foreign");
    CountingProtector protector;
    EXPECT_EQ(*stored.Encode(node("1", "h", "typed"), protector.Get()), "p1:typed");
    stored.Commit();
    // Once a typed password was encoded and committed, the foreign text is gone, and an empty
    // password gives an empty text again.
    EXPECT_EQ(*stored.Encode(node("1", "h"), protector.Get()), "");
  }
  {
    StoredPasswords stored;
    stored.AddUndecryptable(node("1", "h"), "foreign");
    CountingProtector protector;
    // A different host no longer matches the recorded endpoint, so nothing is written back.
    EXPECT_EQ(*stored.Encode(node("1", "other-host"), protector.Get()), "");
  }
}

TEST(StoredPasswords, PrefersTheTextOfTheSameNodeAmongOneEndpoint) {
  StoredPasswords stored;
  stored.AddUndecryptable(node("1", "h"), "first");
  stored.AddUndecryptable(node("2", "h"), "second");
  CountingProtector protector;
  // Both texts share host "h", and the node's ID picks the one recorded for that node.
  EXPECT_EQ(*stored.Encode(node("2", "h"), protector.Get()), "second");
  EXPECT_EQ(*stored.Encode(node("1", "h"), protector.Get()), "first");
}

TEST(StoredPasswords, PassesTheProtectorsErrorOn) {
  StoredPasswords stored;
  const StoredPasswords::Protector failing = [](std::string_view) -> contracts::Result<std::string> {
    return contracts::Error("no");
  };
  // The failing protector's Error comes back from Encode with its message intact.
  auto text = stored.Encode(node("1", "h", "pw"), failing);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "no");
}

}  // namespace
}  // namespace talvex::store::detail
