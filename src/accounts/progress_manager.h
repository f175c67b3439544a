#pragma once
// Loading and saving the selected child's progress documents, and the
// components that record steps: `RecordProgress` on page items, and the
// floating recorder `RecordProgressAssist` that carries a step parked in the
// AR scene into the VR scene that finishes it.
#include "platform/class_wide_state.h"
#include <functional>
#include <memory>
#include <string>

#include "platform/assets.h"
#include "platform/scene_object.h"
#include "platform/single_instance.h"

namespace bookar {

class ProgressManager : public Component {
 public:
  static inline SingleInstance<ProgressManager> instance;
  std::shared_ptr<const DataFileAsset> expListText;  // the experiment list (JSON)

  // Loads the child's "AppProgress" document, then runs `success`.
  void RetrieveChildsProgress(std::function<void()> success);
  // Loads the child's "AppExpProgress" document, then runs `success`
  // (the login screen's LoginDone when none is given).
  void RetrieveChildAppProgress();
  void RetrieveChildAppProgress(std::function<void()> success);
  void SaveAppProgress();
  void SaveOverallProgress();

 protected:
  void OnCreate() override;
  void OnDestroy() override { instance.Release(this); }

 private:
  void LoadExperimentList();
};

class RecordProgress : public Component {
 public:
  std::string appName;  // only logged: the documents use the login screen's appName
  std::string expName;  // a key of the experiment list
  std::string stepNum;  // the step's name, unique within its experiment

  // Records (expName, stepNum) now.
  void RegisterStepCompletion();
  // Parks the step in the floating recorder, for a VR scene to save.
  void SetFloaterProgress();
};

class RecordProgressAssist : public Component {
 public:
  static inline SingleInstance<RecordProgressAssist> instance;
  // The pending step; survives scene loads.
  static inline std::string appName;
  static inline std::string expName;
  static inline std::string stepNum;
  Ref<RecordProgress> floatingRecorder;

  void SetupRecordProgress(const std::string& appName, const std::string& expName, const std::string& stepName);
  // Records the pending step (VR content has played to its end).
  void TriggerSave();

  // Forgets the pending step (a new run in the same process: tests).
  static void ResetPending();

 protected:
  void OnCreate() override;
  void OnDestroy() override { instance.Release(this); }
};

// Put back when an engine starts (see platform/class_wide_state.h).
inline const bool kProgressStateReset = ClassWideState::Add(&RecordProgressAssist::ResetPending);

}  // namespace bookar
