# The fuzz build links the sanitizers' shared runtime (-shared-libsan), so that the plug-in, which
# is linked with --no-undefined, finds the sanitizer symbols in a library it depends on. Every
# binary and library finds that runtime through its run path.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
  OUTPUT_VARIABLE lotpick_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(lotpick_sanitizer_runtime_dir ${lotpick_asan_runtime} DIRECTORY)
add_link_options(LINKER:-rpath,${lotpick_sanitizer_runtime_dir})
