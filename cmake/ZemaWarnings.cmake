# zema_warnings(target): warnings on and fatal for the project's own code.
function(zema_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
      $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  endif()
  # GCC 12 reports impossible overlaps inside std::string's inlined copies at -O2 and above
  # (-Wrestrict on sizes near 2^63); the warning says nothing about our code there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
  # On 32-bit targets GCC checks the bound of every inlined memcpy against the 2 GiB object limit, also
  # on branches a guard rules out (a test's count of 0xFFFFFFFF behind the spool's range check, with
  # SSE2 code generation): shown, but not fatal there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -Wno-error=stringop-overflow)
  endif()
endfunction()
