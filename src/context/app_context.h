#pragma once
// The application context: everything the shell is handed at run, fixed at build time.

#include "context/asset_table.h"
#include "shell/context.h"

namespace lumivaro {

shell::AppContext build_app_context(AssetTable assets);

// Body of the context-creation thread.
shell::AppContext run_context_thread(AssetTable assets);

}  // namespace lumivaro
