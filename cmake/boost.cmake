# Boost is used header-only. The cross compiler must see Boost and nothing
# else from /usr/include (glibc's headers there break MinGW at once), so both
# builds reach it through a build-local folder holding one link to it, passed
# as a SYSTEM include so that Boost's own warnings never fail our build.
set(TARVELO_BOOST_ROOT "/usr/include/boost" CACHE PATH "Folder of the Boost 1.81 headers")
if(NOT EXISTS "${TARVELO_BOOST_ROOT}/version.hpp")
  message(FATAL_ERROR "Boost headers not found at ${TARVELO_BOOST_ROOT}; run tools/setup.sh")
endif()
file(STRINGS "${TARVELO_BOOST_ROOT}/version.hpp" _boost_version REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _boost_version "${_boost_version}")
if(_boost_version LESS 108100)
  message(FATAL_ERROR "Boost 1.81 or newer is needed, found ${_boost_version}")
endif()

set(_boost_link_dir "${CMAKE_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${_boost_link_dir}")
file(CREATE_LINK "${TARVELO_BOOST_ROOT}" "${_boost_link_dir}/boost" SYMBOLIC)

add_library(tarvelo_boost INTERFACE)
target_include_directories(tarvelo_boost SYSTEM INTERFACE "${_boost_link_dir}")
# Header-only Boost.JSON and Boost.URL: their sources are compiled once, in
# one unit of our own, so no Boost library is linked.
target_compile_definitions(tarvelo_boost INTERFACE BOOST_JSON_NO_LIB BOOST_URL_NO_LIB BOOST_ALL_NO_LIB)
if(WIN32)
  # Asio chooses its thread type, POSIX or Win32, by whether <pthread.h> was
  # already included when its configuration was read. Two units could then
  # build the same io_context with two thread types, one of them joining a
  # Win32 timer thread as a POSIX one, which returns at once and leaves the
  # thread writing into the freed io_context. One choice for every unit:
  # MinGW's POSIX threads, which std::thread uses too.
  target_compile_definitions(tarvelo_boost INTERFACE BOOST_ASIO_HAS_PTHREADS=1)
endif()
