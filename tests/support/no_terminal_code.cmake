# Fails when a program in PROGRAMS holds a symbol of the terminal backend: the terminal, its
# console backend, the renderer, the key decoder or terminfo. Run as cmake -DNM=... -P.
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} -C ${program}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${program}")
  endif()
  string(REGEX MATCHALL
    "[^\n]*(console::terminal::|useTerminalBackend|renderUpdate|renderNotice|KeyDecoder|terminfo)[^\n]*"
    found "${symbols}")
  if(found)
    list(JOIN found "\n" shown)
    message(FATAL_ERROR "${program} links terminal code:\n${shown}")
  endif()
  # The check means something only where the program has the console it does link.
  if(NOT symbols MATCHES "console::")
    message(FATAL_ERROR "${program}: no console symbol seen; is it built with symbols?")
  endif()
  message(STATUS "${program}: no terminal code")
endforeach()
