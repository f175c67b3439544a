/*
 * Moves the selected child's two progress documents between the document store and ParentData, and
 * passes completed steps on to ParentData. Loading is a chain: the overall document, then this
 * app's experiment document, then the kept steps, then the login screen. Saving runs the other
 * way: a recorded step writes the experiment document, and only when that write succeeds is the
 * overall percentage compared and, if higher, written. Results arrive in callbacks, which check a
 * counter captured at the start before they touch the shared state. A step finished in a later
 * scene travels through the static fields of RecordProgressAssist.
 */
#include "accounts/progress_manager.h"

#include <fstream>
#include <sstream>

#include "accounts/login_manager.h"
#include "accounts/parent_data.h"
#include "platform/engine.h"
#include "platform/file_read.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bookar {

namespace {

// The user id of the signed-in parent and the selected child, or why the
// child's documents cannot be loaded now (nothing is then shown: it is not
// a failure, there is just nothing to load yet).
bool LoadKeys(std::string& userId, std::string& childId) {
  // The two outputs are written only when both a parent and a child are present, so callers must
  // stop on false.
  if (!ParentData::parent || !ParentData::db) {
    Log::Warning("No parent is signed in: the child's progress is not loaded.");
    return false;
  }
  if (ParentData::childDocumentId.empty()) {
    Log::Warning("No child is selected: the child's progress is not loaded.");
    return false;
  }
  userId = ParentData::parent->userId;
  childId = ParentData::childDocumentId;
  return true;
}

// A load that ended without records: the login screen says so and drops its
// blockers. The records stay unloaded, so no save can write empty progress
// over the stored documents; recorded steps are kept.
void LoadFailed(const std::string& what) {
  Log::Error(what);
  if (LoginManager* login = LoginManager::instance.get()) login->ProgressLoadFailed();
}

// A result for a load started before the records changed (another child,
// or a step recorded since): the newer records stay.
bool Stale(std::uint64_t revision) {
  // A load started at revision 4 is dropped once a newly selected child has moved the revision to
  // 5.
  if (revision == ParentData::RecordsRevision()) return false;
  Log::Info("A progress load from before the latest change is ignored.");
  return true;
}

}  // namespace

void ProgressManager::OnCreate() {
  // A second manager stops here, so it neither reads the list again nor is kept across scene
  // loads.
  if (!instance.Claim(this)) return;
  LoadExperimentList();
  Engine::Get().scenes().KeepAcrossLoads(gameObject());
}

// Each early return leaves ParentData::expListData as it was. While that list is empty, StepTotals
// turns down every step.
void ProgressManager::LoadExperimentList() {
  if (!expListText) {
    Log::Error("ProgressManager: no experiment list is set (expListText); no step can be recorded.");
    return;
  }
  TaskResult<std::string> text = ReadRegularFile(expListText->file, kMaxJsonFileBytes);
  if (!text) {
    Log::Error(Cat("ProgressManager: cannot read the experiment list ", expListText->file, "."));
    return;
  }
  TaskResult<ExperimentList> read = ExperimentList::FromJson(text.Value());
  if (!read) {
    Log::Error(Cat("ProgressManager: the experiment list ", expListText->file, " is not valid: ", read.ErrorText()));
    return;
  }
  ExperimentList list = std::move(read).Value();
  // A mismatch only warns, since steps can still be recorded. With 10 steps in the experiments and
  // 12 in all, the overall figure stops at 83.
  int sum = 0;
  for (auto& [name, n] : list.ExperimentTotals) sum += n;
  if (sum != list.TotalExperiments)
    Log::Warning(Cat("The experiment list ", expListText->file, " has ", sum, " steps in its experiments but ",
                     list.TotalExperiments, " in all: the overall percentage will not end at 100."));
  ParentData::expListData = std::move(list);
}

