// Copying the tracker data out of the package before the next scene.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/services/headless.h"
#include "platform/services/ui.h"
#include "shell/split_binary_manager.h"
#include "support/engine_test.h"

namespace bookar::testing {
namespace {

namespace fs = std::filesystem;

// Reads through the real requests and remembers the order they were made in.
class RecordingRequests final : public IFileRequests {
 public:
  explicit RecordingRequests(std::shared_ptr<IFileRequests> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const FileRequest> Get(const std::string& source) override {
    // Noted before the request is passed on, so a source that cannot be read is listed as well.
    sources.push_back(source);
    return inner_->Get(source);
  }
  std::vector<std::string> sources;

 private:
  std::shared_ptr<IFileRequests> inner_;
};

// Works in a temporary folder with two halves: package holds the files to copy, and persistent is
// where they must arrive. Run plays the copying scene to its end, and the tests then look at the
// files, the labels and the active scene.
class SplitBinaryTest : public EngineTest {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "bookar-split-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and it creates the folder with a name no other run is using.
    root = ::mkdtemp(tmpl.data());
    package = root / "package";
    persistent = root / "persistent";
    // Only the source folder is made. The matching folder under persistent is left to the copy,
    // except in tests that put something there beforehand.
    fs::create_directories(package / "TrackerData");
    services = InstallHeadlessServices(engine, {persistent.string(), package.string(), {}});
    files = std::make_shared<RecordingRequests>(services.files);
    // The recorder takes the place of the file service the engine sees, while services.files
    // remains the real one behind it and is still what Run waits on.
    engine.services().Set<IFileRequests>(files);
    engine.scenes().Register("Next", [](Scene& s, std::string&) {
      s.CreateObject("NextMarker");
      return true;
    });
  }
  void TearDown() override {
    std::error_code ec;
    // The error code keeps a failed clean-up from throwing out of the teardown.
    fs::remove_all(root, ec);
  }
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // ready to be copied.
  void Package(const std::string& file, const std::string& text) { std::ofstream(package / "TrackerData" / file) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the copy until the next scene is active or 100 frames have passed. A copy that stops on
  // an error stays in its own scene and uses up all the frames, which also shows that it does not
  // carry on later.
  void Run(std::vector<std::string> names) {
    LoadScene("Transit", [this, names](Scene& s) {
      SceneObject& o = s.CreateObject("Copy");
      copy = &o.AddComponent<SplitBinaryManager>();
      copy->dataFileName = names;
      copy->sceneName = "Next";
      copy->uriText = &s.CreateObject("Uri").AddComponent<Text>();
      copy->targetFilePathText = &s.CreateObject("Target").AddComponent<Text>();
      copy->errorText = &s.CreateObject("Error").AddComponent<Text>();
    });
    for (int i = 0; i < 100 && engine.scenes().ActiveSceneName() != "Next"; ++i) {
      // Lets pending reads finish before the frame that looks at them, so the frame count does not
      // depend on the disk's speed.
      services.files->WaitIdle();
      engine.Step();
    }
  }
  bool Loaded() { return engine.scenes().ActiveSceneName() == "Next"; }
  // The pointer to member lets one helper read any of the three labels. It goes through copy, so
  // it is used only while the copying scene is still loaded.
  std::string Label(Ref<Text> SplitBinaryManager::*field) { return (copy->*field)->text; }

  fs::path root, package, persistent;
  HeadlessServiceSet services;
  std::shared_ptr<RecordingRequests> files;
  SplitBinaryManager* copy = nullptr;
};

TEST_F(SplitBinaryTest, EachDataSetIsCopiedInOrderThenTheNextSceneLoads) {
  // Each file's content contains its own name, so two files swapped during the copy would be
  // noticed.
  for (const char* f : {"Book1.dat", "Book1.xml", "Book2.dat", "Book2.xml"}) Package(f, std::string("bytes of ") + f);
  fs::create_directories(persistent / "TrackerData");
  // The old file has 33 characters and the new one 18. Writing over it without cutting it off
  // would leave the old tail behind.
  std::ofstream(persistent / "TrackerData" / "Book1.dat") << "an older, longer copy of the data";
  Run({"Book1", "Book2"});
  EXPECT_TRUE(Loaded());
  std::string p = package.string() + "/TrackerData/";
  // Within a data set the .dat file comes before the .xml, and one set is finished before the next
  // begins.
  EXPECT_EQ(files->sources, (std::vector<std::string>{p + "Book1.dat", p + "Book1.xml", p + "Book2.dat", p + "Book2.xml"}));
  for (const char* f : {"Book1.dat", "Book1.xml", "Book2.dat", "Book2.xml"})
    EXPECT_EQ(Read(persistent / "TrackerData" / f), std::string("bytes of ") + f);  // replaced, not appended
  // Data goes through a .part file next to the target, and none may remain after a successful
  // copy.
  EXPECT_FALSE(fs::exists(persistent / "TrackerData" / "Book1.dat.part"));
  auto texts = log.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Application Persistent Data Path: " + persistent.string());
  EXPECT_EQ(texts[1], "ANDROID");
}

TEST_F(SplitBinaryTest, AnEmptyListLoadsTheNextSceneAtOnce) {
  LoadScene("Transit", [this](Scene& s) {
    // The three labels are left unset, since an empty list copies nothing and has nothing to
    // report.
    copy = &s.CreateObject("Copy").AddComponent<SplitBinaryManager>();
    copy->sceneName = "Next";
  });
  engine.Step();  // the scene starts
  engine.Step();
  EXPECT_TRUE(Loaded());
}

TEST_F(SplitBinaryTest, AMissingFileStopsTheCopyWithItsLabels) {
  Package("Book1.dat", "dat");
  Package("Book2.dat", "dat");
  // Book2 is complete in the package, so its absence from the target shows that the copy stops at
  // the first failure instead of skipping to the next set.
  Package("Book2.xml", "xml");
  Run({"Book1", "Book2"});
  EXPECT_FALSE(Loaded());
  std::string source = package.string() + "/TrackerData/Book1.xml";
  std::string destination = persistent.string() + "/TrackerData/Book1.xml";
  EXPECT_EQ(Label(&SplitBinaryManager::uriText), "uri: " + source);
  EXPECT_EQ(Label(&SplitBinaryManager::targetFilePathText), "targetFilePath: " + destination);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the rest of the message is left open.
  EXPECT_EQ(Label(&SplitBinaryManager::errorText).rfind("error: Cannot read \"" + source + "\"", 0), 0u)
      << Label(&SplitBinaryManager::errorText);
  EXPECT_EQ(Read(persistent / "TrackerData" / "Book1.dat"), "dat");  // what came before stays
  EXPECT_FALSE(fs::exists(persistent / "TrackerData" / "Book2.dat"));
  EXPECT_TRUE(log.Contains("uri: " + source));
  EXPECT_TRUE(log.Contains("targetFilePath: " + destination));
}

TEST_F(SplitBinaryTest, ANameWithPathPartsIsRefused) {
  // Parent steps and both kinds of slash are refused, because the name is joined into the source
  // and target paths.
  for (std::string name : {"../Escape", "sub/Book", "..", "", "dir\\Book"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SplitBinaryManager::IsPlainName(name));
    files->sources.clear();
    Run({name});
    EXPECT_FALSE(Loaded());
    EXPECT_TRUE(files->sources.empty());  // nothing is read
    // The labels are filled in even for a refused name, with the path it would have led to,
    // although no request was made.
    EXPECT_EQ(Label(&SplitBinaryManager::uriText), "uri: " + package.string() + "/TrackerData/" + name + ".dat");
    EXPECT_EQ(Label(&SplitBinaryManager::errorText), "error: the data-set name '" + name + "' is not a plain file name");
  }
  // From the TrackerData folder, ../Escape would have landed here, one level up.
  EXPECT_FALSE(fs::exists(persistent / "Escape.dat"));
  // A dot inside the name is allowed; the rule is about path parts and not about dots.
  EXPECT_TRUE(SplitBinaryManager::IsPlainName("Book.v2"));
}

TEST_F(SplitBinaryTest, AFailedWriteIsReportedLikeACopyError) {
  Package("Book1.dat", "dat");
  Package("Book1.xml", "xml");
  // The source can be read, but a folder cannot be replaced by a file, so the failure comes at the
  // last step of the write.
  fs::create_directories(persistent / "TrackerData" / "Book1.dat");  // a folder where the file goes
  Run({"Book1"});
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(Label(&SplitBinaryManager::targetFilePathText), "targetFilePath: " + persistent.string() + "/TrackerData/Book1.dat");
  EXPECT_EQ(Label(&SplitBinaryManager::errorText).rfind("error: cannot replace ", 0), 0u) << Label(&SplitBinaryManager::errorText);
  // The partial file is removed on failure as well, so no half-finished copy is left beside the
  // target.
  EXPECT_FALSE(fs::exists(persistent / "TrackerData" / "Book1.dat.part"));
}

}  // namespace
}  // namespace bookar::testing
