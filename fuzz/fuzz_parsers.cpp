// libFuzzer target for the parsers of operator-typed text: ID lists and ranges, device names with
// ID lists, ID windows of attribute tables, and sizes. Besides crashes and sanitizer reports it
// checks the promises the parsers make about their results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/attr.h"
#include "common/range_id.h"
#include "wording/size.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl - pos));
    if (nl == std::string::npos) return out;
    pos = nl + 1;
  }
}

template <class T>
void CheckUnique(const std::vector<T>& ids) {
  Check(ids.size() <= common::kMaxIdsPerList);
  std::unordered_set<T> seen(ids.begin(), ids.end());
  Check(seen.size() == ids.size());
}

void CheckBounded(const std::vector<uint32_t>& ids, uint32_t min, uint32_t max) {
  for (uint32_t id : ids) Check(id >= min && id <= max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> lines = SplitLines(text);
  // Small bounds so that whole ranges stay cheap; the selector varies them a little.
  const uint32_t min = selector >> 6;
  const uint32_t max = min + 127;

  switch (selector % 8) {
    case 0: {
      auto r = common::ParseRangedStr2Int32(lines);
      if (r.ok()) CheckUnique(r.value);
      break;
    }
    case 1: {
      auto r = common::ParseRangedStr2Uint32(lines);
      if (r.ok()) CheckUnique(r.value);
      break;
    }
    case 2: {
      auto r = common::ExpandRangeIdList(text, min, max);
      if (r.ok()) {
        CheckBounded(r.value, min, max);
        Check(!r.value.empty());
      }
      break;
    }
    case 3: {
      auto r = common::ExpandRangeIdListArgs(lines, min, max);
      if (r.ok()) {
        CheckBounded(r.value, min, max);
        CheckUnique(r.value);
      }
      break;
    }
    case 4: {
      auto r = common::ExpandRangeArg({"/dev/nvme", "nqn."}, text, min, max);
      if (r.ok()) Check(!r.value.empty());
      break;
    }
    case 5: {
      // A valid ID window accepts exactly the ID lists that expand within it.
      bool valid = common::IsValidVal(text, "0...31");
      Check(valid == (common::IsIdListText(text) && common::ExpandRangeIdList(text, 0, 31).ok()));
      break;
    }
    case 6: {
      auto r = wording::ParseSize(text);
      if (r.ok()) {
        Check(!wording::FormatSize(r.value, wording::SizeUnits::kDecimal).empty());
        Check(!wording::FormatSize(r.value, wording::SizeUnits::kBinary).empty());
      }
      break;
    }
    case 7: {
      uint64_t n = 0;
      for (size_t i = 0; i < text.size() && i < 8; ++i) {
        n = (n << 8) | static_cast<unsigned char>(text[i]);
      }
      for (auto units : {wording::SizeUnits::kDecimal, wording::SizeUnits::kBinary}) {
        std::string s = wording::FormatSize(n, units);
        // Reading the text back lands near n, never far above it. Only counts of 15.5 EiB and more
        // round up to "16 EiB", which is 2^64 and does not read back.
        auto back = wording::ParseSize(s);
        Check(back.ok() || s == "16 EiB");
        if (back.ok() && n >= 10)
          Check(static_cast<double>(back.value) <= static_cast<double>(n) * 1.06);
      }
      break;
    }
  }
  return 0;
}
