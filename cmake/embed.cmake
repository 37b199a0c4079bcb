cmake_minimum_required(VERSION 3.25)
# Turns a text file into a C++ header holding it as one string_view, at
# build time, so the page stays an HTML file that can be opened and checked.
# The placeholder @PANEL_ORIGIN@ becomes the panel origin of this build.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -DPANEL_ORIGIN=... -P embed.cmake
file(READ "${INPUT}" text)
string(REPLACE "@PANEL_ORIGIN@" "${PANEL_ORIGIN}" text "${text}")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(READ "${OUTPUT}.tmp" content HEX)
file(REMOVE "${OUTPUT}.tmp")
string(LENGTH "${content}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${content}")
file(WRITE "${OUTPUT}"
  "#pragma once\n// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\n"
  "namespace tarvelo {\ninline constexpr std::string_view ${NAME}{\"${escaped}\", ${size}};\n}\n")
