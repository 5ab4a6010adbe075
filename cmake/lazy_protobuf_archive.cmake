# Copies the distribution's static protobuf archive, with one change: descriptor.proto's object no
# longer registers its encoded descriptors in the generated database at process start. That
# registration parses the whole of descriptor.proto (about 800 allocations) in every run of a
# program that links the library's reflection, help and refusals included. protobuf adds the file
# on first use instead: generated_pool() asks for DescriptorProto's descriptor, and a generated
# type's descriptor or reflection runs AddDescriptors for its file and the files it imports.
#
# Only the priority-102 constructor of descriptor.pb.o is dropped, and only when it does nothing
# but construct the AddDescriptorsRunner for descriptor.proto's table. Any other layout (another
# protobuf release) leaves the archive as it is, with a warning.
#   cmake -DARCHIVE=<libprotobuf.a> -DOUT=<copy> -DWORK=<scratch folder> -DAR=<ar>
#         -DOBJCOPY=<objcopy> -DOBJDUMP=<objdump> -P lazy_protobuf_archive.cmake
set(member descriptor.pb.o)
set(section .init_array.00102)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${ARCHIVE} ${WORK}/libprotobuf.a)

function(leave_as_it_is why)
  message(WARNING "lazy_protobuf_archive: ${why}; ${ARCHIVE} is used as it is")
  file(RENAME ${WORK}/libprotobuf.a ${OUT})
  file(REMOVE_RECURSE ${WORK})
endfunction()

# Runs a command in the scratch folder; `out` gets its output, and `out`_failed whether it failed.
function(run out)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE text ERROR_VARIABLE err)
  set(${out} "${text}" PARENT_SCOPE)
  if(rc EQUAL 0)
    set(${out}_failed FALSE PARENT_SCOPE)
  else()
    set(${out}_failed TRUE PARENT_SCOPE)
    message(STATUS "lazy_protobuf_archive: ${ARGV1} failed: ${err}")
  endif()
endfunction()

run(extracted ${AR} x libprotobuf.a ${member})
if(extracted_failed OR NOT EXISTS ${WORK}/${member})
  leave_as_it_is("no ${member} in the archive")
  return()
endif()

# The constructor that the section points at, with the relocations of its instructions.
run(code ${OBJDUMP} -dr --no-show-raw-insn -C -j .text.startup ${member})
string(REGEX MATCH "<_GLOBAL__sub_I\\.00102_[^>]*>:\n([^\n]+\n)+" ctor "${code}")
run(relocs ${OBJDUMP} -r -j ${section} ${member})
string(REGEX MATCHALL "R_X86_64_64" section_entries "${relocs}")
list(LENGTH section_entries entry_count)
string(REGEX MATCHALL "R_X86_64_[A-Z0-9]+[ \t]+[^\n]+" targets "${ctor}")
set(expected
    "descriptor_table_google_2fprotobuf_2fdescriptor_2eproto"
    "\\.bss"
    "google::protobuf::internal::AddDescriptorsRunner::AddDescriptorsRunner")
set(unexpected "")
foreach(target IN LISTS targets)
  set(known FALSE)
  foreach(name IN LISTS expected)
    if(target MATCHES "^R_X86_64_[A-Z0-9]+[ \t]+${name}")
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    list(APPEND unexpected "${target}")
  endif()
endforeach()
list(LENGTH targets target_count)
if(NOT entry_count EQUAL 1 OR NOT target_count EQUAL 3 OR NOT unexpected STREQUAL ""
   OR NOT ctor MATCHES "AddDescriptorsRunner")
  leave_as_it_is("${member}'s ${section} is not the descriptor registration alone")
  return()
endif()

run(stripped ${OBJCOPY} --remove-section=${section} --remove-section=.rela${section} ${member})
run(check ${OBJDUMP} -h ${member})
if(stripped_failed OR check_failed OR check MATCHES "${section}")
  leave_as_it_is("${section} could not be removed from ${member}")
  return()
endif()
run(replaced ${AR} r libprotobuf.a ${member})
if(replaced_failed)
  file(COPY_FILE ${ARCHIVE} ${WORK}/libprotobuf.a)
  leave_as_it_is("the changed ${member} could not be put back into the archive")
  return()
endif()
file(RENAME ${WORK}/libprotobuf.a ${OUT})
file(REMOVE_RECURSE ${WORK})
