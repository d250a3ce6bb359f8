/*
 * Tests LookupHost, which turns host text into a region answer using a DB and a Resolver. Literal
 * addresses, bracketed or not, are looked up directly and must leave the resolver untouched. Names
 * go to the resolver, and an address from its list is then looked up. FakeResolver returns a fixed
 * answer and records every name it is asked for, so each case checks both the answer and whether
 * resolution happened, and with what text.
 */
#include "region/lookup_host.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "region/fixture_db.hpp"
#include "support/run_coro.hpp"

namespace talvex::region {
namespace {

const DB& fixtureDB() {
  static const DB db = [] {
    contracts::Result<DB> loaded = LoadBytes(test::FixtureDatabase());
    if (!loaded.ok()) throw std::runtime_error(loaded.error().message());
    return std::move(loaded).value();
  }();
  return db;
}

asio::ip::address addr(const char* text) { return asio::ip::make_address(text); }

// A resolver with a fixed answer that records the names it was asked for.
struct FakeResolver {
  // Held through a shared pointer so the coroutine made by Get, which captures a copy of the
  // pointer, appends to the same list the test reads afterwards.
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
  contracts::Result<Addresses> answer = Addresses{};

  // answer is copied into the lambda when Get is called, so a test must set it before calling
  // lookUp.
  Resolver Get() const {
    return [asked = asked, answer = answer](std::string host) -> asio::awaitable<contracts::Result<Addresses>> {
      asked->push_back(std::move(host));
      co_return answer;
    };
  }
};

std::string lookUp(const DB* db, std::string host, const FakeResolver& resolver) {
  return talvex::test::RunCoro(LookupHost(db, std::move(host), resolver.Get()));
}

struct LiteralCase {
  const char* name;
  std::string host;
  std::string_view answer;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

class RegionLookupHostLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(RegionLookupHostLiteral, LooksUpTheAddressWithoutAskingTheResolver) {
  FakeResolver resolver;
  EXPECT_EQ(lookUp(&fixtureDB(), GetParam().host, resolver), GetParam().answer);
  EXPECT_TRUE(resolver.asked->empty());
}

// An opening bracket with no closing one still reads as the IPv4 literal. A bracketed IPv6 address
// on the IPv4-only fixture gives the unknown answer without any resolver call.
INSTANTIATE_TEST_SUITE_P(
    Hosts, RegionLookupHostLiteral,
    ::testing::Values(LiteralCase{"IPv4", "114.114.114.114", "江苏省南京市"},
                      LiteralCase{"IPv4InBrackets", "[114.114.114.114]", "江苏省南京市"},
                      LiteralCase{"IPv4WithOnlyAnOpeningBracket", "[8.8.8.8", "美国"},
                      LiteralCase{"IPv4MappedIPv6InBrackets", "[::ffff:1.0.2.3]", "福建省福州市"},
                      LiteralCase{"IPv6OnAnIPv4OnlyDatabase", "[2001:db8::1]", "未知地区"},
                      LiteralCase{"IPv4WithoutData", "2.2.2.2", "未知地区"}),
    [](const ::testing::TestParamInfo<LiteralCase>& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  contracts::Result<Addresses> resolved;
  std::string_view answer;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class RegionLookupHostName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RegionLookupHostName, LooksUpTheChosenResolvedAddress) {
  FakeResolver resolver;
  resolver.answer = GetParam().resolved;
  EXPECT_EQ(lookUp(&fixtureDB(), "node.example", resolver), GetParam().answer);
  EXPECT_EQ(*resolver.asked, std::vector<std::string>{"node.example"});
}

INSTANTIATE_TEST_SUITE_P(
    Names, RegionLookupHostName,
    ::testing::Values(
        NameCase{"IPv4AfterIPv6", Addresses{addr("2001:db8::1"), addr("114.114.114.114")}, "江苏省南京市"},
        NameCase{"FirstOfSeveralIPv4", Addresses{addr("8.8.8.8"), addr("114.114.114.114")}, "美国"},
        NameCase{"MappedIPv6CountsAsIPv4", Addresses{addr("2001:db8::1"), addr("::ffff:8.8.8.8"), addr("1.0.2.3")},
                 "美国"},
        NameCase{"OnlyIPv6TakesTheFirst", Addresses{addr("2001:db8::1"), addr("2001:db8::2")}, "未知地区"},
        NameCase{"NoAddresses", Addresses{}, "未知地区"},
        NameCase{"ResolverFailure", contracts::Error("resolve \"node.example\": host not found"), "未知地区"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A bracketed name is not a literal, so the brackets are kept and the resolver gets the text
// unchanged.
TEST(RegionLookupHost, ResolvesABracketedNameAsWritten) {
  FakeResolver resolver;
  resolver.answer = Addresses{addr("8.8.8.8")};
  EXPECT_EQ(lookUp(&fixtureDB(), "[node.example]", resolver), "美国");
  EXPECT_EQ(*resolver.asked, std::vector<std::string>{"[node.example]"});
}

// A null database ends the lookup before any parsing or resolving, for names and literals alike.
TEST(RegionLookupHost, AnswersUnknownWithoutADatabaseAndAsksNoResolver) {
  FakeResolver resolver;
  resolver.answer = Addresses{addr("8.8.8.8")};
  EXPECT_EQ(lookUp(nullptr, "node.example", resolver), "未知地区");
  EXPECT_EQ(lookUp(nullptr, "8.8.8.8", resolver), "未知地区");
  EXPECT_TRUE(resolver.asked->empty());
}

// The expected answer depends on localhost resolving to an address the fixture holds a record for.
TEST(RegionLookupHost, ResolvesLocalhostThroughTheSystemResolver) {
  // localhost comes from the hosts file: no network involved.
  EXPECT_EQ(talvex::test::RunCoro(LookupHost(&fixtureDB(), "localhost", ResolveWithSystem)), "本机");
}

// The overload without a database or resolver must use the embedded data set, which gives these
// two addresses the same answers as the fixture.
TEST(RegionLookupHost, UsesTheEmbeddedDatabaseByDefault) {
  EXPECT_EQ(talvex::test::RunCoro(LookupHost("[114.114.114.114]")), "江苏省南京市");
  EXPECT_EQ(talvex::test::RunCoro(LookupHost("8.8.8.8")), "美国");
}

}  // namespace
}  // namespace talvex::region
