# Debian's hardening flags for the optimised builds, as dpkg-buildflags gives them with every
# hardening feature on: fortified C library calls, stack protector and clash protection,
# control-flow protection, format-string checks, and a read-only GOT bound at start (relro, now).
# Only those flags are taken: optimisation and debug information follow the build type. Sanitizer
# and fuzz builds (unoptimised or instrumented) keep their own flags; so does a machine without
# dpkg-buildflags.
if(TOLVA_SANITIZE OR TOLVA_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^Rel")
  return()
endif()
find_program(TOLVA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TOLVA_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: built without Debian's hardening flags")
  return()
endif()
set(_tv_harden "")
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${TOLVA_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE _tv_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(_tv_flags UNIX_COMMAND "${_tv_flags}")
  foreach(flag IN LISTS _tv_flags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE|^-fstack-protector|^-fstack-clash-protection|^-fcf-protection|^-Wformat|^-Werror=format-security")
      add_compile_options(${flag})
      list(APPEND _tv_harden ${flag})
    elseif(flag MATCHES "^-Wl,-z,(relro|now)$")
      add_link_options(${flag})
      list(APPEND _tv_harden ${flag})
    endif()
  endforeach()
endforeach()
list(JOIN _tv_harden " " _tv_harden)
message(STATUS "Debian hardening flags: ${_tv_harden}")
