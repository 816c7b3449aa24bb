# Makes a C++ source that holds one file of the site as a string constant, for korvex-html to
# write into every site: cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAME=CONSTANT -P embed.cmake.
# A comment that opens with "/**" (and the line end after it) is a note for whoever edits the
# file and is left out. The text goes into a raw string literal, so the file must not hold the
# literal's closing sequence; it is refused, as is text too long for every compiler to take.
cmake_minimum_required(VERSION 3.25)

foreach(setting INPUT OUTPUT NAME)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "embed.cmake needs -D${setting}=...")
  endif()
endforeach()

file(READ "${INPUT}" text)
string(REGEX REPLACE "/\\*\\*([^*]|\\*+[^*/])*\\*+/\n?" "" text "${text}")

set(delimiter "korvex")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds \")${delimiter}\"\", which would end its string in C++")
endif()
string(LENGTH "${text}" length)
if(length GREATER 65535)
  message(FATAL_ERROR "${INPUT} has ${length} characters, more than a C++ string literal may hold")
endif()

get_filename_component(source_name "${INPUT}" NAME)
set(source "// Made from html/site/${source_name} by html/site/embed.cmake: edit that file, not this one.
#include \"html/site_assets.hpp\"

namespace html {

constinit const std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";

}  // namespace html
")
file(WRITE "${OUTPUT}" "${source}")
