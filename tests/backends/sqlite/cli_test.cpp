/*
 * Runs the accounts command in-process with the standard streams redirected, and checks its exit
 * codes and printed text. The runs within a test share one data directory and one config file
 * under the fixture's temporary directory, so accounts and children made by one run are there for
 * the next. The first test also opens the same store through the sqlite backend, as the app would,
 * to write progress that the command must then print.
 */
#include <iostream>
#include <set>

#include "app/accounts_cli.h"
#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

struct Result {
  int code;
  std::string out, err;
};

class AccountsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = dir.path / "backend.json";
    // The tool hashes at the settings' cost, which a file cannot lower.
    std::ofstream(config) << R"({"applicationId":"app","apiKey":"key","projectId":"book"})";
  }
  // Puts the data and config options in front of the given arguments, so a case with no arguments
  // still passes these two options but no command.
  Result Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--data", (dir.path / "data").string(), "--config", config.string()});
    std::istringstream in(input);
    std::ostringstream out, err;
    // rdbuf(new) installs the new buffer and returns the old one. The old ones must go back before
    // the return: the string streams are locals, and the global streams would be left pointing at
    // destroyed buffers.
    auto* oldIn = std::cin.rdbuf(in.rdbuf());
    auto* oldOut = std::cout.rdbuf(out.rdbuf());
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    int code = RunAccountsCommand(args);
    std::cin.rdbuf(oldIn);
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    return {code, out.str(), err.str()};
  }
  TempDir dir;
  std::filesystem::path config;
};

