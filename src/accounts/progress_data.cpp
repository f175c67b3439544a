/*
 * Converts a child's experiment progress and the app's experiment list to and from compact JSON
 * text. Reading first requires a JSON object at the top, then takes the known properties one by
 * one into a local value, which is handed out only when all of them fit. The first property that
 * does not fit ends the read with a failure naming its path, so a caller does not receive
 * half-read data. Writing builds ordered objects, so the order of the assignments is the order in
 * the text.
 */
#include "accounts/progress_data.h"

#include <limits>

namespace bookar {

namespace {

using ordered_json = nlohmann::ordered_json;

// Invalid UTF-8 in a step name must not make a save throw.
std::string Dump(const ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TaskResult<int> ReadInt(const ordered_json& j, const std::string& path) {
  if (j.is_number_integer()) {
    // The parser holds non-negative integers as unsigned and negative ones as signed, so each kind
    // needs its own range check before narrowing. 2147483647 is accepted; 2147483648 is refused,
    // and so is 5.0, which is not an integer type.
    if (j.is_number_unsigned() ? j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                               : (j.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                  j.get<std::int64_t>() <= std::numeric_limits<int>::max()))
      return TaskResult<int>::Success(j.get<int>());
  }
  // The values come from parsed text, whose UTF-8 the parser has already checked, so a plain dump
  // is enough here.
  return TaskResult<int>::Failure(path + ": expected an integer, found " + j.dump());
}

// Sets `to` when the value is an integer that fits; else the failure.
TaskOutcome ReadIntInto(const ordered_json& j, const std::string& path, int& to) {
  TaskResult<int> r = ReadInt(j, path);
  if (r) to = r.Value();
  return r;
}

TaskResult<ordered_json> Parse(std::string_view text) {
  using R = TaskResult<ordered_json>;
  // With exceptions turned off, a syntax error comes back as a discarded value, which must be
  // tested before any other use.
  ordered_json out = ordered_json::parse(text, nullptr, false);
  if (out.is_discarded()) return R::Failure("not valid JSON");
  if (!out.is_object()) return R::Failure("expected a JSON object, found " + std::string(out.type_name()));
  return R::Success(std::move(out));
}

}  // namespace

std::string ExperimentProgressData::ToJson() const {
  ordered_json exps = ordered_json::object();
  for (const auto& [name, e] : Experiments) {
    // One step of four seen in experiment A gives
    // "A":{"TotalExperiments":25,"ExperimentViewedList":["s1"]}, with the percentage ahead of the
    // list.
    ordered_json x = ordered_json::object();
    x["TotalExperiments"] = e.TotalExperiments;
    x["ExperimentViewedList"] = e.ExperimentViewedList;
    exps[name] = std::move(x);
  }
  ordered_json j = ordered_json::object();
  j["Experiments"] = std::move(exps);
  j["TotalProgress"] = TotalProgress;
  j["CurrentTotalCount"] = CurrentTotalCount;
  return Dump(j);
}

TaskResult<ExperimentProgressData> ExperimentProgressData::FromJson(std::string_view text) {
  using R = TaskResult<ExperimentProgressData>;
  TaskResult<ordered_json> parsed = Parse(text);  // keeps the experiments in the order of the text
  if (!parsed) return R::Unsucceeded(parsed);
  // Refers into parsed, which therefore has to live until the end of the function.
  const ordered_json& j = parsed.Value();
  ExperimentProgressData d;
  // A missing or null "Experiments" both mean that no step has been recorded yet.
  if (auto it = j.find("Experiments"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return R::Failure("Experiments: expected an object, found " + std::string(it->type_name()));
    for (auto& [name, value] : it->items()) {
      // Paths grow with the depth: a number as third list entry of A is reported at
      // Experiments/A/ExperimentViewedList/2, counting from zero.
      std::string path = "Experiments/" + name;
      if (!value.is_object()) return R::Failure(path + ": expected an object, found " + std::string(value.type_name()));
      Experiment e;
      if (auto t = value.find("TotalExperiments"); t != value.end())
        if (TaskOutcome r = ReadIntInto(*t, path + "/TotalExperiments", e.TotalExperiments); !r)
          return R::Unsucceeded(r);
      if (auto l = value.find("ExperimentViewedList"); l != value.end() && !l->is_null()) {
        if (!l->is_array()) return R::Failure(path + "/ExperimentViewedList: expected an array of strings");
        for (std::size_t i = 0; i < l->size(); ++i) {
          if (!(*l)[i].is_string())
            return R::Failure(path + "/ExperimentViewedList/" + std::to_string(i) + ": expected a string");
          e.ExperimentViewedList.push_back((*l)[i].get<std::string>());
        }
      }
      d.Experiments[name] = std::move(e);
    }
  }
  // The totals are taken as stored and are not recomputed from the lists read above.
  if (auto t = j.find("TotalProgress"); t != j.end())
    if (TaskOutcome r = ReadIntInto(*t, "TotalProgress", d.TotalProgress); !r) return R::Unsucceeded(r);
  if (auto c = j.find("CurrentTotalCount"); c != j.end())
    if (TaskOutcome r = ReadIntInto(*c, "CurrentTotalCount", d.CurrentTotalCount); !r) return R::Unsucceeded(r);
  return R::Success(std::move(d));
}

std::string ExperimentList::ToJson() const {
  ordered_json totals = ordered_json::object();
  // The map is sorted by name, so the text lists experiments in that order, whatever order they
  // were read in.
  for (const auto& [name, n] : ExperimentTotals) totals[name] = n;
  ordered_json j = ordered_json::object();
  j["ExperimentTotals"] = std::move(totals);
  j["TotalExperiments"] = TotalExperiments;
  return Dump(j);
}

TaskResult<ExperimentList> ExperimentList::FromJson(std::string_view text) {
  using R = TaskResult<ExperimentList>;
  TaskResult<ordered_json> parsed = Parse(text);
  if (!parsed) return R::Unsucceeded(parsed);
  const ordered_json& j = parsed.Value();
  ExperimentList l;
  if (auto it = j.find("ExperimentTotals"); it != j.end()) {
    // Unlike "Experiments" in the progress text, a null here is a failure.
    if (!it->is_object()) return R::Failure("ExperimentTotals: expected an object, found " + std::string(it->type_name()));
    // Indexing creates the entry at 0 before the value is read. A failure discards the whole local
    // list, so that entry does not get out. Zero and negative totals are accepted here and refused
    // by StepTotals when a step is recorded.
    for (auto& [name, value] : it->items())
      if (TaskOutcome r = ReadIntInto(value, "ExperimentTotals/" + name, l.ExperimentTotals[name]); !r)
        return R::Unsucceeded(r);
  }
  if (auto t = j.find("TotalExperiments"); t != j.end())
    if (TaskOutcome r = ReadIntInto(*t, "TotalExperiments", l.TotalExperiments); !r) return R::Unsucceeded(r);
  return R::Success(std::move(l));
}

}  // namespace bookar
