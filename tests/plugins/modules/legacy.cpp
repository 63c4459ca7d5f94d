// legacy.8bf: an old module described by numbered "PIMI" and "_8BFM" resources; the second pair is
// incomplete, so only the first plug-in exists.
#include "PSFilterInterface.h"
#include "ResourceBuilder.h"

using namespace plugin_abi;

PIXTA_MODULE_RESOURCES(rsrc::Resource{"PIMI", 1, rsrc::OldString("Old Category")},
                       rsrc::Resource{"_8BFM", 1, rsrc::OldString("Old Filter")},
                       rsrc::Resource{"PIMI", 2, rsrc::OldString("Orphan Category")})

PS_PLUGIN_EXPORT void ENTRYPOINT1(int16_t, FilterRecord*, intptr_t*, int16_t* Result) { *Result = noErr; }
