# The shared planning library with its six exported entries, the stand-alone program irt_plan,
# the command host irt_host, and their installation with a pkg-config file and a CMake package
# configuration for host projects.
include(GNUInstallDirs)

set(IRT_PLANNER_ENTRIES IRTRunPreplanner IRTRunScheduler Preplanning Scheduling irt_planning
    irtp_cleanup)
# The library's version; hosts link against the major one (libirt_planner.so.2), which changes
# only with the entries.
set(IRT_PLANNER_VERSION 2.3.19)
set(IRT_PLANNER_SOVERSION 2)

# The whole library comes from the planner archive: the entries are forced in, and the linker
# takes what they need. The version script hides every other symbol, the foundation's included.
add_library(irt_planner SHARED ${CMAKE_SOURCE_DIR}/incl/irt_planner.h)
set_target_properties(irt_planner PROPERTIES LINKER_LANGUAGE CXX
  VERSION ${IRT_PLANNER_VERSION} SOVERSION ${IRT_PLANNER_SOVERSION}
  PUBLIC_HEADER ${CMAKE_SOURCE_DIR}/incl/irt_planner.h
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/irt_planner.map)
target_link_libraries(irt_planner PRIVATE planner morvik)
if(NOT WIN32)
foreach(entry ${IRT_PLANNER_ENTRIES})
  target_link_options(irt_planner PRIVATE "LINKER:--undefined=${entry}")
endforeach()
target_link_options(irt_planner PRIVATE
  "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/irt_planner.map"
  "LINKER:--no-undefined")
endif()

# Windows: irt_planner.dll and its import library. The .def file gives the entries their
# ordinals and plain names; the entries are named to the linker as the compiler decorates them
# (a leading underscore, and the argument bytes of a standard call).
if(WIN32)
  set(IRT_PLANNER_DECORATED _IRTRunPreplanner@16 _IRTRunScheduler@16 _Preplanning@24
      _Scheduling@24 _irt_planning _irtp_cleanup)
  foreach(entry ${IRT_PLANNER_DECORATED})
    target_link_options(irt_planner PRIVATE "LINKER:--undefined=${entry}")
  endforeach()
  target_sources(irt_planner PRIVATE ${CMAKE_SOURCE_DIR}/cmake/irt_planner.def)
  set_target_properties(irt_planner PROPERTIES PREFIX ""
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/irt_planner.def)
  target_link_options(irt_planner PRIVATE "LINKER:--kill-at" "LINKER:--no-undefined")
  # The linker's import library would name the standard-call entries without their suffix; the
  # one made from the .def file keeps the decorated names a host's compiler asks for and imports
  # them by their plain names.
  add_custom_command(TARGET irt_planner POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${CMAKE_SOURCE_DIR}/cmake/irt_planner.def
            --dllname irt_planner.dll --output-lib $<TARGET_LINKER_FILE:irt_planner>
    VERBATIM)
endif()

add_executable(irt_plan ${CMAKE_SOURCE_DIR}/tools/irt_plan.cpp)
target_link_libraries(irt_plan PRIVATE planner morvik)

add_executable(irt_host ${CMAKE_SOURCE_DIR}/tools/irt_host.cpp)
target_include_directories(irt_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(irt_host PRIVATE morvik ${CMAKE_DL_LIBS})

install(TARGETS irt_planner
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS irt_plan irt_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The pkg-config file names its directories from where it lies, so that an installation under
# any prefix (cmake --install --prefix) is found where it is.
function(irt_planner_pc_dir var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(IRT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _irt_pc_up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  string(REGEX REPLACE "/$" "" _irt_pc_up "${_irt_pc_up}")
  set(IRT_PC_PREFIX "\${pcfiledir}/${_irt_pc_up}")
endif()
irt_planner_pc_dir(IRT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
irt_planner_pc_dir(IRT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/irt_planner.pc.in ${CMAKE_BINARY_DIR}/irt_planner.pc
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/irt_planner.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(CMakePackageConfigHelpers)
set(IRT_PLANNER_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(IRT_PLANNER_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/irt_planner-config.cmake.in
  ${CMAKE_BINARY_DIR}/irt_planner-config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/irt_planner
  PATH_VARS IRT_PLANNER_LIBDIR IRT_PLANNER_INCLUDEDIR)
# The 32-bit variant adds -m32 to its targets only; the package must still say 32 bits.
set(_irt_planner_pointer_size ${CMAKE_SIZEOF_VOID_P})
if(MORVIK_M32)
  set(CMAKE_SIZEOF_VOID_P 4)
endif()
write_basic_package_version_file(${CMAKE_BINARY_DIR}/irt_planner-config-version.cmake
  VERSION ${IRT_PLANNER_VERSION} COMPATIBILITY SameMajorVersion)
set(CMAKE_SIZEOF_VOID_P ${_irt_planner_pointer_size})
install(FILES ${CMAKE_BINARY_DIR}/irt_planner-config.cmake
  ${CMAKE_BINARY_DIR}/irt_planner-config-version.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/irt_planner)

# The driver tests that run the built programs and the library learn where they are, and with
# which flags a host project of theirs must build to link this variant of the library.
set(IRT_CONSUMER_FLAGS "")
if(MORVIK_M32)
  string(APPEND IRT_CONSUMER_FLAGS " -m32")
endif()
if(MORVIK_SANITIZE)
  string(APPEND IRT_CONSUMER_FLAGS " -fsanitize=address,undefined")
endif()
function(irt_planner_test_programs)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/planner/job/test_driver*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    target_compile_definitions(${name} PRIVATE
      IRT_PLAN_PROGRAM="$<TARGET_FILE:irt_plan>"
      IRT_HOST_PROGRAM="$<TARGET_FILE:irt_host>"
      IRT_PLANNER_LIBRARY="$<TARGET_FILE:irt_planner>"
      IRT_EXAMPLES="${CMAKE_SOURCE_DIR}/examples"
      IRT_BUILD_DIR="${CMAKE_BINARY_DIR}"
      IRT_CONSUMER_FLAGS="${IRT_CONSUMER_FLAGS}")
    add_dependencies(${name} irt_plan irt_host irt_planner)
  endforeach()
endfunction()

# The buffer host: a host application's use of Scheduling and Preplanning through the linked
# library (on Windows its import library); the whole-job checks of the Windows build compare its
# documents with those of the reference build's.
add_executable(irt_buffer_host ${CMAKE_SOURCE_DIR}/tools/irt_buffer_host.cpp)
target_include_directories(irt_buffer_host PRIVATE ${CMAKE_SOURCE_DIR}/incl)
target_link_libraries(irt_buffer_host PRIVATE irt_planner morvik_flags)

# Windows: the package names the DLL and its import library in place of the shared object.
if(WIN32)
  set(IRT_PLANNER_BINDIR ${CMAKE_INSTALL_BINDIR})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/irt_planner-config-win32.cmake.in
    ${CMAKE_BINARY_DIR}/irt_planner-config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/irt_planner
    PATH_VARS IRT_PLANNER_BINDIR IRT_PLANNER_LIBDIR IRT_PLANNER_INCLUDEDIR)
endif()
