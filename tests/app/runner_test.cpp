// The runner's script commands, options and dumps: small scripts on the
// sample book, checked through the log and the dumped state.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "app/state_dump.h"
#include "platform/content/registry.h"
#include "platform/services/ui.h"
#include "support/engine_test.h"
#include "vr/stereo_vr_helper.h"
#include "support/source_dir.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes small scripts to a temporary folder, runs them with BookRunner on the sample book, and
// checks the exit status, the collected output and the JSON state dumps. Run keeps the output in
// the fixture's log, Dump parses a file the run left behind, and Find and DumpComponent pick
// objects and components out of it. Scripts and dump times are chosen together, so that a dump
// falls at a known moment between two commands. The last test skips the runner and dumps an engine
// directly.
fs::path SampleBook() { return ::bookar::testing::SourceDir() / "content" / "sample-book"; }

// Binary mode keeps the bytes as they are, which matters for the checks on text encoding. A file
// that cannot be opened gives an empty string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The dumped object at `path`, or null.
const json* Find(const json& dump, const std::string& path) {
  // Walks the object tree with an explicit stack instead of recursion. The pointer returned points
  // into the dump, so the dump has to outlive it.
  std::vector<const json*> todo;
  for (auto& o : dump["objects"]) todo.push_back(&o);
  while (!todo.empty()) {
    const json* o = todo.back();
    todo.pop_back();
    if ((*o)["path"] == path) return o;
    // The key has to be tested first, because operator[] on a const json object must not be given
    // a missing key.
    if (o->contains("children"))
      for (auto& c : (*o)["children"]) todo.push_back(&c);
  }
  return nullptr;
}

