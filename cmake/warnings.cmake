# Warnings for our own targets only: third-party targets never link this.
add_library(tarvelo_warnings INTERFACE)
target_compile_options(tarvelo_warnings INTERFACE -Wall -Wextra -Werror)
# GCC 12 reports false -Wrestrict overlaps inside std::string's inlined
# copies at -O2 and above (GCC bug 105329); it names no fault of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tarvelo_warnings INTERFACE -Wno-restrict)
endif()
