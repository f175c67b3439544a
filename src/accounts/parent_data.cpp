/*
 * Holds the signed-in parent, the selected child and that child's progress in class-wide fields,
 * and turns completed steps into percentages. Selecting a child clears the old records and starts
 * a load through ProgressManager, which fills both documents and then calls RecordsReady. Steps
 * that arrive earlier wait in pending_; later ones go straight through ApplyStep and Save. A
 * successful save comes back to UpdateOverallProgress, which may raise the stored overall figure.
 * Two counters let callbacks of earlier loads and writes notice that the state has moved on.
 */
#include "accounts/parent_data.h"

#include <algorithm>
#include <charconv>

#include "accounts/login_manager.h"
#include "accounts/progress_manager.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bookar {

// The whole must not be zero, which StepTotals ensures for both divisors used here. One of three
// gives 33, two of three give 66.
int Percent(int part, int whole) {
  // Single precision, truncated toward zero, as the stored percentages are.
  return static_cast<int>(static_cast<float>(part) / static_cast<float>(whole) * 100.0f);
}

void ParentData::OnCreate() {
  // All state is class-wide: a second object would add nothing.
  if (!instance_.Claim(this)) return;
  Engine::Get().scenes().KeepAcrossLoads(gameObject());
}

void ParentData::OnDestroy() { instance_.Release(this); }

void ParentData::ResetState() {
  loginDone = false;
  parent.reset();
  auth.reset();
  db.reset();
  childDocumentId.clear();
  children.clear();
  childProgress.clear();
  childProgressRef = {};
  childAppProgress.clear();
  childAppProgressRef = {};
  expProgressData.reset();
  expListData = {};
  recordsLoaded_ = false;
  // The counters move on instead of returning to zero, so a callback still in flight does not find
  // its old number current again.
  ++revision_;
  ++childGeneration_;
  pending_.clear();
}

// childDocumentId must already name the new child, because the load started below reads it.
// pending_ is left alone: RecordsReady sorts out which kept steps belong to the child whose
// records arrive.
void ParentData::ClearChildData() {
  childProgress.clear();
  childProgressRef = {};
  childAppProgress.clear();
  childAppProgressRef = {};
  expProgressData.reset();
  recordsLoaded_ = false;
  // Raised before the load starts, so that load captures the new number and earlier ones count as
  // stale.
  ++revision_;
  ++childGeneration_;
  ProgressManager* pm = ProgressManager::instance.get();
  if (!pm) {
    Log::Warning("No progress manager: the child's progress is not loaded.");
    return;
  }
  // Member functions on the live manager; it outlives scene loads.
  Ref<ProgressManager> manager(pm);
  pm->RetrieveChildsProgress([manager] {
    if (auto* m = manager.get()) m->RetrieveChildAppProgress();
  });
}

void ParentData::PopulateOverallProgress(DocMap retrievedData, DocumentRef reference) {
  childProgress = std::move(retrievedData);
  childProgressRef = std::move(reference);
}

void ParentData::PopulateChildAppProgress(DocMap appProgressData, DocumentRef reference, ExperimentProgressData epd) {
  expProgressData = std::move(epd);
  childAppProgressRef = std::move(reference);
  childAppProgress = std::move(appProgressData);
}

void ParentData::RecordsReady() {
  recordsLoaded_ = true;
  if (pending_.empty()) return;
  std::vector<PendingStep> kept;
  kept.swap(pending_);
  bool changed = false;
  for (const PendingStep& p : kept) {
    if (!p.child.empty() && p.child != childDocumentId) {
      Log::Warning(Cat("A step kept for another child is dropped: ", p.experiment, " ", p.step));
      continue;
    }
    // ApplyStep stands first because || would skip it once changed is true, and the remaining kept
    // steps would be lost. Three new steps still lead to one save.
    changed = ApplyStep(p.experiment, p.step) || changed;
  }
  if (changed) Save();
}

