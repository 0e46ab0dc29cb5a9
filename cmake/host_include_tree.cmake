# The include tree a host program uses alone: build/<preset>/include holds the engine's public
# headers, the platform headers they name and the reference host's headers, and nothing else.
# vk_add_host_headers(BASE <folder> FILES <header>...) copies each header (relative to BASE) into
# it at configure time (again whenever one changes); `cmake --install` puts the tree in
# <prefix>/include.
set(VK_HOST_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
function(vk_add_host_headers)
  cmake_parse_arguments(H "" "BASE" "FILES" ${ARGN})
  foreach(header ${H_FILES})
    file(RELATIVE_PATH relative ${H_BASE} ${header})
    configure_file(${header} ${VK_HOST_INCLUDE_DIR}/${relative} COPYONLY)
    get_filename_component(folder ${relative} DIRECTORY)
    install(FILES ${header} DESTINATION include/${folder})
  endforeach()
endfunction()
