# The hardening distributions build with: fortified libc calls, the stack protector and stack
# clash protection, position-independent executables, and relocations read-only after start
# (-z relro -z now). The compile flags only in the optimized builds, since fortification needs
# the optimizer; each flag only where the compiler or linker takes it, so that no platform's
# build fails for the lack of one. The sanitizers are left out: they wrap the same calls.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# -U first: a compiler that fortifies by itself would otherwise warn of a redefinition. Level 3
# also checks sizes known only at run time; a C library or compiler without it takes level 2.
add_compile_options("$<${optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
foreach(flag -fstack-protector-strong -fstack-clash-protection)
  string(MAKE_C_IDENTIFIER "KORVEX_CXX${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options("$<${optimized}:${flag}>")
  endif()
endforeach()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

foreach(flag relro now)
  check_linker_flag(CXX "LINKER:-z,${flag}" KORVEX_LINKER_Z_${flag})
  if(KORVEX_LINKER_Z_${flag})
    add_link_options("LINKER:-z,${flag}")
  endif()
endforeach()
