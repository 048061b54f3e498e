#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "WrapperMembers.h"

namespace veld {
namespace {

// The dispatch identifiers this side calls must be those the controller control declares in its
// member list (id, name, kind, params, type, access), and be of the kind this side calls them as.
TEST(VornControllerIds, MatchTheControlsMemberList) {
  std::ifstream in(VORN_MEMBERS_FILE);
  if (!in) GTEST_SKIP() << "no member list at " << VORN_MEMBERS_FILE;
  struct Member {
    DISPID id;
    std::string kind;
  };
  std::map<std::string, Member> members;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, name, kind;
    std::getline(fields, id, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    members[name] = Member{std::stoi(id), kind};
  }
  EXPECT_EQ(std::size(kWrapperMembers), 112u);
  for (const WrapperMember& u : kWrapperMembers) {
    SCOPED_TRACE(u.name);
    auto it = members.find(u.name);
    ASSERT_NE(it, members.end());
    EXPECT_EQ(it->second.id, u.id);
    EXPECT_EQ(it->second.kind, u.method ? "method" : "property");
  }
}

}  // namespace
}  // namespace veld
