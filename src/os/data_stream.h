// Where a command's data goes: standard output, or a file the operator names. The stream is
// buffered (by lines on a terminal) and keeps the first write error, so that the report can say
// when the data did not arrive instead of claiming success.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "base/error.h"
#include "os/host_fs.h"

namespace os {

class DataStream : public std::ostream {
 public:
  // Standard output, named "standard output" in messages. The process has one, made on first use.
  static DataStream& StandardOutput();
  // How OpenFile treats the file.
  struct FileOptions {
    mode_t new_mode = 0600;       // permission bits of a file it makes
    bool wait_for_reader = true;  // a pipe without a reader is waited for, else refused (ENXIO)
  };
  // The file `path`, a path as typed. A regular file, or a missing one, is replaced whole when
  // the data ends: the data goes to a temporary in the same folder, so that an old file survives a
  // run that fails; a new file gets permission bits `new_mode`, a replaced one keeps its bits and,
  // where the system allows, its owner. Anything else the operator may name (a pipe, a terminal,
  // /dev/null) is opened and written as it is. Errors: "open <path>: <reason>".
  //
  // A symbolic link at the name (or on from where one leads) is followed only when it is this
  // user's own, root's in a folder of root's, or in a folder no other user may write to; the file
  // it leads to is then the one replaced, the link left as it is. Any other link is refused:
  // "refusing to follow <link>: a link owned by another user in a folder others can write to".
  // The folder of each name is opened once, and the name looked at, made and replaced in it.
  static base::Result<std::unique_ptr<DataStream>> OpenFile(const std::string& path,
                                                            const FileOptions& options);
  static base::Result<std::unique_ptr<DataStream>> OpenFile(const std::string& path) {
    return OpenFile(path, FileOptions());
  }
  ~DataStream() override;
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  // Writes what is held and ends the data; a replaced file takes its new content then. Nothing
  // when all of it went out, else the first failure: "write <name>: <reason>" (a file's own
  // errors of flushing, closing and renaming name it too). A reader that went away (EPIPE) is no
  // failure. Later writes are dropped.
  base::MaybeError Finish();

  // The descriptor the data is written to.
  int fd() const { return buf_.fd(); }

 private:
  class Buf : public std::streambuf {
   public:
    explicit Buf(int fd);
    int fd() const { return fd_; }
    // The errno of the first failed write, 0 while there is none.
    int error() const { return error_; }
    // Writes what is held; false after a failure.
    bool Drain();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    int fd_;
    bool by_lines_;
    int error_ = 0;
    char buf_[64 * 1024];
  };

  DataStream(int fd, std::string name, std::optional<AtomicFile> file, bool close_fd);
  // The file `name` in the folder `dir` (or AT_FDCWD) written as it is, without following a final
  // link unless `follow`; `path` names it in messages.
  static base::Result<std::unique_ptr<DataStream>> OpenDirect(int dir, const std::string& name,
                                                              const std::string& path,
                                                              bool wait_for_reader,
                                                              bool follow = false);
  // The replacement of the file `name` in the folder `dir`, `at` in full, with permission bits
  // `mode`; `old` is the file replaced, nullptr when there is none.
  static base::Result<std::unique_ptr<DataStream>> Replace(int dir, const std::string& name,
                                                           const std::string& at,
                                                           const std::string& path, mode_t mode,
                                                           const struct stat* old);

  Buf buf_;
  std::string name_;                // as messages name it
  std::optional<AtomicFile> file_;  // the replacement of a regular file
  bool close_fd_ = false;           // a descriptor of its own (not standard output)
  bool finished_ = false;
};

}  // namespace os
