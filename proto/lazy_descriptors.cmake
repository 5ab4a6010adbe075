# Drops the static-initialisation registration of the file's descriptors from the generated
# message code. Registering parses the whole encoded file descriptor at process start (most of the
# instructions of a bare tolvactl run); without it the descriptors are added on first use, when a
# message's descriptor or reflection is first asked for (protobuf's AssignDescriptors adds the file
# then). Nothing here looks types up by name in the generated pool before that.
#   cmake -DFILE=<tolvaapi.pb.cc> -P lazy_descriptors.cmake
file(READ ${FILE} code)
string(REGEX MATCH "[^\n]*static ::_pbi::AddDescriptorsRunner dynamic_init_dummy_[A-Za-z0-9_]*\\([^\n]*\\);" runner "${code}")
if(runner STREQUAL "")
  message(WARNING "lazy_descriptors: no static descriptor registration found in ${FILE}; left as it is")
else()
  string(REPLACE "${runner}" "// Descriptors are added on first use (see proto/lazy_descriptors.cmake)." code "${code}")
  file(WRITE ${FILE} "${code}")
endif()
