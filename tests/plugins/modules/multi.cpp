// multi.8bf: one module that declares two plug-ins, each with an entry function of its own.
#include "PSFilterInterface.h"
#include "ResourceBuilder.h"

using namespace plugin_abi;

// Two PIPL resources in one module, each naming its own entry through wx86. The lower ID, 16000,
// lists Multi Two and 16001 lists Multi One, so the resource order differs from the order of the
// entry functions below.
PIXTA_MODULE_RESOURCES(rsrc::Resource{"PIPL", 16000,
                                      rsrc::PiPL({rsrc::Property("kind", rsrc::CodeData("8BFM")),
                                                  rsrc::Property("name", rsrc::PString("Multi Two")),
                                                  rsrc::Property("catg", rsrc::PString("Multi")),
                                                  rsrc::Property("wx86", rsrc::CString("MultiTwo"))})},
                       rsrc::Resource{"PIPL", 16001,
                                      rsrc::PiPL({rsrc::Property("kind", rsrc::CodeData("8BFM")),
                                                  rsrc::Property("name", rsrc::PString("Multi One")),
                                                  rsrc::Property("catg", rsrc::PString("Multi")),
                                                  rsrc::Property("wx86", rsrc::CString("MultiOne"))})})

PS_PLUGIN_EXPORT void MultiOne(int16_t, FilterRecord*, intptr_t*, int16_t* Result) { *Result = noErr; }
// Both entries ignore their selector, record and data and report noErr, so only the symbol named
// by each resource's wx86 tells them apart.
PS_PLUGIN_EXPORT void MultiTwo(int16_t, FilterRecord*, intptr_t*, int16_t* Result) { *Result = noErr; }
