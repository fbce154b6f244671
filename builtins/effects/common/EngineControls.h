#pragma once

#include <cstddef>

// How a plain-record engine (ViravIze's, RurUviv's) tells its owner about
// its controls: each engine names them in its registration order through a
// registrar, and its owner keeps their addresses in a control table.
struct ControlRegistrar
{
    virtual ~ControlRegistrar() = default;
    virtual void addSlider (const char* name, float* control) = 0;
    // A switch: a control of 0 or 1, kept like any other.
    virtual void addCheckBox (const char* name, float* control) { addSlider (name, control); }
};

// Registers engine's controls into table (its count and registered
// addresses, in order; any past the table's size are left out), then points
// each of the table's named slots at the control registered in its place
// (null for a place nothing was registered in).
template <typename Engine, typename Table, size_t numSlots>
void registerEngineControls (Engine& engine, Table& table, float** const (&slots)[numSlots])
{
    struct TableRegistrar final : ControlRegistrar
    {
        explicit TableRegistrar (Table& t)
            : table (t)
        {
        }

        void addSlider (const char*, float* control) override
        {
            if (table.count < (int) (sizeof (table.registered) / sizeof (table.registered[0])))
                table.registered[table.count++] = control;
        }

        Table& table;
    };

    static_assert (numSlots == sizeof (table.registered) / sizeof (table.registered[0]), "one named slot per control");

    table.count = 0;
    TableRegistrar registrar (table);
    engine.buildUserInterface (registrar);

    for (size_t i = 0; i < numSlots; ++i)
        *slots[i] = table.registered[i];
}
