// Where a command's data goes: standard output, or a file the operator names. The stream is
// buffered (by lines on a terminal) and keeps the first write error, so that the report can say
// when the data did not arrive instead of claiming success.
#pragma once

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
  // The file `path`, a path as typed. A regular file, or a missing one, is replaced whole when
  // the data ends: the data goes to a temporary in the same folder, so that an old file survives a
  // run that fails; a new file gets permission bits 0600, a replaced one keeps its bits and, where
  // the system allows, its owner. A final symbolic link is followed. Anything else the operator may
  // name (a pipe, a terminal, /dev/null) is opened and written as it is. Errors: "open <path>:
  // <reason>".
  static base::Result<std::unique_ptr<DataStream>> OpenFile(const std::string& path);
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

  Buf buf_;
  std::string name_;                // as messages name it
  std::optional<AtomicFile> file_;  // the replacement of a regular file
  bool close_fd_ = false;           // a descriptor of its own (not standard output)
  bool finished_ = false;
};

}  // namespace os
