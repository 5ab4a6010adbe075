// Protocol Buffers messages inside results, written through reflection: keys are the schema's
// field names in declaration order; fields holding their zero value (0, false, "", empty
// repeated/map/bytes, unset message) are left out; enumerations as numbers; bytes in Base64;
// maps as objects with their keys as text, sorted; a set but empty message as {}. A oneof group
// sits at the place of its first member under its CamelCase name ("value" → "Value"): null when
// unset, else an object with one member, the CamelCase name of the set field and its value.
#pragma once

#include <string>
#include <string_view>

#include "tvoutput/json.h"

namespace google::protobuf {
class Message;
}

namespace tvoutput {

void WriteProtoJson(JsonWriter& w, const google::protobuf::Message& m);

// "led_conf" → "LedConf", "value" → "Value": the CamelCase form of a schema name.
std::string CamelCaseName(std::string_view name);

}  // namespace tvoutput
