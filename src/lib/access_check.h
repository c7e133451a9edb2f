// The access check the host runs before every command a page invokes: the manifest's access table,
// with the calling page counted as local when it lies on the host's local content origin.
#pragma once

#include "manifest/access.h"
#include "platform/host.h"
#include "support/error.h"

namespace corvan::app {

// Admits the call when the access table has a grant for it; otherwise fails with the refusal text
// ("Command <name> not allowed by ACL"). A call whose page URL does not parse is refused the same way.
Result<void> check_command_access(const manifest::AccessTable& access,
                                  const host::LocalContentOrigin& local_content,
                                  const host::CommandCall& call);

// check_command_access as the host's access check. The table must outlive it.
host::AccessCheck command_access_check(const manifest::AccessTable& access,
                                       host::LocalContentOrigin local_content);

}  // namespace corvan::app
