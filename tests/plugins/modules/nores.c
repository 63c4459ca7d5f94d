/* nores.8bf: a module in plain C with an entry function and no resources at all, so nothing lists it.
   It also keeps the interface header honest as C. */
#include "PSFilterInterface.h"

PS_PLUGIN_EXPORT void NoResMain(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result)
{
    (void)selector;
    (void)filterRecord;
    (void)data;
    *result = noErr;
}
