# Writes the grammar bison reads: the %token lines of every terminal code in TokenCodes.def
# (codes 258 to 583; the node kinds above them are no terminals), then the grammar file.
# Run as: cmake -DDEF=TokenCodes.def -DGRAMMAR=Grammar.y -DOUT=<file> -P GrammarTokens.cmake
file(STRINGS "${DEF}" lines REGEX "^KP_TOKEN\\(")
set(text "/* Written by GrammarTokens.cmake from TokenCodes.def and Grammar.y. */\n")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^KP_TOKEN\\(([A-Za-z_0-9]+), *([0-9]+)\\)" found "${line}")
  if(NOT found)
    message(FATAL_ERROR "unreadable token line: ${line}")
  endif()
  if(CMAKE_MATCH_2 GREATER_EQUAL 258 AND CMAKE_MATCH_2 LESS_EQUAL 583)
    string(APPEND text "%token ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(READ "${GRAMMAR}" grammar)
string(APPEND text "${grammar}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
