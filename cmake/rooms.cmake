# Each folder of src/ is one library, a room, whose headers are included as "<room>/<file>.h". A
# target sees the headers of the rooms it links and no others, so the build keeps the layers: for
# each room the build tree holds a folder with one link, <room> -> src/<room>, and that folder is
# the room's public include folder.
function(tv_room target)
  get_filename_component(room ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(dir ${CMAKE_BINARY_DIR}/rooms/${room})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/${room} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
