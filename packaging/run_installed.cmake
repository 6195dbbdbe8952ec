# cmake [-DBUILD_DIR=<build>] -DPREFIX=<prefix> -DWORK_DIR=<dir> -DSAMPLE_DIR=<samples>
#       -DPRELOAD=<libs> -P run_installed.cmake
# With BUILD_DIR, installs that build into a fresh PREFIX first. Then checks that PREFIX holds
# exactly the files of an install, and starts PREFIX/bin/hld42-capture with the probe in PRELOAD
# (tests/install/installed_probe.cpp), from an empty current folder, so the only samples it can
# find are the installed ones. Used by tst_installed and by tools/check-deb on the unpacked .deb.
foreach(var PREFIX WORK_DIR SAMPLE_DIR PRELOAD)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "run_installed.cmake needs -D${var}=...")
    endif()
endforeach()

if(DEFINED BUILD_DIR)
    file(REMOVE_RECURSE ${PREFIX})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cmake --install failed:\n${out}")
    endif()
endif()

file(GLOB samples RELATIVE ${SAMPLE_DIR} ${SAMPLE_DIR}/*.ini)
list(SORT samples)
set(expected
    bin/hld42-capture
    bin/hld42-cli
    share/applications/hld42-capture.desktop
    share/doc/hld42-capture/README.md
    share/doc/hld42-capture/changelog.gz
    share/doc/hld42-capture/copyright
    share/icons/hicolor/scalable/apps/hld42-capture.svg
    share/man/man1/hld42-capture.1.gz
    share/man/man1/hld42-cli.1.gz)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/hld42-capture.png)
endforeach()
foreach(sample ${samples})
    list(APPEND expected share/hld42-capture/Video_IniFiles/${sample})
endforeach()
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${installed})
    set(extra ${installed})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "${PREFIX} does not hold the files of an install\n"
                        "missing: ${missing}\nnot expected: ${extra}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
list(JOIN samples ";" sample_list)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
        LD_PRELOAD=${PRELOAD}
        HLD_PROBE_FOLDER=${PREFIX}/share/hld42-capture/Video_IniFiles
        "HLD_PROBE_FILES=${sample_list}"
        HLD_PROBE_SAMPLE=HLD42_VGA_Mono.ini
        HLD_PROBE_TRIGGER=ノーマル
        HLD_PROBE_EXPOSURE=1000
        ${PREFIX}/bin/hld42-capture
    WORKING_DIRECTORY ${WORK_DIR}
    TIMEOUT 60
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "installed tool: HLD42_VGA_Mono.ini opened from")
    message(FATAL_ERROR "the installed tool did not open its installed sample (exit: ${rc})")
endif()
