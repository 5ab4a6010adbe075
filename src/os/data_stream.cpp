#include "os/data_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace os {

DataStream::Buf::Buf(int fd) : fd_(fd), by_lines_(::isatty(fd) == 1) {
  setp(buf_, buf_ + sizeof buf_);
}

bool DataStream::Buf::Drain() {
  const size_t n = static_cast<size_t>(pptr() - pbase());
  setp(buf_, buf_ + sizeof buf_);
  if (error_ != 0) return false;
  if (n > 0) error_ = WriteAll(fd_, {buf_, n});
  return error_ == 0;
}

DataStream::Buf::int_type DataStream::Buf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (by_lines_ && traits_type::to_char_type(c) == '\n' && !Drain()) return traits_type::eof();
  }
  return traits_type::not_eof(c);
}

std::streamsize DataStream::Buf::xsputn(const char* s, std::streamsize n) {
  if (error_ != 0) return 0;
  const size_t len = static_cast<size_t>(n);
  if (len <= static_cast<size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, len);
    pbump(static_cast<int>(len));
  } else {
    // Larger than what is left: what is held goes first, then these bytes, held or written.
    if (!Drain()) return 0;
    if (len < sizeof buf_) {
      std::memcpy(pptr(), s, len);
      pbump(static_cast<int>(len));
    } else if ((error_ = WriteAll(fd_, {s, len})) != 0) {
      return 0;
    }
  }
  // A terminal shows each line as it is written, as the C library's standard output does.
  if (by_lines_ && std::memchr(s, '\n', len) && !Drain()) return 0;
  return n;
}

int DataStream::Buf::sync() { return Drain() ? 0 : -1; }

DataStream& DataStream::StandardOutput() {
  static DataStream out(STDOUT_FILENO, "standard output", std::nullopt, false);
  return out;
}

DataStream::DataStream(int fd, std::string name, std::optional<AtomicFile> file, bool close_fd)
    : std::ostream(nullptr),
      buf_(fd),
      name_(std::move(name)),
      file_(std::move(file)),
      close_fd_(close_fd) {
  rdbuf(&buf_);
}

DataStream::~DataStream() {
  // Data that was never finished is not handed on: a replacement is given up.
  if (file_) file_->Discard();
  if (close_fd_ && !file_) ::close(buf_.fd());
}

base::Result<std::unique_ptr<DataStream>> DataStream::OpenFile(const std::string& path) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const int stat_errno = errno;
  struct stat link {};
  const bool dangling = !exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if ((exists && !S_ISREG(st.st_mode)) || dangling || (!exists && stat_errno != ENOENT)) {
    // Not a file to replace: written as it is (a pipe, a device, a link to a file to be made).
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return OsError("open", path, errno);
    return std::unique_ptr<DataStream>(new DataStream(fd, path, std::nullopt, true));
  }
  // The file the path leads to is the one replaced, a link in the way left as it is.
  std::string target = path;
  if (exists) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return OsError("open", path, errno);
    target = real;
  }
  int err = 0;
  auto file =
      AtomicFile::Open(RootedFs(""), target, exists ? st.st_mode & 07777 : 0600, false, &err);
  if (!file.ok()) return OsError("open", path, err);
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Best effort: only a privileged process may give a file away.
    (void)!::fchown(file.value.fd(), st.st_uid, st.st_gid);
  }
  const int fd = file.value.fd();
  return std::unique_ptr<DataStream>(new DataStream(fd, path, std::move(file.value), false));
}

base::MaybeError DataStream::Finish() {
  if (finished_) return std::nullopt;
  finished_ = true;
  const bool drained = buf_.Drain();
  const int err = buf_.error();
  // Nothing more goes out after the end.
  setstate(std::ios::badbit);
  if (!drained && err != EPIPE) {
    if (file_) file_->Discard();
    return OsError("write", name_, err);
  }
  if (file_) {
    base::MaybeError committed = file_->Commit();
    file_.reset();
    if (committed) return committed;
    return std::nullopt;
  }
  if (close_fd_ && ::close(buf_.fd()) != 0 && errno != EINTR) {
    close_fd_ = false;
    return OsError("close", name_, errno);
  }
  close_fd_ = false;
  return std::nullopt;
}

}  // namespace os
