# cmake -DSOURCE=<twolayers> -DWORK=<scratch build> -DGENERATOR=... -DMAKE_PROGRAM=... -DCXX=...
#       -P linkprobe.cmake
# Configures and builds the two-layer project once per case, in one scratch build folder.
file(REMOVE_RECURSE ${WORK})
set(failures 0)

# expect(<case> <stage> <what> <cache options>...): with stage CONFIGURE or BUILD the case
# fails there and prints <what>; with stage PASS it builds and leaves the files <what> behind.
function(expect name stage what)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
                            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX} ${ARGN}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(got PASS)
    if(NOT rc EQUAL 0)
        set(got CONFIGURE)
    else()
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}
                        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT rc EQUAL 0)
            set(got BUILD)
        endif()
    endif()
    set(ok FALSE)
    if(got STREQUAL stage)
        set(ok TRUE)
        if(stage STREQUAL "PASS")
            foreach(file ${what})
                if(NOT EXISTS ${WORK}/${file})
                    set(ok FALSE)
                endif()
            endforeach()
        else()
            # CMake wraps the lines of its messages.
            string(REGEX REPLACE "[ \n]+" " " flat "${out}")
            string(FIND "${flat}" "${what}" at)
            if(at LESS 0)
                set(ok FALSE)
            endif()
        endif()
    endif()
    if(ok)
        message(STATUS "ok: ${name}")
    else()
        message(STATUS "FAIL: ${name}: expected ${stage} \"${what}\", got ${got}:\n${out}")
        math(EXPR n "${failures} + 1")
        set(failures ${n} PARENT_SCOPE)
    endif()
endfunction()

# The probes are part of `all`.
set(clean -DPLANT_UPWARD_CALL=OFF -DPLANT_UPWARD_LINK=OFF -DPLANT_WIDGETS_LINK=OFF)
expect("layers that call and link downward build, probes included" PASS
       "src/low/hld_low_link_probe;src/high/hld_high_link_probe" ${clean})
expect("an upward call fails the lower layer's probe" BUILD
       "layer low (hld_low) calls highAnswer() from a layer above" ${clean}
       -DPLANT_UPWARD_CALL=ON)
expect("an upward link line fails the configuration" CONFIGURE
       "hld_low links hld_high, which is not a layer below it" ${clean} -DPLANT_UPWARD_LINK=ON)
expect("a forbidden library linked through another fails the configuration" CONFIGURE
       "hld_low links fake_widgets (through fake_widget_kit), which it must not" ${clean}
       -DPLANT_WIDGETS_LINK=ON)

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) failed")
endif()
