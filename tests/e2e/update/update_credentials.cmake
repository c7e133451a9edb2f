# corvan_e2e_update_settings(<app port>)
#
# The update settings of the e2e shell variant, which the self-update tests (tests/e2e/update) publish
# releases for:
#   - the update server's port: the application's port + 1 (the cache variable CORVAN_E2E_UPDATE_PORT);
#   - the credentials folder <build>/tests/e2e/update-credentials (mode 0700), holding
#       update.pub, update.key  a test update key pair, made by corvan-sign when the variant is built
#                               (the secret half is a test key, never the release key, and never leaves
#                               the build folder);
#       ca.pem, server.pem, server.key
#                               a certificate authority and a certificate for 127.0.0.1 issued by it, made
#                               with openssl by the tests each time they run (the variant trusts ca.pem).
# Sets CORVAN_E2E_UPDATE_VARIANT_ARGS in the caller's scope: the arguments of corvan_add_shell_variant
# that build the variant with this endpoint, key and authority (the key is made before the variant is
# configured). The port and the folder are also kept as the global properties CORVAN_E2E_UPDATE_PORT and
# CORVAN_E2E_UPDATE_CREDENTIALS for tests/e2e/update. Without corvan-sign the variable stays empty and
# the properties unset, and the variant gets corvan_add_shell_variant's default endpoint.
function(corvan_e2e_update_settings app_port)
  set(CORVAN_E2E_UPDATE_VARIANT_ARGS "" PARENT_SCOPE)
  if(NOT TARGET corvan-sign)
    return()
  endif()
  math(EXPR default_port "${app_port} + 1")
  set(CORVAN_E2E_UPDATE_PORT ${default_port} CACHE STRING "port of the e2e update server the shell variant is built for")
  set(folder ${CMAKE_BINARY_DIR}/tests/e2e/update-credentials)
  file(MAKE_DIRECTORY ${folder})
  file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

  # Made once per build folder; delete the folder to have a new pair made (the variant follows, since its
  # configure step depends on the public-key file).
  add_custom_command(OUTPUT ${folder}/update.pub ${folder}/update.key
                     COMMAND corvan-sign keygen -p ${folder}/update.pub -s ${folder}/update.key -f
                     COMMENT "Making the e2e test update key pair")
  add_custom_target(corvan_e2e_update_key DEPENDS ${folder}/update.pub ${folder}/update.key)

  set_property(GLOBAL PROPERTY CORVAN_E2E_UPDATE_PORT ${CORVAN_E2E_UPDATE_PORT})
  set_property(GLOBAL PROPERTY CORVAN_E2E_UPDATE_CREDENTIALS ${folder})
  set(CORVAN_E2E_UPDATE_VARIANT_ARGS
      UPDATE_ENDPOINT https://127.0.0.1:${CORVAN_E2E_UPDATE_PORT}/downloads/windows/latest.json
      UPDATE_PUBKEY_FILE ${folder}/update.pub
      UPDATE_EXTRA_CA_FILE ${folder}/ca.pem
      DEPENDS corvan_e2e_update_key
      PARENT_SCOPE)
endfunction()
