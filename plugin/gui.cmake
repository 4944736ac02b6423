# The studio editor: vantorium_gui (static), the frame, panels and menus on
# Dear ImGui with our OpenGL 3 renderer of its draw lists, the painter over ImGui's draw lists,
# the embedded fonts and the headless harness the tests drive it with.
# The layer above layout and playable (plugin/CMakeLists.txt), beside the framework.
#
# ImGui comes from Debian's static archive (position-independent code); the
# plug-in library links it with --exclude-libs,ALL, so none of its symbols
# leave the plug-in and two plug-ins in one host keep their own copies.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)

# DejaVu Sans and Sans Bold, read into the library at build time: the editor
# never depends on the fonts of the user's system.
find_file(VANTORIUM_FONT_REGULAR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED NO_DEFAULT_PATH)
find_file(VANTORIUM_FONT_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED NO_DEFAULT_PATH)

# Faceplate pictures: stb_image for PNG and JPEG, compiled in our own unit from
# the package's header, and libwebp, linked statically where the package allows.
pkg_check_modules(STB REQUIRED stb)
pkg_check_modules(WEBP REQUIRED libwebp)
find_library(WEBP_STATIC NAMES libwebp.a HINTS ${WEBP_LIBRARY_DIRS})

vantorium_plugin_layer(gui USES vantorium_layout vantorium_playable vantorium_framework_core vantorium_framework_gui
                       LIBRARIES PkgConfig::IMGUI ${CMAKE_DL_LIBS})
target_include_directories(vantorium_gui SYSTEM PRIVATE ${STB_INCLUDE_DIRS} ${WEBP_INCLUDE_DIRS})
if(WEBP_STATIC)
  target_link_libraries(vantorium_gui PUBLIC ${WEBP_STATIC} m)
else()
  target_link_libraries(vantorium_gui PUBLIC ${WEBP_LINK_LIBRARIES})
endif()
set_target_properties(vantorium_gui PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/gui/fonts.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTORIUM_FONT_REGULAR=\"${VANTORIUM_FONT_REGULAR}\";VANTORIUM_FONT_BOLD=\"${VANTORIUM_FONT_BOLD}\""
  OBJECT_DEPENDS "${VANTORIUM_FONT_REGULAR};${VANTORIUM_FONT_BOLD}")
