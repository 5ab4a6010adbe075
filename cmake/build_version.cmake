# Writes the client's build version text, major.minor.patch-<commits>.g<8 hex digits>.<edition>,
# into a header, from the checkout's commit count and commit abbreviation, and the packages'
# upstream version, major.minor.patch+<commits>.g<8 hex digits>, into PACKAGE_OUT: the count
# makes every later commit's packages sort higher, so that a rebuild upgrades. Run at every build;
# the files are rewritten only when their text changes, so only their users are remade after a
# commit. Outside a git checkout the count is 0 and the abbreviation 00000000, and a note says so.
# An override of the whole text gives the packages its count and abbreviation when it has them,
# else the plain major.minor.patch.
#   cmake -DSOURCE_DIR=... -DOUT=... -DPACKAGE_OUT=... -DBASE=2.4.1 -DEDITION=community
#         [-DOVERRIDE=text] -P ...
if(OVERRIDE)
  set(text "${OVERRIDE}")
  if(OVERRIDE MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)-([0-9]+)\\.g([0-9a-f]+)")
    set(package "${CMAKE_MATCH_1}+${CMAKE_MATCH_2}.g${CMAKE_MATCH_3}")
  else()
    set(package "${BASE}")
  endif()
else()
  find_package(Git QUIET)
  set(count "")
  set(abbrev "")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE count_rc ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=8 HEAD
                    OUTPUT_VARIABLE abbrev OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE abbrev_rc ERROR_QUIET)
    if(NOT count_rc EQUAL 0 OR NOT abbrev_rc EQUAL 0)
      set(count "")
    endif()
  endif()
  if(count STREQUAL "" OR NOT abbrev MATCHES "^[0-9a-f]+$")
    message(STATUS "build version: ${SOURCE_DIR} is not a git checkout; commit count 0, "
                   "abbreviation 00000000 (set TOLVA_BUILD_VERSION to give the text)")
    set(count 0)
    set(abbrev 00000000)
  endif()
  string(SUBSTRING "${abbrev}00000000" 0 8 abbrev)
  set(text "${BASE}-${count}.g${abbrev}.${EDITION}")
  set(package "${BASE}+${count}.g${abbrev}")
endif()

function(write_if_changed path content)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${path} "${content}")
  endif()
endfunction()

write_if_changed(${OUT} "// Generated at build time by cmake/build_version.cmake.\n#pragma once\n#define TOLVA_BUILD_VERSION \"${text}\"\n")
if(PACKAGE_OUT)
  write_if_changed(${PACKAGE_OUT} "${package}\n")
endif()
