# Value wording: state words and progress, byte-count texts and size arguments.
add_library(tv_wording STATIC
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/size.cpp
)
target_include_directories(tv_wording PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tv_wording PUBLIC tv_proto tv_cli)
add_dependencies(tv_wording tv_enum_names)
