/*
 * Builds the catalogue by handing the compile-time type list to the catalogue's own factory.
 */
#include "builtins/registry/BuiltinRegistry.h"

#include "builtins/registry/BuiltinList.h"

BuiltinCatalogue makeBuiltinCatalogue()
{
    return BuiltinCatalogue::fromList<BuiltinList>();
}
