#pragma once
// What makes an account, a password and a sign-in acceptable, shared by the
// embedded store and the hosted service so both answer a parent alike
// (docs/accounts-store.md, "Accounts").
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/task_result.h"

namespace bookar::accounts {

inline constexpr std::size_t kTokenBytes = 32;
// Failures allowed before throttling, and the wait after each further one
// (doubling from kFirstDelay, capped at kMaxDelay), in seconds.
inline constexpr std::int64_t kFreeFailures = 3;
inline constexpr std::int64_t kFirstDelay = 5;
inline constexpr std::int64_t kMaxDelay = 15 * 60;
inline constexpr std::size_t kMinPasswordUnits = 8;
inline constexpr std::size_t kMaxPasswordBytes = 1024;
inline constexpr std::size_t kMaxEmailBytes = 254;

// The failure texts a sign-in gives.
const std::string& NoSuchUserText();
const std::string& WrongPasswordText();
std::string ThrottledText(std::int64_t waitSeconds);
std::string EmailInUseText(const std::string& email);

// Addresses compare without regard to ASCII letter case.
std::string NormalizeEmail(std::string email);
// What an account's address may be: text on both sides of an "@", no spaces
// or control characters, at most 254 bytes (the longest address mail can carry).
bool PossibleEmail(const std::string& email);
// Whether acceptable for a new account, and why not.
TaskOutcome CheckEmail(const std::string& email);
TaskOutcome CheckPassword(const std::string& password);

// Overwrites a secret in memory and empties it.
void Wipe(std::string& secret);
// A copy of a secret is wiped however the scope ends.
struct WipeOnExit {
  std::string& p;
  ~WipeOnExit() { Wipe(p); }
};

// BLAKE2b-256 of a token: what the store keeps instead of the token.
std::string TokenDigest(const void* token, std::size_t size);
// An argon2id hash at the given cost; empty when out of memory.
std::string HashPassword(const std::string& password, unsigned long long opsLimit, std::size_t memLimit);
bool VerifyPassword(const std::string& hash, const std::string& password);
// A stored hash is made again at sign-in only when the setting is at least as
// costly on both counts and costlier on one (or moves argon2i to argon2id):
// a cheaper setting never weakens a hash that is already stored.
bool ShouldRehash(const std::string& hash, unsigned long long opsLimit, std::size_t memLimit);
// Seconds a new attempt must wait after the last of `failures` failures.
std::int64_t ThrottleDelay(std::int64_t failures);
// Random bytes in lower-case hex (ids, tokens).
std::string RandomHex(std::size_t bytes);

}  // namespace bookar::accounts
