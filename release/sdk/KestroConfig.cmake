# KestroConfig.cmake - the Kestro driver's kit for a CMake project:
#
#   find_package(Kestro 1.0 REQUIRED)
#   target_link_libraries(app PRIVATE Kestro::Kestro)
#
# Kestro::Kestro gives the header (include/Kestro.h) and the import library
# (lib/libKestro.dll.a), which imports every operation by ordinal, so that
# the program runs beside any Kestro.dll: the simulated one, in the folder
# that holds this kit, or the vendor's. Its location is that simulated
# Kestro.dll, for a build that copies it beside its program.
#
# KestroConfigVersion.cmake, beside this file, accepts a request of the same
# major version and the same pointer size (a 32-bit kit for a 32-bit build).
get_filename_component(_kestro_kit "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET Kestro::Kestro)
    add_library(Kestro::Kestro SHARED IMPORTED)
    set_target_properties(Kestro::Kestro PROPERTIES
        IMPORTED_IMPLIB "${_kestro_kit}/lib/libKestro.dll.a"
        IMPORTED_LOCATION "${_kestro_kit}/../Kestro.dll"
        INTERFACE_INCLUDE_DIRECTORIES "${_kestro_kit}/include")
endif()
unset(_kestro_kit)
