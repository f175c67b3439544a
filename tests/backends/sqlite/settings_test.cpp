/*
 * Checks how backend settings are read from JSON files, checked, and turned into file paths and a
 * working backend. A case writes files into its temporary folder, Sources() points the loader at
 * them, and LoadSqliteSettings gives back either the settings or an error text. The files are read
 * on each load, so a case can rewrite one and load again. The last case takes the same sources
 * through SqliteBackendProvider, which opens a real store from them.
 */
#include <sys/stat.h>

#include <functional>

#include "backends/sqlite/store_fixture.h"
#include "platform/file_read.h"

namespace bookar::test {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Replaces the file's former text, so a loop can use one path for case after case.
  void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // Only names the places: no file or folder is made here. configFile stays unset, so a case that
  // wants a second file sets it on the copy it gets.
  SettingsSources Sources() {
    SettingsSources s;
    s.projectDir = dir.path / "book";
    s.readUserConfig = false;  // never the real user's
    s.dataDir = dir.path / "data";
    return s;
  }
  TempDir dir;
};

// 67108864 is 64 * 1024 * 1024, exactly the lowest memory limit allowed. There is no databasePath,
// so the file names come from the project id.
constexpr const char* kComplete =
    R"({"applicationId":"app","apiKey":"key","projectId":"science-book","passwordOpsLimit":3,)"
    R"("passwordMemLimit":67108864})";

TEST_F(SettingsTest, ProjectFileThenConfigFileKeyByKey) {
  Write(dir.path / "book" / "backend.json", kComplete);
  auto only = LoadSqliteSettings(Sources());
  ASSERT_TRUE(only.IsSucceeded()) << only.ErrorText();
  EXPECT_EQ(only.Value().options.apiKey, "key");
  EXPECT_EQ(only.Value().passwordOpsLimit, 3u);
  EXPECT_EQ(only.Value().passwordMemLimit, kMinPasswordMemLimit) << "the floor itself is allowed";
  EXPECT_EQ(DatabaseFile(only.Value()), dir.path / "data" / "science-book.db");
  EXPECT_EQ(SessionFile(only.Value()), dir.path / "data" / "science-book.session");

  SettingsSources s = Sources();
  s.configFile = dir.path / "mine.json";
  // Gives two keys only. apiKey replaces the project file's value, while applicationId, which is
  // not here, still comes from that file.
  Write(s.configFile, R"({"apiKey":"my key","databasePath":"stores/book.db"})");
  auto both = LoadSqliteSettings(s);
  ASSERT_TRUE(both.IsSucceeded()) << both.ErrorText();
  EXPECT_EQ(both.Value().options.apiKey, "my key");
  EXPECT_EQ(both.Value().options.applicationId, "app");
  // A relative databasePath starts at the data folder, not at the folder of the file that sets it:
  // mine.json lies in dir.path, yet the store goes under dir.path / "data".
  EXPECT_EQ(DatabaseFile(both.Value()), dir.path / "data" / "stores" / "book.db");
}

