# The editor's faceplate model without a window or a GUI toolkit, part of
# vantorium_studio: look/ holds module looks, colours, value texts and the
# browser's text rules; layout/ the faceplate layouts, their cache, the hit
# tests, the rack cases' layout with fit and zoom, and the widget dump.
# Includes are written from plugin/src ("look/colour.h", "layout/geometry.h").
find_package(PkgConfig REQUIRED)
# ICU's case mapping: the module browser lower-cases by the full Unicode rules.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)

file(GLOB FACEPLATE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/src/look/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/layout/*.cpp)
target_sources(vantorium_studio PRIVATE ${FACEPLATE_SOURCES})
target_link_libraries(vantorium_studio PUBLIC PkgConfig::ICU_UC)
