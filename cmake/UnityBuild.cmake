# Unity batches: the .cpp files of a target compiled a few at a time, each
# batch one translation unit, so Qt's, QCoro's and our own common headers are
# parsed once per batch instead of once per file.
#
# CMake's own unity build names each file by its absolute path, which lands in
# the compiler cache's hash (and in __FILE__), so a second clone in another
# folder would miss every object. These batches include their files by a path
# relative to the batch, which is the same in every clone.
#
# A file stays out of the batches when it has compile settings of its own (they
# would reach its neighbours), includes its own meta-object ("X.moc", which
# automoc finds only in a listed source), is generated, or sits in
# PELLOX_UNITY_EXCLUDED: files that must compile alone (a macro of theirs
# would reach their neighbours, say). Two files whose file-local names
# (anonymous namespaces, static functions) clash are only kept apart: each pair
# in UnityClashes.txt lands in different batches (scripts/unity-clashes.py
# finds them). A clash is a compile error in the batch, never a silent change.
#
# Sixteen files a batch: a cold build's work is mostly parsing the same
# headers, and with clashing files kept apart sixteen cost about a sixth less
# than eight. More would make each edit's rebuild slower for little.
set(PELLOX_UNITY_BATCH_SIZE 16 CACHE STRING "source files per unity batch; 0 or 1 compiles every file alone")

# Paths relative to the project, one per line.
set(PELLOX_UNITY_EXCLUDED "")
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/UnityExcluded.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/UnityExcluded.txt)
    file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/UnityExcluded.txt PELLOX_UNITY_EXCLUDED REGEX "^[^#]")
endif()

# "a.cpp b.cpp" per line: files that may share a target but not a batch.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/UnityClashes.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/UnityClashes.txt)
    file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/UnityClashes.txt clash_lines REGEX "^[^#]")
    foreach(line IN LISTS clash_lines)
        string(REPLACE " " ";" pair "${line}")
        list(GET pair 0 first)
        list(GET pair 1 second)
        list(APPEND PELLOX_UNITY_CLASHES_${first} ${second})
        list(APPEND PELLOX_UNITY_CLASHES_${second} ${first})
    endforeach()
endif()

# pellox_unity(TARGET): replaces the target's .cpp files by batches of them.
# Call it where the target's source properties are set (its directory), after
# they are.
function(pellox_unity target)
    if(PELLOX_UNITY_BATCH_SIZE LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(kept "")
    set(pending "")
    set(batches "")
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE path)
        file(RELATIVE_PATH in_project ${CMAKE_SOURCE_DIR} ${path})
        set(alone FALSE)
        if(NOT path MATCHES "\\.cpp$" OR in_project MATCHES "^\\.\\./|^build/")
            set(alone TRUE)
        elseif(in_project IN_LIST PELLOX_UNITY_EXCLUDED)
            set(alone TRUE)
        else()
            foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED SKIP_UNITY_BUILD_INCLUSION)
                get_source_file_property(value ${path} DIRECTORY ${target_dir} ${property})
                if(value)
                    set(alone TRUE)
                endif()
            endforeach()
            if(NOT alone)
                file(STRINGS ${path} own_moc REGEX "^#include [\"<][^\">]*\\.moc[\">]")
                if(own_moc)
                    set(alone TRUE)
                endif()
            endif()
        endif()
        if(alone)
            list(APPEND kept ${source})
            continue()
        endif()
        list(APPEND pending ${in_project})
    endforeach()
    # First fit, in order: each file joins the first batch that has room and
    # holds nothing it clashes with (without clashes: consecutive batches).
    while(pending)
        set(batch "")
        set(rest "")
        foreach(file IN LISTS pending)
            list(LENGTH batch length)
            set(fits TRUE)
            if(length GREATER_EQUAL PELLOX_UNITY_BATCH_SIZE)
                set(fits FALSE)
            else()
                foreach(partner IN LISTS PELLOX_UNITY_CLASHES_${file})
                    if(partner IN_LIST batch)
                        set(fits FALSE)
                        break()
                    endif()
                endforeach()
            endif()
            if(fits)
                list(APPEND batch ${file})
            else()
                list(APPEND rest ${file})
            endif()
        endforeach()
        list(TRANSFORM batch PREPEND "${CMAKE_SOURCE_DIR}/")
        list(JOIN batch "|" joined)
        list(APPEND batches "${joined}")
        set(pending ${rest})
    endwhile()

    # Each batch starts with the headers the shared precompiled header holds,
    # so a member never depends on which neighbours precede it in its batch.
    # Qt's X11 interface names the global `Display`, which a member's
    # `using namespace pellox;` would make ambiguous with our own for the
    # members after it: Qt Gui's header comes first too.
    set(prelude "")
    foreach(header IN LISTS PELLOX_PCH)
        if(header STREQUAL "<QCoroTask>")
            string(APPEND prelude "#if __has_include(<QCoroTask>)\n#include <QCoroTask>\n#endif\n")
        else()
            string(APPEND prelude "#include ${header}\n")
        endif()
    endforeach()
    string(APPEND prelude "#if defined(QT_GUI_LIB)\n#include <QGuiApplication>\n#endif\n")
    if(target_dir MATCHES "/tests$")
        string(APPEND prelude "#include <gtest/gtest.h>\n")
    endif()

    set(unity_dir ${CMAKE_BINARY_DIR}/unity/${target})
    set(index 0)
    foreach(joined IN LISTS batches)
        string(REPLACE "|" ";" members "${joined}")
        list(LENGTH members length)
        if(length EQUAL 1)
            # A batch of one would gain nothing.
            list(APPEND kept ${members})
            continue()
        endif()
        set(content "// Generated by cmake/UnityBuild.cmake.\n${prelude}")
        foreach(member IN LISTS members)
            file(RELATIVE_PATH relative ${unity_dir} ${member})
            string(APPEND content "#include \"${relative}\"\n")
        endforeach()
        set(unity_file ${unity_dir}/${target}_${index}.cpp)
        # Rewritten only when it changed, so an unchanged batch is not rebuilt.
        file(CONFIGURE OUTPUT ${unity_file} CONTENT "${content}" @ONLY)
        list(APPEND kept ${unity_file})
        math(EXPR index "${index} + 1")
    endforeach()
    # The members stay visible to automoc (their headers are listed) and to
    # the IDE through the batch; only the batch is compiled.
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
