# Build-time settings. Each is a cache variable that, when not given on the command line, takes the
# environment variable of the same name at configure time. Nothing here is read at run time.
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

# The update signing public key: Base64 of the two-line minisign public-key file. Empty means the
# key file below (keys/update.pub); its secret half never enters the repository.
set(CORVAN_UPDATE_PUBKEY_FILE ${PROJECT_SOURCE_DIR}/keys/update.pub CACHE FILEPATH "minisign public key file")
corvan_setting(CORVAN_UPDATE_PUBKEY "" "Base64 of the update public-key file; empty means CORVAN_UPDATE_PUBKEY_FILE")
