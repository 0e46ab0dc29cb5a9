# Every public header of a library compiles on its own, and both after and before the POSIX
# headers a host includes beside it. vk_check_public_headers(<library> <include folder>) adds an
# object library, built with everything, holding one file of each order per header.
set(VK_POSIX_HEADERS fcntl.h sys/file.h unistd.h sys/stat.h pthread.h)

function(vk_check_public_headers library include_dir)
  file(GLOB_RECURSE headers RELATIVE ${include_dir} CONFIGURE_DEPENDS ${include_dir}/*.h)
  set(posix "")
  foreach(name ${VK_POSIX_HEADERS})
    string(APPEND posix "#include <${name}>\n")
  endforeach()
  set(sources "")
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} id)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/header_check)
    file(CONFIGURE OUTPUT ${folder}/${id}_after_posix.cpp CONTENT "${posix}#include \"${header}\"\n")
    file(CONFIGURE OUTPUT ${folder}/${id}_before_posix.cpp CONTENT "#include \"${header}\"\n${posix}")
    list(APPEND sources ${folder}/${id}_after_posix.cpp ${folder}/${id}_before_posix.cpp)
  endforeach()
  add_library(${library}_header_check OBJECT ${sources})
  target_link_libraries(${library}_header_check PRIVATE ${library})
  target_compile_options(${library}_header_check PRIVATE -Werror)
endfunction()
