# What `cmake --install` lays out under the prefix:
#
#   include/KestrovanLive/...                  the headers (with the generated BuildSettings.h)
#   <libdir>/libkv_*.a                         the static libraries
#   <libdir>/cmake/KestrovanLive/              the CMake package (KestrovanLive::Core, ::Screens)
#   <libdir>/pkgconfig/kestrovanlive.pc        the core for pkg-config
#   <Qt's qml folder>/KestrovanLive/           the QML module's qmldir, type information and QML
#   share/doc/KestrovanLive/fonts/OFL.txt      the licence of the fonts built into the screens
#
# The screens' parts are installed only when they are built (KV_SCREENS).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KestrovanLive)

# The core: KestrovanLive::Core and the area libraries it is made of.
get_target_property(kv_core_libraries KestrovanLive INTERFACE_LINK_LIBRARIES)
install(TARGETS KestrovanLive ${kv_core_libraries}
  EXPORT KestrovanLiveCore
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KestrovanLiveCore
  NAMESPACE KestrovanLive::
  FILE KestrovanLiveCoreTargets.cmake
  DESTINATION ${KV_INSTALL_CMAKEDIR})

set(kv_header_excludes)
if(NOT TARGET kv_screens)
  set(kv_header_excludes PATTERN screens EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/KestrovanLive/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/KestrovanLive
  FILES_MATCHING PATTERN "*.h" ${kv_header_excludes})
install(FILES ${PROJECT_BINARY_DIR}/generated/KestrovanLive/BuildSettings.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/KestrovanLive)

# The screens: KestrovanLive::Screens, its logic library and the module's compiled QML and
# resources (object libraries Qt made for the static library).
set(kv_path_vars CMAKE_INSTALL_DOCDIR)
if(TARGET kv_screens)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Qml)  # for its QML folder, QT6_INSTALL_QML
  get_target_property(kv_qml_objects kv_screens KV_QML_OUTPUT_TARGETS)
  install(TARGETS kv_screens kv_screens_logic ${kv_qml_objects}
    EXPORT KestrovanLiveScreens
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/KestrovanLive
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT KestrovanLiveScreens
    NAMESPACE KestrovanLive::
    FILE KestrovanLiveScreensTargets.cmake
    DESTINATION ${KV_INSTALL_CMAKEDIR})

  # The module as QML tooling reads it. At run time registerKestrovanLive() serves the same
  # files from the library's resources (the qmldir prefers them).
  set(KV_INSTALL_QMLDIR ${QT6_INSTALL_QML})
  list(APPEND kv_path_vars KV_INSTALL_QMLDIR)
  set(kv_qml_build_dir ${PROJECT_BINARY_DIR}/KestrovanLive/screens/KestrovanLive)
  install(DIRECTORY ${kv_qml_build_dir}/
    DESTINATION ${KV_INSTALL_QMLDIR}/KestrovanLive
    FILES_MATCHING PATTERN "qmldir" PATTERN "*.qmltypes" PATTERN "*.qml" PATTERN fonts EXCLUDE)

  install(FILES ${PROJECT_SOURCE_DIR}/KestrovanLive/screens/fonts/OFL.txt
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts)
  set(KV_SCREENS_INSTALLED TRUE)
else()
  set(KV_SCREENS_INSTALLED FALSE)
endif()

# The CMake package.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/KvSystemLibraries.cmake
  DESTINATION ${KV_INSTALL_CMAKEDIR} RENAME KestrovanLiveSystemLibraries.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestrovanLiveConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/KestrovanLiveConfig.cmake
  INSTALL_DESTINATION ${KV_INSTALL_CMAKEDIR}
  PATH_VARS ${kv_path_vars})
# Until 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/KestrovanLiveConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KestrovanLiveConfig.cmake
              ${PROJECT_BINARY_DIR}/package/KestrovanLiveConfigVersion.cmake
  DESTINATION ${KV_INSTALL_CMAKEDIR})

# The pkg-config file of the core. The libraries are static and depend on each other in
# both directions, so they are linked as one group; the OpenCV modules have no pkg-config
# file of their own.
set(KV_PC_LIBS "-Wl,--start-group")
foreach(library ${kv_core_libraries})
  get_target_property(type ${library} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    string(APPEND KV_PC_LIBS " -l${library}")
  endif()
endforeach()
string(APPEND KV_PC_LIBS " -Wl,--end-group")
foreach(module core imgproc calib3d)
  string(APPEND KV_PC_LIBS " ${KV_OPENCV_${module}_LIBRARY}")
endforeach()
foreach(option ${KV_INSTRUMENTATION_LINK_OPTIONS})
  string(APPEND KV_PC_LIBS " ${option}")
endforeach()
set(KV_PC_CFLAGS "-I${KV_OPENCV_INCLUDE_DIR}")
set(KV_PC_REQUIRES "nlohmann_json >= 3.11, libcrypto >= 3, libcurl, icu-uc, zlib, dlib-1 >= 19.24, libturbojpeg, libjpeg, gstreamer-1.0, gstreamer-app-1.0, gstreamer-video-1.0, gio-2.0")
# The prefix is found from the file's own place, so that the installed tree may move.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "kestrovanlive.pc: CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be relative to the prefix")
endif()
file(RELATIVE_PATH kv_pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(KV_PC_PREFIX "\${pcfiledir}/${kv_pc_up}")
set(KV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(KV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kestrovanlive.pc.in ${PROJECT_BINARY_DIR}/package/kestrovanlive.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/kestrovanlive.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
