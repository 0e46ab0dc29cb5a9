# The release build lays out, in vkrun and in each library it loads, the functions that start-up
# runs side by side at the head of the code (listed in cmake/startup-order/<target>.txt by
# scripts/startup-order). A read fault on an object's code maps the 64 KB around it, and spread
# over the whole code those few hundred functions fault in every window of it; together they take
# a few. Each function gets a section of its own, and the linker's own default script, with the
# listed sections put first in its code section, links the target. A listed name that no longer
# exists matches nothing, and a target without a list links as before: a stale list only loses
# layout. (The code stays one section: tools such as valgrind know an object's code by it.)
option(VK_STARTUP_ORDER "Lay out the functions that start-up runs side by side" OFF)
set(VK_STARTUP_ORDER_DIR ${CMAKE_SOURCE_DIR}/cmake/startup-order)
if(VK_STARTUP_ORDER AND NOT VK_SANITIZE AND NOT VK_FUZZ)
  add_compile_options(-ffunction-sections)
endif()

# The script the linker would link a program or shared library of this build with (kind: -pie or
# -shared), as the compiler driver hands it over, in `out`; empty if it cannot be had.
function(vk_default_link_script kind out)
  set(probe ${CMAKE_BINARY_DIR}/startup-order/probe${kind})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/startup-order)
  if(kind STREQUAL "-pie")
    separate_arguments(flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  else()
    separate_arguments(flags UNIX_COMMAND "${CMAKE_SHARED_LINKER_FLAGS}")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${kind} -nostdlib -Wl,--verbose -x c
                          /dev/null -o ${probe}
                  OUTPUT_VARIABLE verbose ERROR_QUIET)
  file(REMOVE ${probe})
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" script "${verbose}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# vk_order_startup(): gives each target that has a list its layout (called once the targets exist).
function(vk_order_startup)
  if(NOT VK_STARTUP_ORDER OR VK_SANITIZE OR VK_FUZZ)
    return()
  endif()
  file(GLOB lists CONFIGURE_DEPENDS ${VK_STARTUP_ORDER_DIR}/*.txt)
  foreach(list ${lists})
    get_filename_component(target ${list} NAME_WE)
    if(NOT TARGET ${target})
      continue()
    endif()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(kind -pie)
    else()
      set(kind -shared)
    endif()
    # One probe a kind: the libraries share theirs.
    if(NOT DEFINED default${kind})
      vk_default_link_script(${kind} default${kind})
    endif()
    set(default "${default${kind}}")
    # The start-up files' code first (the program's entry, what runs the object's constructors
    # and destructors) and the position thunks that every function calls, which profiles do not
    # tell apart; then each function's section, named after it, or apart for those the compiler
    # finds run once (main, static constructors) or hot.
    file(STRINGS ${list} symbols REGEX "^[A-Za-z0-9_.$]+$")
    string(CONCAT statements
      "    *crt1.o(.text) *crti.o(.text) *crtbegin*.o(.text) *crtend*.o(.text)\n"
      "    *(.text.__x86.get_pc_thunk.* .gnu.linkonce.t.__x86.get_pc_thunk.*)\n")
    foreach(s ${symbols})
      string(APPEND statements "    *(.text.${s} .text.startup.${s} .text.hot.${s})\n")
    endforeach()
    string(REGEX MATCH "\n  \\.text +:\n  {\n" head "${default}")
    if(NOT head)
      message(WARNING "No default link script to order ${target}'s start-up in: it links as before")
      continue()
    endif()
    string(REPLACE "${head}" "${head}${statements}" ordered "${default}")
    # The object's exit stub beside its entry stub, in the window start-up faulted in already.
    string(REGEX MATCH "\n  \\.init +:\n  {\n[^}]*}\n" init "${ordered}")
    string(REGEX MATCH "\n  \\.fini +:\n  {\n[^}]*}\n" fini "${ordered}")
    if(init AND fini)
      string(REPLACE "${fini}" "\n" ordered "${ordered}")
      string(REPLACE "${init}" "${init}${fini}" ordered "${ordered}")
    endif()
    set(script ${CMAKE_BINARY_DIR}/startup-order/${target}.ld)
    file(CONFIGURE OUTPUT ${script} CONTENT "${ordered}\n" @ONLY)
    set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS -Wl,-T,${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endforeach()
endfunction()
