// Writes a header with the name of every value of every enumeration of the API file, as plain
// switch tables. Commands word states through it, so that no command run builds the descriptor
// pool (which the generated *_Name functions do on first use) just to name a state.
//
//   enum_names_gen OUTPUT-HEADER
#include <cstdio>
#include <fstream>
#include <string>

#include "tolvaapi.pb.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: enum_names_gen OUTPUT-HEADER\n");
    return 2;
  }
  const google::protobuf::FileDescriptor* file = tvapi::PhysicalDriveState_descriptor()->file();
  std::string out =
      "// Generated from " + file->name() +
      " by enum_names_gen: the names of the API's enumeration values.\n"
      "#pragma once\n\n#include <string_view>\n\n#include \"tolvaapi.pb.h\"\n\n"
      "namespace tvapi {\n\n"
      "// The value's name as the API file spells it (\"PDS_ONLINE\"), or \"\" for a number the\n"
      "// enumeration does not name.\n";
  for (int i = 0; i < file->enum_type_count(); ++i) {
    const google::protobuf::EnumDescriptor* e = file->enum_type(i);
    out += "constexpr std::string_view EnumName(" + e->name() +
           " v) {\n  switch (static_cast<int>(v)) {\n";
    for (int j = 0; j < e->value_count(); ++j) {
      const auto* v = e->value(j);
      // An alias shares its number with an earlier value; the first name stands.
      if (e->FindValueByNumber(v->number()) != v) continue;
      out += "    case " + std::to_string(v->number()) + ":\n      return \"" + v->name() + "\";\n";
    }
    out += "  }\n  return {};\n}\n\n";
  }
  out += "}  // namespace tvapi\n";
  std::ofstream f(argv[1], std::ios::trunc);
  f << out;
  return f.good() ? 0 : 1;
}
