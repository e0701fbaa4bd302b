# One step of the install test, run by ctest as `cmake -D... -P InstallTest.cmake`:
#
#   KV_STEP=install    installs the build (KV_BUILD_DIR, configuration KV_CONFIG) into
#                      KV_WORK_DIR/prefix, afresh (KV_SCREENS: the build has the screens)
#   KV_STEP=core       builds the consumer core/ against it with find_package and runs it
#   KV_STEP=pkgconfig  compiles core/main.cpp with the flags pkg-config gives for
#                      kestrovanlive (KV_PKG_CONFIG) and runs it
#   KV_STEP=qt         builds the consumer qt/ against it and runs it on Qt's offscreen
#                      platform
#
# The consumers are built with the build's compilers (KV_C_COMPILER, KV_CXX_COMPILER) and
# generator (KV_GENERATOR), and see nothing of the build but the installed prefix.

cmake_minimum_required(VERSION 3.25)

foreach(variable KV_STEP KV_BUILD_DIR KV_WORK_DIR KV_CONFIG KV_CXX_COMPILER)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "InstallTest.cmake: ${variable} is not set")
  endif()
endforeach()
set(prefix ${KV_WORK_DIR}/prefix)
set(consumers ${CMAKE_CURRENT_LIST_DIR})

# run(NAME COMMAND...): runs the command, fails the step when it fails.
function(run name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} failed (${status}): ${ARGN}")
  endif()
endfunction()

# consumer(NAME): configures and builds the consumer project NAME/ against the prefix; the
# program is then ${KV_WORK_DIR}/NAME/kv_install_NAME.
function(consumer name)
  set(build ${KV_WORK_DIR}/${name})
  file(REMOVE_RECURSE ${build})
  run("configuring the ${name} consumer" ${CMAKE_COMMAND} -S ${consumers}/${name} -B ${build} -G ${KV_GENERATOR}
      -DCMAKE_BUILD_TYPE=${KV_CONFIG} -DCMAKE_C_COMPILER=${KV_C_COMPILER} -DCMAKE_CXX_COMPILER=${KV_CXX_COMPILER}
      -DCMAKE_PREFIX_PATH=${prefix}
      # Only the prefix: no package registry may lead to the build tree.
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  run("building the ${name} consumer" ${CMAKE_COMMAND} --build ${build} --config ${KV_CONFIG} -j 2)
endfunction()

if(KV_STEP STREQUAL "install")
  file(REMOVE_RECURSE ${KV_WORK_DIR})
  run("installing" ${CMAKE_COMMAND} --install ${KV_BUILD_DIR} --config ${KV_CONFIG} --prefix ${prefix})
  set(files include/KestrovanLive/BuildSettings.h include/KestrovanLive/session/LivenessController.h)
  if(KV_SCREENS)
    list(APPEND files include/KestrovanLive/screens/qt/KestrovanLiveness.h share/doc/KestrovanLive/fonts/OFL.txt)
  endif()
  foreach(file ${files})
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the installation has no ${file}")
    endif()
  endforeach()

elseif(KV_STEP STREQUAL "core")
  consumer(core)
  run("the core consumer" ${KV_WORK_DIR}/core/kv_install_core)

elseif(KV_STEP STREQUAL "pkgconfig")
  file(GLOB pc_files ${prefix}/*/pkgconfig/kestrovanlive.pc ${prefix}/*/*/pkgconfig/kestrovanlive.pc)
  list(LENGTH pc_files count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one kestrovanlive.pc under ${prefix}, found: ${pc_files}")
  endif()
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  foreach(query cflags libs)
    execute_process(COMMAND ${KV_PKG_CONFIG} --${query} kestrovanlive
                    OUTPUT_VARIABLE ${query} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "pkg-config --${query} kestrovanlive failed")
    endif()
    separate_arguments(${query} UNIX_COMMAND "${${query}}")
  endforeach()
  execute_process(COMMAND ${KV_PKG_CONFIG} --variable=landmark_model_file kestrovanlive
                  OUTPUT_VARIABLE model OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(MAKE_DIRECTORY ${KV_WORK_DIR}/pkgconfig)
  set(program ${KV_WORK_DIR}/pkgconfig/kv_install_core)
  run("compiling the core consumer with pkg-config's flags"
      ${KV_CXX_COMPILER} -std=c++20 ${consumers}/core/main.cpp -o ${program}
      "-DKV_PACKAGE_LANDMARK_MODEL_FILE=\"${model}\"" ${cflags} ${libs})
  run("the core consumer (pkg-config)" ${program})

elseif(KV_STEP STREQUAL "qt")
  consumer(qt)
  set(ENV{QT_QPA_PLATFORM} offscreen)
  run("the Qt consumer" ${KV_WORK_DIR}/qt/kv_install_qt)

else()
  message(FATAL_ERROR "InstallTest.cmake: no step ${KV_STEP}")
endif()
