# vantorium_add_plugin(<target> NAME <name> SOURCES <files...> [LIBRARIES <libs...>] [NO_INSTALL])
#
# One shared library per plug-in product, built on vantorium_framework. The
# sources must define vantorium::fw::product_plugins(). In the build tree it
# lands as
#   ${CMAKE_BINARY_DIR}/plugins/<name>.vst3/Contents/x86_64-linux/<name>.so
#   ${CMAKE_BINARY_DIR}/plugins/<name>.clap
# and installs the same way under lib/vst3 and lib/clap (unless NO_INSTALL). Only the entry
# points are exported; the C++ runtime is linked in statically except in
# sanitizer builds, whose runtimes must be shared with the host.
set(VANTORIUM_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins CACHE INTERNAL "where plug-in libraries are built")

function(vantorium_add_plugin target)
  cmake_parse_arguments(ARG "NO_INSTALL" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_NAME)
    message(FATAL_ERROR "vantorium_add_plugin: NAME is required")
  endif()
  set(exports ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.map)
  set(bundle_dir ${VANTORIUM_PLUGIN_DIR}/${ARG_NAME}.vst3/Contents/x86_64-linux)
  add_library(${target} SHARED ${ARG_SOURCES} $<TARGET_OBJECTS:vantorium_framework_entry>)
  target_link_libraries(${target} PRIVATE vantorium_framework ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_NAME}
    SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}
    LINK_DEPENDS ${exports})
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,--exclude-libs,ALL)
  if(NOT VANTORIUM_ASAN AND NOT VANTORIUM_TSAN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${VANTORIUM_PLUGIN_DIR}/${ARG_NAME}.clap
    VERBATIM)
  if(NOT ARG_NO_INSTALL)
    install(FILES $<TARGET_FILE:${target}> DESTINATION lib/clap RENAME ${ARG_NAME}.clap)
    install(FILES $<TARGET_FILE:${target}>
            DESTINATION lib/vst3/${ARG_NAME}.vst3/Contents/x86_64-linux RENAME ${ARG_NAME}.so)
  endif()
endfunction()
