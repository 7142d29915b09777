# The UI kit's icons: the SVGs that resources/icons/symbols.map names are copied
# at build time from the icon package in node_modules (installed from the
# locked package.json by scripts/install-deps.sh, or the folder given as
# PELLOX_WEB_ASSETS_DIR; the top-level CMakeLists.txt checks it is there), each under its symbol's
# name, into a Qt resource of AppUI (":/pellox/icons/<symbol>.svg"), together
# with the map itself. Only the icons the map uses go into the build.
set(kit_icon_map ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/symbols.map)
set(kit_icon_package ${pellox_web_assets}/@tabler/icons/icons)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kit_icon_map})

set(kit_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/AppUI/icons)
set(kit_icon_files ${kit_icon_dir}/symbols.map)
add_custom_command(OUTPUT ${kit_icon_dir}/symbols.map
    COMMAND ${CMAKE_COMMAND} -E copy ${kit_icon_map} ${kit_icon_dir}/symbols.map
    DEPENDS ${kit_icon_map}
    VERBATIM)
file(STRINGS ${kit_icon_map} kit_icon_lines REGEX "^[^#]")
foreach(line IN LISTS kit_icon_lines)
    if(NOT line MATCHES "^([a-z0-9.]+)[ \t]+((outline|filled)/[a-z0-9-]+)[ \t]*$")
        message(FATAL_ERROR "symbols.map: cannot read the line \"${line}\"")
    endif()
    set(symbol ${CMAKE_MATCH_1})
    set(source ${kit_icon_package}/${CMAKE_MATCH_2}.svg)
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "symbols.map: ${symbol} names ${CMAKE_MATCH_2}, which the icon package does not have")
    endif()
    add_custom_command(OUTPUT ${kit_icon_dir}/${symbol}.svg
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${kit_icon_dir}/${symbol}.svg
        DEPENDS ${source}
        VERBATIM)
    list(APPEND kit_icon_files ${kit_icon_dir}/${symbol}.svg)
endforeach()
# Stored as they are: the map is the only compressed one, and inflating it
# at start-up touched the whole decompressor and a buffer of its own.
qt_add_resources(AppUI kit_icons PREFIX /pellox/icons BASE ${kit_icon_dir} OPTIONS -no-compress FILES ${kit_icon_files})