TEST_F(SettingsTest, BadSettingsAreClearErrors) {
  // Each error is a part of the expected text. 67108863 is one byte below the floor and 8589934592
  // is twice the ceiling. -2 must be caught while it still has its sign: as an unsigned number it
  // would be huge and pass the minimum.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"applicationId":"app","projectId":"p"})", "Backend setting \"apiKey\" is missing (looked in: "},
      {R"({"applicationId":"app","apiKey":"k","projectId":"../../etc"})", "\"projectId\" must be"},
      {R"({"applicationId":"app","apiKey":"k","projectId":"p","apikey":"x"})", "Unknown setting \"apikey\""},
      {R"({"applicationId":7,"apiKey":"k","projectId":"p"})", "\"applicationId\" in "},
      // Password hashing has a floor: argon2id, two passes, 64 MiB.
      {R"({"applicationId":"a","apiKey":"k","projectId":"p","passwordMemLimit":67108863})",
       "must be at least 67108864"},
      {R"({"applicationId":"a","apiKey":"k","projectId":"p","passwordMemLimit":8192})",
       "must be at least 67108864 bytes (64 MiB): passwords are never hashed more cheaply than that"},
      {R"({"applicationId":"a","apiKey":"k","projectId":"p","passwordOpsLimit":1})",
       "must be at least 2 passes"},
      {R"({"applicationId":"a","apiKey":"k","projectId":"p","passwordOpsLimit":-2})", "must be a whole number"},
      {R"({"applicationId":"a","apiKey":"k","projectId":"p","passwordMemLimit":8589934592})",
       "must be at most 4294967296"},
      {R"({"applicationId":"a",)", "is not valid JSON"},
      {R"(["a"])", "does not hold a JSON object"},
  };
  for (const auto& k : cases) {
    Write(dir.path / "book" / "backend.json", k.text);
    auto r = LoadSqliteSettings(Sources());
    EXPECT_TRUE(r.IsFaulted()) << k.text;
    EXPECT_NE(r.ErrorText().find(k.error), std::string::npos) << k.text << " -> " << r.ErrorText();
  }
  // The project file is good again, so only the missing config file can make this load fail.
  Write(dir.path / "book" / "backend.json", kComplete);
  SettingsSources s = Sources();
  s.configFile = dir.path / "missing.json";  // named explicitly, so it must exist
  EXPECT_NE(LoadSqliteSettings(s).ErrorText().find("Cannot read the settings file"), std::string::npos);
}

// backend.json comes with the book: whatever is there, reading it ends, and
// the error says which file and why.
TEST_F(SettingsTest, OnlySmallRegularFilesAreRead) {
  std::filesystem::path file = dir.path / "book" / "backend.json";
  std::filesystem::create_directories(file.parent_path());
  // Each case puts another kind of thing at the same path. The last one is valid JSON followed by
  // spaces, so its size is the only reason to refuse it.
  const struct {
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {[&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {[&] { std::filesystem::create_symlink("/dev/zero", file); }, "a device, not a regular file"},
      {[&] { std::filesystem::create_directory(file); }, "a folder, not a file"},
      {[&] { std::ofstream(file) << kComplete << std::string(kMaxSettingsFileBytes, ' '); }, "too large: "},
  };
  for (const auto& k : cases) {
    // mkfifo and create_symlink fail on a name that is taken, so the former case's entry goes
    // first. For a link, remove_all takes the link and not its target.
    std::filesystem::remove_all(file);
    k.make();
    auto r = LoadSqliteSettings(Sources());
    // rfind with position 0 matches only at the start, so the text must begin with the file's name
    // and the reason.
    EXPECT_EQ(r.ErrorText().rfind("Cannot read the settings file " + file.string() + ": " + k.error, 0), 0u)
        << r.ErrorText();
  }
  std::filesystem::remove_all(file);
  Write(dir.path / "book" / "real.json", kComplete);
  // The relative target is looked up from the link's own folder, where real.json lies.
  std::filesystem::create_symlink("real.json", file);
  EXPECT_TRUE(LoadSqliteSettings(Sources()).IsSucceeded()) << "a link to a settings file is that file";
}

// The runner's provider: the configured values, and a named instance from them.
TEST_F(SettingsTest, ProviderMakesInstancesFromTheConfiguredValues) {
  Write(dir.path / "book" / "backend.json", kComplete);
  // Declared before the provider and the clients, so it is destroyed after them.
  MainThreadQueue queue;
  SqliteBackendProvider provider(queue, Sources());
  auto options = provider.ConfiguredOptions();
  ASSERT_TRUE(options.IsSucceeded()) << options.ErrorText();
  EXPECT_EQ(options.Value().projectId, "science-book");
  // The test made only the book folder: Create has to make the data folder and the database in it,
  // and the file must be there once it returns.
  BackendClients clients = provider.Create("Secondary", options.Value());
  ASSERT_TRUE(clients) << clients.error;
  EXPECT_FALSE(clients.auth->CurrentUser());
  EXPECT_TRUE(std::filesystem::exists(dir.path / "data" / "science-book.db"));

  // Options handed in by a caller are checked too, and the refusal comes back in the error field
  // of the result.
  BackendOptions bad = options.Value();
  bad.projectId = "";
  EXPECT_NE(provider.Create("Secondary", bad).error.find("\"projectId\" is missing"), std::string::npos);
}

}  // namespace
}  // namespace bookar::test