// The callback runs only after a usable result. Missing keys, a stale result, a cancellation or a
// failure end the chain without it.
void ProgressManager::RetrieveChildsProgress(std::function<void()> success) {
  std::string userId, childId;
  if (!LoadKeys(userId, childId)) return;
  // Captured together with copies of the ids and the app name, so the callback works with the
  // values the query was made for.
  std::uint64_t revision = ParentData::RecordsRevision();
  std::string app = LoginManager::AppName();
  ParentData::db->Collection("AppProgress")
      .WhereEqualTo("ParentId", userId)
      .WhereEqualTo("ChildId", childId)
      .GetSnapshot([revision, userId, childId, app, success](const TaskResult<QuerySnapshot>& r) {
        // Comes before the failure checks, so that a failed load of the previous child is not
        // reported to the login screen.
        if (Stale(revision)) return;
        if (r.IsCanceled()) return LoadFailed("Loading the child's progress was cancelled.");
        if (r.IsFaulted()) return LoadFailed(Cat("Cannot load the child's progress: ", r.ErrorText()));
        if (!r.Value().Empty()) {
          for (const DocumentSnapshot& d : r.Value().Documents())
            ParentData::PopulateOverallProgress(d.ToMap(), d.Reference());  // the last one wins
        } else if (ParentData::db) {
          // This exists only in memory until SaveOverallProgress writes it. The entry of 0 for the
          // app matters: UpdateOverallProgress raises an entry it finds and adds none.
          DocMap fresh{{"ParentId", userId}, {"ChildId", childId}, {app, 0}};
          ParentData::PopulateOverallProgress(std::move(fresh), ParentData::db->Collection("AppProgress").Document());
        }
        if (success) success();
      });
}

void ProgressManager::RetrieveChildAppProgress() {
  RetrieveChildAppProgress([] {
    // The login screen is looked up when the load ends, not when it starts, because it may be gone
    // by then.
    if (LoginManager* login = LoginManager::instance.get()) login->LoginDone();
  });
}

void ProgressManager::RetrieveChildAppProgress(std::function<void()> success) {
  std::string userId, childId;
  if (!LoadKeys(userId, childId)) return;
  std::uint64_t revision = ParentData::RecordsRevision();
  std::string app = LoginManager::AppName();
  // The app is part of the query because each app has its own document here, whereas "AppProgress"
  // keeps one field per app in a shared document.
  ParentData::db->Collection("AppExpProgress")
      .WhereEqualTo("ParentId", userId)
      .WhereEqualTo("ChildId", childId)
      .WhereEqualTo("AppId", app)
      .GetSnapshot([revision, userId, childId, app, success](const TaskResult<QuerySnapshot>& r) {
        if (Stale(revision)) return;
        if (r.IsCanceled()) return LoadFailed("Loading the child's progress was cancelled.");
        if (r.IsFaulted()) return LoadFailed(Cat("Cannot load the child's progress: ", r.ErrorText()));
        if (!r.Value().Empty()) {
          // Check every document before taking any, so a bad one leaves nothing half loaded.
          std::vector<ExperimentProgressData> parsed;
          for (const DocumentSnapshot& d : r.Value().Documents()) {
            ExperimentProgressData epd;
            if (const DocValue* text = d.Field("Experiments")) {
              TaskResult<ExperimentProgressData> read = ExperimentProgressData::FromJson(ToText(*text));
              if (!read)
                return LoadFailed(Cat("The progress document ", d.Reference().Path(),
                                      " has an unreadable \"Experiments\" field (", read.ErrorText(),
                                      "); it is left as it is and nothing is saved over it."));
              epd = std::move(read).Value();
            }
            // A document without the field adds empty progress, which keeps parsed[i] in step with
            // Documents()[i] in the loop below.
            parsed.push_back(std::move(epd));
          }
          // Each pass replaces the one before, so with several matching documents the last one is
          // kept and later saves go to its reference.
          for (std::size_t i = 0; i < parsed.size(); ++i) {
            const DocumentSnapshot& d = r.Value().Documents()[i];
            ParentData::PopulateChildAppProgress(d.ToMap(), d.Reference(), std::move(parsed[i]));
          }
        } else if (ParentData::db) {
          DocMap fresh{{"ParentId", userId}, {"ChildId", childId}, {"AppId", app}};
          ParentData::PopulateChildAppProgress(std::move(fresh), ParentData::db->Collection("AppExpProgress").Document(),
                                               ExperimentProgressData{});
        }
        // Has to follow the filling, because kept steps are added to the loaded progress, and
        // precede the callback, so the login screen finds them already counted.
        ParentData::RecordsReady();
        if (success) success();
      });
}

