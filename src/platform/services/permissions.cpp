/*
 * Plays the part of the OS in permission prompts: a request takes the next queued answer for a
 * name, stores it as the status and replies with what Check then reads.
 */
#include "platform/services/permissions.h"

namespace bookar {

void HeadlessPermissions::ScriptAnswers(const std::string& permission, std::vector<PermissionStatus> answers) {
  auto& q = answers_[permission];
  q.insert(q.end(), answers.begin(), answers.end());
}

PermissionStatus HeadlessPermissions::Check(const std::string& permission) const {
  auto it = status_.find(permission);
  return it == status_.end() ? PermissionStatus::Granted : it->second;
}

std::vector<PermissionStatus> HeadlessPermissions::Request(const std::vector<std::string>& permissions) {
  requests_.push_back(permissions);
  std::vector<PermissionStatus> out;
  out.reserve(permissions.size());
  for (const auto& p : permissions) {
    auto it = answers_.find(p);
    // A used-up queue stays in the map, hence both tests. A name listed twice in one request takes
    // two answers.
    if (it != answers_.end() && !it->second.empty()) {
      status_[p] = it->second.front();
      it->second.pop_front();
    }
    out.push_back(Check(p));
  }
  return out;
}

}  // namespace bookar
