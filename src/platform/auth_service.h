#pragma once
// The authentication service: parents sign in with e-mail and password. The
// signed-in parent is remembered across runs, so the next run's current user
// is that parent without the password. Handlers run on the main thread.
#include <functional>
#include <optional>
#include <string>

#include "platform/task_result.h"

namespace bookar {

struct AuthUser {
  std::string userId;  // the value stored as "ParentId"
  std::string email;
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// The user's text form in log lines: its id (never the e-mail address).
inline std::string ToText(const AuthUser& user) { return user.userId; }

using AuthHandler = std::function<void(const TaskResult<AuthUser>&)>;

// Parts of the failure texts that callers may inspect.
inline constexpr const char* kNoSuchUserText = "There is no user record corresponding to this identifier";
inline constexpr const char* kWrongPasswordText = "password is invalid";

class AuthService {
 public:
  virtual ~AuthService() = default;

  // The signed-in parent, or none.
  virtual std::optional<AuthUser> CurrentUser() = 0;

  // Succeeds with the user, who is then the current user; fails with a text
  // containing kNoSuchUserText or kWrongPasswordText, or another reason
  // (such as too many failed attempts for the address); or is cancelled.
  virtual void SignInWithEmailAndPassword(std::string email, std::string password,
                                          AuthHandler done) = 0;

  // Creates an account (the parent portal's job). Does not sign it in.
  virtual void CreateUserWithEmailAndPassword(std::string email, std::string password,
                                              AuthHandler done) = 0;
};

}  // namespace bookar
