// Books written to break the loader: numbers no double holds, nesting deep
// enough to overflow a stack, paths that leave the book, files that are not
// regular files. Each must be a "file: JSON path: reason" error, never an
// abort, a hang or a run that goes on as if nothing were wrong.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/content/book_project.h"
#include "platform/content/json_file.h"
#include "platform/content/registry.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

// A component with one field for each kind of value the cases attack: an int, a float, a vector
// whose elements are addressed by index, and a reference to another object. The scenes in this
// file name it as "type": "Probe".
struct Probe : Component {
  int count = 0;
  float speed = 0;
  Vector3 where{0};
  Ref<SceneObject> object;
};

// Returns `open` repeated `depth` times, then `inner` once, then `close` repeated `depth` times:
// Nested("[", "1", "]", 2) is "[[1]]". With `inner` and `close` empty it just repeats a string,
// which is how the expected JSON paths are built: Nested("/x", "", "", 3) is "/x/x/x". A depth of
// 0 gives `inner` alone.
std::string Nested(const std::string& open, const std::string& inner, const std::string& close, int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// Objects nested `depth` deep through "children".
std::string DeepScene(int depth) {
  // Each step of `depth` adds two JSON levels, an object and its "children" array. With the root,
  // the "objects" array and the leaf, the text is 2 * depth + 3 levels deep.
  return "{\"objects\": [" + Nested("{\"name\": \"a\", \"children\": [", "{\"name\": \"leaf\"}", "]}", depth) + "]}";
}

// Gives each test its own book on disk. A test calls WriteBook() first, overwrites the files it
// wants bad, then reads the outcome from Problems().
class BadInputTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    // The strings are the JSON keys the cases use, so they must match the scene texts below.
    ComponentRegistry::Get()
        .Register<Probe>("Probe")
        .Field("count", &Probe::count)
        .Field("speed", &Probe::speed)
        .Field("where", &Probe::where)
        .Field("object", &Probe::object);
    // The process id and test name keep test processes that run at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() /
          ("bookar-bad-input-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "scenes");
  }
  void TearDown() override {
    // The registry is shared by the whole process, so Probe is removed before another test runs.
    ComponentRegistry::Get().Clear();
    fs::remove_all(dir);
  }

  void Write(const std::string& file, const std::string& text) {
    // The old entry goes first because it may be no regular file. Opening a FIFO for writing would
    // block with no reader, a symlink would send the text to its target, and a folder can't be
    // opened as a stream. remove_all deletes a symlink itself, not what it points to.
    fs::remove_all(dir / file);
    std::ofstream(dir / file, std::ios::binary) << text;
  }
  // A valid one-scene book, then the case's own files over it.
  void WriteBook() {
    Write("book.json", R"({"name": "Bad", "appName": "bad-book", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"}})");
    Write("assets.json", R"({"audio": {}})");
    Write("scenes/main.json",
          R"({"objects": [{"name": "A", "components": [{"type": "Probe", "count": 1, "speed": 0.5}]}]})");
  }
  // Every problem of the book, as `validate` prints them.
  std::string Problems() {
    BookProject project;
    std::vector<LoadError> errors;
    project.Open(dir.string(), MediaProbe{}, errors);
    // Scenes are checked only if the manifest yielded some. Errors from Open() stay in the same
    // list, so a manifest that fails still gives a report.
    if (!project.manifest().scenes.empty()) project.ValidateScenes(errors);
    std::string all;
    for (auto& e : errors) all += e.ToString() + "\n";
    return all;
  }

  fs::path dir;
};