void ProgressManager::SaveAppProgress() {
  // Both are unset from the moment a child is selected until its load completes, which keeps an
  // early save away from the stored document.
  if (!ParentData::childAppProgressRef || !ParentData::expProgressData) {
    Log::Warning("The child's progress is not loaded: nothing is saved.");
    return;
  }
  // Steps are recorded in expProgressData only; the document map gets its text form here, just
  // before it is written.
  ParentData::childAppProgress["Experiments"] = ParentData::expProgressData->ToJson();
  // The generation is captured rather than the revision, because another step recorded during the
  // write raises the revision, and the overall update should still follow.
  std::uint64_t generation = ParentData::ChildGeneration();
  ParentData::childAppProgressRef.SetMerge(ParentData::childAppProgress, [generation](const TaskOutcome& o) {
    if (o.IsFaulted()) {
      Log::Error(Cat("Saving the child's progress failed: ", o.ErrorText()));
      return;
    }
    if (o.IsCanceled()) {
      Log::Warning("Saving the child's progress was cancelled.");
      return;
    }
    // Another child selected meanwhile: its records are not this write's.
    if (generation != ParentData::ChildGeneration()) return;
    // Works from the total in memory at this moment, so it also covers steps recorded while the
    // write was under way.
    ParentData::UpdateOverallProgress();
  });
}

void ProgressManager::SaveOverallProgress() {
  if (!ParentData::childProgressRef) return;
  // The map already holds the raised percentage, since UpdateOverallProgress changes it before
  // calling this.
  ParentData::childProgressRef.SetMerge(ParentData::childProgress, [](const TaskOutcome& o) {
    if (o.IsFaulted()) Log::Error(Cat("Saving the overall progress failed: ", o.ErrorText()));
  });
}

// ---- recorders --------------------------------------------------------------

namespace {
std::string SignedInText() { return ParentData::parent ? ToText(*ParentData::parent) : std::string(); }
}  // namespace

void RecordProgress::RegisterStepCompletion() {
  Log::Info(Cat("SET FLOATER PROG:", SignedInText()));
  // Without a signed-in parent the step is dropped. That differs from a signed-in parent whose
  // child's records are still loading, where ParentData keeps the step.
  if (!ParentData::parent) return;
  Log::Info(Cat("UPD DAT:", appName, " ", expName, " ", stepNum));
  ParentData::UpdateExperimentProgress(expName, stepNum);
}

// Nothing is recorded yet: the step takes effect when TriggerSave runs.
void RecordProgress::SetFloaterProgress() {
  Log::Info(Cat("SET FLOATER PROG:", SignedInText()));
  if (!ParentData::parent) return;
  Log::Info(Cat("FLOATER DAT:", appName, " ", expName, " ", stepNum));
  if (RecordProgressAssist* assist = RecordProgressAssist::instance.get())
    assist->SetupRecordProgress(appName, expName, stepNum);
  else
    Log::Warning("No floating recorder in this scene: the step is not parked.");
}

void RecordProgressAssist::OnCreate() {
  if (!instance.Claim(this)) return;
  floatingRecorder = GetComponent<RecordProgress>();
  if (!floatingRecorder) Log::Warning(Cat("RecordProgressAssist on ", gameObject().Path(), " has no RecordProgress beside it."));
}

// The static fields are set even without a RecordProgress beside the recorder, so a recorder in a
// later scene can still pick the step up.
void RecordProgressAssist::SetupRecordProgress(const std::string& app, const std::string& exp,
                                               const std::string& stepName) {
  Log::Info(Cat("SETUP RECORD", app, " ", exp, " ", stepName));
  // Copies first: the arguments may be the statics themselves.
  std::string a = app, e = exp, s = stepName;
  // The recorder is filled before the moves below, which leave the local copies without their
  // text.
  if (RecordProgress* r = floatingRecorder.get()) {
    r->appName = a;
    r->expName = e;
    r->stepNum = s;
  }
  appName = std::move(a);
  expName = std::move(e);
  stepNum = std::move(s);
}

void RecordProgressAssist::TriggerSave() {
  Log::Info(Cat("TRIGGERING", appName, " ", expName, " ", stepNum));
  if (expName.empty() && stepNum.empty()) {
    Log::Warning("No step has been parked: nothing to save.");
    return;
  }
  // The recorder in this scene may not be the one the step was parked with, so the pending step is
  // copied into it first.
  SetupRecordProgress(appName, expName, stepNum);
  RecordProgress* r = floatingRecorder.get();
  if (!r) {
    Log::Warning("The floating recorder has no RecordProgress: the step is not saved.");
    return;
  }
  Log::Info(Cat("TRIGGER THE SAVE", r->appName, " ", r->expName, " ", r->stepNum));
  // The pending step stays parked afterwards. A second trigger for the same child is harmless to
  // the totals, because ApplyStep ignores a step already in the list.
  r->RegisterStepCompletion();
}

// Clears the static step only; a RecordProgress keeps its copy until the next SetupRecordProgress.
void RecordProgressAssist::ResetPending() {
  appName.clear();
  expName.clear();
  stepNum.clear();
}

}  // namespace bookar
