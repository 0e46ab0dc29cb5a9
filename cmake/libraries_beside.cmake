# vk_find_libraries_beside(TARGET LIBRARIES <our shared libraries> SYSTEM <system library files>)
# A program that starts often (vkrun) names the libraries of ours by their path beside it
# ($ORIGIN/libX.so, taken by the loader without a search) and names itself the system libraries
# they need, so that nothing is looked for along a run path: with one, glibc probes a dozen
# hardware-capability folders beside the program and tries each system library there first.
# The program then has no run path; the libraries keep theirs for what they load later. Without
# patchelf (scripts/setup installs it) the program keeps its run path and works the same.
find_program(VK_PATCHELF patchelf)
function(vk_find_libraries_beside target)
  cmake_parse_arguments(B "" "" "LIBRARIES;SYSTEM" ${ARGN})
  if(NOT VK_PATCHELF)
    message(STATUS "patchelf not found: ${target} finds its libraries along its run path")
    return()
  endif()
  # After our libraries, as they load them (each symbol is looked for in load order); by file
  # name, since the C++ driver moves a plain -lm behind its own, where --as-needed drops it.
  foreach(lib ${B_LIBRARIES})
    target_link_libraries(${target} PRIVATE $<TARGET_FILE:${lib}>)
  endforeach()
  foreach(lib ${B_SYSTEM})
    target_link_libraries(${target} PRIVATE -Wl,--no-as-needed -l:${lib} -Wl,--as-needed)
  endforeach()
  set(commands)
  foreach(lib ${B_LIBRARIES})
    list(APPEND commands COMMAND ${VK_PATCHELF} --replace-needed $<TARGET_SONAME_FILE_NAME:${lib}>
         "\$ORIGIN/$<TARGET_SONAME_FILE_NAME:${lib}>" $<TARGET_FILE:${target}>)
  endforeach()
  # One change per patchelf run: this version mangles the dynamic section when given several.
  add_custom_command(TARGET ${target} POST_BUILD ${commands}
    COMMAND ${VK_PATCHELF} --remove-rpath $<TARGET_FILE:${target}> VERBATIM)
endfunction()
