# Builds the front end with Vite into this build tree (never into frontend/ of the sources, so two
# build trees, or a build and a running test, do not share an output folder) and compresses every
# built file with Brotli into a generated C++ table that the binary carries.
set(HALVEX_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(HALVEX_FRONTEND_OUT_DIR ${CMAKE_BINARY_DIR}/frontend-dist)
set(HALVEX_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

# scripts/setup.sh puts a Node.js 20 or newer first on PATH (its own copy on machines with an
# older one); a tree configured with an older node would fail later with a less clear message.
find_program(NODE_PROGRAM node REQUIRED)
get_filename_component(HALVEX_NODE_DIR ${NODE_PROGRAM} DIRECTORY)
find_program(NPM_PROGRAM npm HINTS ${HALVEX_NODE_DIR} REQUIRED)
execute_process(COMMAND ${NODE_PROGRAM} --version OUTPUT_VARIABLE HALVEX_NODE_VERSION
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^v([0-9]+)" _ "${HALVEX_NODE_VERSION}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS 20)
  message(FATAL_ERROR "The front-end build needs Node.js 20 or newer; ${NODE_PROGRAM} is "
    "'${HALVEX_NODE_VERSION}'. Run scripts/setup.sh and configure a new build folder.")
endif()

# Always run: the script compares the front end's sources with the last build's and returns at
# once when nothing changed. Globbing the sources here instead would make CMake watch every file
# under node_modules and configure again whenever a package changed.
add_custom_target(halvex_frontend
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/cmake/build-frontend.mjs
    ${HALVEX_FRONTEND_DIR} ${HALVEX_FRONTEND_OUT_DIR} ${HALVEX_ASSETS_CPP} ${NPM_PROGRAM}
  BYPRODUCTS ${HALVEX_ASSETS_CPP}
  WORKING_DIRECTORY ${HALVEX_FRONTEND_DIR}
  VERBATIM)
