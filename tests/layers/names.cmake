# No layer names a type or namespace that only a layer it cannot see defines,
# nor includes its headers. The include probes catch an upward include that
# the include roots refuse; this catches what compiles without one (a forward
# declaration, and whatever is declared with it), an include that finds the
# header beside the including file ("gui/keys.h" from framework/, which holds
# the other framework layers' folders) and one that climbs.
#
# -D TABLE: a file that sets LAYER_TABLE, one entry per layer target,
#   "target|folder|include path|toolkit names|uses|include root|...".
#   Its headers are included as "<include path>/<file>"; a layer sees the
#   layers whose headers its include roots hold under that name. It may name
#   what those declare, what it defines itself and the toolkit names (comma
#   separated: what a library outside the layers defines that a layer
#   defines too, X11's Window), and include their headers and its own.
#
# Includes are read whether written in quotes or angle brackets (a header of
# ours is the same header either way), and none may climb: a path with a ".."
# step (<studio/../gui/rack_texts.h>) passes through a layer's folder to
# whatever lies beside it, whatever the include roots hold.
#
# -D PROBE_LAYER, PROBE_FILE (both or neither): instead, the includes of that
#   one file alone, checked as if it were a file of that layer (by target);
#   its probes in tests/CMakeLists.txt (vantorium_layer_names_probe) show
#   each refusal so.
#
# A type is defined by a struct, class, union or enum with a body, or a
# using alias; a layer's enumerators and template parameters count as its
# names too, for itself and the layers that see it. A namespace counts where
# it qualifies a name ("ns::"). The comments and texts are not read, nor the
# includes but for the headers they reach.
cmake_minimum_required(VERSION 3.25)
include(${TABLE})

# The code of a file as a list of its identifiers (`var`), the namespaces it
# qualifies names with (`var`_qualifiers), the types it defines
# (`var`_defined), its enumerators and template parameters (`var`_local),
# the namespaces it defines (`var`_namespaces) and the paths it includes, as
# written (`var`_includes).
function(read_code file var)
  file(READ ${file} code)
  # Each as it is written, "path" or <path>.
  string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include[ \t]*(\"[^\"\n]+\"|<[^>\n]+>)" found "${code}")
  set(includes "")
  foreach(f IN LISTS found)
    string(REGEX MATCH "(\"[^\"]+\"|<[^>]+>)" _ "${f}")
    list(APPEND includes "${CMAKE_MATCH_1}")
  endforeach()
  string(REGEX REPLACE "'([^'\\\n]|\\\\.)'" "' '" code "${code}")
  string(REGEX REPLACE "\"([^\"\\\n]|\\\\.)*\"" "\"\"" code "${code}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " code "${code}")
  string(REGEX REPLACE "//[^\n]*" "" code "${code}")
  string(REGEX REPLACE "#[ \t]*include[^\n]*" "" code "${code}")
  set(space "[ \t\r\n]")
  set(name "[A-Za-z_][A-Za-z0-9_]*")
  set(record "(struct|class|union|enum)${space}+((class|struct)${space}+)?(alignas${space}*\\([^)]*\\)${space}*)?")
  set(tail "${space}*(final${space}*)?(:[^{;]*)?{")
  set(defined "")
  string(REGEX MATCHALL "${record}${name}${tail}" found "${code}")
  foreach(f IN LISTS found)
    string(REGEX MATCH "${record}(${name})" _ "${f}")
    list(APPEND defined ${CMAKE_MATCH_5})
  endforeach()
  set(local "")
  string(REGEX MATCHALL "enum${space}[^{;]*{[^}]*}" found "${code}")
  foreach(f IN LISTS found)
    string(REGEX REPLACE "^[^{]*{" "" body "${f}")
    string(REGEX MATCHALL "${name}" enumerators "${body}")
    list(APPEND local ${enumerators})
  endforeach()
  # A template's head, up to what follows it: its parameters end in , > or =.
  string(REGEX MATCHALL "template${space}*<[^;{(]*" found "${code}")
  foreach(f IN LISTS found)
    string(REGEX MATCHALL "${name}${space}*[,>=]" params "${f}")
    string(REGEX REPLACE "${space}*[,>=]" "" params "${params}")
    list(APPEND local ${params})
  endforeach()
  set(namespaces "")
  string(REGEX MATCHALL "namespace${space}+${name}(::${name})*${space}*{" found "${code}")
  foreach(f IN LISTS found)
    string(REGEX REPLACE "^namespace${space}+|${space}*{$" "" path "${f}")
    string(REPLACE "::" ";" parts "${path}")
    list(APPEND namespaces ${parts})
  endforeach()
  string(REGEX MATCHALL "${name}${space}*::" found "${code}")
  string(REGEX REPLACE "${space}*::" "" qualifiers "${found}")
  string(REGEX MATCHALL "using${space}+${name}${space}*=" found "${code}")
  foreach(f IN LISTS found)
    string(REGEX MATCH "using${space}+(${name})" _ "${f}")
    list(APPEND defined ${CMAKE_MATCH_1})
  endforeach()
  string(REGEX MATCHALL "${name}" words "${code}")
  foreach(list_var words qualifiers defined local namespaces)
    list(REMOVE_DUPLICATES ${list_var})
  endforeach()
  set(${var} "${words}" PARENT_SCOPE)
  set(${var}_qualifiers "${qualifiers}" PARENT_SCOPE)
  set(${var}_defined "${defined}" PARENT_SCOPE)
  set(${var}_local "${local}" PARENT_SCOPE)
  set(${var}_namespaces "${namespaces}" PARENT_SCOPE)
  set(${var}_includes "${includes}" PARENT_SCOPE)
