# Which platform/ files an OS builds: name_<os>.cpp only for its own OS, a file without such a
# suffix for every OS. A new file of an OS (say name_posix.cpp) joins without a change here.
#
#   taly_platform_sources(<out> <os> <file>...)   os: Linux, Windows or Darwin
set(TALY_PLATFORM_SUFFIXES posix elf linux win mac)

function(taly_platform_sources out os)
    if(os STREQUAL "Windows")
        set(own win)
    elseif(os STREQUAL "Darwin")
        set(own posix mac)
    else()
        set(own posix elf linux)
    endif()
    set(picked)
    foreach(source ${ARGN})
        get_filename_component(name ${source} NAME_WE)
        if(name MATCHES "_([a-z0-9]+)$" AND CMAKE_MATCH_1 IN_LIST TALY_PLATFORM_SUFFIXES)
            if(CMAKE_MATCH_1 IN_LIST own)
                list(APPEND picked ${source})
            endif()
        else()
            list(APPEND picked ${source})
        endif()
    endforeach()
    set(${out} ${picked} PARENT_SCOPE)
endfunction()
