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
