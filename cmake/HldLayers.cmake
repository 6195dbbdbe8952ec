# The layers of src/: each folder is a static library that links only the layers below it.
#
# A static library links whatever it is given, and an executable that links every layer
# resolves a call from a lower layer into a higher one without complaint. So every layer gets a
# link probe as well, built by `all`: an executable that takes every object of the layer's
# library (whole-archive) and links it with nothing but what the layer itself links. A symbol
# the layer takes from a layer above is then undefined there, and tools/link-probe turns the
# linker's complaint into "layer <folder> (<library>) calls <symbol> from a layer above".
#
# A layer may link only the layers added before it; hld_check_layer_order() fails the
# configuration on one that links a later one, so that no probe can be satisfied by an upward
# link line.
include_guard(GLOBAL)

set(HLD_LINK_PROBE_COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tools/link-probe)
cmake_path(NORMAL_PATH HLD_LINK_PROBE_COMMAND)

# hld_add_layer(<target> [SOURCES <files>...] LINKS <target_link_libraries arguments>...)
# A static library of the calling folder's *.cpp and *.h (not those of its sub-folders) unless
# SOURCES names them, and its link probe <target>_link_probe; every header is included from
# src/ as "<folder>/<File>.h".
function(hld_add_layer name)
    cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
    if(NOT L_SOURCES)
        file(GLOB L_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
             ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} ${L_LINKS})
    set_property(GLOBAL APPEND PROPERTY HLD_LAYERS ${name})

    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    set(probe_main ${CMAKE_BINARY_DIR}/hld_link_probe.cpp)
    file(CONFIGURE OUTPUT ${probe_main} CONTENT "int main() { return 0; }\n")
    add_executable(${name}_link_probe ${probe_main})
    target_link_libraries(${name}_link_probe PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    set_target_properties(${name}_link_probe PROPERTIES AUTOMOC OFF
        CXX_LINKER_LAUNCHER "${HLD_LINK_PROBE_COMMAND};${folder};${name};--")
endfunction()

# hld_check_layer_order(): call once all layers are added. Fails on a layer whose link line,
# private or interface, names a layer added after it (or the layer itself).
function(hld_check_layer_order)
    get_property(layers GLOBAL PROPERTY HLD_LAYERS)
    set(index 0)
    foreach(layer ${layers})
        get_target_property(links ${layer} LINK_LIBRARIES)
        get_target_property(interface ${layer} INTERFACE_LINK_LIBRARIES)
        foreach(link ${links} ${interface})
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            list(FIND layers "${link}" linked)
            if(linked GREATER_EQUAL index)
                message(FATAL_ERROR "${layer} links ${link}, which is not a layer below it: a "
                        "layer links only the layers added before it")
            endif()
        endforeach()
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()

# hld_check_not_linked(<forbidden> <target>...): fails the configuration on a target that links
# <forbidden>, directly or through what it links.
function(hld_check_not_linked forbidden)
    foreach(target ${ARGN})
        set(seen ${target})
        set(queue ${target})
        while(queue)
            list(POP_FRONT queue item)
            if(NOT TARGET ${item})
                continue()
            endif()
            get_target_property(links ${item} LINK_LIBRARIES)
            get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
            foreach(link ${links} ${interface})
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
                if(link STREQUAL forbidden)
                    set(through "")
                    if(NOT item STREQUAL target)
                        set(through " (through ${item})")
                    endif()
                    message(FATAL_ERROR "${target} links ${forbidden}${through}, which it must "
                            "not")
                endif()
                if(NOT link IN_LIST seen)
                    list(APPEND seen ${link})
                    list(APPEND queue ${link})
                endif()
            endforeach()
        endwhile()
    endforeach()
endfunction()