TEST_F(AccountsCliTest, ParentChildrenAndProgress) {
  Result created = Run({"create-parent", "mum@example.com"}, "a good password\n");
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_NE(created.out.find("Created parent mum@example.com (user id "), std::string::npos);
  ASSERT_EQ(Run({"add-child", "mum@example.com", "Mia"}).code, 0);
  // Mixed case on purpose: the count of two children under one user id below holds only if both
  // spellings reach the same parent.
  ASSERT_EQ(Run({"add-child", "Mum@Example.com", "Leo"}).code, 0);

  // The app's side: sign in as the parent and record progress for Mia.
  std::string userId, miaId;
  {
    // The block closes this backend before the next run opens the same directory. The queue is
    // declared before the backend, so it is destroyed after it.
    SqliteSettings s = TestSettings(dir.path / "data");
    s.options = {"app", "key", "book"};
    MainThreadQueue queue;
    SqliteBackend b = OpenSqliteBackend(s, queue);
    std::optional<TaskResult<AuthUser>> signedIn;
    b.auth->SignInWithEmailAndPassword("mum@example.com", "a good password", [&](const auto& r) { signedIn = r; });
    // Waiting finishes the work, but the handler runs only when the queue is drained on this
    // thread. Without both calls, in this order, the result could still be empty at the check.
    b.WaitForIdle();
    queue.Drain();
    ASSERT_TRUE(signedIn && signedIn->IsSucceeded()) << (signedIn ? signedIn->ErrorText() : "");
    userId = signedIn->Value().userId;
    std::optional<TaskResult<QuerySnapshot>> kids;
    b.store->Collection("ChildInfo").WhereEqualTo("ParentId", userId).GetSnapshot([&](const auto& r) { kids = r; });
    b.WaitForIdle();
    queue.Drain();
    ASSERT_TRUE(kids && kids->Value().Count() == 2u);
    for (const auto& d : kids->Value().Documents())
      if (*d.Field("ChildNick") == DocValue("Mia")) miaId = d.Id();
    b.store->Collection("AppProgress").Document().SetMerge({{"ParentId", userId}, {"ChildId", miaId}, {"ScienceBook", 5}});
    b.store->Collection("AppExpProgress").Document().SetMerge(
        {{"ParentId", userId}, {"ChildId", miaId}, {"AppId", "ScienceBook"}, {"Experiments", "{\"Experiments\":{}}"}});
    // No handlers were passed to the two writes, so there is nothing to drain. The wait lets them
    // finish, and the printed progress below shows whether they were stored.
    b.WaitForIdle();
  }

  Result list = Run({"list-children", "mum@example.com"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find(miaId + "\tMia\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\tLeo\n"), std::string::npos) << list.out;

  Result progress = Run({"show-progress", "mum@example.com"});
  ASSERT_EQ(progress.code, 0) << progress.err;
  EXPECT_NE(progress.out.find("Mia (child id " + miaId + ")\n  AppProgress "), std::string::npos) << progress.out;
  EXPECT_NE(progress.out.find("    ScienceBook: 5\n"), std::string::npos) << progress.out;
  EXPECT_NE(progress.out.find("    Experiments: {\"Experiments\":{}}\n"), std::string::npos) << progress.out;
  // The closing bracket ends a child's header line, so this matches only a child with nothing
  // under it. Mia's header is followed by AppProgress, as checked above.
  EXPECT_NE(progress.out.find(")\n  no progress yet\n"), std::string::npos) << "Leo has none: " << progress.out;
}

// Nicknames come from other clients: printed, each child stays on its line and
// the terminal gets no control characters.
TEST_F(AccountsCliTest, StoredTextIsEscapedWhenPrinted) {
  ASSERT_EQ(Run({"create-parent", "mum@example.com"}, "a good password\n").code, 0);
  const struct {
    std::string nick, printed;
  } cases[] = {
      {"Tab\there", "Tab\\there"},
      {"two\nlines\r", "two\\nlines\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"c1\xc2\x9b", "c1\\u009b"},                                          // a C1 control
      {"bad\xff\xc0\xaf\xed\xa0\x80", "bad\\xff\\xc0\\xaf\\xed\\xa0\\x80"},  // not UTF-8
      {"cut\xe2\x82", "cut\\xe2\\x82"},
      {"Zo\xc3\xab \xf0\x9f\x9a\x80 \xe2\x82\xac", "Zo\xc3\xab \xf0\x9f\x9a\x80 \xe2\x82\xac"},  // text as it is
  };
  // A multiset compares the nicknames without relying on the listing order, yet still notices one
  // that is missing or printed twice.
  std::multiset<std::string> expected;
  for (const auto& k : cases) {
    Result added = Run({"add-child", "mum@example.com", k.nick});
    ASSERT_EQ(added.code, 0) << added.err;
    EXPECT_NE(added.out.find("Added child " + k.printed + " (child id "), std::string::npos) << added.out;
    expected.insert(k.printed);
  }
  Result list = Run({"list-children", "mum@example.com"});
  ASSERT_EQ(list.code, 0) << list.err;
  std::multiset<std::string> printed;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    // Each line is an id, one tab and the nickname. A raw newline in a nickname would give a line
    // without a tab, and a raw tab would give a second one.
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(line.find('\t', tab + 1), std::string::npos) << line;
    printed.insert(line.substr(tab + 1));
  }
  EXPECT_EQ(printed, expected);

  Result progress = Run({"show-progress", "mum@example.com"});
  ASSERT_EQ(progress.code, 0) << progress.err;
  // The added leading newline lets the pattern match on the first line too, while still requiring
  // the nickname to start its line.
  EXPECT_NE(("\n" + progress.out).find("\nTab\\there (child id "), std::string::npos) << progress.out;
  EXPECT_EQ(progress.out.find('\t'), std::string::npos) << progress.out;
}

TEST_F(AccountsCliTest, ErrorsAreMessagesAndNonZeroExits) {
  ASSERT_EQ(Run({"create-parent", "mum@example.com"}, "a good password\n").code, 0);
  // Exit code 1 is for a well-formed command that is refused, 2 for a command line that is itself
  // wrong.
  const struct {
    std::vector<std::string> args;
    std::string input;
    int code;
    const char* error;
  } cases[] = {
      {{"create-parent", "MUM@example.com"}, "another password\n", 1, "already in use"},
      {{"create-parent", "dad@example.com"}, "short\n", 1, "at least 8 characters"},
      {{"create-parent", "dad@example.com"}, "", 1, "no password on standard input"},
      {{"add-child", "dad@example.com", "Mia"}, "", 1, "unknown parent"},
      {{"list-children", "dad@example.com"}, "", 1, "unknown parent"},
      {{"show-progress", "dad@example.com"}, "", 1, "unknown parent"},
      {{"add-child", "mum@example.com", ""}, "", 1, "nickname is empty"},
      {{"add-child", "mum@example.com"}, "", 2, "add-child takes 2 argument(s)"},
      {{"remove-parent", "mum@example.com"}, "", 2, "unknown command remove-parent"},
      {{"--colour", "list-children", "mum@example.com"}, "", 2, "unknown option --colour"},
      {{}, "", 2, "no command given"},
  };
  for (const auto& k : cases) {
    Result r = Run(k.args, k.input);
    // The last case has no arguments, so args[0] must not be read for it.
    std::string what = k.args.empty() ? "(none)" : k.args[0];
    EXPECT_EQ(r.code, k.code) << what << ": " << r.err;
    EXPECT_NE(r.err.find(k.error), std::string::npos) << what << ": " << r.err;
  }
  // None of the failures above left anything behind.
  EXPECT_EQ(Run({"list-children", "mum@example.com"}).out, "mum@example.com has no children yet.\n");

  // Opening the stream truncates the file, so the next run reads only these settings. The address
  // is still free and the password long enough, which leaves the cost setting as the reason for
  // the refusal.
  std::ofstream(config) << R"({"applicationId":"app","apiKey":"key","projectId":"book","passwordOpsLimit":1})";
  Result weak = Run({"create-parent", "dad@example.com"}, "a good password\n");
  EXPECT_EQ(weak.code, 1);
  EXPECT_NE(weak.err.find("\"passwordOpsLimit\" in " + config.string() + " must be at least 2"), std::string::npos)
      << weak.err;

  // The parent exists, so this command fails only because of the incomplete settings.
  std::ofstream(config) << R"({"applicationId":"app"})";
  Result noSettings = Run({"list-children", "mum@example.com"});
  EXPECT_EQ(noSettings.code, 1);
  EXPECT_NE(noSettings.err.find("Backend setting \"apiKey\" is missing"), std::string::npos) << noSettings.err;
}

}  // namespace
}  // namespace bookar::test
