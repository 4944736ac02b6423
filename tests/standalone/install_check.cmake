# Installs the build tree under a staging folder (DESTDIR, so that no
# configured destination outside it is touched) and checks that the program
# and each plug-in land where they are configured to, and that the installed
# program runs. -D BUILD_DIR, STAGE, PREFIX, CLAP_DIR, VST3_DIR, PLUGINS
# (the installed plug-ins' names, ;-separated, may be empty).
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

function(under_stage out path)
  if(NOT IS_ABSOLUTE ${path})
    set(path ${PREFIX}/${path})
  endif()
  set(${out} ${STAGE}${path} PARENT_SCOPE)
endfunction()

under_stage(program bin/vantorium_standalone)
execute_process(COMMAND ${program} --help RESULT_VARIABLE code OUTPUT_VARIABLE help)
if(NOT code EQUAL 0 OR NOT help MATCHES "Usage: ")
  message(FATAL_ERROR "the installed program did not run: ${code}")
endif()
foreach(name IN LISTS PLUGINS)
  under_stage(clap ${CLAP_DIR}/${name}.clap)
  under_stage(vst3 ${VST3_DIR}/${name}.vst3/Contents/x86_64-linux/${name}.so)
  foreach(f ${clap} ${vst3})
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${STAGE})
