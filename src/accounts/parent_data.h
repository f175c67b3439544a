#pragma once
// The signed-in state that the login screen and the progress code share:
// the parent, the selected child, and the child's two progress documents as
// read (or made locally). One state per run, in class-wide fields; the
// component only keeps its object alive across scene loads.
#include "platform/class_wide_state.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/progress_data.h"
#include "platform/auth_service.h"
#include "platform/document_store.h"
#include "platform/scene_object.h"
#include "platform/single_instance.h"

namespace bookar {

class ParentData : public Component {
 public:
  static inline bool loginDone = false;
  static inline std::optional<AuthUser> parent;
  static inline std::shared_ptr<AuthService> auth;
  static inline std::shared_ptr<DocumentStore> db;
  static inline std::string childDocumentId;
  static inline std::vector<ChildData> children;
  static inline DocMap childProgress;         // "AppProgress"
  static inline DocumentRef childProgressRef;
  static inline DocMap childAppProgress;      // "AppExpProgress"
  static inline DocumentRef childAppProgressRef;
  static inline std::optional<ExperimentProgressData> expProgressData;
  static inline ExperimentList expListData;

  // Forgets the child's records and loads the selected child's.
  static void ClearChildData();
  static void PopulateOverallProgress(DocMap retrievedData, DocumentRef reference);
  static void PopulateChildAppProgress(DocMap appProgressData, DocumentRef reference, ExperimentProgressData epd);
  // Records a step and saves. Before the child's records have loaded, the
  // step is kept and saved once they have.
  static void UpdateExperimentProgress(const std::string& experiment, const std::string& step);
  // Raises the stored overall percentage (never lowers it) after a save.
  static void UpdateOverallProgress();

  // Both documents of the selected child are in memory.
  static bool RecordsLoaded() { return recordsLoaded_; }
  // Called when the load chain has filled both documents: applies kept steps.
  static void RecordsReady();
  // Changes whenever the records in memory change; a load started before a
  // change is stale and must not replace them.
  static std::uint64_t RecordsRevision() { return revision_; }
  // Changes when another child is selected; a write of the previous child's
  // records must not touch the new child's.
  static std::uint64_t ChildGeneration() { return childGeneration_; }
  static std::size_t KeptSteps() { return pending_.size(); }

  // Forgets the whole signed-in state (a new run in the same process: tests).
  static void ResetState();

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  struct PendingStep {
    std::string child;  // empty: recorded before any child was selected
    std::string experiment;
    std::string step;
  };
  // False, with a warning, when no percentage can be computed for it.
  static bool StepTotals(const std::string& experiment, const std::string& step, int& total);
  static bool ApplyStep(const std::string& experiment, const std::string& step);
  static void Save();

  static inline SingleInstance<ParentData> instance_;
  static inline bool recordsLoaded_ = false;
  static inline std::uint64_t revision_ = 0;
  static inline std::uint64_t childGeneration_ = 0;
  static inline std::vector<PendingStep> pending_;
};

// The integer part of part / whole x 100, in single precision.
int Percent(int part, int whole);

// Put back when an engine starts (see platform/class_wide_state.h).
inline const bool kParentDataStateReset = ClassWideState::Add(&ParentData::ResetState);

}  // namespace bookar
