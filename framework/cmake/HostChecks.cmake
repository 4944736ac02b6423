# The official host checks as CTest tests, one line per product:
#   vantorium_add_vst3_validator_test(<test name> <path to Name.vst3>)
#   vantorium_add_clap_probe_test(<test name> <path to Name.clap>)
# The tools are looked for in VANTORIUM_TOOLS_DIR (by default ../shared/tools
# beside the project). Where a tool is missing the test reports itself
# skipped (CTest SKIP_RETURN_CODE), never passed.
set(VANTORIUM_TOOLS_DIR ${PROJECT_SOURCE_DIR}/../shared/tools CACHE PATH
    "where vst3-validator and clap-probe live")
set(VANTORIUM_HOST_CHECK ${CMAKE_CURRENT_LIST_DIR}/run-host-check.sh CACHE INTERNAL "")
set(VANTORIUM_HOST_CHECK_SKIPPED 77 CACHE INTERNAL "exit code of a host check whose tool is missing")

# A sanitizer build's plug-in needs the sanitizer's runtime first in the
# process; the tools are not built with it, so it is preloaded for them.
set(preload "")
if(VANTORIUM_ASAN)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE preload OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(VANTORIUM_HOST_CHECK_PRELOAD "${preload}" CACHE INTERNAL "sanitizer runtime the host checks preload")

function(vantorium_add_host_check name kind tool target)
  add_test(NAME ${name}
           COMMAND bash ${VANTORIUM_HOST_CHECK} ${kind} ${VANTORIUM_TOOLS_DIR}/${tool} ${target}
                   ${CMAKE_BINARY_DIR}/host-checks/${name}.log ${VANTORIUM_HOST_CHECK_PRELOAD})
  set_tests_properties(${name} PROPERTIES
    SKIP_RETURN_CODE ${VANTORIUM_HOST_CHECK_SKIPPED}
    LABELS host-check
    TIMEOUT 1200)
endfunction()

function(vantorium_add_vst3_validator_test name bundle)
  vantorium_add_host_check(${name} vst3 vst3-validator ${bundle})
endfunction()

function(vantorium_add_clap_probe_test name clap_file)
  vantorium_add_host_check(${name} clap clap-probe ${clap_file})
endfunction()
