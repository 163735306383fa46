cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE_DIR=<repo> -P platform-sources-test.cmake
# Which platform/ files Linux and Windows build: each OS its own suffixed files and the files
# without a suffix, never another OS's. Names of files that do not exist yet join the same way.
include(${SOURCE_DIR}/cmake/platformsources.cmake)
file(GLOB real ${SOURCE_DIR}/platform/*.cpp)
set(planted platform/lock_win.cpp platform/lock_posix.cpp platform/names.cpp platform/record_elf.cpp
    platform/dock_mac.cpp platform/two_words.cpp)

function(expect os)
    taly_platform_sources(got ${os} ${planted})
    if(NOT got STREQUAL ARGN)
        message(FATAL_ERROR "${os} picks ${got}, not ${ARGN}")
    endif()
endfunction()
expect(Linux platform/lock_posix.cpp platform/names.cpp platform/record_elf.cpp platform/two_words.cpp)
expect(Windows platform/lock_win.cpp platform/names.cpp platform/two_words.cpp)

taly_platform_sources(linux Linux ${real})
taly_platform_sources(windows Windows ${real})
foreach(source ${linux})
    if(source MATCHES "_win\\.cpp$")
        message(FATAL_ERROR "Linux builds ${source}")
    endif()
endforeach()
foreach(source ${windows})
    if(source MATCHES "_(posix|elf|linux|mac)\\.cpp$")
        message(FATAL_ERROR "Windows builds ${source}")
    endif()
endforeach()
message(STATUS "platform-sources-test: Linux builds ${linux}")
message(STATUS "platform-sources-test: Windows builds ${windows}")
