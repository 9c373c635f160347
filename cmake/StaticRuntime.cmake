# tovix_static_runtime(TARGET): links the C++ runtime and libgcc into TARGET, so that a
# shipped program starts as fast as a plain C program (no C++ runtime library to load) and
# the kit's shared library asks nothing of the system's C++ runtime. The window-system
# module, loaded on demand, brings its own. Sanitized builds keep the shared runtime, which
# the sanitizers need.
function(tovix_static_runtime target)
  if(NOT TOVIX_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
