// malformed.8bf: property lists that claim more than they hold: a count of 1000 over two properties,
// the second of which claims data past the end; and a list too short for its own header.
#include "PSFilterInterface.h"
#include "ResourceBuilder.h"

using namespace plugin_abi;

PIXTA_MODULE_RESOURCES(rsrc::Resource{"PIPL", 16000,
                                      rsrc::PiPLWithCount(1000, {rsrc::Property("name", rsrc::PString("Broken")),
                                                                 rsrc::PropertyWithLength("catg", 4000, rsrc::PString("X"))})},
                       rsrc::Resource{"PIPL", 16001, rsrc::Raw({1, 0, 0})})

PS_PLUGIN_EXPORT void BrokenMain(int16_t, FilterRecord*, intptr_t*, int16_t* Result) { *Result = noErr; }
