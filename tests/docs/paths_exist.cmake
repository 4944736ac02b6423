# Every path a document names exists: each text in backticks made of path
# characters with a "/" in it is read as a path from the repository's root.
# What the build or a command makes (build/...) and what lies outside the
# repository (../...) are not looked for.
# -D ROOT (the repository), DOCS (the documents, ;-separated, from ROOT).
set(missing "")
set(checked 0)
foreach(doc IN LISTS DOCS)
  file(READ ${ROOT}/${doc} text)
  string(REGEX MATCHALL "`[A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*`" quoted "${text}")
  foreach(q IN LISTS quoted)
    string(REPLACE "`" "" path "${q}")
    if(path MATCHES "^(build|\\.\\.)/")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT EXISTS ${ROOT}/${path})
      list(APPEND missing "${doc}: ${path}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no path found in ${DOCS}")
endif()
if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "named but not there:\n  ${lines}")
endif()
message(STATUS "${checked} paths checked")
