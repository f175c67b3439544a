// `bookar run` handed things it cannot use: a camera source that gives no
// frame, a script that is no regular file, a data folder that cannot be
// made. Each ends the run before it starts, with a line saying what and why
// (the tool exits 1), never a run that goes on in silence or an abort.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/runner.h"
#include "platform/content/registry.h"
#include "support/source_dir.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or unsets it) for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class RunInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("bookar-run-input-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
  }
  void TearDown() override {
    fs::remove_all(dir);
    ComponentRegistry::Get().Clear();
  }
  // Prepares a run of the sample book; the runner's output.
  std::string Prepare(RunOptions options, bool& prepared) {
    options.project = (::bookar::testing::SourceDir() / "content" / "sample-book").string();
    std::ostringstream out;
    BookRunner runner(options, out);
    prepared = runner.Prepare();
    return out.str();
  }
  fs::path dir;
};

TEST_F(RunInputTest, ACameraSourceThatGivesNoFrameEndsTheRun) {
  EnvVar data("BOOKAR_DATA_DIR", (dir / "data").string());
  fs::create_directories(dir / "empty");
  std::ofstream(dir / "notes.txt") << "not a video";
  std::ofstream(dir / "page.png") << "not a picture";
  struct Case {
    std::string source, reason;
  };
  const Case cases[] = {
      {(dir / "missing.mp4").string(), "no such file"},
      {(dir / "notes.txt").string(), "not a video this build can decode"},
      {(dir / "page.png").string(), "no frame could be read"},
      {(dir / "empty").string(), "no pictures found"},
      {"/dev/video97", "cannot open camera /dev/video97"},
      {(dir / "f%d%d.png").string(), "the pattern needs exactly one %d field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    RunOptions o;
    o.camera = c.source;
    bool prepared = true;
    std::string out = Prepare(o, prepared);
    EXPECT_FALSE(prepared);
    EXPECT_NE(out.find("bookar: cannot use the camera source '" + c.source + "': "), std::string::npos) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
  }
}

// A folder of pictures is read frame by frame until its last picture; the run
// asks whether the source has finished before the camera has opened it.
TEST_F(RunInputTest, AFolderOfPicturesRunsUntilItsLastPicture) {
  EnvVar data("BOOKAR_DATA_DIR", (dir / "data").string());
  fs::path pages = ::bookar::testing::SourceDir() / "content" / "sample-book" / "tracking" / "pages";
  fs::create_directories(dir / "frames");
  for (const char* f : {"page1.jpg", "page2.jpg", "page3.jpg"}) fs::copy_file(pages / f, dir / "frames" / f);
  RunOptions o;
  o.scene = "ARBook";
  o.camera = (dir / "frames").string();
  o.seconds = 5;
  o.project = (::bookar::testing::SourceDir() / "content" / "sample-book").string();
  std::ostringstream out;
  {
    BookRunner runner(o, out);
    ASSERT_TRUE(runner.Prepare()) << out.str();
    EXPECT_EQ(runner.Run(), 0) << out.str();
  }
  EXPECT_NE(out.str().find("The camera source has no more frames."), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("after 3 frames"), std::string::npos) << out.str();
}

TEST_F(RunInputTest, AScriptThatIsNoRegularFileIsRefused) {
  EnvVar data("BOOKAR_DATA_DIR", (dir / "data").string());
  ASSERT_EQ(::mkfifo((dir / "pipe.script").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.script");
  fs::create_directories(dir / "folder.script");
  const std::pair<std::string, std::string> cases[] = {
      {"pipe.script", "a FIFO, not a regular file"},
      {"zero.script", "a device, not a regular file"},
      {"folder.script", "a folder, not a file"},
      {"missing.script", "no such file"},
  };
  for (auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    RunOptions o;
    o.script = (dir / file).string();
    bool prepared = true;
    std::string out = Prepare(o, prepared);
    EXPECT_FALSE(prepared);
    EXPECT_NE(out.find("bookar: cannot open the script " + o.script + ": " + reason), std::string::npos) << out;
  }
}

TEST_F(RunInputTest, AnUnusableDataFolderEndsTheRunWithAClearError) {
  std::ofstream(dir / "plain-file") << "x";
  {
    EnvVar data("BOOKAR_DATA_DIR", (dir / "plain-file").string());
    bool prepared = true;
    std::string out = Prepare({}, prepared);
    EXPECT_FALSE(prepared);
    EXPECT_NE(out.find("bookar: Cannot create the user data folder " + (dir / "plain-file").string()),
              std::string::npos)
        << out;
  }
  {
    EnvVar data("BOOKAR_DATA_DIR", std::nullopt), xdg("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
    bool prepared = true;
    std::string out = Prepare({}, prepared);
    EXPECT_FALSE(prepared);
    EXPECT_NE(out.find("bookar: Cannot find the user's folders: HOME is not set"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace bookar