// Each row replaces one file of a valid book and names the error it must cause. The depth rows
// point at the first level past 256: in the deep scene the root, "objects" and its element are
// levels 1 to 3, and 127 "/children/0" steps of two levels each lead to level 257.
TEST_F(BadInputTest, EachBadValueIsAnErrorWithFileAndPath) {
  struct Case {
    const char* what;
    std::string file, text;
    std::string expected;  // a line of the report
  };
  // The start of a scene up to the first field of its Probe. A case adds the field and closes
  // everything with "}]}]}".
  const std::string probe = R"({"objects": [{"name": "A", "components": [{"type": "Probe", )";
  const Case cases[] = {
      // Numbers no double holds, and numbers the field's type does not hold.
      {"1e999 in the manifest's settings", "book.json",
       R"({"name": "Bad", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"}, "settings": {"gain": [1, 1e999]}})",
       "book.json: /settings/gain/1: the number 1e999 is too large"},
      {"-1e999 in the catalogue", "assets.json", R"({"audio": {"Pop": {"file": "pop.wav", "volume": -1e999}}})",
       "assets.json: /audio/Pop/volume: the number -1e999 is too large"},
      {"1e999 in a scene", "scenes/main.json", probe + R"("where": [0, 1e999, 0]}]}]})",
       "scenes/main.json: /objects/0/components/0/where/1: the number 1e999 is too large"},
      {"a float beyond a float's range", "scenes/main.json", probe + R"("speed": 1e300}]}]})",
       "scenes/main.json: /objects/0/components/0/speed: expected a number, found 1e+300 (out of range)"},
      {"an integer beyond an int's range", "scenes/main.json", probe + R"("count": 3000000000}]}]})",
       "scenes/main.json: /objects/0/components/0/count: expected an integer, found 3000000000 (out of range)"},
      {"a layer that would wrap to 0", "scenes/main.json", R"({"objects": [{"name": "A", "layer": 4294967296}]})",
       "scenes/main.json: /objects/0/layer: expected an integer, found 4294967296 (out of range)"},
      {"a layer beyond the layer range", "scenes/main.json", R"({"objects": [{"name": "A", "layer": 32}]})",
       "scenes/main.json: /objects/0/layer: layers are 0 to 31"},
      // Nesting deep enough to overflow the stack of what walks it.
      {"objects 1,000 deep", "scenes/main.json", DeepScene(1000),
       "scenes/main.json: " + Nested("/objects/0", "", "", 1) + Nested("/children/0", "", "", 127) +
           ": nested deeper than 256 levels"},
      {"a settings object 10,000 deep", "book.json",
       R"({"name": "Bad", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"}, "settings": )" +
           Nested("{\"x\": ", "1", "}", 10000) + "}",
       "book.json: /settings" + Nested("/x", "", "", 255) + ": nested deeper than 256 levels"},
      // References and names that cannot run.
      {"a reference ending in '/'", "scenes/main.json", probe + R"("object": "A/"}]}]})",
       "scenes/main.json: /objects/0/components/0/object: dangling reference: no object at 'A/'"},
      {"a reference with an empty name inside", "scenes/main.json",
       R"({"objects": [{"name": "A", "children": [{"name": "B"}], "components": [{"type": "Probe", "object": "A//B"}]}]})",
       "scenes/main.json: /objects/0/components/0/object: dangling reference: no object at 'A//B'"},
      {"an empty first scene", "book.json", R"({"name": "Bad", "firstScene": "", "scenes": {"": "scenes/main.json"}})",
       "book.json: /firstScene: the first scene's name is empty"},
      // Paths and names that leave the book or the data folder.
      {"a scene outside the book", "book.json",
       R"({"name": "Bad", "firstScene": "Main", "scenes": {"Main": "../main.json"}})",
       "book.json: /scenes/Main: scene files stay inside the book project: '../main.json'"},
      {"a scene by absolute path", "book.json",
       R"({"name": "Bad", "firstScene": "Main", "scenes": {"Main": "/etc/hostname"}})",
       "book.json: /scenes/Main: scene files stay inside the book project: '/etc/hostname'"},
      {"a catalogue outside the book", "book.json",
       R"({"name": "Bad", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"}, "assets": "scenes/../../assets.json"})",
       "book.json: /assets: paths stay inside the book project: 'scenes/../../assets.json'"},
      {"an app name that is a path", "book.json",
       R"({"name": "Bad", "appName": "../../evil", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"}})",
       "book.json: /appName: the app's name is 1 to 64 letters, digits, '-', '_' or '.', not starting with '.': "
       "'../../evil'"},
      {"an app name with a slash", "book.json",
       R"({"name": "Bad", "appName": "a/b", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"}})",
       "book.json: /appName: the app's name is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores all three files, so the bad file of the previous case can't affect this one.
    WriteBook();
    Write(c.file, c.text);
    std::string report = Problems();
    // A substring search: other errors may stand beside the expected one, and a row may give only
    // the start of a message, as the last one does.
    EXPECT_NE(report.find(c.expected), std::string::npos) << report;
  }
}

