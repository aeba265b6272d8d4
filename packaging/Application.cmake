# What the program itself carries of its desktop integration: the desktop
# entry's id (windows name it to the desktop) and the icon.

# Reverse-DNS id of the application: the names of the desktop entries
# (ID.desktop, ID.backoffice.desktop) and of the AppStream metainfo.
set(CORVAN_APP_ID "org.corvan.corvan" CACHE STRING "Desktop entry and AppStream id")

# The icon is drawn once as packaging/icons/corvan.svg and rendered to PNG at
# build time (rsvg-convert, Debian package librsvg2-bin) in the sizes of the
# hicolor icon theme. The PNGs are compiled into the program as its window
# icon and installed into the theme (packaging/CMakeLists.txt).

set(CORVAN_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/icons/corvan.svg)
set(CORVAN_ICON_SIZES 16 22 24 32 48 64 128 256)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# Adds the rules that render the PNGs into ${CMAKE_CURRENT_BINARY_DIR}/icons/
# and compiles them into `target` under ":/icons/corvan-SIZE.png". The list of
# PNG files is kept in the global property CORVAN_ICON_PNGS for the install
# rules.
function(corvan_add_icon target)
  set(_pngs)
  foreach(_size ${CORVAN_ICON_SIZES})
    set(_png ${CMAKE_CURRENT_BINARY_DIR}/icons/corvan-${_size}.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons
      COMMAND ${RSVG_CONVERT} --width=${_size} --height=${_size} --output=${_png} ${CORVAN_ICON_SVG}
      DEPENDS ${CORVAN_ICON_SVG}
      COMMENT "Rendering the ${_size}x${_size} icon"
      VERBATIM)
    list(APPEND _pngs ${_png})
  endforeach()
  qt_add_resources(${target} corvan_icon PREFIX /icons BASE ${CMAKE_CURRENT_BINARY_DIR}/icons FILES ${_pngs})
  set_property(GLOBAL PROPERTY CORVAN_ICON_PNGS ${_pngs})
endfunction()
