# Code placement of the statically linked tool. Each run maps the program's code from the page
# cache a window at a time, one page fault per window, and in this program's size the faults are
# most of a short run's cost. Compiled one function per section, and linked by lld with the
# functions its common paths run (cmake/startup_order.txt, made by scripts/startup-order.sh) placed
# first, a bare run touches a few windows of code instead of dozens. Names the list holds that the
# program lacks are skipped, so a stale list costs speed, never correctness.
if(TOLVA_STATIC_LINK)
  find_program(TOLVA_LLD NAMES ld.lld)
  if(TOLVA_LLD)
    add_compile_options(-ffunction-sections)
  else()
    message(WARNING "ld.lld not found (Debian package lld): tolvactl is linked without its "
                    "start-up code placement and starts slower")
  endif()
endif()

function(tv_order_startup target)
  if(TOLVA_STATIC_LINK AND TOLVA_LLD)
    set(order ${PROJECT_SOURCE_DIR}/cmake/startup_order.txt)
    target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${order}
                        -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
endfunction()
