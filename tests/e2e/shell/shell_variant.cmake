# corvan_add_shell_variant(<target> BINARY_DIR <dir> ORIGIN <origin>
#                          [UPDATE_ENDPOINT <url>] [UPDATE_PUBKEY_FILE <file>] [UPDATE_EXTRA_CA_FILE <pem>]
#                          [DEPENDS <targets>...])
#
# Builds the program once more, as a separate build of the whole project in <dir>, with its web base
# and default web origin set to <origin> (for tests and benchmarks against a local web application;
# the origin is compiled in). The binary is <dir>/corvan. Tests, benchmarks and the nested e2e
# variants are left out of that build. A <dir> beside this build's folder (corvan_shell_variant_dir)
# lets a compiler cache serve every unit the settings do not reach.
#
# The program refuses to start with an update endpoint that is not https, so a variant for a plain-http
# origin http://<host>:<port> gets, unless UPDATE_ENDPOINT says otherwise, the endpoint
# https://<host>:<port + 1>/downloads/windows/latest.json: a local update server beside the application,
# or, when none listens there, a scheduled check that fails without touching the application's server.
# UPDATE_PUBKEY_FILE and UPDATE_EXTRA_CA_FILE give the variant its own update key and certificate
# authority; DEPENDS names targets that must be built before the variant is configured (for example the
# one that makes that key).
include(ExternalProject)

# corvan_shell_variant_dir(<out> <name>): the folder <build folder>-<name>, beside this build's folder.
# There the variant's compile commands, written relative to the build folder by ccache (CCACHE_BASEDIR),
# are the same as this build's, so the cache serves them.
function(corvan_shell_variant_dir out name)
  set(${out} "${CMAKE_BINARY_DIR}-${name}" PARENT_SCOPE)
endfunction()

function(corvan_add_shell_variant target)
  cmake_parse_arguments(ARG "" "BINARY_DIR;ORIGIN;UPDATE_ENDPOINT;UPDATE_PUBKEY_FILE;UPDATE_EXTRA_CA_FILE"
                        "DEPENDS" ${ARGN})
  if(NOT ARG_UPDATE_ENDPOINT)
    if(ARG_ORIGIN MATCHES "^https://")
      set(ARG_UPDATE_ENDPOINT "")
    elseif(ARG_ORIGIN MATCHES "^http://([^/:]+):([0-9]+)/?$")
      math(EXPR update_port "${CMAKE_MATCH_2} + 1")
      set(ARG_UPDATE_ENDPOINT "https://${CMAKE_MATCH_1}:${update_port}/downloads/windows/latest.json")
    else()
      message(FATAL_ERROR "corvan_add_shell_variant: give UPDATE_ENDPOINT for the origin ${ARG_ORIGIN}")
    endif()
  endif()
  if(ARG_UPDATE_PUBKEY_FILE)
    set(pubkey_args -DCORVAN_UPDATE_PUBKEY= -DCORVAN_UPDATE_PUBKEY_FILE=${ARG_UPDATE_PUBKEY_FILE})
  else()
    set(pubkey_args -DCORVAN_UPDATE_PUBKEY=${CORVAN_UPDATE_PUBKEY}
                    -DCORVAN_UPDATE_PUBKEY_FILE=${CORVAN_UPDATE_PUBKEY_FILE})
  endif()
  # Built after the program of this build: the variant compiles the same sources with the same commands
  # except where a setting enters, so with a compiler cache (ccache) and a binary folder as deep as this
  # build's, only the units that carry the settings are compiled again.
  if(TARGET corvan)
    list(APPEND ARG_DEPENDS corvan)
  endif()
  set(depends_args "")
  if(ARG_DEPENDS)
    set(depends_args DEPENDS ${ARG_DEPENDS})
  endif()
  # The variant compiles with the build's own flags for its configuration, so that the compiler cache
  # serves every unit its settings do not reach.
  set(flags_args "")
  if(CMAKE_BUILD_TYPE)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    set(flags_args "-DCMAKE_C_FLAGS_${config}=${CMAKE_C_FLAGS_${config}}"
                   "-DCMAKE_CXX_FLAGS_${config}=${CMAKE_CXX_FLAGS_${config}}")
  endif()
  ExternalProject_Add(${target}
    ${depends_args}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${ARG_BINARY_DIR}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
      ${flags_args}
      -DCORVAN_HOST=gtk
      -DCORVAN_WERROR=${CORVAN_WERROR}
      -DCORVAN_UNITY_BUILD=${CORVAN_UNITY_BUILD}
      -DCORVAN_BUILD_TESTS=OFF
      -DCORVAN_BUILD_BENCH=OFF
      -DCORVAN_WEB_BASE=${ARG_ORIGIN}
      -DCORVAN_DEFAULT_ORIGIN=${ARG_ORIGIN}
      -DCORVAN_UPDATE_ENDPOINT=${ARG_UPDATE_ENDPOINT}
      ${pubkey_args}
      -DCORVAN_UPDATE_EXTRA_CA_FILE=${ARG_UPDATE_EXTRA_CA_FILE}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${ARG_BINARY_DIR} --target corvan
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${ARG_BINARY_DIR}/corvan
    INSTALL_COMMAND ""
    TEST_COMMAND "")
endfunction()
