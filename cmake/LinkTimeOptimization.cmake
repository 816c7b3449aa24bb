# The optimized builds are optimized across files at link time: the checker's first pass calls
# from one file into another for every read and every link of a document (a link's key, its
# lookup, the page's bits), millions of times, and inlined those calls cost it a tenth less.
# Only where the compiler and linker can; a build that sets CMAKE_INTERPROCEDURAL_OPTIMIZATION
# itself keeps its own choice, and -DKORVEX_LTO=OFF leaves it to the build's flags.
if(DEFINED CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  return()
endif()
include(CheckIPOSupported)
check_ipo_supported(RESULT KORVEX_IPO_SUPPORTED OUTPUT ipo_output LANGUAGES CXX)
if(NOT KORVEX_IPO_SUPPORTED)
  message(STATUS "Link-time optimization: not supported here (${ipo_output})")
  return()
endif()
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_${config} ON)
endforeach()
