# Imported targets for the system libraries that Debian ships without a CMake package:
# the pkg-config modules (PkgConfig::KV_TURBOJPEG with libjpeg, PkgConfig::KV_GST, PkgConfig::KV_GIO)
# and the OpenCV modules the library links (KestrovanLive::opencv_core, _imgproc,
# _calib3d). Our own names, so that they never meet a host's targets of the same
# libraries. The build includes this file, and so does the installed package's config
# file (as KestrovanLiveSystemLibraries.cmake), for the static libraries' consumers.

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::KV_TURBOJPEG)
  pkg_check_modules(KV_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg libjpeg)
endif()
if(NOT TARGET PkgConfig::KV_GST)
  pkg_check_modules(KV_GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
endif()
if(NOT TARGET PkgConfig::KV_GIO)
  pkg_check_modules(KV_GIO REQUIRED IMPORTED_TARGET gio-2.0)
endif()

# Debian's per-module OpenCV packages ship no CMake package file (nor a pkg-config file).
find_path(KV_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(kv_opencv_module core imgproc calib3d)
  if(NOT TARGET KestrovanLive::opencv_${kv_opencv_module})
    find_library(KV_OPENCV_${kv_opencv_module}_LIBRARY opencv_${kv_opencv_module} REQUIRED)
    add_library(KestrovanLive::opencv_${kv_opencv_module} UNKNOWN IMPORTED)
    set_target_properties(KestrovanLive::opencv_${kv_opencv_module} PROPERTIES
      IMPORTED_LOCATION ${KV_OPENCV_${kv_opencv_module}_LIBRARY}
      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${KV_OPENCV_INCLUDE_DIR}
      INTERFACE_INCLUDE_DIRECTORIES ${KV_OPENCV_INCLUDE_DIR})
  endif()
endforeach()
unset(kv_opencv_module)
