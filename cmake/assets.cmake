# The embedded asset table: stages the pages (dist/ and the web fonts, with content-tagged names) into
# ${CMAKE_BINARY_DIR}/pages, compresses every staged file with Brotli and compiles the result, with the
# page policy, into qado_core.
find_program(QADO_NODE node REQUIRED)

add_executable(qado_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(qado_embed_assets PRIVATE PkgConfig::BROTLI)

set(QADO_STAGED_PAGES_DIR ${CMAKE_BINARY_DIR}/pages)
set(QADO_EMBEDDED_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
set(QADO_POLICY_FILE ${CMAKE_SOURCE_DIR}/src/config/content_security_policy.txt)

file(GLOB_RECURSE qado_dist_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dist/*)
file(GLOB qado_font_files CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/*/files/*-wght-normal.woff2)
# Lists the inputs, so that a removed file also re-runs the step (the file changes only with the list).
set(QADO_PAGE_INPUTS_LIST ${CMAKE_BINARY_DIR}/generated/page_inputs.txt)
string(REPLACE ";" "\n" qado_page_inputs "${qado_dist_files};${qado_font_files}")
file(CONFIGURE OUTPUT ${QADO_PAGE_INPUTS_LIST} CONTENT "${qado_page_inputs}\n" @ONLY)

add_custom_command(
  OUTPUT ${QADO_EMBEDDED_ASSETS_SOURCE}
  COMMAND ${QADO_NODE} scripts/stage-pages.mjs dist node_modules ${QADO_STAGED_PAGES_DIR}
  COMMAND qado_embed_assets ${QADO_STAGED_PAGES_DIR} ${QADO_POLICY_FILE} ${QADO_EMBEDDED_ASSETS_SOURCE}
  DEPENDS ${qado_dist_files} ${qado_font_files} ${QADO_PAGE_INPUTS_LIST} ${QADO_POLICY_FILE}
          ${CMAKE_SOURCE_DIR}/scripts/stage-pages.mjs ${CMAKE_SOURCE_DIR}/package-lock.json
          qado_embed_assets
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Staging and compressing the pages"
  VERBATIM)
target_sources(qado_core PRIVATE ${QADO_EMBEDDED_ASSETS_SOURCE})

# The asset test compares the table with the staged files; its target exists only once tests/ is
# processed, so the path is attached at the end of the top-level directory.
function(qado_attach_staged_pages_dir)
  if(TARGET config_assets_test)
    target_compile_definitions(config_assets_test
                               PRIVATE QADO_STAGED_PAGES_DIR="${QADO_STAGED_PAGES_DIR}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qado_attach_staged_pages_dir)
