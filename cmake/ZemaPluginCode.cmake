# zema_plugin_code(target): settings for code that calls objects the host supplies. Those objects may be
# written in C: their tables are not C++ vtables, so UBSan's vptr check would report every call on them;
# that one check is turned off.
include_guard(GLOBAL)
function(zema_plugin_code target)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=vptr>)
  endif()
endfunction()
