#include "app/runner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "app/state_dump.h"
#include "backends/tracking/camera_tracking.h"
#include "platform/services.h"
#include "platform/content/registry.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bookar {

namespace fs = std::filesystem;

bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& out, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& dst) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      dst = args[++i];
      return true;
    };
    auto number = [&](double& dst) {
      std::string v;
      if (!value(v)) return false;
      try {
        std::size_t used = 0;
        dst = std::stod(v, &used);
        if (used != v.size() || dst <= 0) throw std::invalid_argument(v);
      } catch (...) {
        error = a + " needs a positive number, not '" + v + "'";
        return false;
      }
      return true;
    };
    if (a == "--scene") { if (!value(out.scene)) return false; }
    else if (a == "--script") { if (!value(out.script)) return false; }
    else if (a == "--log") { if (!value(out.logFile)) return false; }
    else if (a == "--dump") { if (!value(out.dumpFile)) return false; }
    else if (a == "--camera") { if (!value(out.camera)) return false; }
    else if (a == "--seconds") { if (!number(out.seconds)) return false; }
    else if (a == "--step") { if (!number(out.step)) return false; }
    else if (!a.empty() && a[0] == '-') { error = "unknown option " + a; return false; }
    else if (out.project.empty()) out.project = a;
    else { error = "unexpected argument '" + a + "'"; return false; }
  }
  if (out.project.empty()) {
    error = "which book project? bookar run PROJECT [--scene NAME] [--script FILE] [--seconds S] [--step DT] [--log FILE] [--dump FILE]";
    return false;
  }
  return true;
}

BookRunner::BookRunner(RunOptions options, std::ostream& out) : options_(std::move(options)), out_(out) {}

BookRunner::~BookRunner() {
  if (engine_ && scriptHook_) engine_->RemovePhaseHook(scriptHook_);
  engine_.reset();
  if (logSink_) RemoveLogSink(logSink_);
}