endfunction()

# Every layer, by its target: its folder, the name its headers are included
# under, the layers it sees, the types and namespaces its headers define
# (what the layers that cannot see it may not name), what its headers declare
# (what the layers that see it may name) and all it defines (what it may name
# whoever else defines it too).
set(layers "")
foreach(entry IN LISTS LAYER_TABLE)
  string(REPLACE "|" ";" parts "${entry}")
  list(POP_FRONT parts layer folder include toolkit_names uses)
  string(REPLACE "," ";" toolkit_${layer} "${toolkit_names}")
  list(APPEND layers ${layer})
  file(REAL_PATH ${folder} folder_${layer})
  set(include_${layer} ${include})
  set(layer_included_as_${include} ${layer})
  set(roots_${layer} ${parts})
endforeach()
if(DEFINED PROBE_FILE AND NOT PROBE_LAYER IN_LIST layers)
  message(FATAL_ERROR "no layer ${PROBE_LAYER} in ${TABLE}")
endif()
foreach(layer IN LISTS layers)
  file(GLOB headers ${folder_${layer}}/*.h)
  file(GLOB sources ${folder_${layer}}/*.cpp)
  foreach(list_var exported exported_ns declared own own_ns)
    set(${list_var}_${layer} "")
  endforeach()
  set(files_${layer} ${headers} ${sources})
  if(DEFINED PROBE_FILE)
    set(files_${layer} "")
    if(layer STREQUAL PROBE_LAYER)
      set(files_${layer} ${PROBE_FILE})
      set(dir_${PROBE_FILE} ${folder_${layer}})
    endif()
  endif()
  foreach(file IN LISTS files_${layer})
    if(NOT DEFINED dir_${file})
      get_filename_component(dir_${file} ${file} DIRECTORY)
    endif()
    read_code(${file} words)
    set(words_${file} "${words}")
    set(qualifiers_${file} "${words_qualifiers}")
    set(includes_${file} "${words_includes}")
    list(APPEND own_${layer} ${words_defined} ${words_local})
    list(APPEND own_ns_${layer} ${words_namespaces})
    if(file IN_LIST headers)
      list(APPEND exported_${layer} ${words_defined})
      list(APPEND exported_ns_${layer} ${words_namespaces})
      list(APPEND declared_${layer} ${words_defined} ${words_local})
    endif()
  endforeach()
  foreach(list_var exported exported_ns declared own own_ns)
    list(REMOVE_DUPLICATES ${list_var}_${layer})
  endforeach()
  # One header shows where the layer's headers are.
  list(POP_FRONT headers header_${layer})
endforeach()
foreach(layer IN LISTS layers)
  set(seen_${layer} ${layer})
  list(REMOVE_DUPLICATES roots_${layer})
  foreach(root IN LISTS roots_${layer})
    foreach(other IN LISTS layers)
      if(header_${other})
        get_filename_component(name ${header_${other}} NAME)
        set(there ${root}/${include_${other}}/${name})
        if(EXISTS ${there})
          file(REAL_PATH ${there} real)
          if(real STREQUAL header_${other})
            list(APPEND seen_${layer} ${other})
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES seen_${layer})
endforeach()

# The layer whose header `path`, included by a file in `dir`, reaches: beside
# the file, else under a layer's include path, else (a path the build gives no
# header, as "vst3/abi.h" for framework/vst3/abi.h) in the layer whose folder
# has the name the path's folder ends with. Nothing for a header of no layer.
function(included_layer dir path var)
  set(${var} "" PARENT_SCOPE)
  get_filename_component(under "${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  if(EXISTS ${dir}/${path})
    file(REAL_PATH ${dir}/${path} reached)
    get_filename_component(reached_folder ${reached} DIRECTORY)
    foreach(layer IN LISTS layers)
      if(reached_folder STREQUAL folder_${layer})
        set(${var} ${layer} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  elseif(DEFINED layer_included_as_${under} AND EXISTS ${folder_${layer_included_as_${under}}}/${name})
    set(${var} ${layer_included_as_${under}} PARENT_SCOPE)
  elseif(under)
    get_filename_component(last ${under} NAME)
    foreach(layer IN LISTS layers)
      get_filename_component(folder_name ${folder_${layer}} NAME)
      if(folder_name STREQUAL last AND EXISTS ${folder_${layer}}/${name})
        set(${var} ${layer} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
endfunction()

set(faults "")
set(checked 0)
foreach(layer IN LISTS layers)
  set(allowed ${own_${layer}} ${toolkit_${layer}})
  set(allowed_ns ${own_ns_${layer}})
  foreach(other IN LISTS seen_${layer})
    list(APPEND allowed ${declared_${other}})
    list(APPEND allowed_ns ${exported_ns_${other}})
  endforeach()
  set(unseen ${layers})
  list(REMOVE_ITEM unseen ${seen_${layer}})
  foreach(file IN LISTS files_${layer})
    math(EXPR checked "${checked} + 1")
    foreach(written IN LISTS includes_${file})
      string(REGEX REPLACE "^.(.*).$" "\\1" path "${written}")
      if(path MATCHES "(^|/)[.][.](/|$)")
        list(APPEND faults "${file} includes ${written}, which climbs (..)")
        continue()
      endif()
      included_layer(${dir_${file}} ${path} other)
      if(other AND NOT other IN_LIST seen_${layer})
        list(APPEND faults "${file} includes ${written} of ${folder_${other}}")
      endif()
    endforeach()
    foreach(other IN LISTS unseen)
      set(named "")
      foreach(word IN LISTS exported_${other})
        if(word IN_LIST words_${file} AND NOT word IN_LIST allowed)
          list(APPEND named ${word})
        endif()
      endforeach()
      foreach(ns IN LISTS exported_ns_${other})
        if(ns IN_LIST qualifiers_${file} AND NOT ns IN_LIST allowed_ns)
          list(APPEND named ${ns}::)
        endif()
      endforeach()
      if(named)
        list(JOIN named ", " names)
        list(APPEND faults "${file} names ${names} of ${folder_${other}}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no layer file found through ${TABLE}")
endif()
if(faults)
  list(JOIN faults "\n  " lines)
  message(FATAL_ERROR "a layer names or includes what only a layer it cannot see defines, or includes by a "
                      "path that climbs:\n  ${lines}")
endif()
message(STATUS "${checked} files of ${layers} checked")
