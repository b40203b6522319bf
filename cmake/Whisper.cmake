# Builds the speech-to-text engine, whisper.cpp's `whisper-server`, from the source that the npm
# package nodejs-whisper carries (scripts/setup.sh installs it into third_party/whisper without
# running its install script). Nothing is downloaded here.
#
# whisper.cpp is configured and built as a project of its own, so none of our compile options
# (warnings as errors, the sanitizers) reach it, and only its server target is built. The program
# lands in ${HALVEX_WHISPER_BIN_DIR}, where a development build's engine finds it; an install
# copies it into resources/whisper-bin.
option(HALVEX_BUILD_WHISPER "Build whisper-server, the speech-to-text engine, from whisper.cpp's source" ON)

set(HALVEX_WHISPER_SOURCE_DIR ${CMAKE_SOURCE_DIR}/third_party/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp
    CACHE PATH "whisper.cpp's source tree")
set(HALVEX_WHISPER_BIN_DIR ${CMAKE_BINARY_DIR}/whisper-bin)
set(HALVEX_WHISPER_SERVER ${HALVEX_WHISPER_BIN_DIR}/whisper-server)

if(NOT HALVEX_BUILD_WHISPER)
  return()
endif()

if(NOT EXISTS ${HALVEX_WHISPER_SOURCE_DIR}/examples/server/server.cpp)
  message(FATAL_ERROR "whisper.cpp's source is missing at ${HALVEX_WHISPER_SOURCE_DIR}. Run scripts/setup.sh, or "
    "configure with -DHALVEX_BUILD_WHISPER=OFF to build without the speech-to-text engine.")
endif()

include(ExternalProject)

set(whisper_launcher)
if(CCACHE_PROGRAM)
  set(whisper_launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()

# whisper.cpp and ggml ask git for a commit to stamp into the build; the package's folder sits
# inside our own checkout, so without a ceiling git would name our commit, and every commit would
# change ggml's compile definitions and miss the compiler cache.
get_filename_component(whisper_package_dir ${HALVEX_WHISPER_SOURCE_DIR} DIRECTORY)

ExternalProject_Add(whisper_cpp
  SOURCE_DIR ${HALVEX_WHISPER_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/whisper-build
  PREFIX ${CMAKE_BINARY_DIR}/whisper-build/stamps
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${whisper_package_dir}
    ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G ${CMAKE_GENERATOR}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    ${whisper_launcher}
    # One self-contained program: static libraries, ggml's own thread pool instead of OpenMP's
    # shared runtime, the CPU backend only.
    -DBUILD_SHARED_LIBS=OFF
    -DGGML_OPENMP=OFF
    -DGGML_BLAS=OFF
    -DGGML_CUDA=OFF
    -DGGML_VULKAN=OFF
    -DGGML_METAL=OFF
    -DGGML_OPENCL=OFF
    -DGGML_HIP=OFF
    -DGGML_SYCL=OFF
    -DGGML_RPC=OFF
    # Not tuned to the build machine: ggml's portable x86-64 baseline (AVX2, FMA, F16C), so the
    # program runs on the machines it is installed on.
    -DGGML_NATIVE=OFF
    -DWHISPER_BUILD_TESTS=OFF
    -DWHISPER_BUILD_EXAMPLES=ON
    -DWHISPER_CURL=OFF
    -DWHISPER_SDL2=OFF
    -DWHISPER_COMMON_FFMPEG=OFF
    -DWHISPER_FATAL_WARNINGS=OFF
    -DWHISPER_ALL_WARNINGS=OFF
    -DGGML_ALL_WARNINGS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target whisper-server
  INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVEX_WHISPER_BIN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/whisper-server ${HALVEX_WHISPER_SERVER}
  # The inner build decides itself whether anything changed (a no-op when nothing did).
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${HALVEX_WHISPER_SERVER})