bool BookRunner::Prepare() {
  engine_ = std::make_unique<Engine>(std::make_unique<FixedStepClock>(options_.step));
  Log::SetTime(engine_->time().time);
  if (!options_.logFile.empty()) {
    logFile_ = std::make_unique<std::ofstream>(options_.logFile);
    if (!*logFile_) {
      out_ << "bookar: cannot write the log file " << options_.logFile << "\n";
      return false;
    }
  }
  // Every line, exactly as written, after its frame time. The time comes
  // with the line: a line may be written on a worker thread.
  logSink_ = AddLogSink([this](const LogLine& l) {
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
  std::string error;
  if (!SetUpServices(*engine_, &project_, options_.camera, error)) {
    out_ << "bookar: " << error << "\n";
    return false;
  }
  project_.RegisterScenes(engine_->scenes());
  AddBaseCommands();

  if (!options_.script.empty()) {
    std::ifstream in(options_.script);
    if (!in) {
      out_ << "bookar: cannot open the script " << options_.script << "\n";
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> problems;
    if (!ParseScript(text.str(), fs::path(options_.script).filename().string(), commands_, lines_, problems)) {
      for (auto& p : problems) out_ << p << "\n";
      return false;
    }
  }
  scriptHook_ = engine_->AddPhaseHook(FramePhase::Input, [this] { RunDueLines(); });
  return true;
}

void BookRunner::RunDueLines() {
  double now = engine_->time().time;
  while (nextLine_ < lines_.size() && lines_[nextLine_].time <= now + 1e-9) {
    const ScriptLine& line = lines_[nextLine_++];
    const ScriptCommands::Command* c = commands_.Find(line.command);
    std::string error;
    if (!c->run(line.args, error)) {
      Log::Error(Cat("script line ", line.lineNumber, ": ", line.command, ": ", error));
      scriptFailed_ = true;
    }
  }
}

void BookRunner::AddBaseCommands() {
  commands_.Add("load", {1, 1, "SCENE", [this](const std::vector<std::string>& a, std::string& err) {
                           if (!engine_->scenes().Has(a[0])) {
                             err = "no scene named '" + a[0] + "'";
                             return false;
                           }
                           engine_->scenes().LoadScene(a[0]);
                           return true;
                         }});
  commands_.Add("pause", {0, 0, "", [this](auto&, std::string&) {
                            engine_->SetPaused(true);
                            return true;
                          }});
  commands_.Add("resume", {0, 0, "", [this](auto&, std::string&) {
                             engine_->SetPaused(false);
                             return true;
                           }});
  commands_.Add("focus", {1, 1, "true|false", [this](const std::vector<std::string>& a, std::string& err) {
                            if (a[0] != "true" && a[0] != "false") {
                              err = "expected true or false";
                              return false;
                            }
                            engine_->SetFocus(a[0] == "true");
                            return true;
                          }});
  commands_.Add("say", {1, -1, "TEXT...", [](const std::vector<std::string>& a, std::string&) {
                          std::string text;
                          for (auto& w : a) text += (text.empty() ? "" : " ") + w;
                          Log::Info("-- " + text);
                          return true;
                        }});
  commands_.Add("call", {3, 4, "OBJECT COMPONENT OPERATION [ARGUMENT]",
                         [this](const std::vector<std::string>& a, std::string& err) {
                           SceneObject* o = engine_->scenes().active().FindPath(a[0]);
                           if (!o) o = engine_->scenes().persistent().FindPath(a[0]);
                           if (!o) {
                             err = "no object at '" + a[0] + "'";
                             return false;
                           }
                           nlohmann::json call = {{"target", a[0]}, {"component", a[1]}, {"operation", a[2]}};
                           if (a.size() == 4) {
                             nlohmann::json arg = nlohmann::json::parse(a[3], nullptr, false);
                             call["argument"] = arg.is_discarded() ? nlohmann::json(a[3]) : arg;
                           }
                           std::vector<LoadError> errors;
                           LoadContext ctx("script", o->scene(), &project_.assets(), &errors);
                           Invocation inv;
                           if (!ComponentRegistry::Get().BindCall(call, ctx, "", inv)) {
                             err = errors.empty() ? "cannot call" : errors[0].reason;
                             return false;
                           }
                           inv();
                           return true;
                         }});
  commands_.Add("quit", {0, 0, "", [this](auto&, std::string&) {
                           quit_ = true;
                           return true;
                         }});
  AddModuleCommands(*this);
}

int BookRunner::Run() {
  std::string first = options_.scene.empty() ? project_.manifest().firstScene : options_.scene;
  if (!engine_->scenes().Has(first)) {
    out_ << "bookar: the book has no scene named '" << first << "'\n";
    return 1;
  }
  Log::Info(Cat("Book \"", project_.manifest().name, "\": starting scene ", first));
  if (!engine_->scenes().LoadNow(first)) return 1;

  double end = options_.seconds > 0 ? options_.seconds
               : lines_.empty()     ? 10.0
                                    : lines_.back().time + 1.0;
  auto* camera = dynamic_cast<tracking::CameraTrackingInfo*>(engine_->services().Get<IArTracking>());
  while (!quit_ && engine_->time().time + 1e-9 < end) {
    if (camera && camera->SourceFinished()) {
      Log::Info("The camera source has no more frames.");
      break;
    }
    if (engine_->paused()) {
      // Paused apps run no frames; the script clock still moves on to "resume".
      if (nextLine_ >= lines_.size()) break;
      engine_->time().time = std::max(engine_->time().time, lines_[nextLine_].time);
      Log::SetTime(engine_->time().time);
      RunDueLines();
      continue;
    }
    engine_->Step();
  }
  if (!options_.dumpFile.empty()) {
    std::ofstream dump(options_.dumpFile);
    dump << DumpState(engine_->scenes()).dump(2) << "\n";
    if (!dump) {
      out_ << "bookar: cannot write the dump " << options_.dumpFile << "\n";
      return 1;
    }
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", engine_->time().time);
  Log::Info(Cat("Run ended at ", seconds, " s after ", engine_->time().frameCount, " frames"));
  return scriptFailed_ ? 1 : 0;
}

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