bool ParentData::StepTotals(const std::string& experiment, const std::string& step, int& total) {
  auto it = expListData.ExperimentTotals.find(experiment);
  if (it == expListData.ExperimentTotals.end()) {
    Log::Warning(Cat("The experiment \"", experiment, "\" is not in the experiment list: step \"", step,
                     "\" is not recorded."));
    return false;
  }
  // Both numbers become divisors in ApplyStep, so zero or less is refused here.
  if (it->second <= 0 || expListData.TotalExperiments <= 0) {
    Log::Warning(Cat("The experiment list gives no steps for \"", experiment, "\" (", it->second, " of ",
                     expListData.TotalExperiments, "): step \"", step, "\" is not recorded."));
    return false;
  }
  total = it->second;
  return true;
}

void ParentData::UpdateExperimentProgress(const std::string& experiment, const std::string& step) {
  int total = 0;
  if (!StepTotals(experiment, step, total)) return;
  if (!recordsLoaded_) {
    // The child is part of the comparison, so the same step can wait once for each of two
    // children.
    bool known = std::any_of(pending_.begin(), pending_.end(), [&](const PendingStep& p) {
      return p.child == childDocumentId && p.experiment == experiment && p.step == step;
    });
    if (!known) pending_.push_back({childDocumentId, experiment, step});
    Log::Warning(Cat("The child's progress has not loaded yet: step \"", step, "\" of \"", experiment,
                     "\" is kept and saved once it has."));
    return;
  }
  if (ApplyStep(experiment, step)) Save();
}

bool ParentData::ApplyStep(const std::string& experiment, const std::string& step) {
  int total = 0;
  if (!StepTotals(experiment, step, total)) return false;
  if (!expProgressData) expProgressData.emplace();
  auto& experiments = expProgressData->Experiments;
  auto it = experiments.find(experiment);
  if (it != experiments.end()) {
    auto& viewed = it->second.ExperimentViewedList;
    // A repeated step leaves before the counters and the revision change, so it neither raises a
    // percentage nor causes a save.
    if (std::find(viewed.begin(), viewed.end(), step) != viewed.end()) return false;
    viewed.push_back(step);
  } else {
    it = experiments.emplace(experiment, Experiment{0, {step}}).first;
  }
  Experiment& e = it->second;
  int count = static_cast<int>(e.ExperimentViewedList.size());
  e.TotalExperiments = Percent(count, total);
  Log::Info(Cat("Experiment ", experiment, ": ", count, " of ", total, " steps, ", e.TotalExperiments, "%"));
  // Counts new steps across all experiments. With 8 steps in the app, a count of 3 is 37.5
  // percent, stored as 37.
  expProgressData->CurrentTotalCount += 1;
  expProgressData->TotalProgress = Percent(expProgressData->CurrentTotalCount, expListData.TotalExperiments);
  ++revision_;
  return true;
}

void ParentData::Save() {
  if (ProgressManager* pm = ProgressManager::instance.get())
    pm->SaveAppProgress();
  else
    Log::Warning("No progress manager: the step is kept in memory and saved with the next step.");
}

namespace {
bool ReadWholeNumber(const std::string& text, long long& out) {
  // Parsing stops at the first character that does not fit, so the end must be checked too: "37"
  // passes, while "37.5" is refused although out already holds 37.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}
}  // namespace

void ParentData::UpdateOverallProgress() {
  int total = expProgressData ? expProgressData->TotalProgress : 0;
  Log::Info(Cat("TotalProgress: ", total));
  const std::string& app = LoginManager::AppName();
  auto it = childProgress.find(app);
  if (it == childProgress.end()) return;
  std::string stored = ToText(it->second);
  Log::Info(Cat("Stored progress: ", stored));
  long long value = 0;
  if (!ReadWholeNumber(stored, value)) {
    // Not ours to overwrite: whoever wrote it meant something else.
    Log::Warning(Cat("The stored progress \"", stored, "\" of ", app, " is not a whole number; it is left as it is."));
    return;
  }
  // With 60 stored and 40 computed nothing is written; with 25 stored and 37 computed, 37 replaces
  // it.
  if (value >= total) return;
  Log::Info("saving progress");
  childProgress[app] = DocValue(total);
  ++revision_;
  if (ProgressManager* pm = ProgressManager::instance.get()) pm->SaveOverallProgress();
}

}  // namespace bookar
