# The release: what `cmake --install` puts into a folder, and the ZIP archive
# that CPack makes of that folder (`cmake --build <build> --target package`):
# kestro-demos-<version>-win32.zip or -win64.zip, one top folder holding
#
#   the four programs and the simulated Kestro.dll, side by side
#   README.txt                  for Windows users, with Windows line ends
#   boards/                     board files, each named for what it shows
#   sdk/include/Kestro.h        the driver's interface for C and C++
#   sdk/lib/libKestro.dll.a     the import library, by ordinal
#   sdk/lib/Kestro.def          its module definition, for other toolchains
#   sdk/lib/cmake/Kestro/       the CMake package giving Kestro::Kestro
#   sdk/examples/first-block/   a learner's first program in C
#
# Nothing else: no test or benchmark program, no script. The release test
# (tests/release/) checks the archive against its own list of these files.
# Included from the top CMakeLists.txt, after the programs.
include(CMakePackageConfigHelpers)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KESTRO_RELEASE_ARCH win64)
    set(KESTRO_RELEASE_MACHINE x64)
else()
    set(KESTRO_RELEASE_ARCH win32)
    set(KESTRO_RELEASE_MACHINE x86)
endif()
set(release "${CMAKE_CURRENT_LIST_DIR}")

# The programs and the DLL, stripped of their debugging information in the
# archive (CPACK_STRIP_FILES). The DLL goes without its own import library:
# that one imports by name, the kit's by ordinal.
install(TARGETS ${KESTRO_PROGRAMS} Kestro RUNTIME DESTINATION .)

# README.txt with Windows line ends (Notepad before Windows 10 shows a file
# of bare line feeds as one line), the version and architecture filled in.
configure_file("${release}/README.txt.in" "${CMAKE_BINARY_DIR}/release/README.txt" @ONLY NEWLINE_STYLE CRLF)
install(FILES "${CMAKE_BINARY_DIR}/release/README.txt" DESTINATION .)

file(GLOB board_files CONFIGURE_DEPENDS "${release}/boards/*.txt")
install(FILES ${board_files} "${PROJECT_SOURCE_DIR}/simulator/examples/pulse.csv" DESTINATION boards)

# The kit. Its import library is the one the programs link (driver/).
install(FILES "${PROJECT_SOURCE_DIR}/driver/include/Kestro.h" DESTINATION sdk/include)
install(FILES "${KESTRO_IMPORT_LIB}" DESTINATION sdk/lib RENAME libKestro.dll.a)
install(FILES "${KESTRO_IMPORT_DEF}" DESTINATION sdk/lib RENAME Kestro.def)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/release/KestroConfigVersion.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${release}/sdk/KestroConfig.cmake" "${CMAKE_BINARY_DIR}/release/KestroConfigVersion.cmake"
        DESTINATION sdk/lib/cmake/Kestro)
install(FILES "${release}/sdk/examples/first-block/CMakeLists.txt"
              "${release}/sdk/examples/first-block/first-block.c"
        DESTINATION sdk/examples/first-block)

# The archive: ZIP, named kestro-demos-<version>-<win32|win64>, its one top
# folder named as the archive.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestro-demos)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(KESTRO_RELEASE_NAME "kestro-demos-${PROJECT_VERSION}-${KESTRO_RELEASE_ARCH}")
set(CPACK_PACKAGE_FILE_NAME "${KESTRO_RELEASE_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
