#pragma once
// The progress data model: a child, the child's experiment progress in this
// app and the app's list of experiments, with the JSON texts stored in the
// "Experiments" field and shipped as the experiment list. The texts are
// compact with properties in a fixed order, because other clients (the
// parent portal) read and write the same field.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/task_result.h"

namespace bookar {

struct ChildData {
  std::string childNickName;
  std::string childDocId;  // the child's document id in "ChildInfo"
};

struct Experiment {
  int TotalExperiments = 0;  // this experiment's completion percentage
  std::vector<std::string> ExperimentViewedList;  // completed steps, in order, no repeats
};

struct ExperimentProgressData {
  // Experiment names in the order they were first recorded (or read), so a
  // text written back keeps the order other clients gave it.
  nlohmann::ordered_map<std::string, Experiment> Experiments;
  int TotalProgress = 0;
  int CurrentTotalCount = 0;

  // {"Experiments":{...},"TotalProgress":N,"CurrentTotalCount":N}
  std::string ToJson() const;
  // Missing properties keep their defaults and unknown ones are ignored; a
  // property of the wrong type fails with its path.
  static TaskResult<ExperimentProgressData> FromJson(std::string_view text);
};

struct ExperimentList {
  std::map<std::string, int> ExperimentTotals;  // steps of each experiment
  int TotalExperiments = 0;                     // steps of the whole app

  std::string ToJson() const;
  static TaskResult<ExperimentList> FromJson(std::string_view text);
};

}  // namespace bookar
