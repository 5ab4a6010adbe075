#include "subcmd/noun.h"

namespace subcmd {

cli::MaybeError RunContext::SendDataTo(const std::string& path) {
  auto file = common::DataStream::OpenFile(path);
  if (!file.ok()) return file.error;
  data_file_ = std::move(file.value);
  cmd_.SetOut(data_file_.get());
  return std::nullopt;
}

}  // namespace subcmd
