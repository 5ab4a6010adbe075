#include "os/data_stream.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "os/fd.h"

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

namespace {

// Links followed at most on the way to the file, as the kernel counts them.
constexpr int kMaxLinks = 40;

// Whether this process may follow the link `link` that stands in the folder `folder`. A link is
// the word of whoever made it, and another user's link may lead anywhere, such as to a file only
// this process may write. So it is followed when it is this user's own, or root's in a folder of
// root's, or when no other user could have put it there: the folder is this user's or root's and
// neither its group nor others may write to it. The kernel's rule for sticky folders
// (protected_symlinks) refuses a subset of these; realpath and the like never ask it.
bool MayFollow(const struct stat& folder, const struct stat& link) {
  const uid_t me = ::geteuid();
  if (link.st_uid == me || (link.st_uid == 0 && folder.st_uid == 0)) return true;
  const bool others_write =
      (folder.st_uid != me && folder.st_uid != 0) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !others_write;
}

// The text of the link `name` in the folder `dir`; nullopt with errno set on failure.
std::optional<std::string> ReadLinkAt(int dir, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      if (target.empty()) {
        errno = ENOENT;
        return std::nullopt;
      }
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

base::Result<std::unique_ptr<DataStream>> DataStream::OpenDirect(int dir, const std::string& name,
                                                                 const std::string& path,
                                                                 bool wait_for_reader,
                                                                 bool follow) {
  // Without waiting, a pipe with no reader is an error (ENXIO) instead of a wait.
  const int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW) |
                    (wait_for_reader ? 0 : O_NONBLOCK);
  const int fd = ::openat(dir, name.c_str(), flags);
  if (fd < 0) return OsError("open", path, errno);
  // Writes block as usual once it is open.
  if (!wait_for_reader) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<DataStream>(new DataStream(fd, path, std::nullopt, true));
}

base::Result<std::unique_ptr<DataStream>> DataStream::Replace(int dir, const std::string& name,
                                                              const std::string& at,
                                                              const std::string& path, mode_t mode,
                                                              const struct stat* old) {
  int err = 0;
  auto file = AtomicFile::OpenIn(dir, name, at, mode, &err);
  if (!file.ok()) return OsError("open", path, err);
  if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
    // Best effort: only a privileged process may give a file away.
    (void)!::fchown(file.value.fd(), old->st_uid, old->st_gid);
  }
  const int fd = file.value.fd();
  return std::unique_ptr<DataStream>(new DataStream(fd, path, std::move(file.value), false));
}

DataStream::~DataStream() {
  // Data that was never finished is not handed on: a replacement is given up.
  if (file_) file_->Discard();
  if (close_fd_ && !file_) ::close(buf_.fd());
}

base::Result<std::unique_ptr<DataStream>> DataStream::OpenFile(const std::string& path,
                                                               const FileOptions& options) {
  // Each link on the way is looked at in its folder, and only one that may be trusted is followed.
  std::string at = path;
  for (int links = 0;; ++links) {
    const std::string name = LastPathElement(at);
    // "/", ".", "..", "dir/": no name to replace, opened as it is (and refused, being a folder).
    if (!IsPlainName(name)) {
      return OpenDirect(AT_FDCWD, at, path, options.wait_for_reader);
    }
    Fd dir(::open(DirName(at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return OsError("open", path, errno);
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return OsError("open", path, errno);
      return Replace(dir.get(), name, at, path, options.new_mode, nullptr);
    }
    if (S_ISREG(st.st_mode)) return Replace(dir.get(), name, at, path, st.st_mode & 07777, &st);
    if (!S_ISLNK(st.st_mode)) return OpenDirect(dir.get(), name, path, options.wait_for_reader);

    if (links >= kMaxLinks) return OsError("open", path, ELOOP);
    struct stat folder {};
    if (::fstat(dir.get(), &folder) != 0) return OsError("open", path, errno);
    if (!MayFollow(folder, st)) {
      return base::Error::Plain("refusing to follow " + at +
                                ": a link owned by another user in a folder others can write to");
    }
    // The descriptors of /proc/<pid>/fd lead where no path does (a pipe, a socket): such a file
    // is opened through its link, as the kernel follows it.
    struct statfs fs {};
    struct stat led {};
    if (::fstatfs(dir.get(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC &&
        ::fstatat(dir.get(), name.c_str(), &led, 0) == 0 && !S_ISREG(led.st_mode)) {
      return OpenDirect(dir.get(), name, path, options.wait_for_reader, true);
    }
    auto target = ReadLinkAt(dir.get(), name);
    if (!target) return OsError("open", path, errno);
    at = (*target)[0] == '/' ? *target : DirName(at) + "/" + *target;
  }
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
