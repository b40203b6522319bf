# Builds the front end with Vite whenever one of its sources changed, then compresses every file of
# frontend/dist with Brotli into a generated C++ table that the binary carries.
set(HALVEX_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(HALVEX_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

file(GLOB_RECURSE HALVEX_FRONTEND_SOURCES CONFIGURE_DEPENDS
  ${HALVEX_FRONTEND_DIR}/*.ts ${HALVEX_FRONTEND_DIR}/*.tsx ${HALVEX_FRONTEND_DIR}/*.css
  ${HALVEX_FRONTEND_DIR}/*.png ${HALVEX_FRONTEND_DIR}/*.svg ${HALVEX_FRONTEND_DIR}/*.html)
list(FILTER HALVEX_FRONTEND_SOURCES EXCLUDE REGEX "/(node_modules|dist)/")
list(FILTER HALVEX_FRONTEND_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
list(APPEND HALVEX_FRONTEND_SOURCES
  ${HALVEX_FRONTEND_DIR}/package.json ${HALVEX_FRONTEND_DIR}/package-lock.json
  ${HALVEX_FRONTEND_DIR}/vite.config.ts ${HALVEX_FRONTEND_DIR}/tsconfig.json)

find_program(NPM_PROGRAM npm REQUIRED)
find_program(NODE_PROGRAM node REQUIRED)

add_custom_command(
  OUTPUT ${HALVEX_ASSETS_CPP}
  COMMAND ${NPM_PROGRAM} run --silent build
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/cmake/embed-assets.mjs ${HALVEX_FRONTEND_DIR}/dist ${HALVEX_ASSETS_CPP}
  WORKING_DIRECTORY ${HALVEX_FRONTEND_DIR}
  DEPENDS ${HALVEX_FRONTEND_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/embed-assets.mjs
  COMMENT "Building and embedding the front end"
  VERBATIM)
add_custom_target(halvex_frontend DEPENDS ${HALVEX_ASSETS_CPP})
