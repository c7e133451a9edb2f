# Build-time settings. Each is a cache variable that, when not given on the command line, takes the
# environment variable of the same name at configure time. Nothing here is read at run time.
#
# Derived values for other folders (plain variables, visible everywhere after this file):
#   CORVAN_UPDATE_PUBKEY_B64  the update public key exactly as the "updater" → "pubkey" plugin setting
#                             carries it: Base64 of the two-line minisign public-key file (152 characters
#                             for a key file of two 56-character lines).
function(corvan_setting name default doc)
  if(DEFINED ENV{${name}} AND NOT "$ENV{${name}}" STREQUAL "" AND NOT DEFINED CACHE{${name}})
    set(${name} "$ENV{${name}}" CACHE STRING "${doc}")
  else()
    set(${name} "${default}" CACHE STRING "${doc}")
  endif()
endfunction()

corvan_setting(CORVAN_DEFAULT_ORIGIN "https://corvan.example" "the default web origin (scheme and host)")
corvan_setting(CORVAN_WEB_BASE "" "absolute URL of the web application; empty means the default web origin")

# Both texts are compiled in and parsed at every start; one that is not an absolute URL would stop the
# program each time, so the configure step refuses it. The default origin is a bare origin, because
# other settings are made by appending paths to it.
if(NOT CORVAN_DEFAULT_ORIGIN MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://[^/?#]+/?$")
  message(FATAL_ERROR "CORVAN_DEFAULT_ORIGIN must be an origin (scheme://host[:port], no path): \"${CORVAN_DEFAULT_ORIGIN}\"")
endif()
if(NOT CORVAN_WEB_BASE STREQUAL "" AND NOT CORVAN_WEB_BASE MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
  message(FATAL_ERROR "CORVAN_WEB_BASE must be an absolute URL: \"${CORVAN_WEB_BASE}\" has no scheme")
endif()

# The update manifest's address. Empty means the default web origin followed by
# /downloads/windows/latest.json. Builds whose web origin is a plain-http local server (tests, the demo)
# point it at a local HTTPS update server; the program itself refuses to start with an endpoint that is
# not https. The text is compiled into a string literal, so quotes, backslashes and spaces are refused.
corvan_setting(CORVAN_UPDATE_ENDPOINT "" "update manifest URL; empty means CORVAN_DEFAULT_ORIGIN + /downloads/windows/latest.json")
if(NOT CORVAN_UPDATE_ENDPOINT STREQUAL "" AND NOT CORVAN_UPDATE_ENDPOINT MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://[^\"\\ \t\n]+$")
  message(FATAL_ERROR "CORVAN_UPDATE_ENDPOINT must be an absolute URL without quotes, backslashes or spaces: \"${CORVAN_UPDATE_ENDPOINT}\"")
endif()

# The update signing public key: Base64 of the two-line minisign public-key file. Empty means the
# key file below (keys/update.pub); its secret half never enters the repository.
set(CORVAN_UPDATE_PUBKEY_FILE ${PROJECT_SOURCE_DIR}/keys/update.pub CACHE FILEPATH "minisign public key file")
corvan_setting(CORVAN_UPDATE_PUBKEY "" "Base64 of the update public-key file; empty means CORVAN_UPDATE_PUBKEY_FILE")

# Base64 (standard alphabet, with padding) of a file's bytes, for CMake has no encoder of its own.
function(corvan_file_base64 out path)
  file(READ "${path}" hex HEX)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" hex_digits)
  set(text "")
  # Three bytes (six hex digits) become four characters; a short last group is padded with "=".
  foreach(start RANGE 0 ${hex_digits} 6)
    if(start EQUAL hex_digits)
      break()
    endif()
    string(SUBSTRING "${hex}" ${start} 6 group)
    string(LENGTH "${group}" group_digits)
    math(EXPR group_bytes "${group_digits} / 2")
    string(SUBSTRING "${group}000000" 0 6 group)
    math(EXPR value "0x${group}")
    foreach(index RANGE 0 3)
      if(index GREATER group_bytes)
        string(APPEND text "=")
      else()
        math(EXPR sextet "(${value} >> (18 - 6 * ${index})) & 63")
        string(SUBSTRING "${alphabet}" ${sextet} 1 character)
        string(APPEND text "${character}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(NOT CORVAN_UPDATE_PUBKEY STREQUAL "")
  string(LENGTH "${CORVAN_UPDATE_PUBKEY}" pubkey_length)
  math(EXPR pubkey_remainder "${pubkey_length} % 4")
  if(NOT CORVAN_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=?=?$" OR NOT pubkey_remainder EQUAL 0)
    message(FATAL_ERROR "CORVAN_UPDATE_PUBKEY must be the Base64 text of a minisign public-key file")
  endif()
  set(CORVAN_UPDATE_PUBKEY_B64 "${CORVAN_UPDATE_PUBKEY}")
else()
  if(NOT EXISTS "${CORVAN_UPDATE_PUBKEY_FILE}")
    message(FATAL_ERROR "the update public key ${CORVAN_UPDATE_PUBKEY_FILE} is missing (make one with corvan-sign keygen)")
  endif()
  # A minisign public-key file: an untrusted comment line and the key line (56 Base64 characters for
  # "Ed", key id and key), each ended by a line feed.
  file(READ "${CORVAN_UPDATE_PUBKEY_FILE}" pubkey_file_text)
  if(NOT pubkey_file_text MATCHES "^untrusted comment: [^\n]*\n[A-Za-z0-9+/]+\n$")
    message(FATAL_ERROR "${CORVAN_UPDATE_PUBKEY_FILE} is not a two-line minisign public-key file")
  endif()
  corvan_file_base64(CORVAN_UPDATE_PUBKEY_B64 "${CORVAN_UPDATE_PUBKEY_FILE}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CORVAN_UPDATE_PUBKEY_FILE}")
endif()
