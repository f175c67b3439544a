#pragma once
// Runtime permissions. A request returns when the OS has answered, with one
// status per name in the same order. The headless form answers from a
// script: a table of current statuses and, per permission, the answers of
// its coming requests.
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace bookar {

enum class PermissionStatus { Denied = 0, Granted = 1, ShouldAsk = 2 };

inline const std::string kPermissionCamera = "android.permission.CAMERA";
inline const std::string kPermissionWriteStorage = "android.permission.WRITE_EXTERNAL_STORAGE";

class IPermissions {
 public:
  virtual ~IPermissions() = default;
  virtual PermissionStatus Check(const std::string& permission) const = 0;
  virtual std::vector<PermissionStatus> Request(const std::vector<std::string>& permissions) = 0;
};

class HeadlessPermissions final : public IPermissions {
 public:
  // What Check reports, and what a request answers once its scripted
  // answers are used up. Unknown permissions are granted.
  void SetStatus(const std::string& permission, PermissionStatus status) { status_[permission] = status; }
  // The answers of the next requests for this permission, in order; each
  // answer also becomes its status (the OS remembers it).
  void ScriptAnswers(const std::string& permission, std::vector<PermissionStatus> answers);

  PermissionStatus Check(const std::string& permission) const override;
  std::vector<PermissionStatus> Request(const std::vector<std::string>& permissions) override;

  // Every request made, in order.
  const std::vector<std::vector<std::string>>& requests() const { return requests_; }

 private:
  std::map<std::string, PermissionStatus> status_;
  std::map<std::string, std::deque<PermissionStatus>> answers_;
  std::vector<std::vector<std::string>> requests_;
};

}  // namespace bookar
