# The starter skills and project templates are Markdown files under
# src/AgentCore/builtin, compiled into AgentCore as text and looked up by their
# path below that folder (BuiltInTexts).
set(builtin_root ${CMAKE_CURRENT_SOURCE_DIR}/src/AgentCore/builtin)
file(GLOB_RECURSE builtin_texts CONFIGURE_DEPENDS RELATIVE ${builtin_root} ${builtin_root}/*.md)
list(SORT builtin_texts)
set(PELLOX_BUILTIN_TEXTS "")
foreach(relative IN LISTS builtin_texts)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${builtin_root}/${relative})
    file(READ ${builtin_root}/${relative} contents)
    string(APPEND PELLOX_BUILTIN_TEXTS "    {\"${relative}\", R\"pellox_text(${contents})pellox_text\"},\n")
endforeach()
configure_file(cmake/BuiltInTexts.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/generated/AgentCore/BuiltInTexts.cpp @ONLY)
target_sources(AgentCore PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/AgentCore/BuiltInTexts.cpp)