// The dumped component of that type on the object at `path`.
json DumpComponent(const json& dump, const std::string& path, const std::string& type) {
  // The result is a copy, so it may be taken from a temporary dump. An object that is missing, or
  // has no such component, gives JSON null; the first component of the type wins if there are
  // several.
  const json* o = Find(dump, path);
  if (!o || !o->contains("components")) return nullptr;
  for (auto& c : (*o)["components"])
    if (c["type"] == type) return c;
  return nullptr;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = fs::temp_directory_path() / ("bookar-runner-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    setenv("BOOKAR_DATA_DIR", data.c_str(), 1);
  }
  void TearDown() override {
    // A script can set this static flag, and it would otherwise still be set for the next test in
    // the process.
    StereoVRHelper::transitioning = false;
    unsetenv("BOOKAR_DATA_DIR");
    fs::remove_all(data);
    ComponentRegistry::Get().Clear();
  }

  // Runs the script on the sample book; the log is in `log`.
  int Run(const std::string& script, RunOptions options = {}) {
    options.project = SampleBook().string();
    if (options.scene.empty()) options.scene = "ARBook";  // the book itself starts at its splash
    options.script = (data / "test.script").string();
    std::ofstream(options.script, std::ios::binary) << script;
    std::ostringstream out;
    // Stays -1 when Prepare refuses the run, which lets a test tell a refusal from a status
    // returned by Run.
    int status = -1;
    {
      // The inner scope destroys the runner before the output is read, so anything it writes while
      // shutting down is in the log too.
      BookRunner runner(options, out);
      if (runner.Prepare()) status = runner.Run();
    }
    log = out.str();
    return status;
  }
  json Dump(const std::string& name) {
    // Parsing without exceptions turns a missing or broken dump into a discarded value, and the
    // check below then prints the file's contents instead of ending the test with a parse error.
    json j = json::parse(Read(data / name), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << name << ": " << Read(data / name);
    return j;
  }
  std::string At(const std::string& name) { return (data / name).string(); }
  int Count(const std::string& text) const {
    int n = 0;
    // The search moves on by one character after each hit, so overlapping matches would be counted
    // separately.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  fs::path data;
  std::string log;
};

TEST_F(RunnerTest, BadTimesAndNumbersInAScriptAreRefusedBeforeTheRun) {
  struct Case {
    const char* line;
    const char* reason;
  };
  // Nested commands are checked before the run as well, and each "then" adds another "fade: " in
  // front of the reason. An error in the third command of a chain therefore starts with the prefix
  // twice.
  const Case cases[] = {
      {"inf say x", "the time must be a finite number, not 'inf'"},
      {"nan say x", "the time must be a finite number, not 'nan'"},
      {"1e308 say x", "the time must be from 0 to 86400, not 1e308"},
      {"1e999 say x", "the time must be a finite number, not '1e999'"},
      {"-1 say x", "the time must be from 0 to 86400, not -1"},
      {"+inf say x", "the time must be a finite number, not 'inf'"},
      {"soon say x", "the time must be a number, not 'soon'"},
      {"1 nostate 1e30", "nostate: FRAMES must be from 0 to 1000000000, not 1e30"},
      {"1 nostate 2.5", "nostate: FRAMES must be a whole number, not '2.5'"},
      {"1 page page1 inf", "page: the distance in metres must be a finite number, not 'inf'"},
      {"1 page page1 0", "page: the distance in metres must be more than 0"},
      {"1 look 0 1e39 0", "look: Y must be from -1000000 to 1000000, not 1e39"},
      {"1 touch 10 nan", "touch: Y must be a finite number, not 'nan'"},
      {"1 gyro 0 90 0 over inf", "gyro: SECONDS must be a finite number, not 'inf'"},
      {"1 gyro 0 90 0 during 2", "gyro: usage: gyro X Y Z [over SECONDS]"},
      {"1 screen 0 720", "screen: WIDTH must be from 1 to 100000, not 0"},
      {"1 dpi -5", "dpi: the DPI must be from 0 to 100000, not -5"},
      {"1 storeddpi 400.5", "storeddpi: DPI must be a whole number, not '400.5'"},
      {"1 transitioning maybe", "transitioning: expected true or false, not 'maybe'"},
      {"1 fade sideways", "fade: fade in or fade out, not 'sideways'"},
      {"1 fade out then nosuch", "fade: unknown command 'nosuch'"},
      {"1 fade out then nostate 1e30", "fade: nostate: FRAMES must be from 0 to 1000000000, not 1e30"},
      {"1 fade out then fade in then look 0 0", "fade: fade: usage: look X Y Z (Euler degrees)"},
      {"1 load Nowhere", "load: no scene named 'Nowhere'"},
      {"1 call Canvas ScreenFade FadeIn 1e300", "call: the argument 1e300 is beyond the range of a float"},
      {"1 call Canvas ScreenFade FadeIn 99999999999", "call: the argument 99999999999 is beyond the range of an int"},
      {"1 call Canvas ScreenFade FadeIn \"\xff\"", "call: the argument is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string("0 say first\n") + c.line + "\n"), -1) << c.line;
    EXPECT_NE(log.find(std::string("test.script:2: ") + c.reason), std::string::npos) << c.line << "\n" << log;
  }
  // A relative time may not carry the run beyond the longest one either.
  EXPECT_EQ(Run("80000 say a\n+10000 say b\n"), -1);
  // Each time is within the limit by itself; only the sum, 80000 + 10000 = 90000, goes past 86400.
  EXPECT_NE(log.find("test.script:2: the time +10000 comes to 90000 s, beyond the longest run (86400 s)"),
            std::string::npos) << log;
}

TEST_F(RunnerTest, BadOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--seconds", "inf"}, "--seconds must be a finite number, not 'inf'"},
      {{"--seconds", "nan"}, "--seconds must be a finite number, not 'nan'"},
      {{"--seconds", "1e308"}, "--seconds must be from 0 to 86400, not 1e308"},
      {{"--seconds", "0"}, "--seconds must be more than 0"},
      {{"--step", "1e-300"}, "--step must be from 0.0001 to 1, not 1e-300"},
      {{"--step", "-0.01"}, "--step must be from 0.0001 to 1, not -0.01"},
      {{"--step", "10"}, "--step must be from 0.0001 to 1, not 10"},
      {{"--dump-at", "5"}, "--dump-at needs TIME:FILE, not '5'"},
      {{"--dump-at", "soon:a.json"}, "the time of --dump-at must be a number, not 'soon'"},
      {{"--dump-at", "inf:a.json"}, "the time of --dump-at must be a finite number, not 'inf'"},
      {{"--seconds", "10", "--dump-at", "12:a.json"}, "--dump-at 12:a.json lies after the end of the run (--seconds 10)"},
  };
  for (const Case& c : cases) {
    // The project comes first, so the option under test is the only thing left to complain about.
    std::vector<std::string> args = {"book"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TaskResult<RunOptions> parsed = ParseRunOptions(args);
    EXPECT_TRUE(parsed.IsFaulted()) << c.error;
    EXPECT_EQ(parsed.ErrorText(), c.error);
  }
  TaskResult<RunOptions> parsed =
      ParseRunOptions({"book", "--dump-at", "3:b.json", "--dump-at", "1.5:/tmp/x:y.json", "--step", "0.02"});
  ASSERT_TRUE(parsed) << parsed.ErrorText();
  const RunOptions& options = parsed.Value();
  ASSERT_EQ(options.dumpAt.size(), 2u);
  // The dump at 1.5 s was given second but comes first: parsing puts the dumps in order of time.
  EXPECT_EQ(options.dumpAt[0].time, 1.5);
  EXPECT_EQ(options.dumpAt[0].file, "/tmp/x:y.json");  // only the first colon splits
  EXPECT_EQ(options.dumpAt[1].file, "b.json");
}

TEST_F(RunnerTest, PausingKeepsThePageCurrentAndDumpsAtGivenTimes) {
  RunOptions options;
  // The first dump falls between the pause at 2 s and the resume at 3 s, the second a full second
  // after the resume.
  options.dumpAt = {{2.5, At("paused.json")}, {4, At("after.json")}};
  int status = Run(
      "1 page page1\n"
      "2 pause\n"
      "3 resume\n",
      options);
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(Count("trackable = page1"), 1) << log;  // never lost, never found again
  json paused = Dump("paused.json"), after = Dump("after.json");
  EXPECT_EQ(DumpComponent(paused, "ARCamera", "ImageTargetManager")["currentlyTargeted"], "page1");
  EXPECT_EQ(DumpComponent(after, "ARCamera", "ImageTargetManager")["currentlyTargeted"], "page1");
  // The dump is taken on the first frame that reaches its time. The lower bound allows for
  // rounding in the summed frame times, and the upper one for less than a frame at 60 a second.
  EXPECT_GE(after["time"].get<double>(), 4 - 1e-9);
  EXPECT_LT(after["time"].get<double>(), 4 + 1 / 60.0);
  // The default end moves out to the last dump.
  EXPECT_NE(log.find("Run ended at 4.000 s"), std::string::npos) << log;
}

TEST_F(RunnerTest, ADumpThatTheRunNeverReachesFailsTheRun) {
  RunOptions options;
  options.dumpAt = {{5, At("late.json")}};
  // The script ends the run at 1 s and the dump was due at 5 s. The result is 1 and not -1,
  // because the run was prepared and did start.
  EXPECT_EQ(Run("1 quit\n", options), 1);
  EXPECT_NE(log.find("bookar: the run ended at 1.000 s, before the dump at 5 s (" + At("late.json") + ") was due"),
            std::string::npos)
      << log;
}

TEST_F(RunnerTest, FadesRunTheirCallbacksAndShowIsFading) {
  RunOptions options;
  // At 1.25 s the fade-out begun at 1 s still has 0.25 s to go, and the fade-in begun at 1.2 s has
  // run for 0.05 s of its 0.5 s. The panel's alpha is then 1 - 0.05 / 0.5 = 0.9.
  options.dumpAt = {{1.25, At("fading.json")}};
  options.dumpFile = At("end.json");
  int status = Run(
      "1 fade out then say faded out\n"
      "1.2 fade in then say faded in\n"                               // requested while the fade-out runs
      "2 fade out then call Canvas ScreenFade FadeIn\n"               // a bound operation as the callback
      "3.5 fade out then fade in then say chained\n",
      options);
  ASSERT_EQ(status, 0) << log;
  // Both overlapping fades run to their ends: 0.5 s each.
  EXPECT_NE(log.find("[   1.500] -- faded out"), std::string::npos) << log;
  // Requested at 1.2 s and 0.5 s long, so it ends at 1.7 s; the fade-out it overlaps still reports
  // its own end at 1.5 s.
  EXPECT_NE(log.find("[   1.700] -- faded in"), std::string::npos) << log;
  // The chained fade-in starts only when the fade-out has ended: 3.5 + 0.5 + 0.5 = 4.5 s.
  EXPECT_NE(log.find("[   4.500] -- chained"), std::string::npos) << log;
  json fading = Dump("fading.json");
  EXPECT_EQ(DumpComponent(fading, "Canvas", "ScreenFade")["isFading"], false);
  // 0.05 s into the fade-in from opaque, whatever the fade-out had reached.
  EXPECT_NEAR(DumpComponent(fading, "Canvas/Fade", "Image")["color"][3].get<double>(), 0.9, 1e-3);
  EXPECT_EQ(fading["ScreenFade.Instance"], "Canvas");
  json end = Dump("end.json");
  EXPECT_EQ(Find(end, "Canvas/Fade")->at("active"), false);  // the last fade-in hid the panel
  // A finished fade-in leaves the panel fully transparent as well as inactive.
  EXPECT_EQ(DumpComponent(end, "Canvas/Fade", "Image")["color"][3], 0);
}

TEST_F(RunnerTest, TheScriptDrivesAndTheDumpShowsGazeAudioTrackingAndTheHandOver) {
  RunOptions options;
  // The gaze starts at 3 s and clicks after 1.5 s, at about 4.5 s, so the narration is playing by
  // 5.5 s. The other two dumps come 0.1 s after the zero handle and the direct click.
  options.dumpAt = {{5.5, At("narrating.json")}, {6.1, At("zero.json")}, {7.1, At("clicked.json")}};
  options.dumpFile = At("end.json");
  int status = Run(
      "1 page page1\n"
      "3 gaze Book/Page1/VolcanoButton\n"     // the reticle fills for 1.5 s and clicks
      "6 zerohandle page1\n"                  // counts as no page
      "7 click Book/Page2/MagnetButton\n"     // Clicked() on the item, without the gaze
      "7.5 call ARCamera ImageTargetManager SetExtendedMode\n"
      "8 transitioning true\n",
      options);
  ASSERT_EQ(status, 0) << log;
  json narrating = Dump("narrating.json");
  json reticle = DumpComponent(narrating, "Canvas/Reticle", "GazeReticle");
  EXPECT_EQ(reticle["previousGazeInteraction"], "Book/Page1/VolcanoButton") << reticle;
  json ray = DumpComponent(narrating, "ARCamera", "GazeRaycast");
  EXPECT_EQ(ray["currentObject"], "Book/Page1/VolcanoButton") << ray;
  EXPECT_EQ(ray["isHovering"], true);
  // An assertion and not an expectation, because the lines below index the first entry.
  ASSERT_EQ(narrating["audioPlaying"].size(), 1u) << narrating["audioPlaying"];
  EXPECT_EQ(narrating["audioPlaying"][0]["event"], "VolcanoNarration");
  EXPECT_EQ(narrating["audioPlaying"][0]["volume"], 1);
  EXPECT_EQ(narrating["audioPlaying"][0]["pitch"], 1);
  json particles = DumpComponent(narrating, "SharedParticles/Teleport", "ParticleSystem");
  // Only the presence of the key is checked, since whether particles are being emitted at that
  // instant is not fixed by the script.
  EXPECT_TRUE(particles.contains("isEmitting")) << particles;
  EXPECT_EQ(particles["emission"]["enabled"], true);
  EXPECT_EQ(narrating["tracking"]["mode"], "normal");

  EXPECT_EQ(DumpComponent(Dump("zero.json"), "ARCamera", "ImageTargetManager")["currentlyTargeted"], "");
  json clicked = Dump("clicked.json");
  bool magnet = false;
  // The sound may be anywhere in the list, so every entry is looked at. The volume is compared
  // with 0.8f because a float widened to double is not equal to the double 0.8.
  for (auto& s : clicked["audioPlaying"]) magnet |= s["event"] == "MagnetFacts" && s["volume"] == 0.8f;
  EXPECT_TRUE(magnet) << clicked["audioPlaying"];

  json end = Dump("end.json");
  EXPECT_EQ(end["tracking"]["mode"], "extended");
  // The numeric option has to agree with the mode name above, as both come from the
  // SetExtendedMode call at 7.5 s.
  EXPECT_EQ(end["tracking"]["trackingOption"], 2);
  EXPECT_EQ(end["StereoVRHelper.transitioning"], true);
}

TEST_F(RunnerTest, DeviceCommandsSetTheScreenTheDpiTheModelAndAMovingGyroscope) {
  RunOptions options;
  // The turn to 90 degrees starts at 1 s and takes 2 s, so at 2 s it is halfway, at 45.
  options.dumpAt = {{2, At("half.json")}};
  options.dumpFile = At("end.json");
  int status = Run(
      "0 screen 1280 720\n"
      "0 dpi 400 404\n"
      "0 storeddpi 410\n"
      "0 model \"Acme Phone 7\"\n"
      "1 gyro 0 90 0 over 2\n"
      "3.5 gyro 10 0 0\n",
      options);
  ASSERT_EQ(status, 0) << log;
  json half = Dump("half.json")["device"];
  EXPECT_EQ(half["screen"], json::array({1280, 720}));
  EXPECT_EQ(half["displayDpi"], json::array({400, 404}));
  // The mean of the two axis values, (400 + 404) / 2. The stored value of 410 is a separate figure
  // and does not change it.
  EXPECT_EQ(half["screenDpi"], 402);
  EXPECT_EQ(half["deviceDPI"], 410);
  EXPECT_EQ(half["model"], "Acme Phone 7");
  EXPECT_NEAR(half["gyroAttitude"][1].get<double>(), 45, 0.01) << half;
  json end = Dump("end.json")["device"];
  // The last gyro command gives no duration. Y being back at 0 shows that the earlier turn,
  // finished at 3 s, no longer drives the attitude.
  EXPECT_NEAR(end["gyroAttitude"][0].get<double>(), 10, 0.01) << end;
  EXPECT_NEAR(end["gyroAttitude"][1].get<double>(), 0, 0.01) << end;
}

TEST_F(RunnerTest, APasswordIsNeverDumpedAndTextsThatAreNotUtf8AreDumpedWithReplacements) {
  RunOptions options;
  // Set here because Run fills in "ARBook" only when the scene is left empty, and the login panel
  // is in the menu.
  options.scene = "Menu";
  options.dumpFile = At("menu.json");
  options.logFile = At("run.log");
  int status = Run(
      "0.5 type Canvas/LoginPanel/Email \"nobody\xff\xfe\"\n"   // not an address: validation stops
      "0.5 type Canvas/LoginPanel/Password \"hunter2-secret\"\n"
      "1 press Canvas/LoginPanel/SignIn\n",
      options);
  ASSERT_EQ(status, 0) << log;
  std::string text = Read(data / "menu.json");
  // The typed password must be missing from all three outputs: the dump, the console output and
  // the log file.
  EXPECT_EQ(text.find("hunter2-secret"), std::string::npos);
  EXPECT_EQ(log.find("hunter2-secret"), std::string::npos);
  EXPECT_EQ(Read(data / "run.log").find("hunter2-secret"), std::string::npos);
  json dump = Dump("menu.json");
  json password = DumpComponent(dump, "Canvas/LoginPanel/Password", "InputField");
  // The whole object is compared, so any added field, such as the text or its length, would fail
  // here. The dump may say only that something has been typed.
  EXPECT_EQ(password, json({{"type", "InputField"}, {"password", true}, {"hasText", true}}));
  // The two invalid bytes are replaced one by one, each with U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(DumpComponent(dump, "Canvas/LoginPanel/Email", "InputField")["text"], "nobody\xEF\xBF\xBD\xEF\xBF\xBD");
  // The address fails validation first, so pressing the button gets no further than this message.
  EXPECT_EQ(DumpComponent(dump, "Canvas/LoginPanel/Error", "Text")["text"], "Please verify your email address");
}

class PasswordDumpTest : public testing::EngineTest {};

// A field shown as dots is a secret wherever it is, not only on the login screen.
TEST_F(PasswordDumpTest, AFieldShownAsAPasswordIsNeverDumped) {
  RegisterAllComponents();  // the dump shows what the registry says of each type
  auto& field = Create("Pin").AddComponent<InputField>();
  field.contentType = InputField::ContentType::Password;
  field.text = "4711-secret";
  // An ordinary field serves as the counterpart: its text must appear, which shows that the dump
  // does include field texts and the password is left out on purpose.
  Create("Name").AddComponent<InputField>().text = "Leo";
  // Without an indent argument dump() writes compact JSON, so the search text below has no space
  // after the colon.
  std::string text = DumpState(engine).dump();
  EXPECT_EQ(text.find("4711-secret"), std::string::npos) << text;
  EXPECT_NE(text.find("\"password\":true"), std::string::npos) << text;
  EXPECT_NE(text.find("Leo"), std::string::npos) << text;
}

}  // namespace
}  // namespace bookar
