#include "accounts/progress_data.h"

#include <limits>

namespace bookar {

namespace {

using ordered_json = nlohmann::ordered_json;

// Invalid UTF-8 in a step name must not make a save throw.
std::string Dump(const ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ReadInt(const ordered_json& j, const std::string& path, int& out, std::string& error) {
  if (j.is_number_integer()) {
    if (j.is_number_unsigned() ? j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                               : (j.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                  j.get<std::int64_t>() <= std::numeric_limits<int>::max())) {
      out = j.get<int>();
      return true;
    }
  }
  error = path + ": expected an integer, found " + j.dump();
  return false;
}

bool Parse(std::string_view text, ordered_json& out, std::string& error) {
  out = ordered_json::parse(text, nullptr, false);
  if (out.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  if (!out.is_object()) {
    error = "expected a JSON object, found " + std::string(out.type_name());
    return false;
  }
  return true;
}

}  // namespace

std::string ExperimentProgressData::ToJson() const {
  ordered_json exps = ordered_json::object();
  for (const auto& [name, e] : Experiments) {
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

bool ExperimentProgressData::FromJson(std::string_view text, ExperimentProgressData& out, std::string& error) {
  ordered_json j;  // keeps the experiments in the order of the text
  if (!Parse(text, j, error)) return false;
  ExperimentProgressData d;
  if (auto it = j.find("Experiments"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) {
      error = "Experiments: expected an object, found " + std::string(it->type_name());
      return false;
    }
    for (auto& [name, value] : it->items()) {
      std::string path = "Experiments/" + name;
      if (!value.is_object()) {
        error = path + ": expected an object, found " + std::string(value.type_name());
        return false;
      }
      Experiment e;
      if (auto t = value.find("TotalExperiments"); t != value.end())
        if (!ReadInt(*t, path + "/TotalExperiments", e.TotalExperiments, error)) return false;
      if (auto l = value.find("ExperimentViewedList"); l != value.end() && !l->is_null()) {
        if (!l->is_array()) {
          error = path + "/ExperimentViewedList: expected an array of strings";
          return false;
        }
        for (std::size_t i = 0; i < l->size(); ++i) {
          if (!(*l)[i].is_string()) {
            error = path + "/ExperimentViewedList/" + std::to_string(i) + ": expected a string";
            return false;
          }
          e.ExperimentViewedList.push_back((*l)[i].get<std::string>());
        }
      }
      d.Experiments[name] = std::move(e);
    }
  }
  if (auto t = j.find("TotalProgress"); t != j.end())
    if (!ReadInt(*t, "TotalProgress", d.TotalProgress, error)) return false;
  if (auto c = j.find("CurrentTotalCount"); c != j.end())
    if (!ReadInt(*c, "CurrentTotalCount", d.CurrentTotalCount, error)) return false;
  out = std::move(d);
  return true;
}

std::string ExperimentList::ToJson() const {
  ordered_json totals = ordered_json::object();
  for (const auto& [name, n] : ExperimentTotals) totals[name] = n;
  ordered_json j = ordered_json::object();
  j["ExperimentTotals"] = std::move(totals);
  j["TotalExperiments"] = TotalExperiments;
  return Dump(j);
}

bool ExperimentList::FromJson(std::string_view text, ExperimentList& out, std::string& error) {
  ordered_json j;
  if (!Parse(text, j, error)) return false;
  ExperimentList l;
  if (auto it = j.find("ExperimentTotals"); it != j.end()) {
    if (!it->is_object()) {
      error = "ExperimentTotals: expected an object, found " + std::string(it->type_name());
      return false;
    }
    for (auto& [name, value] : it->items())
      if (!ReadInt(value, "ExperimentTotals/" + name, l.ExperimentTotals[name], error)) return false;
  }
  if (auto t = j.find("TotalExperiments"); t != j.end())
    if (!ReadInt(*t, "TotalExperiments", l.TotalExperiments, error)) return false;
  out = std::move(l);
  return true;
}

}  // namespace bookar
