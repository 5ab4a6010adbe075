# CPack post-build step: adds the Built-Using field to the tolvactl package, naming the Debian
# source packages (with their versions) whose static libraries are linked into the tool. CPack's
# DEB generator has no variable for custom control fields, so the package is unpacked, its control
# file extended and the package rebuilt.
set(libs libgrpc++-dev libgrpc-dev libprotobuf-dev libabsl-dev libc-ares-dev libre2-dev
         zlib1g-dev libc6-dev libstdc++-12-dev)
execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})\\n" ${libs}
                OUTPUT_VARIABLE lines RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Built-Using: dpkg-query failed: ${err}")
endif()
string(REPLACE "\n" ";" entries "${lines}")
list(FILTER entries EXCLUDE REGEX "^$")
list(REMOVE_DUPLICATES entries)
list(SORT entries)
list(JOIN entries ", " built_using)

foreach(pkg IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${pkg}" NAME)
  if(NOT name MATCHES "^tolvactl_.*\\.deb$")
    continue()
  endif()
  set(dir "${pkg}.d")
  file(REMOVE_RECURSE "${dir}")
  execute_process(COMMAND dpkg-deb -R "${pkg}" "${dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Built-Using: cannot unpack ${pkg}")
  endif()
  file(READ "${dir}/DEBIAN/control" control)
  string(REGEX REPLACE "\n(Description:)" "\nBuilt-Using: ${built_using}\n\\1" control "${control}")
  file(WRITE "${dir}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${dir}" "${pkg}"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  file(REMOVE_RECURSE "${dir}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Built-Using: cannot rebuild ${pkg}")
  endif()
  message(STATUS "Built-Using of ${name}: ${built_using}")
endforeach()
