# vk_link_private_cxx_runtime(TARGET)
# Links the C++ run-time library into a shared library or program as a hidden copy of its own.
# Starting a program then relocates no shared C++ run time, which was most of the dynamic
# loader's work at start. Sound because every C++ object that crosses a library boundary is laid
# out by the same headers and allocates through the C library's heap, and the one exception that
# crosses (the host's raise through the engine) is matched by its exported type, needs no count
# kept by one copy of the run time (the engine's frames mark an error themselves) and is unwound
# by the one shared unwinder (libgcc_s: copies of the unwinder cannot hand a throw to each other).
# Off under the sanitizers, which replace operator new and delete through the shared run time.
option(VK_PRIVATE_CXX_RUNTIME "Link the C++ run time into each library and vkrun, hidden" ON)
function(vk_link_private_cxx_runtime target)
  if(VK_PRIVATE_CXX_RUNTIME AND NOT VK_SANITIZE AND NOT VK_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--exclude-libs,libstdc++.a)
    # The shared unwinder loaded on first use (support/unwinder_on_demand.cpp); the compiler's
    # helper routines from its static library.
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/support/unwinder_on_demand.cpp)
    target_link_options(${target} PRIVATE -static-libgcc)
  endif()
endfunction()
