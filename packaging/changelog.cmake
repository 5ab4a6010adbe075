# Writes the Debian changelog of each package for the version this build gives the packages, and
# its copy gzipped as Debian keeps it.
#   cmake -DVERSION_FILE=gen/package_version.txt -DOUT_DIR=... -DDATE="<RFC 2822 date>" -P ...
file(STRINGS ${VERSION_FILE} version LIMIT_COUNT 1)
foreach(pkg tolvactl tolva-sim)
  file(WRITE ${OUT_DIR}/${pkg}/changelog.Debian
       "${pkg} (${version}-1) unstable; urgency=medium\n\n"
       "  * Built from the tolvactl sources.\n\n"
       " -- tolvactl developers <tolvactl@users.noreply.example>  ${DATE}\n")
  execute_process(COMMAND gzip -9n -k -f ${OUT_DIR}/${pkg}/changelog.Debian RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${OUT_DIR}/${pkg}/changelog.Debian failed: ${rc}")
  endif()
endforeach()
