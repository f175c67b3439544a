/*
 * Reads a regular file into a string within the caller's limit and turns each refusal or system
 * error into a failure text. The kind of file is checked by path, then again on the open
 * descriptor. The reported size is only a first guess for a loop that reads until the end.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bookar {

namespace {

std::string Size(std::size_t bytes) {
  // The shift rounds down, so 1572864 bytes show as 1 MiB.
  if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10)) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}

struct Fd {
  int fd;
  ~Fd() {
    // Closes on every return path; a failed open leaves -1, which is skipped.
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

TaskResult<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes) {
  using R = TaskResult<std::string>;
  std::string out;
  // Look before opening: opening a FIFO for reading blocks until a writer
  // comes. O_NONBLOCK covers one swapped in between the two.
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0)
    return R::Failure(errno == ENOENT ? "no such file" : std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return R::Failure(KindOf(st.st_mode));
  Fd f{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0)
    return R::Failure(std::strerror(errno));
  if (::fstat(f.fd, &st) != 0)
    return R::Failure(std::strerror(errno));
  // The path may have been replaced since the first look, so the opened file decides.
  if (!S_ISREG(st.st_mode))
    return R::Failure(KindOf(st.st_mode));
  auto tooLarge = [&](std::size_t n) { return R::Failure("too large: " + Size(n) + ", at most " + Size(maxBytes)); };
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge(static_cast<std::size_t>(st.st_size));
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // Read to the end, whatever the size said: the file may have grown.
  while (true) {
    // A full buffer does not prove the end, so it grows for another read. Growth is capped at
    // maxBytes + 1: that extra byte, once filled, shows the file is over the limit. A 5000-byte
    // file with limit 10000 grows to 10000, then reads 0 and ends.
    if (got == out.size()) {
      if (out.size() > maxBytes) return tooLarge(out.size());
      out.resize(std::min(maxBytes + 1, std::max<std::size_t>(out.size() * 2, 4096)));
    }
    ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::Failure(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return tooLarge(got);
  out.resize(got);
  return R::Success(std::move(out));
}

}  // namespace bookar
