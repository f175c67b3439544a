#pragma once
// `bookar run`: loads a book project, runs it headless on the fixed step,
// prints every log line with its frame time, follows a script and dumps the
// final state.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/script.h"
#include "backends/render/gl_context.h"
#include "platform/content/book_project.h"
#include "platform/engine.h"
#include "platform/image.h"
#include "platform/task_result.h"

namespace bookar {

// A dump of the state at a game time: the state at the end of the first
// frame whose time has reached it.
struct TimedDump {
  double time = 0;
  std::string file;
};

struct RunOptions {
  std::string project;
  std::string scene;        // default: the book's first scene
  std::string script;       // script file, optional
  std::string logFile;      // also write the log here
  std::string dumpFile;     // final state as JSON
  std::vector<TimedDump> dumpAt;  // in time order
  std::string camera;       // camera source for the real page recognizer
  double seconds = -1;      // default: until a second after the script's last line
  double step = 1.0 / 60.0;
  // Pictures: drawn by the OpenGL renderer offscreen at this size when set
  // (--render-size WxH); each screenshot is the screen after the first
  // frame whose time has reached its time.
  int renderWidth = 0, renderHeight = 0;
  std::vector<TimedDump> screenshots;  // in time order
  std::string recordFile;  // every drawn frame into this video, at the run's frame rate
};

// A size in pixels, "WIDTHxHEIGHT" (1 to 8192 each way), given to `option`.
TaskOutcome ParseSize(const std::string& option, const std::string& text, int& width, int& height);
// Parses `run` arguments; false with a message on bad usage.
TaskResult<RunOptions> ParseRunOptions(const std::vector<std::string>& args);

class VideoRecorder;

class BookRunner {
 public:
  explicit BookRunner(RunOptions options, std::ostream& out);
  ~BookRunner();

  // Sets up the engine, services and project; false when the book cannot run.
  bool Prepare();
  // Runs to the end; the process exit status.
  int Run();

  Engine& engine() { return *engine_; }
  BookProject& project() { return project_; }
  ScriptCommands& commands() { return commands_; }
  std::ostream& out() { return out_; }
  // Runs `step` in the input phase of every frame, after the script lines
  // due in it, until it returns false (a gyroscope moving over time).
  void EveryFrame(std::function<bool()> step) { everyFrame_.push_back(std::move(step)); }
  // A command that failed after its line had run (a fade's callback):
  // logged as an error, and the run exits non-zero.
  void CommandFailed(const std::string& what);

 private:
  void AddBaseCommands();
  void RunDueLines();
  void RunLine(const ScriptLine& line);
  void WriteDueDumps();
  void WriteDueScreenshots();
  void RecordFrame();
  bool WriteDump(const std::string& file);
  int RunFrames();

  RunOptions options_;
  std::ostream& out_;
  std::unique_ptr<Engine> engine_;
  BookProject project_;
  ScriptCommands commands_;
  std::vector<ScriptLine> lines_;
  std::vector<std::function<bool()>> everyFrame_;
  std::size_t nextLine_ = 0;
  std::size_t nextDump_ = 0;
  std::size_t nextShot_ = 0;
  std::function<Image()> readScreen_;
  std::unique_ptr<VideoRecorder> recorder_;
  bool dumpFailed_ = false;
  int logSink_ = 0;
  int scriptHook_ = 0;
  bool scriptFailed_ = false;
  bool quit_ = false;
  std::unique_ptr<std::ostream> logFile_;
};

// `bookar validate PROJECT`: every problem as file, JSON path and reason.
int ValidateBook(const std::string& project, std::ostream& out);

// Installs the services a run uses: headless ones, the media decoders, and
// the scripted page tracker, or the real recognizer when `camera` names a
// source (with `loopCamera`, a video or picture sequence starts again at its end).
TaskOutcome SetUpServices(Engine& engine, const BookProject* project, const std::string& camera,
                          bool loopCamera = false);
MediaProbe DefaultMediaProbe();
// A device camera ("0", "/dev/video0"), which delivers in real time, rather
// than a recorded source.
bool IsLiveCamera(const std::string& source);
// Plugs the OpenGL renderer in with the screen at width x height:
// offscreen through EGL (no display needed), or on `context` (a window's)
// when given; `readScreen` gives the last picture. Renderers' model files
// are found in `bookFolder`.
TaskOutcome InstallRenderer(Engine& engine, int width, int height, std::function<Image()>& readScreen,
                            const std::string& bookFolder = "", std::unique_ptr<render::GlContext> context = nullptr);
// Registers every component type content may name.
void RegisterAllComponents();
// Script commands of the system's modules (page tracking, gaze, touches, ...).
void AddModuleCommands(BookRunner& runner);

}  // namespace bookar
