// The program file reader. The file is opened without blocking (a named pipe would otherwise wait for a writer),
// checked to be a regular file of an allowed size, and read up to one byte past the limit, so that a file that
// grows meanwhile or lies about its size is still refused without being read whole.
#include "program_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text_encoding.h"

namespace tessarin {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ProgramFileResult ReadProgramFileBytes(const std::string& path, std::string* out, int* error) {
  auto fail = [&](ProgramFileResult result, int code) {
    if (error != nullptr) *error = code;
    return result;
  };
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return fail(ProgramFileResult::UnableToAccess, errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return fail(ProgramFileResult::UnableToAccess, errno);
  if (S_ISDIR(status.st_mode)) return fail(ProgramFileResult::UnableToAccess, EISDIR);
  if (!S_ISREG(status.st_mode)) return fail(ProgramFileResult::UnableToAccess, 0);
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) >= kProgramFileLimit) {
    return fail(ProgramFileResult::TooLarge, 0);
  }

  std::string bytes(kProgramFileLimit, '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(ProgramFileResult::UnableToRead, errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used >= kProgramFileLimit) return fail(ProgramFileResult::TooLarge, 0);
  bytes.resize(used);
  *out = std::move(bytes);
  if (error != nullptr) *error = 0;
  return ProgramFileResult::Read;
}

ProgramFileResult ReadProgramFile(const std::string& path, std::string* text, int* error) {
  std::string bytes;
  const ProgramFileResult result = ReadProgramFileBytes(path, &bytes, error);
  if (result != ProgramFileResult::Read) return result;
  std::string decoded = DecodeProgramFile(bytes);
  if (decoded.size() >= kProgramFileLimit) {
    if (error != nullptr) *error = 0;
    return ProgramFileResult::TooLarge;
  }
  *text = std::move(decoded);
  return ProgramFileResult::Read;
}

}  // namespace tessarin