// Opening a FIFO for reading can wait forever for a writer, and /dev/zero never ends, so a loader
// that opened either without checking its kind could hang.
TEST_F(BadInputTest, OnlyRegularFilesAreRead) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::string expected;
  };
  // ASSERT_EQ returns from the function it stands in, so here it leaves only the lambda, which
  // must return void.
  auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  auto zero = [](const fs::path& p) { fs::create_symlink("/dev/zero", p); };
  auto folder = [](const fs::path& p) { fs::create_directory(p); };
  const Case cases[] = {
      {"a FIFO as book.json", "book.json", fifo, "book.json: cannot open the file: a FIFO, not a regular file"},
      {"a FIFO as assets.json", "assets.json", fifo, "assets.json: cannot open the file: a FIFO, not a regular file"},
      {"/dev/zero as assets.json", "assets.json", zero, "assets.json: cannot open the file: a device, not a regular file"},
      {"a FIFO as a scene", "scenes/main.json", fifo, "book.json: /scenes/Main: the scene file 'scenes/main.json' is not a regular file"},
      {"a folder as a scene", "scenes/main.json", folder, "book.json: /scenes/Main: the scene file 'scenes/main.json' is not a regular file"},
      {"a folder as the catalogue", "assets.json", folder, "assets.json: cannot open the file: a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBook();
    // The path must be free: mkfifo and create_symlink both fail on an existing entry.
    fs::remove_all(dir / c.file);
    c.make(dir / c.file);
    std::string report = Problems();
    EXPECT_NE(report.find(c.expected), std::string::npos) << report;
  }
}

// Found by the fuzz target: "dir/" has no file name, and the error named none.
TEST_F(BadInputTest, ACatalogueNamedAsAFolderIsNamedInTheError) {
  WriteBook();
  Write("book.json", R"({"name": "Bad", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"}, "assets": "./"})");
  // Joining the book's folder with "./" gives a path ending in "/./", which is the part the error
  // must show.
  EXPECT_NE(Problems().find("/./: cannot open the file: a folder, not a file"), std::string::npos) << Problems();
}

// The counterpart of the failing cases, so that the limits don't reject legitimate books. The
// scene is 203 levels deep and the manifest 201, both under 256, and 1e308 still fits a double.
TEST_F(BadInputTest, ABookWithinTheLimitsStillLoads) {
  WriteBook();
  Write("scenes/main.json", DeepScene(100));
  Write("book.json", R"({"name": "Bad", "appName": "bad.book_2", "firstScene": "Main", "scenes": {"Main": "scenes/main.json"},
                         "settings": )" + Nested("{\"x\": ", "1e308", "}", 200) + "}");
  EXPECT_EQ(Problems(), "");
}

TEST(JsonText, ErrorsSayWhere) {
  struct Case {
    std::string text, where, reason;
  };
  const Case cases[] = {
      {"{\n  \"a\": [1,\n  2,, 3]}", "line 3, column 5", "not valid JSON (syntax error"},
      {R"({"a": {"b": [0, 0, -1e400]}})", "/a/b/2", "the number -1e400 is too large"},
      {"1e999", "", "the number 1e999 is too large"},
      {Nested("[", "", "]", 257), Nested("/0", "", "", 256), "nested deeper than 256 levels"},
  };
  for (const Case& c : cases) {
    nlohmann::json j;
    std::string where, reason;
    EXPECT_FALSE(ParseJsonText(c.text, j, where, reason)) << c.text.substr(0, 40);
    EXPECT_EQ(where, c.where) << c.text.substr(0, 40);
    // rfind with position 0 matches only at the start, so `c.reason` is a prefix and the parser's
    // further detail may follow.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  }
  nlohmann::json j;
  std::string where, reason;
  ASSERT_TRUE(ParseJsonText(R"({"a": [1, 2.5, "x", null, true, {"b": {}}]})", j, where, reason)) << reason;
  // Valid text must give the same value as the library's own parser.
  EXPECT_EQ(j, nlohmann::json::parse(R"({"a": [1, 2.5, "x", null, true, {"b": {}}]})"));
  // Exactly 256 levels are accepted, while the case above with 257 fails, which pins the limit
  // from both sides.
  ASSERT_TRUE(ParseJsonText(Nested("[", "", "]", 256), j, where, reason)) << reason;
}

}  // namespace
}  // namespace bookar
