# vk_add_shared_library(NAME OBJECTS <object library> EXPORTS <kept list>)
# A shared library made of one object library (hidden visibility; only what its public headers
# mark is exported, and no standard-library template instance), with a test that compares its
# exported dynamic symbols with the list kept in the tree: an internal symbol that leaks, or a
# listed one that goes missing, fails it. Tests that reach inside link the object library.
function(vk_add_shared_library name)
  cmake_parse_arguments(L "" "OBJECTS;EXPORTS" "" ${ARGN})
  add_library(${name} SHARED)
  target_link_libraries(${name} PUBLIC ${L_OBJECTS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/standard_library_hidden.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/standard_library_hidden.map)
  vk_link_private_cxx_runtime(${name})
  add_test(NAME exports_of_${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports $<TARGET_FILE:${name}> ${L_EXPORTS})
endfunction()
