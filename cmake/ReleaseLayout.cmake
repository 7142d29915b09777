# How the release build lays out the application's executable, so that what
# start-up runs sits together and the rest of the code stays unread on disk.
# The kernel maps the pages around every page the program touches, so code the
# start runs scattered over the whole text would make most of it resident.
#
# - Every function and datum in a section of its own, so that the linker can
#   order them and drop the unused ones.
# - lld 16 (Debian's default lld is 14) for packed relative relocations: the
#   dynamic loader reads a few kilobytes of them in place of half a megabyte.
# - The functions a recorded start runs first, in the order of
#   cmake/startup-order.txt (scripts/startup-order.py records it); names no
#   longer in the program are ignored, so a stale list costs only locality.
# - The libraries most symbols come from named first among the executable's
#   needed libraries. Qt's libraries are bound at load and look each symbol up
#   in the global scope, which is the executable and then its needed libraries
#   in this order: with Qt Core, Gui and Widgets and the C++ and C runtimes at
#   its head, each look-up passes a few libraries rather than a dozen. Each
#   symbol is defined once among them but for equal copies of inline
#   template statics, which every library still shares, whichever wins.
#
# The sanitizer build keeps its own flags.
option(PELLOX_RELEASE_LAYOUT "order and pack the release executable for a small resident start" ON)
set(PELLOX_LAYOUT_ACTIVE OFF)
if(PELLOX_RELEASE_LAYOUT AND NOT PELLOX_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Release")
    find_program(PELLOX_LLD16 NAMES ld.lld-16 PATHS /usr/lib/llvm-16/bin NO_CACHE)
    if(PELLOX_LLD16)
        set(PELLOX_LAYOUT_ACTIVE ON)
    else()
        message(WARNING "ld.lld-16 not found: the release executable is linked without its start-up layout")
    endif()
endif()
if(PELLOX_LAYOUT_ACTIVE)
    add_compile_options(-ffunction-sections -fdata-sections)
endif()

# pellox_release_layout(TARGET): the link options above, for an executable.
function(pellox_release_layout target)
    if(NOT PELLOX_LAYOUT_ACTIVE)
        return()
    endif()
    set(order ${PROJECT_SOURCE_DIR}/cmake/startup-order.txt)
    target_link_options(${target} PRIVATE --ld-path=${PELLOX_LLD16}
        LINKER:-z,pack-relative-relocs LINKER:--gc-sections)
    # Link options come before the objects and libraries on the command line,
    # so these are the first needed entries; libm stays ahead of libc, as
    # before, for the few functions both define. A library named for its
    # headers alone (Qt Concurrent's are templates over Qt Core) is not needed
    # at all, so the start does not map it.
    target_link_options(${target} PRIVATE LINKER:--as-needed $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui>
        $<TARGET_FILE:Qt6::Widgets> -lstdc++ -lm -lc)
    if(EXISTS ${order})
        target_link_options(${target} PRIVATE LINKER:--symbol-ordering-file=${order}
            LINKER:--no-warn-symbol-ordering)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
    endif()
endfunction()
