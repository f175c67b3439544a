/*
 * Holds the rules and texts for accounts and sign-ins as free functions over their arguments, with
 * no store and no account state. Checks return a reason for the parent, while hashing, digests and
 * random ids go to libsodium, which the caller must have initialised. The functions that compare
 * hash costs and compute waits only decide; the caller does the rehashing and the waiting.
 */
#include "backends/account_rules/account_rules.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "platform/auth_service.h"

namespace bookar::accounts {

const std::string& NoSuchUserText() {
  static const std::string text = std::string(kNoSuchUserText) +
                                  ". The account may not exist yet; parents create it in the parent portal.";
  return text;
}

const std::string& WrongPasswordText() {
  static const std::string text = "The " + std::string(kWrongPasswordText) + " for this account.";
  return text;
}

std::string ThrottledText(std::int64_t waitSeconds) {
  return "Too many unsuccessful sign-in attempts for this address. Try again in " + std::to_string(waitSeconds) +
         " seconds.";
}

std::string EmailInUseText(const std::string& email) {
  return "The email address " + email + " is already in use by another account.";
}

std::string NormalizeEmail(std::string email) {
  for (char& c : email)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return email;
}

bool PossibleEmail(const std::string& email) {
  if (email.empty() || email.size() > kMaxEmailBytes) return false;
  // The last "@" is the divider, so "a@b@c" is accepted with "a@b" before it, while "@c" and "a@"
  // are refused.
  auto at = email.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == email.size()) return false;
  for (unsigned char c : email)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

TaskOutcome CheckEmail(const std::string& email) {
  if (PossibleEmail(email)) return TaskOutcome::Success();
  // This only picks the reason, as the address has already failed. The too-long text leaves the
  // address out, so the message stays short.
  if (email.size() > kMaxEmailBytes)
    return TaskOutcome::Failure("The email address is not a valid address: it is longer than " +
                                std::to_string(kMaxEmailBytes) + " bytes.");
  return TaskOutcome::Failure("The email address \"" + email + "\" is not a valid address.");
}

namespace {
// Counted in UTF-16 units, as the login screen counts them.
std::size_t Utf16Units(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    // Continuation bytes are skipped, so each character counts once by its lead byte. "é" (2
    // bytes) gives 1, and an emoji of 4 bytes gives 1 here and 1 more below, 2 in all.
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;  // outside the basic plane: a surrogate pair
  }
  return n;
}

// The cost written in an encoded hash ("$argon2id$v=19$m=65536,t=2,p=1$...").
struct HashCost {
  bool argon2id = false;
  std::uint64_t memKiB = 0;
  std::uint64_t ops = 0;
};

std::optional<HashCost> CostOf(const std::string& hash) {
  HashCost c;
  c.argon2id = hash.rfind("$argon2id$", 0) == 0;
  // "$argon2i$" cannot match an argon2id hash, because the "$" must follow the "i" directly. Any
  // other scheme has no readable cost.
  if (!c.argon2id && hash.rfind("$argon2i$", 0) != 0) return std::nullopt;
  auto number = [&](const char* key, std::uint64_t& out) {
    auto at = hash.find(key);
    if (at == std::string::npos) return false;
    const char* first = hash.data() + at + std::strlen(key);
    // Reading stops at the first non-digit, so "65536,t=2" yields 65536. A number that is missing
    // or overflows counts as unreadable.
    auto [end, ec] = std::from_chars(first, hash.data() + hash.size(), out);
    return ec == std::errc() && end != first;
  };
  if (!number("$m=", c.memKiB) || !number(",t=", c.ops)) return std::nullopt;
  return c;
}
}  // namespace

TaskOutcome CheckPassword(const std::string& password) {
  // The minimum counts UTF-16 units and the maximum counts bytes. Seven "é" are 14 bytes but only
  // 7 units, so they are too weak; four 4-byte emoji make 8 units and pass.
  if (Utf16Units(password) < kMinPasswordUnits)
    return TaskOutcome::Failure("The password is too weak: it must be at least " +
                                std::to_string(kMinPasswordUnits) + " characters long.");
  if (password.size() > kMaxPasswordBytes)
    return TaskOutcome::Failure("The password is too long: at most " + std::to_string(kMaxPasswordBytes) +
                                " bytes.");
  return TaskOutcome::Success();
}

void Wipe(std::string& secret) {
  // sodium_memzero is used because a plain memset of memory about to be dropped may be optimised
  // away.
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

std::string TokenDigest(const void* token, std::size_t size) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, static_cast<const unsigned char*>(token), size, nullptr, 0);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string HashPassword(const std::string& password, unsigned long long opsLimit, std::size_t memLimit) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit, memLimit) != 0) return {};
  return out;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
  // The encoded hash carries its own salt and cost, so hashes made under older settings still
  // verify.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool ShouldRehash(const std::string& hash, unsigned long long opsLimit, std::size_t memLimit) {
  auto stored = CostOf(hash);
  if (!stored) return false;
  // The limit is in bytes and the hash states KiB: 67108864 becomes 65536.
  std::uint64_t memKiB = memLimit / 1024;
  // A stored hash of 65536 KiB and 2 passes is kept under a setting of 131072 KiB and 1 pass,
  // since one count would fall.
  if (memKiB < stored->memKiB || opsLimit < stored->ops) return false;
  return !stored->argon2id || memKiB > stored->memKiB || opsLimit > stored->ops;
}

std::int64_t ThrottleDelay(std::int64_t failures) {
  if (failures < kFreeFailures) return 0;
  std::int64_t d = kFirstDelay;
  // Failures of 3, 4 and 5 give 5, 10 and 20 seconds; 10 gives 640. At 11 the value reaches 1280
  // and is cut to 900. Stopping at the cap also keeps large counts from overflowing.
  for (std::int64_t i = kFreeFailures; i < failures && d < kMaxDelay; ++i) d *= 2;
  return std::min(d, kMaxDelay);
}

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex writes a closing NUL, so the buffer has one extra byte, which pop_back removes.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  sodium_memzero(raw.data(), raw.size());
  hex.pop_back();
  return hex;
}

}  // namespace bookar::accounts
