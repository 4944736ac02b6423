# vantorium_faceplate: the editor's faceplate model without a window or a GUI
# toolkit. look/ holds module looks, colours, value texts and the browser's
# text rules; layout/ the faceplate layouts, their cache and the hit tests.
# Includes are written from plugin/src ("look/colour.h", "layout/geometry.h").
find_package(PkgConfig REQUIRED)
# ICU's case mapping: the module browser lower-cases by the full Unicode rules.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)

file(GLOB FACEPLATE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/src/look/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/layout/*.cpp)
add_library(vantorium_faceplate STATIC ${FACEPLATE_SOURCES})
target_include_directories(vantorium_faceplate PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(vantorium_faceplate PUBLIC vantorium_engine PkgConfig::ICU_UC)
