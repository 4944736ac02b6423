# The editor's drawing over the Painter interface, part of vantorium_studio:
# faceplates, knobs, cables, panel texts and the faceplate pictures. Pictures
# are decoded by stb_image (PNG, JPEG; compiled in our own unit from the
# package's header) and libwebp (linked statically where the package allows).
find_package(PkgConfig REQUIRED)
pkg_check_modules(STB REQUIRED stb)
pkg_check_modules(WEBP REQUIRED libwebp)
find_library(WEBP_STATIC NAMES libwebp.a HINTS ${WEBP_LIBRARY_DIRS})

target_sources(vantorium_studio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/faceplate_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/knob_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/stb_image_decode.cpp)
target_include_directories(vantorium_studio SYSTEM PRIVATE ${STB_INCLUDE_DIRS} ${WEBP_INCLUDE_DIRS})
if(WEBP_STATIC)
  target_link_libraries(vantorium_studio PUBLIC ${WEBP_STATIC} m)
else()
  target_link_libraries(vantorium_studio PUBLIC ${WEBP_LINK_LIBRARIES})
endif()
