// The store holds password hashes and session digests: its files and the
// folders made for it are the owner's alone, whatever the umask.
#include <sqlite3.h>
#include <sys/stat.h>

#include "backends/sqlite/store_fixture.h"
#include "platform/log.h"

namespace bookar::test {
namespace {

namespace fs = std::filesystem;

unsigned Mode(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return 01000;  // missing: matches no mode
  return st.st_mode & 0777;
}

fs::path With(const fs::path& file, const char* suffix) {
  fs::path p = file;
  p += suffix;
  return p;
}

class StoreFilesTest : public StoreTest {
 protected:
  void SetUp() override {}
  void TearDown() override { ::umask(savedUmask); }
  void OpenAndWrite() {
    Open();
    ASSERT_EQ(backend->OpenError(), "");
    ASSERT_TRUE(Write(Store().Collection("Apps").Document("a"), {{"x", 1}}).IsSucceeded());
  }
  mode_t savedUmask = ::umask(0);  // the most permissive umask: nothing may depend on it
};

TEST_F(StoreFilesTest, NewStoreAndTheFoldersMadeForItAreOwnerOnly) {
  settings.databasePath = "stores/book/store.db";
  OpenAndWrite();
  fs::path file = DatabaseFile(settings);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(Mode(With(file, suffix)), 0600u) << suffix;
  EXPECT_EQ(Mode(dir.path / "stores"), 0700u);
  EXPECT_EQ(Mode(dir.path / "stores" / "book"), 0700u);

  // The remembered sign-in too, even over a left-over temporary file.
  std::ofstream(With(SessionFile(settings), ".tmp")) << "stale";
  ::chmod(With(SessionFile(settings), ".tmp").c_str(), 0666);
  ASSERT_TRUE(Await<TaskResult<AuthUser>>([&](auto done) {
                backend->auth->CreateUserWithEmailAndPassword("mum@example.com", "right password", done);
              }).IsSucceeded());
  ASSERT_TRUE(Await<TaskResult<AuthUser>>([&](auto done) {
                backend->auth->SignInWithEmailAndPassword("mum@example.com", "right password", done);
              }).IsSucceeded());
  EXPECT_EQ(Mode(SessionFile(settings)), 0600u);
}

// A store made while its files were world-readable is tightened when it is
// opened; a folder the user made keeps the mode they gave it, and a folder
// others may write to is pointed out.
TEST_F(StoreFilesTest, OlderStoreIsTightenedAndTheUsersFolderKept) {
  fs::create_directory(dir.path / "mine");
  ::chmod((dir.path / "mine").c_str(), 0777);
  settings.databasePath = "mine/store.db";
  fs::path file = DatabaseFile(settings);
  OpenAndWrite();
  // Another client keeps -wal and -shm in being while the app is away.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM documents", nullptr, nullptr, nullptr), SQLITE_OK);
  Close();
  for (const char* suffix : {"", "-wal", "-shm"}) ASSERT_EQ(::chmod(With(file, suffix).c_str(), 0644), 0);

  LogCapture log;
  OpenAndWrite();
  backend->WaitForIdle();
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(Mode(With(file, suffix)), 0600u) << suffix;
  EXPECT_EQ(Mode(dir.path / "mine"), 0777u);
  EXPECT_TRUE(log.Contains("Other users can replace the files of the account store in " +
                           (dir.path / "mine").string() + ": make that folder owner-only (chmod 700)"))
      << ::testing::PrintToString(log.Texts());
  sqlite3_close(other);
}

// A file that is not ours is left exactly as it was, its mode too.
TEST_F(StoreFilesTest, ForeignFileKeepsItsMode) {
  fs::path file = DatabaseFile(settings);
  std::ofstream(file) << "not a store";
  ::chmod(file.c_str(), 0644);
  Open();
  EXPECT_NE(backend->OpenError(), "");
  backend->WaitForIdle();
  EXPECT_EQ(Mode(file), 0644u);
}

}  // namespace
}  // namespace bookar::test
