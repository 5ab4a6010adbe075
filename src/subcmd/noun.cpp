/*
 * Redirects a command's data output to a file that the run context then owns.
 */
#include "subcmd/noun.h"

namespace subcmd {

base::MaybeError RunContext::SendDataTo(const std::string& path) {
  auto file = os::DataStream::OpenFile(path);
  if (!file.ok()) return file.error;
  data_file_ = std::move(file.value);
  cmd_.SetOut(data_file_.get());
  return std::nullopt;
}

}  // namespace subcmd
