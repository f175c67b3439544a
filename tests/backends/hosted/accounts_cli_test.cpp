// `bookar accounts` against the hosted service: each command signs in as the
// parent, whose password comes on standard input.
#include <iostream>

#include "app/accounts_cli.h"
#include "backends/hosted/hosted_fixture.h"
#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

// Runs four commands in process against one service: make a parent, add a child, list it, then
// list again with a wrong password. The parent and child live in the service, so each step needs
// the ones before it.
TEST(HostedAccountsCli, ParentAndChildrenThroughTheService) {
  REQUIRE_CLUSTER();
  TempDir dir;
  auto config = dir.path / "backend.json";
  std::ofstream(config) << R"({"applicationId":"app","apiKey":"key","projectId":"book","backend":"hosted",)"
                        << R"("serviceUrl":")" << TestService::Get().Url() << R"("})";
  auto run = [&](std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), {"--data", (dir.path / "data").string(), "--config", config.string()});
    std::istringstream in(input);
    std::ostringstream out, err;
    // The command works on the global streams, so their buffers are swapped for the call. They are
    // put back before the return because the string streams die with this lambda.
    auto* oldIn = std::cin.rdbuf(in.rdbuf());
    auto* oldOut = std::cout.rdbuf(out.rdbuf());
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    int code = RunAccountsCommand(args);
    std::cin.rdbuf(oldIn);
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    return std::make_tuple(code, out.str(), err.str());
  };
  std::string email = NewEmail("cli");
  auto [made, madeOut, madeErr] = run({"create-parent", email}, "a good password\n");
  ASSERT_EQ(made, 0) << madeErr;
  auto [added, addedOut, addedErr] = run({"add-child", email, "Mia"}, "a good password\n");
  ASSERT_EQ(added, 0) << addedErr;
  auto [listed, listOut, listErr] = run({"list-children", email}, "a good password\n");
  ASSERT_EQ(listed, 0) << listErr;
  // The tab before and the newline after make "Mia" a whole last column, so a longer name
  // containing it would not match.
  EXPECT_NE(listOut.find("\tMia\n"), std::string::npos) << listOut;
  auto [refused, refusedOut, refusedErr] = run({"list-children", email}, "not the password\n");
  EXPECT_EQ(refused, 1);
  EXPECT_NE(refusedErr.find("password is invalid"), std::string::npos) << refusedErr;
}

}  // namespace
}  // namespace bookar::test
