/*
 * Chooses the stream for a run's data: the file opened by SendDataTo, else the stream from
 * UseOutput, else the process's standard output.
 */
#include "run/context.h"

namespace run {

base::MaybeError Context::SendDataTo(const std::string& path) {
  auto file = os::DataStream::OpenFile(path);
  if (!file.ok()) return file.error;
  data_file_ = std::move(file.value);
  // Needs SetCommand to have run, since cmd_ starts null.
  cmd_->SetOut(data_file_.get());
  return std::nullopt;
}

os::DataStream& Context::out() const { return out_ ? *out_ : os::DataStream::StandardOutput(); }

os::DataStream& Context::data() const { return data_file_ ? *data_file_ : out(); }

}  // namespace run
