/*
 * Parses the options of the run command and plays a book project on an engine whose clock moves by
 * a fixed step. ParseRunOptions fills the RunOptions that a BookRunner takes; Prepare then sets up
 * log, project, services, renderer, recorder and script, and has to succeed before Run. During a
 * run the script lines fire from a hook in the engine's input phase, while dumps, screenshots and
 * recording follow each completed frame. Script and output failures do not stop the run but set
 * flags that turn its exit code into 1. ValidateBook stands apart and only checks a project.
 */
#include "app/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "app/state_dump.h"
#include "app/video_recorder.h"
#include "backends/tracking/camera_tracking.h"
#include "platform/services.h"
#include "platform/content/registry.h"
#include "platform/file_read.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services/device.h"
#include "platform/services/file_requests.h"
#include "platform/services/media.h"

namespace bookar {

namespace fs = std::filesystem;

namespace {
constexpr const char* kRunUsage =
    "bookar run PROJECT [--scene NAME] [--script FILE] [--seconds S] [--step DT] [--log FILE] [--dump FILE] "
    "[--dump-at T:FILE ...] [--camera SOURCE] [--render-size WxH] [--screenshot T:FILE ...] [--record FILE]";
// A frame step outside this range either never ends a run or no longer
// moves the clock on.
constexpr double kMinStep = 1e-4, kMaxStep = 1;
}  // namespace

// The extra %c catches trailing text: "640x480" converts three items, "640x480p" four, and only
// three is accepted. The width and height passed in are changed on success only, so a bad option
// leaves the caller's values as they were.
TaskOutcome ParseSize(const std::string& option, const std::string& text, int& width, int& height) {
  int w = 0, h = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 1 || h < 1 || w > 8192 ||
      h > 8192)
    return TaskOutcome::Failure(option + " needs WIDTHxHEIGHT in pixels (1 to 8192), not '" + text + "'");
  width = w;
  height = h;
  return TaskOutcome::Success();
}

// Reads the arguments from left to right and stops at the first bad one. Checks that involve
// several options wait until the loop is over, so the options may come in any order.
TaskResult<RunOptions> ParseRunOptions(const std::vector<std::string>& args) {
  using R = TaskResult<RunOptions>;
  RunOptions out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, even one that begins with a dash, and moves
    // i past it. The reference a stays bound to the option itself, so messages still name the
    // option after i has moved.
    auto value = [&]() {
      if (i + 1 >= args.size()) return TaskResult<std::string>::Failure(a + " needs a value");
      return TaskResult<std::string>::Success(args[++i]);
    };
    auto set = [&](std::string& dst) {
      TaskResult<std::string> v = value();
      if (v) dst = v.Value();
      return TaskOutcome(v);
    };
    auto number = [&](double& dst, double min, double max) {
      TaskResult<std::string> v = value();
      if (!v) return TaskOutcome(v);
      TaskResult<double> n = ParseNumber(v.Value(), min, max, a);
      if (!n) return TaskOutcome(n);
      // The range for --seconds begins at 0, but 0 has to be refused here: later code reads
      // seconds > 0 as "a length was given".
      if (n.Value() <= 0) return TaskOutcome::Failure(a + " must be more than 0");
      dst = n.Value();
      return TaskOutcome::Success();
    };
    TaskOutcome step = TaskOutcome::Success();
    if (a == "--scene") step = set(out.scene);
    else if (a == "--script") step = set(out.script);
    else if (a == "--log") step = set(out.logFile);
    else if (a == "--dump") step = set(out.dumpFile);
    else if (a == "--camera") step = set(out.camera);
    else if (a == "--record") step = set(out.recordFile);
    else if (a == "--seconds") step = number(out.seconds, 0, kMaxGameSeconds);
    else if (a == "--step") step = number(out.step, kMinStep, kMaxStep);
    else if (a == "--dump-at" || a == "--screenshot") {
      TaskResult<std::string> given = value();
      if (!given) return R::Unsucceeded(given);
      const std::string& v = given.Value();
      // Only the first colon splits, so the file name may contain more: "2.5:out:a.json" is time
      // 2.5 and file "out:a.json".
      std::size_t colon = v.find(':');
      if (colon == std::string::npos || colon + 1 == v.size()) return R::Failure(a + " needs TIME:FILE, not '" + v + "'");
      TaskResult<double> time = ParseNumber(v.substr(0, colon), 0, kMaxGameSeconds, "the time of " + a);
      if (!time) return R::Unsucceeded(time);
      (a == "--dump-at" ? out.dumpAt : out.screenshots).push_back(TimedDump{time.Value(), v.substr(colon + 1)});
    }
    else if (a == "--render-size") {
      TaskResult<std::string> given = value();
      if (!given) return R::Unsucceeded(given);
      step = ParseSize(a, given.Value(), out.renderWidth, out.renderHeight);
    }
    else if (!a.empty() && a[0] == '-') return R::Failure("unknown option " + a);
    else if (out.project.empty()) out.project = a;
    else return R::Failure("unexpected argument '" + a + "'");
    if (!step) return R::Unsucceeded(step);
  }
  if (out.project.empty()) return R::Failure(std::string("which book project? ") + kRunUsage);
  // The run walks both lists with an index that only moves forward, so they must be in time order.
  // The stable sort keeps entries with equal times in command line order.
  std::stable_sort(out.dumpAt.begin(), out.dumpAt.end(),
                   [](const TimedDump& x, const TimedDump& y) { return x.time < y.time; });
  std::stable_sort(out.screenshots.begin(), out.screenshots.end(),
                   [](const TimedDump& x, const TimedDump& y) { return x.time < y.time; });
  // A width of 0 means that no renderer is installed, which would leave no picture to read.
  if (!out.screenshots.empty() && out.renderWidth == 0) return R::Failure("--screenshot needs --render-size WxH");
  if (!out.recordFile.empty() && out.renderWidth == 0) return R::Failure("--record needs --render-size WxH");
  // After the sort, back() is the latest entry, so one comparison covers the list. Without
  // --seconds there is nothing to refuse, because Run moves the end out to the latest entry.
  if (out.seconds > 0 && !out.screenshots.empty() && out.screenshots.back().time > out.seconds + 1e-9)
    return R::Failure(Cat("--screenshot ", out.screenshots.back().time, ":", out.screenshots.back().file,
                          " lies after the end of the run (--seconds ", out.seconds, ")"));
  if (out.seconds > 0 && !out.dumpAt.empty() && out.dumpAt.back().time > out.seconds + 1e-9)
    return R::Failure(Cat("--dump-at ", out.dumpAt.back().time, ":", out.dumpAt.back().file,
                          " lies after the end of the run (--seconds ", out.seconds, ")"));
  return R::Success(std::move(out));
}

