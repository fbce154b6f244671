#pragma once

// X windows of a test host's, on the host's own connection to the display,
// which a plug-in's views are attached to, and the X errors that reach the
// host's handler.
class HostWindows
{
public:
    HostWindows();
    ~HostWindows();

    unsigned long create (int width, int height);
    void destroy (unsigned long window);
    // Puts the window above the others, as a person's click does.
    void raise (unsigned long window);

    // A window of the host's (a menu, say) shows over the window's contents
    // in one flat colour and goes: what lay under it is exposed, and the
    // server tells the windows' owners, which must paint it anew.
    void coverAndUncover (unsigned long window);

    // Makes the X server report an error to the host's own connection (a
    // request on errorWindow, which does not exist) and waits for it.
    void causeError();

    // None of the display's windows has this id (a client's ids start far
    // above).
    static constexpr unsigned long errorWindow = 1;

    // Counts the X errors any connection of the process reports (installs
    // the counting handler anew: the framework may have installed its own).
    static void watchErrors();
    static void clearErrors();
    static int numErrors();

private:
    void* display = nullptr;
};
