# Builds web/ with Vite into ${CMAKE_BINARY_DIR}/web-dist and packs that folder
# into a generated C++ asset table; sets VERNEL_ASSET_TABLE_CPP to its source.
#
# Run with -P, this file is the build step itself: it checks for the npm
# packages and runs the front end's build (WEB_DIR, OUT_DIR, STAMP, API_BASE).

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS "${WEB_DIR}/node_modules")
    message(FATAL_ERROR "web/node_modules is missing: run scripts/setup to install the front end's npm packages")
  endif()
  find_program(NPM npm REQUIRED)
  set(ENV{VITE_API_BASE} "${API_BASE}")
  execute_process(
    COMMAND "${NPM}" run build --silent -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
    WORKING_DIRECTORY "${WEB_DIR}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the front end's build failed (npm run build in web/)")
  endif()
  file(TOUCH "${STAMP}")
  return()
endif()

set(VERNEL_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
if(NOT EXISTS ${VERNEL_WEB_DIR}/node_modules)
  message(FATAL_ERROR "web/node_modules is missing: run scripts/setup to install the front end's npm packages")
endif()

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# The packer runs on the build machine.
add_executable(asset_pack ${CMAKE_SOURCE_DIR}/tools/asset_pack.cpp)
target_include_directories(asset_pack PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(asset_pack PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

file(GLOB_RECURSE VERNEL_WEB_SOURCES CONFIGURE_DEPENDS
  ${VERNEL_WEB_DIR}/src/*
  ${VERNEL_WEB_DIR}/public/*)
file(GLOB VERNEL_WEB_PAGES CONFIGURE_DEPENDS ${VERNEL_WEB_DIR}/*.html)
list(APPEND VERNEL_WEB_SOURCES ${VERNEL_WEB_PAGES}
  ${VERNEL_WEB_DIR}/package.json
  ${VERNEL_WEB_DIR}/package-lock.json
  ${VERNEL_WEB_DIR}/tsconfig.json
  ${VERNEL_WEB_DIR}/vite.config.ts)

# Each build folder gets its own output, so parallel builds do not clash.
set(VERNEL_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(VERNEL_WEB_STAMP ${CMAKE_BINARY_DIR}/generated/web-dist.stamp)
# Rewritten only when the value changes, so a new address rebuilds the pages.
set(VERNEL_WEB_API_BASE_FILE ${CMAKE_BINARY_DIR}/generated/web-api-base.txt)
file(CONFIGURE OUTPUT ${VERNEL_WEB_API_BASE_FILE} CONTENT "${VERNEL_API_BASE}\n" @ONLY)
add_custom_command(
  OUTPUT ${VERNEL_WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${VERNEL_WEB_DIR} -DOUT_DIR=${VERNEL_WEB_DIST} -DSTAMP=${VERNEL_WEB_STAMP}
          -DAPI_BASE=${VERNEL_API_BASE} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${VERNEL_WEB_SOURCES} ${CMAKE_CURRENT_LIST_FILE} ${VERNEL_WEB_API_BASE_FILE}
  COMMENT "Building the front end (web/)"
  VERBATIM)

set(VERNEL_ASSET_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
add_custom_command(
  OUTPUT ${VERNEL_ASSET_TABLE_CPP}
  COMMAND asset_pack ${VERNEL_WEB_DIST} ${VERNEL_ASSET_TABLE_CPP}
  DEPENDS asset_pack ${VERNEL_WEB_STAMP}
  COMMENT "Packing the front end into the asset table"
  VERBATIM)
