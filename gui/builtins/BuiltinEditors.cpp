#include "gui/builtins/BuiltinEditors.h"

#include "builtins/registry/BuiltinList.h"

#include <type_traits>

namespace
{
template <typename Builtin, typename = void>
struct HasEditor : std::false_type
{
};

template <typename Builtin>
struct HasEditor<Builtin, std::void_t<typename Builtin::Editor>> : std::true_type
{
};
} // namespace

int installBuiltinEditors (BuiltinCatalogue& catalogue)
{
    int installed = 0;

    // A built-in of the list that this catalogue's edition lacks has no row
    // to take its editor.
    BuiltinList::forEach ([&] (auto type)
                          {
                              using Builtin = typename decltype (type)::Class;

                              if constexpr (HasEditor<Builtin>::value)
                                  if (catalogue.setEditorMaker (Builtin::info, &makeBuiltinEditor<Builtin>))
                                      ++installed; });

    return installed;
}
