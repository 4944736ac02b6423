# Installs the build tree under a staging folder (DESTDIR, so that no
# configured destination outside it is touched), stripped as `make install`
# does, and checks that the program, the tool and each plug-in land where
# they are configured to, carry no symbol table, still export the plug-in
# entry points, run, and are each named in the install's closing lines.
# -D BUILD_DIR, STAGE, PREFIX, CLAP_DIR, VST3_DIR, READELF, PLUGINS (the
# installed plug-ins' names, ;-separated, may be empty).
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR} --strip
                RESULT_VARIABLE failed OUTPUT_VARIABLE said)
if(failed)
  message(FATAL_ERROR "cmake --install --strip failed")
endif()

function(under_stage out path)
  if(NOT IS_ABSOLUTE ${path})
    set(path ${PREFIX}/${path})
  endif()
  set(${out} ${STAGE}${path} PARENT_SCOPE)
endfunction()

# The closing lines name a file where it will live, without the staging folder.
function(expect_installed file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
  string(LENGTH "${STAGE}" skip)
  string(SUBSTRING "${file}" ${skip} -1 destination)
  string(FIND "${said}" "-- installed ${destination}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the install does not name ${destination}:\n${said}")
  endif()
  execute_process(COMMAND ${READELF} -S -W ${file} OUTPUT_VARIABLE sections RESULT_VARIABLE code)
  if(NOT code EQUAL 0 OR sections MATCHES "[.]symtab|[.]debug_info")
    message(FATAL_ERROR "not stripped: ${file}")
  endif()
endfunction()

function(expect_runs program)
  execute_process(COMMAND ${program} --help RESULT_VARIABLE code OUTPUT_VARIABLE help)
  if(NOT code EQUAL 0 OR NOT help MATCHES "[Uu]sage: ")
    message(FATAL_ERROR "the installed ${program} did not run: ${code}")
  endif()
endfunction()

under_stage(program bin/vantorium_standalone)
under_stage(tool bin/vantorium-tool)
foreach(f ${program} ${tool})
  expect_installed(${f})
  expect_runs(${f})
endforeach()
foreach(name IN LISTS PLUGINS)
  under_stage(clap ${CLAP_DIR}/${name}.clap)
  under_stage(vst3 ${VST3_DIR}/${name}.vst3/Contents/x86_64-linux/${name}.so)
  foreach(f ${clap} ${vst3})
    expect_installed(${f})
    execute_process(COMMAND ${READELF} --dyn-syms -W ${f} OUTPUT_VARIABLE symbols)
    foreach(entry clap_entry GetPluginFactory)
      if(NOT symbols MATCHES " ${entry}\n")
        message(FATAL_ERROR "${f} no longer exports ${entry}")
      endif()
    endforeach()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${STAGE})