BookRunner::BookRunner(RunOptions options, std::ostream& out) : options_(std::move(options)), out_(out) {}

// The first failed write drops the recorder, so the message appears once and later frames return
// at the top. The run itself goes on and ends with exit code 1.
void BookRunner::RecordFrame() {
  if (!recorder_) return;
  if (TaskOutcome wrote = recorder_->Write(readScreen_()); !wrote) {
    out_ << "bookar: cannot record: " << wrote.ErrorText() << "\n";
    recorder_.reset();
    dumpFailed_ = true;
  }
}

// The hook and the log sink both hold this, so they are removed before the members go. The engine
// is destroyed while the sink is still attached, so that lines logged during its destruction are
// still written. The tests allow for a Prepare that stopped halfway.
BookRunner::~BookRunner() {
  if (engine_ && scriptHook_) engine_->RemovePhaseHook(scriptHook_);
  engine_.reset();
  if (logSink_) RemoveLogSink(logSink_);
}

// Each failure prints its reason and returns false, leaving the cleanup to the destructor. The
// order matters: the log comes first so that it catches the later steps, and the commands are
// added before the script is parsed against them.
bool BookRunner::Prepare() {
  engine_ = std::make_unique<Engine>(std::make_unique<FixedStepClock>(options_.step));
  Log::SetTime(engine_->time().time);
  if (!options_.logFile.empty()) {
    // Opened before the sink is added, so the file misses none of the lines the sink receives.
    logFile_ = std::make_unique<std::ofstream>(options_.logFile);
    if (!*logFile_) {
      out_ << "bookar: cannot write the log file " << options_.logFile << "\n";
      return false;
    }
  }
  // Every line, exactly as written, after its frame time. The time comes
  // with the line: a line may be written on a worker thread.
  logSink_ = AddLogSink([this](const LogLine& l) {
    // A local stream keeps the number format away from out_ and lets the line go out in one piece.
    // An Info line at 1.5 s starts with "[   1.500] "; other levels put their name before the
    // text. The file is flushed line by line, so it is up to date even if the run breaks off.
    std::ostringstream line;
    line << "[" << std::fixed << std::setprecision(3) << std::setw(8) << l.time << "] ";
    if (l.level != LogLevel::Info) line << LogLevelName(l.level) << ": ";
    line << l.text << "\n";
    out_ << line.str();
    if (logFile_) *logFile_ << line.str() << std::flush;
  });

  RegisterAllComponents();
  std::vector<LoadError> errors;
  if (!project_.Open(options_.project, DefaultMediaProbe(), errors)) {
    for (auto& e : errors) out_ << e.ToString() << "\n";
    out_ << "bookar: the book project " << options_.project << " has " << errors.size() << " problem(s)\n";
    return false;
  }
  if (TaskOutcome set = SetUpServices(*engine_, &project_, options_.camera); !set) {
    out_ << "bookar: " << set.ErrorText() << "\n";
    return false;
  }
  if (options_.renderWidth > 0) {
    // readScreen_ is handed over here; screenshots and recording call it later to get the picture.
    if (TaskOutcome r = InstallRenderer(*engine_, options_.renderWidth, options_.renderHeight, readScreen_, project_.root());
        !r) {
      out_ << "bookar: cannot render: " << r.ErrorText() << "\n";
      return false;
    }
  }
  if (!options_.recordFile.empty()) {
    // The frame rate is the inverse of the step, 50 per second for a step of 0.02. One picture is
    // written per engine step, so the video plays at the speed of the game clock.
    TaskResult<std::unique_ptr<VideoRecorder>> recorder =
        VideoRecorder::Open(options_.recordFile, options_.renderWidth, options_.renderHeight, 1.0 / options_.step);
    if (!recorder) {
      out_ << "bookar: " << recorder.ErrorText() << "\n";
      return false;
    }
    recorder_ = std::move(recorder).Value();
  }
  project_.RegisterScenes(engine_->scenes());
  AddBaseCommands();

  if (!options_.script.empty()) {
    TaskResult<std::string> text = ReadRegularFile(options_.script, kMaxScriptFileBytes);
    if (!text) {
      out_ << "bookar: cannot open the script " << options_.script << ": " << text.ErrorText() << "\n";
      return false;
    }
    std::vector<std::string> problems;
    // Problems are collected and printed together, so a script can be corrected in one pass. They
    // name the script by its file name, without the folder.
    if (!ParseScript(text.Value(), fs::path(options_.script).filename().string(), commands_, lines_, problems)) {
      for (auto& p : problems) out_ << p << "\n";
      return false;
    }
  }
  // From here on the script runs inside engine_->Step(). The hook is added last, when the lines
  // and commands it needs are in place.
  scriptHook_ = engine_->AddPhaseHook(FramePhase::Input, [this] { RunDueLines(); });
  return true;
}

// A failed line is logged and marks the run as failed, but the lines after it still run.
void BookRunner::RunLine(const ScriptLine& line) {
  if (TaskOutcome ran = commands_.Run(line.command, line.args); !ran) {
    Log::Error(Cat("script line ", line.lineNumber, ": ", line.command, ": ", ran.ErrorText()));
    scriptFailed_ = true;
  }
}

// Called by the input hook on each frame, and directly by Run while the engine is paused. The
// index moves on before the command starts, so a line runs once. The 1e-9 absorbs rounding: adding
// 0.1 ten times gives 0.9999999999999999, which still counts as 1.
void BookRunner::RunDueLines() {
  double now = engine_->time().time;
  while (nextLine_ < lines_.size() && lines_[nextLine_].time <= now + 1e-9) RunLine(lines_[nextLine_++]);
  // Steps added now run from this frame on; a step may add another.
  for (std::size_t i = 0; i < everyFrame_.size();) {
    // A copy, because the step may add to everyFrame_; that can move the vector's storage and
    // would destroy the function while it runs.
    auto step = everyFrame_[i];
    // A step returns true to be called again on the next frame. After an erase the following step
    // slides into slot i, so i stays where it is.
    if (step()) ++i;
    else everyFrame_.erase(everyFrame_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Has the same effect as a failing script line: the error is logged, the run goes on and its exit
// code becomes 1.
void BookRunner::CommandFailed(const std::string& what) {
  Log::Error(what);
  scriptFailed_ = true;
}

// A dump is written at the first frame that reaches its time: with steps of 0.02, one asked for at
// 1.01 shows the state at 1.02. The index moves on even when writing fails, so a bad path is not
// tried again on every frame.
void BookRunner::WriteDueDumps() {
  double now = engine_->time().time;
  while (nextDump_ < options_.dumpAt.size() && options_.dumpAt[nextDump_].time <= now + 1e-9)
    WriteDump(options_.dumpAt[nextDump_++].file);
}

// Run calls this only after a real frame, not while paused. A screenshot that falls due during a
// pause is therefore taken after the first frame that follows it, or reported at the end if there
// is none.
void BookRunner::WriteDueScreenshots() {
  double now = engine_->time().time;
  while (nextShot_ < options_.screenshots.size() && options_.screenshots[nextShot_].time <= now + 1e-9) {
    const std::string& file = options_.screenshots[nextShot_++].file;
    IMediaDecoder* codec = engine_->services().Get<IMediaDecoder>();
    std::vector<std::uint8_t> png;
    std::string error;
    // Without a screen reader or a codec, error stays empty and the message ends after the file
    // name.
    if (!readScreen_ || !codec || !codec->EncodePng(readScreen_(), png, error)) {
      out_ << "bookar: cannot encode the screenshot " << file << (error.empty() ? "" : ": " + error) << "\n";
      dumpFailed_ = true;
      continue;
    }
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The flush brings out errors that buffering would hide until the stream closes. The test
    // after it also covers a file that could not be opened, since writing to a failed stream does
    // nothing.
    f.flush();
    if (!f) {
      out_ << "bookar: cannot write the screenshot " << file << "\n";
      dumpFailed_ = true;
    }
  }
}

bool BookRunner::WriteDump(const std::string& file) {
  // Texts are dumped as they are stored; bytes that are not UTF-8 (a name
  // written by another client) become replacement characters.
  std::string text = DumpState(*engine_).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::ofstream dump(file, std::ios::binary | std::ios::trunc);
  dump << text << "\n";
  dump.flush();
  if (!dump) {
    out_ << "bookar: cannot write the dump " << file << "\n";
    dumpFailed_ = true;
    return false;
  }
  return true;
}

namespace {
// A call's argument: JSON when it reads as JSON (true, 2, 0.5, "text"),
// else the text itself. Numbers must fit the operation's int or float,
// and text must be UTF-8, before it reaches the bound operation.
TaskResult<nlohmann::json> CallArgument(const std::string& text) {
  using R = TaskResult<nlohmann::json>;
  // The last argument turns exceptions off, so text that is not JSON comes back as discarded and
  // is then taken as a plain string. hello becomes the string hello, 2 a number, and "2" in quotes
  // a string.
  nlohmann::json arg = nlohmann::json::parse(text, nullptr, false);
  nlohmann::json out = arg.is_discarded() ? nlohmann::json(text) : arg;
  // Compares the absolute value, so -1e39 is refused just as 1e39 is.
  if (out.is_number_float() && !(std::fabs(out.get<double>()) <= std::numeric_limits<float>::max()))
    return R::Failure("the argument " + text + " is beyond the range of a float");
  // The parser stores numbers without a minus sign as unsigned and negative ones as signed, so
  // each kind has its own test. 3000000000 fails the unsigned one, -3000000000 the signed one.
  if ((out.is_number_integer() && !out.is_number_unsigned() &&
       (out.get<std::int64_t>() < std::numeric_limits<int>::min() || out.get<std::int64_t>() > std::numeric_limits<int>::max())) ||
      (out.is_number_unsigned() && out.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())))
    return R::Failure("the argument " + text + " is beyond the range of an int");
  // The text made here is thrown away; dump() is called because it throws on strings that are not
  // valid UTF-8.
  try {
    (void)out.dump();
  } catch (const nlohmann::json::exception&) {
    return R::Failure("the argument is not UTF-8 text");
  }
  return R::Success(std::move(out));
}
}  // namespace

// Each entry gives the fewest and most arguments (-1 for no upper limit), a usage text, the action
// and, for some, a separate check of the arguments. The actions index their arguments without
// testing the length, so they depend on these counts.
void BookRunner::AddBaseCommands() {
  using Args = std::vector<std::string>;
  // Serves both as the check of load and as the first step of its action, so both give the same
  // message.
  auto sceneKnown = [this](const Args& a) {
    if (engine_->scenes().Has(a[0])) return TaskOutcome::Success();
    return TaskOutcome::Failure("no scene named '" + a[0] + "'");
  };
  commands_.Add("load", {1, 1, "SCENE",
                         [this, sceneKnown](const Args& a) {
                           TaskOutcome known = sceneKnown(a);
                           if (known) engine_->scenes().LoadScene(a[0]);
                           return known;
                         },
                         sceneKnown});
  commands_.Add("pause", {0, 0, "", [this](const Args&) {
                            engine_->SetPaused(true);
                            return TaskOutcome::Success();
                          }});
  commands_.Add("resume", {0, 0, "", [this](const Args&) {
                             engine_->SetPaused(false);
                             return TaskOutcome::Success();
                           }});
  commands_.Add("focus", {1, 1, "true|false", [this](const Args& a) {
                            if (a[0] != "true" && a[0] != "false") return TaskOutcome::Failure("expected true or false");
                            engine_->SetFocus(a[0] == "true");
                            return TaskOutcome::Success();
                          }});
  commands_.Add("say", {1, -1, "TEXT...", [](const Args& a) {
                          // The words are joined with single spaces, whatever spacing the script
                          // line had.
                          std::string text;
                          for (auto& w : a) text += (text.empty() ? "" : " ") + w;
                          Log::Info("-- " + text);
                          return TaskOutcome::Success();
                        }});
  commands_.Add("call", {3, 4, "OBJECT COMPONENT OPERATION [ARGUMENT]",
                         [this](const Args& a) {
                           // The active scene is searched first, so its object wins when the
                           // persistent scene has one at the same path.
                           SceneObject* o = engine_->scenes().active().FindPath(a[0]);
                           if (!o) o = engine_->scenes().persistent().FindPath(a[0]);
                           if (!o) return TaskOutcome::Failure("no object at '" + a[0] + "'");
                           nlohmann::json call = {{"target", a[0]}, {"component", a[1]}, {"operation", a[2]}};
                           if (a.size() == 4) {
                             TaskResult<nlohmann::json> arg = CallArgument(a[3]);
                             if (!arg) return TaskOutcome(arg);
                             call["argument"] = std::move(arg).Value();
                           }
                           std::vector<LoadError> errors;
                           // The context gets the scene the object was found in, which may be the
                           // persistent one. Binding problems collect in errors, and only the
                           // first is reported.
                           LoadContext ctx("script", o->scene(), &project_.assets(), &errors);
                           Invocation inv;
                           if (!ComponentRegistry::Get().BindCall(call, ctx, "", inv))
                             return TaskOutcome::Failure(errors.empty() ? "cannot call" : errors[0].reason);
                           inv();
                           return TaskOutcome::Success();
                         },
                         [](const Args& a) {
                           // Looks at the form of the argument alone. The object and operation are
                           // looked up when the line runs, as they depend on the scenes loaded by
                           // then.
                           if (a.size() < 4) return TaskOutcome::Success();
                           return TaskOutcome(CallArgument(a[3]));
                         }});
  commands_.Add("quit", {0, 0, "", [this](const Args&) {
                           // Only sets a flag that the loop in Run reads before its next turn, so
                           // the current frame still gets its dumps, screenshot and recording.
                           quit_ = true;
                           return TaskOutcome::Success();
                         }});
  AddModuleCommands(*this);
}

// Returns 1 when the first scene is unknown or fails to load, or when a script line or an output
// failed, else 0. Lines marked atStart run before that scene is loaded; the loop for them stops at
// the first line without the mark.
int BookRunner::Run() {
  std::string first = options_.scene.empty() ? project_.manifest().firstScene : options_.scene;
  if (!engine_->scenes().Has(first)) {
    out_ << "bookar: the book has no scene named '" << first << "'\n";
    return 1;
  }
  // The device as the app finds it when it starts.
  while (nextLine_ < lines_.size() && lines_[nextLine_].atStart) RunLine(lines_[nextLine_++]);
  Log::Info(Cat("Book \"", project_.manifest().name, "\": starting scene ", first));
  if (!engine_->scenes().LoadNow(first)) return 1;

  // Without --seconds the end follows from what was asked for. A script whose last line is at 4 s
  // ends at 5 s, and a dump at 8 s moves that to 8 s; with no script the base is 10 s.
  double end = options_.seconds > 0 ? options_.seconds
               : lines_.empty()     ? 10.0
                                    : lines_.back().time + 1.0;
  // A dump asked for later than the default end extends the run to it.
  if (options_.seconds <= 0 && !options_.dumpAt.empty()) end = std::max(end, options_.dumpAt.back().time);
  if (options_.seconds <= 0 && !options_.screenshots.empty()) end = std::max(end, options_.screenshots.back().time);
  // These casts give null when the service is of another kind, so the pointers are tested before
  // use.
  auto* camera = dynamic_cast<tracking::CameraTrackingInfo*>(engine_->services().Get<IArTracking>());
  auto* app = dynamic_cast<HeadlessApplication*>(engine_->services().Get<IApplication>());
  // Packaged-file reads finish before the next frame, so a run that reads
  // them (the tracker data copy) comes out the same every time.
  auto* files = dynamic_cast<HeadlessFileRequests*>(engine_->services().Get<IFileRequests>());
  // The small margin keeps a clock that stands a rounding error below the end from running one
  // more frame.
  while (!quit_ && engine_->time().time + 1e-9 < end) {
    if (camera && camera->SourceFinished()) {
      Log::Info("The camera source has no more frames.");
      break;
    }
    if (engine_->paused()) {
      // Paused apps run no frames; the script clock still moves on to the
      // next line ("resume") or the next dump.
      bool line = nextLine_ < lines_.size();
      bool dump = nextDump_ < options_.dumpAt.size() && options_.dumpAt[nextDump_].time <= end + 1e-9;
      // With neither a line nor a dump to move on to, nothing could resume the engine and the loop
      // would spin forever.
      if (!line && !dump) break;
      double next = line ? lines_[nextLine_].time : end;
      if (dump) next = std::min(next, options_.dumpAt[nextDump_].time);
      // Goes to whichever comes first: with a line at 7 s and a dump at 5 s, the clock goes to 5,
      // the dump is written, and the next turn goes to 7. The max keeps the clock from moving back
      // when that time has already passed.
      engine_->SkipTimeTo(std::max(engine_->time().time, next));
      // No frame runs while paused, so the input hook does not fire and the lines have to be run
      // from here.
      RunDueLines();
      WriteDueDumps();
      continue;
    }
    if (files) files->WaitIdle();
    // What follows sees the finished frame. The app's request to quit is tested last, so the frame
    // in which it was made is still dumped and recorded.
    engine_->Step();
    WriteDueDumps();
    WriteDueScreenshots();
    RecordFrame();
    if (app && app->quitRequested()) {
      Log::Info("The app quit.");
      break;
    }
  }
  // Written however the loop ended, so it shows the state the run stopped in.
  if (!options_.dumpFile.empty()) WriteDump(options_.dumpFile);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", engine_->time().time);
  // A quit, a finished camera source or a pause without end can leave entries undone. Each is
  // named and makes the run fail, so a missing file does not go unnoticed.
  for (std::size_t i = nextDump_; i < options_.dumpAt.size(); ++i) {
    out_ << "bookar: the run ended at " << seconds << " s, before the dump at " << Cat(options_.dumpAt[i].time)
         << " s (" << options_.dumpAt[i].file << ") was due\n";
    dumpFailed_ = true;
  }
  for (std::size_t i = nextShot_; i < options_.screenshots.size(); ++i) {
    out_ << "bookar: the run ended at " << seconds << " s, before the screenshot at "
         << Cat(options_.screenshots[i].time) << " s (" << options_.screenshots[i].file << ") was due\n";
    dumpFailed_ = true;
  }
  // Null when recording was not asked for or a failed write has already dropped it. The success
  // message waits for Close, which can itself fail.
  if (recorder_) {
    if (TaskOutcome closed = recorder_->Close(); !closed) {
      out_ << "bookar: " << closed.ErrorText() << "\n";
      dumpFailed_ = true;
    } else {
      Log::Info(Cat("Recorded ", recorder_->frames(), " frames to ", options_.recordFile));
    }
    recorder_.reset();
  }
  Log::Info(Cat("Run ended at ", seconds, " s after ", engine_->time().frameCount, " frames"));
  return scriptFailed_ || dumpFailed_ ? 1 : 0;
}

// Prints the problems found and returns 0 only when there are none. The result of Open is not
// tested: if the manifest lists scenes they are checked even after other errors, so one call
// reports as much as it can.
int ValidateBook(const std::string& projectDir, std::ostream& out) {
  Engine engine;
  RegisterAllComponents();
  BookProject project;
  std::vector<LoadError> errors;
  project.Open(projectDir, DefaultMediaProbe(), errors);
  if (!project.manifest().scenes.empty()) project.ValidateScenes(errors);
  for (auto& e : errors) out << e.ToString() << "\n";
  if (errors.empty()) {
    out << "The book project " << projectDir << " is valid: " << project.manifest().scenes.size()
        << " scene(s).\n";
    return 0;
  }
  out << errors.size() << " problem(s) in the book project " << projectDir << ".\n";
  return 1;
}

}  // namespace bookar
